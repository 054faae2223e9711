#include "CorvaneModel/Providers/SessionReport.h"

namespace corvane {

namespace {

// Absent in both, or present in both and numerically equal (NaN equals nothing).
bool sameFigure(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

template <class T>
size_t hashOptional(const std::optional<T>& value) {
    return value ? qHashMulti(0, 1, *value) : ::qHash(0, 0);
}

} // namespace

bool SessionReport::saysTheSame(const std::optional<SessionReport>& other) const {
    return other && saysTheSame(*other);
}

bool SessionReport::saysTheSame(const SessionReport& other) const {
    return provider == other.provider && sameFigure(costUSD, other.costUSD) &&
           sameFigure(contextUsedPercent, other.contextUsedPercent) &&
           sameFigure(apiDuration, other.apiDuration) && tokens == other.tokens && limits == other.limits &&
           planEvidence == other.planEvidence;
}

size_t qHash(const PlanEvidence& evidence, size_t seed) noexcept {
    return qHashMulti(seed, qHashEnum(evidence.kind), evidence.at);
}

size_t qHash(const TokenTotals& totals, size_t seed) noexcept {
    return qHashMulti(seed, totals.input, totals.cachedInput, totals.output, totals.reasoning);
}

size_t qHash(const SessionReport& report, size_t seed) noexcept {
    return qHashMulti(seed, report.provider, hashOptional(report.costUSD), hashOptional(report.tokens),
                      hashOptional(report.contextUsedPercent),
                      qHashRange(report.limits.begin(), report.limits.end()),
                      hashOptional(report.apiDuration), report.observedAt, hashOptional(report.planEvidence));
}

} // namespace corvane
