#pragma once

// What the files of the hosting on other computers share.

#include "CorvaneCore/Processes/TmuxHeldSessions_p.h"
#include "CorvaneCore/Processes/RemoteProcesses.h"

#include <QString>

#include <exception>

namespace corvane::remotehosting {

// The description a thrown error carries for the person.
QString errorText(const std::exception& error);

// Whether the execution lives on `machine` (held, viewed or on its own connection there).
bool isOnMachine(const Execution& execution, const MachineID& machine);

// A session name of the system's tmux there read back: "vq-" and a UUID in either letter case.
std::optional<ExecutionID> executionOfSession(const QString& name);

// Whether two texts are the same. A hosting tick compares a machine and a start identity for each view: short
// texts, often sharing their characters, for which Qt's general comparison or a library call costs more than
// the look-up of the view's process.
inline bool sameText(const QString& one, const QString& other) noexcept {
    const qsizetype size = one.size();
    if (size != other.size()) return false;
    const QChar* a = one.constData();
    const QChar* b = other.constData();
    if (a == b) return true;
    for (qsizetype at = 0; at < size; ++at)
        if (a[at] != b[at]) return false;
    return true;
}

inline bool sameMachine(const MachineID& one, const MachineID& other) noexcept {
    return sameText(one.rawValue(), other.rawValue());
}

// No input or focus report reaches the viewer of a session held there any more, and the view keeps what it
// drew: what a reset of the pane or the viewer's own end would draw is not taken. tmux before 3.5 crashes when
// the focus leaves a dead pane that turned focus reporting on, so this comes before anything else that follows
// the end of the session's process, and before a stop.
void freezeView(ProcessEntry& entry);
// Ends the viewer and lets no other attach: only once the panes it shows there run, or are dead and reset.
void endViewer(ProcessEntry& entry);

inline constexpr std::chrono::seconds clearTimeout{15};
inline constexpr qint64 clearOutputLimit = 4096;

} // namespace corvane::remotehosting
