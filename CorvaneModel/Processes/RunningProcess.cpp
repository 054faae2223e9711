/*
 * Hashes a process record over the same fields that its equality compares.
 */
#include "CorvaneModel/Processes/RunningProcess.h"

#include <QHashFunctions>

namespace corvane {

// Each optional adds a has-value flag beside its fallback, so no parent and a parent of -1 feed
// different input.
size_t qHash(const RunningProcess& p, size_t seed) noexcept {
    return qHashMulti(seed, p.pid, p.parentPID.value_or(-1), p.parentPID.has_value(),
                      p.executablePath.value_or(QString()), p.executablePath.has_value(),
                      p.workingDirectory.value_or(QString()), p.workingDirectory.has_value(),
                      p.startedAt.value_or(Date()), p.startedAt.has_value(), p.startTicks.value_or(0),
                      p.startTicks.has_value());
}

} // namespace corvane
