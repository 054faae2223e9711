#include "CorvaneModel/Lists/SearchHit.h"

namespace corvane {

size_t qHash(const SearchHit& hit, size_t seed) noexcept {
    seed = qHashMulti(seed, hit.summary, hit.match, hit.snippet.has_value(), hit.snippet.value_or(QString()));
    seed = qHashRange(hit.highlights.begin(), hit.highlights.end(), seed);
    return ::qHash(hit.rank, seed);
}

QString toRaw(SearchHit::Match match) {
    switch (match) {
    case SearchHit::Match::name:
        return QStringLiteral("name");
    case SearchHit::Match::projectName:
        return QStringLiteral("projectName");
    case SearchHit::Match::projectPath:
        return QStringLiteral("projectPath");
    case SearchHit::Match::branch:
        return QStringLiteral("branch");
    case SearchHit::Match::queryText:
        return QStringLiteral("queryText");
    }
    return {};
}

template <>
std::optional<SearchHit::Match> fromRaw<SearchHit::Match>(const QString& raw) {
    for (SearchHit::Match match : SearchHit::allMatches)
        if (toRaw(match) == raw) return match;
    return std::nullopt;
}

} // namespace corvane
