/*
 * Supplies the defaults that an inspector inherits: the single-process descendants call goes
 * through the set form, and the optional facts answer none until a subclass overrides them.
 */
#include "CorvaneModel/Processes/ProcessInspecting.h"

namespace corvane {

ProcessInspecting::~ProcessInspecting() = default;

QList<qint32> ProcessInspecting::descendants(qint32 pid) const {
    return descendantsOfAny({pid});
}

std::optional<qint32> ProcessInspecting::parent(qint32) const {
    return std::nullopt;
}

std::optional<quint64> ProcessInspecting::startTicks(qint32) const {
    return std::nullopt;
}

std::optional<QStringList> ProcessInspecting::arguments(qint32) const {
    return std::nullopt;
}

bool ProcessInspecting::isAnswering() const {
    return true;
}

} // namespace corvane
