#pragma once

#include <QString>

#include <optional>

namespace corvane {

// How the program words things about a computer.
namespace MachineWording {

// The path with the computer's home folder written "~": the home itself is "~", a path below it "~/" and the
// rest. No home, an empty one or "/" leaves the path as it is; a trailing "/" on the home is ignored.
QString abbreviated(const QString& path, const std::optional<QString>& home);

} // namespace MachineWording

} // namespace corvane
