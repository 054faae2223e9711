#pragma once

#include <cstdint>
#include <vector>

namespace SQLite {
class Database;
}

namespace corvane::store {

// The FTS5 auxiliary function `corvane_best_bm25(table, k)`, for queries that keep only the best `k`
// matches (`ORDER BY corvane_best_bm25(t, k), rowid LIMIT k`). It answers exactly what `bm25(table)`
// answers for every row that can still be among the best `k` of its query. A row that cannot (even its
// shortest possible length scores strictly worse than the k-th best exact value seen so far) gets that
// optimistic bound instead, which sorts it after the best `k`, and its length is never read: reading the
// length of every match is what makes the builtin slow on common words.
inline constexpr const char* bestBm25FunctionName = "corvane_best_bm25";

// `corvane_best_bm25_in(table, k, rowids)`: the same ranking restricted to the rows whose rowid is in
// `rowids`, a bound `RowidSet`. Every other row answers +infinity, costs no more than a
// lookup in the set, and never counts among the best `k`.
inline constexpr const char* bestBm25InFunctionName = "corvane_best_bm25_in";

// Rowids in ascending order, each once; bound with `sqlite3_bind_pointer` under `rowidSetType`, and
// alive until the statement has run.
struct RowidSet {
    std::vector<std::int64_t> sorted;
};
inline constexpr const char* rowidSetType = "corvane_rowid_set";

// `corvane_fts_value(table, what)`: for the current match, 0 its instance count (with one phrase, how
// often the row holds it), 1 the row's length in tokens; for the whole index, 2 its row count and 3 its
// total length in tokens: what bm25 reads, as it reads it.
inline constexpr const char* ftsValueFunctionName = "corvane_fts_value";
enum class FtsValue { instances = 0, length = 1, rows = 2, tokens = 3 };

// Registers the three functions on a connection; throws SQLite::Exception when FTS5 is missing.
void registerBestRankFunction(SQLite::Database& db);

} // namespace corvane::store
