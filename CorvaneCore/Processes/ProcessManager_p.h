#pragma once

// What the remote files of the process manager share.

#include "CorvaneCore/Processes/HostedSessions_p.h"
#include "CorvaneCore/Processes/ProcessManager.h"

#include <QString>

#include <exception>

namespace corvane::remotehosting {

// The description a thrown error carries for the person.
QString errorText(const std::exception& error);

// Whether the execution lives on `machine` (held, viewed or on its own connection there).
bool isOnMachine(const Execution& execution, const MachineID& machine);

// A session name of the system's tmux there read back: "vq-" and a UUID in either letter case.
std::optional<ExecutionID> executionOfSession(const QString& name);

inline constexpr std::chrono::seconds clearTimeout{15};
inline constexpr qint64 clearOutputLimit = 4096;

} // namespace corvane::remotehosting
