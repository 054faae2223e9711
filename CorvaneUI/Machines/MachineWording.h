#pragma once

#include "CorvaneUI/Machines/MachineCopying.h"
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

// The title and description of a computer's empty session list.
struct EmptyList {
    QString title;
    QString description;
    bool operator==(const EmptyList&) const = default;
};
// While a copy runs, its progress; once the first copy is done, that its sessions are being read; else what
// its connection state keeps from happening.
EmptyList emptyList(const QString& name, const std::optional<MachineState>& state,
                    const std::optional<MachineCopying>& copying, bool firstSyncDone);

} // namespace MachineWording

} // namespace corvane
