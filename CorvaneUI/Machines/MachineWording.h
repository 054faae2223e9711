#pragma once

#include "CorvaneUI/Machines/MachineState.h"

#include <QString>

#include <optional>

namespace corvane {

// How the program words things about a computer.
namespace MachineWording {

// The path with the computer's home folder written "~": the home itself is "~", a path below it "~/" and the
// rest. No home, an empty one or "/" leaves the path as it is; a trailing "/" on the home is ignored.
QString abbreviated(const QString& path, const std::optional<QString>& home);


// The computer's name followed by what keeps it from being used now: " needs you in Settings ›
// Remote Computers", " needs you to sign in", " is unreachable", " is still connecting", else (also
// without a state) " is not connected".
QString notConnectedClause(const QString& name, const std::optional<MachineState>& state);

} // namespace MachineWording

} // namespace corvane
