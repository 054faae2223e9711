#include "CorvaneModel/Processes/CommandResult.h"

#include <QHashFunctions>

namespace corvane {

QString CommandResult::outputText() const {
    return QString::fromUtf8(standardOutput);
}

QString CommandResult::errorText() const {
    return QString::fromUtf8(standardError);
}

size_t qHash(const CommandResult& r, size_t seed) noexcept {
    const auto count = [](const std::optional<std::chrono::nanoseconds>& d) {
        return d ? qint64(d->count()) : -1;
    };
    return qHashMulti(seed, r.exitCode, r.standardOutput, r.standardError, r.isTruncated, count(r.cpuTime),
                      r.cpuTime.has_value(), count(r.outputSpan), r.outputSpan.has_value());
}

} // namespace corvane
