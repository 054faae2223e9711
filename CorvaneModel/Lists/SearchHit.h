#pragma once

#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Foundation/SearchText.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace corvane {

// One result of the store's full-text search. Never stored.
struct SearchHit {
    enum class Match { name, projectName, projectPath, branch, queryText };
    static constexpr std::array<Match, 5> allMatches{Match::name, Match::projectName, Match::projectPath,
                                                     Match::branch, Match::queryText};

    // The newest segment of the thread that matched.
    SessionSummary summary;
    Match match = Match::name;
    // The matched text around the match (a prompt for `queryText`); none for a name, project or branch hit.
    std::optional<QString> snippet;
    // Stretches of `snippet` to emphasise; empty without a snippet.
    QList<TextRange> highlights;
    // Larger is better.
    double rank = 0;

    const SessionKey& id() const { return summary.id(); }

    bool operator==(const SearchHit&) const = default;
};

size_t qHash(const SearchHit& hit, size_t seed = 0) noexcept;

QString toRaw(SearchHit::Match match);
template <>
std::optional<SearchHit::Match> fromRaw<SearchHit::Match>(const QString& raw);
inline size_t qHash(SearchHit::Match match, size_t seed = 0) noexcept {
    return qHashEnum(match, seed);
}

} // namespace corvane
