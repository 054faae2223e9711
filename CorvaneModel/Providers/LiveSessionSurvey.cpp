/*
 * Puts the gaps of a survey into words and hashes surveys together with their coverage, so two
 * surveys with equal records but different coverage are unequal and normally hash differently.
 */
#include "CorvaneModel/Providers/LiveSessionSurvey.h"

#include "CorvaneModel/Foundation/RawValue.h"

namespace corvane {

std::optional<QString> LiveSessionSurvey::Coverage::shortfall() const {
    switch (m_kind) {
    case Kind::unavailable:
        return m_reason;
    case Kind::partial:
        // For example, partial(2, 7) gives "2 of 7 entries could not be read".
        return QStringLiteral("%1 of %2 %3 could not be read")
            .arg(m_unreadable)
            .arg(m_total)
            .arg(m_counted == Counted::processes ? QStringLiteral("processes") : QStringLiteral("entries"));
    case Kind::complete:
        break;
    }
    return std::nullopt;
}

size_t qHash(const LiveSessionSurvey::Coverage& coverage, size_t seed) noexcept {
    return qHashMulti(seed, qHashEnum(coverage.kind()), coverage.reason(), coverage.unreadable(),
                      coverage.total(), qHashEnum(coverage.counted()));
}

size_t qHash(const LiveSessionSurvey& survey, size_t seed) noexcept {
    return qHashMulti(seed, survey.records, survey.coverage);
}

} // namespace corvane
