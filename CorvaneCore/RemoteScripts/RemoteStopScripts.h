#pragma once

// The scripts that ask whether a process on another computer still lives, stop a session's process signal by
// signal without ever signalling a process that merely took its pid, and clear what ended sessions left there.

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

// Ends each session (when asked) and deletes its launch folder, except where its pane still lives ("kept" and
// the session name); then the sweep ("swept" and the count). The answer's records are read with the answer
// reader; the last is "end".
RemoteScript clear(const QList<Clearing>& clearings, const std::optional<RemoteHeldTmux>& server,
                   const std::optional<Sweep>& sweeping);
// The sh text deleting the UUID-named launch folders that neither an owned execution names nor a live pid
// file claims (a zombie claims nothing); prints "swept" and the count. Without a final line feed.
QString sweepLines(const QString& runtimeFolder, const QSet<ExecutionID>& owned);

} // namespace corvane::RemoteHostingScripts
