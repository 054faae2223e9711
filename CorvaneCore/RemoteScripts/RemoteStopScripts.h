#pragma once

// The scripts that ask whether a process on another computer still lives, stop a session's process signal by
// signal without ever signalling a process that merely took its pid, clear what ended sessions left there, and
// make the dead panes there safe to leave.
//
// tmux before 3.5 writes a focus change into the closed terminal of a pane that remain-on-exit keeps dead, when
// its program had turned focus reporting on, and crashes, ending every session it holds. The focus moves when a
// client of such a pane detaches, hangs up, reports focus out or attaches, and when its session is killed while a
// client shows it. So a client is detached only while the pane still runs, and a dead pane has its modes reset
// (which turns focus reporting off) before any client of it ends and before its session is killed.

#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/RemoteScripts/HostingRecords.h"
#include "CorvaneCore/RemoteScripts/StopMode.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Processes/Execution.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane::RemoteHostingScripts {

// Answers "alive" when the process (the given pid, else the pid file's first line) may be signalled, else "gone".
RemoteScript alive(std::optional<qint32> pid, const QString& pidFile);
// True for alive, false for gone; nothing when the output is no answer.
std::optional<bool> aliveAnswer(const QByteArray& output);

// The sh text that a caller runs detached as "/bin/sh -c", with the pane's pid as $1 and optionally its
// expected start identity as $2. A hang-up first; then, while the group or the same process lives, one
// harder signal after each grace (a shell: KILL; an agent or console: TERM, then KILL). A process whose start
// identity is no longer the one expected is never signalled. The kill mode sends KILL at once.
QString ladder(ExecutionRole role, StopMode mode, int graceSeconds);
// True when the caller's stop script answered "stopping"; nothing when the output is no answer.
std::optional<bool> stopAnswer(const QByteArray& output);

// Stops the session's process `pid`. Ended already: its dead panes are reset, and the answer is "not-running".
// Running: every client of the session is detached and waited for (a session whose clients have not gone after
// `clientWaitSeconds` is killed, its pane still running), and only then is the ladder started detached, $2 left
// empty: "stopping".
RemoteScript stop(const RemoteHeldTmux& server, const QString& session, qint32 pid, ExecutionRole role, StopMode mode,
                  int graceSeconds, int clientWaitSeconds = 5);

// sh text defining vq_drun WHICH SCOPE TARGET [COMMAND...], which in one tmux call resets the panes of the scope
// (SCOPE "-s" with TARGET a session target, or "-a" with TARGET ignored) and then runs COMMAND. WHICH "dead" takes
// the panes listed dead, "every" all of them; either way a pane is reset only when tmux finds it dead as it runs
// the reset, which copy mode and `send-keys -R` make: copy mode keeps what its clients show, the reset turns
// focus reporting off (and clears the pane's own screen). `tmux` is the sh text of the tmux command's words.
// Lines, ending in a line feed.
QString deadPaneResetFunction(const QString& tmux);

// Resets the dead panes of each session: answers "reset" and the session where tmux reset them (a session whose
// panes all run is left as it is), "gone" and the session where tmux has no such session or no server runs, and
// nothing for a session tmux could not be asked about; then "end".
RemoteScript resetDeadPanes(const RemoteHeldTmux& server, const QStringList& sessions);
// The sessions whose panes are safe to leave, reset or gone; none when the output is no answer.
std::optional<QSet<QString>> resetAnswer(const QByteArray& output);

// One ended launch to clean up.
struct Clearing {
    // Absent for a session held by its own connection.
    std::optional<QString> session;
    // The pane's pid as the process manager knew it: a pane whose process still lives is kept.
    std::optional<qint32> pid;
    bool endsSession = false;
    QString launchFolder;

    bool operator==(const Clearing&) const = default;
};

size_t qHash(const Clearing& clearing, size_t seed = 0) noexcept;

// Launch folders no session owns, to delete with the clearing.
struct Sweep {
    QString runtimeFolder;
    QSet<ExecutionID> owned;
};

// Ends each session (when asked; its dead panes reset first, in the same tmux call) and deletes its launch
// folder, except where its pane still lives ("kept" and the session name); then the sweep ("swept" and the count). The answer's records are read with the answer
// reader; the last is "end".
RemoteScript clear(const QList<Clearing>& clearings, const std::optional<RemoteHeldTmux>& server,
                   const std::optional<Sweep>& sweeping);
// The sh text deleting the UUID-named launch folders that neither an owned execution names nor a live pid
// file claims (a zombie claims nothing); prints "swept" and the count. Without a final line feed.
QString sweepLines(const QString& runtimeFolder, const QSet<ExecutionID>& owned);

} // namespace corvane::RemoteHostingScripts
