#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QString>

#include <optional>

namespace corvane {

// A process that the system only looks at, as a `ProcessInspecting` found it.
struct RunningProcess {
    qint32 pid = 0;
    std::optional<qint32> parentPID;
    std::optional<QString> executablePath;
    std::optional<QString> workingDirectory;
    std::optional<Date> startedAt;
    // The start in clock ticks, read with the rest, so that callers can prove the process's identity later.
    std::optional<quint64> startTicks;

    bool operator==(const RunningProcess&) const = default;
};

size_t qHash(const RunningProcess& process, size_t seed = 0) noexcept;

} // namespace corvane
