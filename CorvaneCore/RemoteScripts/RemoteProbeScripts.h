#pragma once

// Read-only probes of another computer: the panes of the system's tmux there, the start identity of one
// process, and the program in the foreground of a shell's terminal.

#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/RemoteWatchTables.h"
#include "CorvaneCore/RemoteScripts/HostingRecords.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace corvane::RemoteHostingScripts {

// Every pane of the server, with its dead flag, status and signal. tmux now and then misses the end of a pane's
// process and leaves it unreaped, its pane dead with no status, until its next SIGCHLD: `nudgeReaping` sends the
// server one before listing.
RemoteScript panes(const RemoteHeldTmux& server, bool nudgeReaping = false);
// Tmux session name to its panes in listing order; empty when no server runs; nothing when the answer is cut
// or tmux failed to list.
std::optional<QHash<QString, QList<RemotePane>>> paneListing(const QByteArray& output);

// What the start probe found of a process.
struct ProcessStartAnswer {
    enum class Kind { alive, gone };
    Kind kind = Kind::gone;
    // Linux: field 22 of its stat file; macOS: the five words of its start in UTC, single-spaced.
    QString start;

    static ProcessStartAnswer alive(QString start) { return {Kind::alive, std::move(start)}; }
    static ProcessStartAnswer gone() { return {Kind::gone, {}}; }
    bool operator==(const ProcessStartAnswer&) const = default;
};

RemoteScript processStart(qint32 pid, RemoteSystem system);
std::optional<ProcessStartAnswer> processStartAnswer(const QByteArray& output);

// A process held by a connection of its own, with its start identity in the probe's form.
struct BoundProcess {
    qint32 pid = 0;
    QString start;

    bool operator==(const BoundProcess&) const = default;
};

size_t qHash(const BoundProcess& process, size_t seed = 0) noexcept;

RemoteScript foreground(qint32 shellPid, RemoteSystem system);
// The name of the program in the shell terminal's foreground; nothing when the shell waits at its prompt, is
// gone, or the answer is cut.
std::optional<QString> foregroundAnswer(const QByteArray& output);

// Whether a view session came to show its pane: its viewer signals the wait channel of the view's name once its
// commands ran; until then the target is watched, and its going (or `seconds` passing) ends the wait.
// "missing": the target was gone before anything was waited for.
RemoteScript viewShown(const RemotePersonsTmux& tmux, const QString& session, const QString& window,
                       const QString& pane, const QString& view, int seconds);
enum class ViewShown { shown, missing, gone };
std::optional<ViewShown> viewShownAnswer(const QByteArray& output);

} // namespace corvane::RemoteHostingScripts
