/*
 * Compares session reports by content and hashes them together with their parts. saysTheSame
 * leaves observedAt out while operator== and qHash take it in, so two reports that say the same
 * can still be unequal and hash differently.
 */
#include "CorvaneModel/Providers/SessionReport.h"

#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

namespace {

// Absent in both, or present in both and numerically equal (NaN equals nothing).
bool sameFigure(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

} // namespace

bool SessionReport::saysTheSame(const std::optional<SessionReport>& other) const {
    // An absent report never says the same, not even as a report whose figures are all absent.
    return other && saysTheSame(*other);
}

bool SessionReport::saysTheSame(const SessionReport& other) const {
    // Only observedAt is skipped: the date inside planEvidence still counts, so newer evidence of
    // the same kind makes the reports differ.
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
    return qHashMulti(
        seed, report.provider, qHashOptional(report.costUSD), qHashOptional(report.tokens),
        qHashOptional(report.contextUsedPercent), qHashRange(report.limits.begin(), report.limits.end()),
        qHashOptional(report.apiDuration), report.observedAt, qHashOptional(report.planEvidence));
}

} // namespace corvane
