#pragma once

#include "CorvaneCore/Store/BestRankFunction.h"
#include "CorvaneCore/Store/KeptPhraseLimits.h"
#include "CorvaneCore/Store/SQLArguments.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace corvane::store {

class KeptPhraseMemory;

// One prompt of a ranking: its bm25 value, whether its session passes the listed condition and the
// narrowing, and that session's row id (0 where the ranking does not need it).
struct RankedPrompt {
    std::int64_t queryID;
    double ftsRank;
    bool passes;
    std::int64_t session = 0;

    bool operator==(const RankedPrompt&) const = default;
};

inline bool ranksBefore(const RankedPrompt& a, const RankedPrompt& b) {
    return a.ftsRank != b.ftsRank ? a.ftsRank < b.ftsRank : a.queryID < b.queryID;
}

// Which prompts a ranking may answer: those whose session is listed and passes `narrowing` (conditions
// on `s`, `p` and `u` after the listed condition, with its arguments). `among`, asked at most once and
// only when the phrases are kept, answers exactly the prompts that pass when there are few of them.
struct PromptFilter {
    std::string narrowing;
    SQLArguments arguments;
    std::function<std::optional<RowidSet>()> among;
};

// The best `limit` sessions by their best prompt that matches every phrase and passes `filter`: that
// prompt of each, best bm25 first and ties by prompt id, with the values `bm25(queries_fts)` gives them: read
// from the kept records of the phrases, and of the prompts newer than a record, from the index. None when a
// phrase is not kept or its record is not built or too far behind; `notes` learns which phrases were searched
// or found common. Records are read from their copies held in `memory` when given and held, else from the
// database.
std::optional<std::vector<RankedPrompt>> rankFromKeptPhrases(SQLite::Database& db, const QStringList& phrases,
                                                             int limit, const PromptFilter& filter,
                                                             const KeptPhraseLimits& limits,
                                                             KeptPhraseNotes& notes,
                                                             KeptPhraseMemory* memory = nullptr);

// The same answer from the index of common words (`CommonWords.h`): none unless every phrase is a word it
// holds, built and not too far behind, and the matches it holds prove which are the best.
std::optional<std::vector<RankedPrompt>> rankFromCommonWords(SQLite::Database& db, const QStringList& phrases,
                                                             int limit, const PromptFilter& filter,
                                                             const KeptPhraseLimits& limits);

// How many prompts the index finds holding `phrase`, counted up to `bound`.
std::int64_t promptsHoldingUpTo(SQLite::Database& db, const QString& phrase, std::int64_t bound);

// The quoted full-text phrase of a search term.
std::string phraseExpression(const QString& phrase);

} // namespace corvane::store
