// The FTS5 ranking function that scores exactly only the matches that can still be among the best k.

#include "CorvaneCore/Store/BestRankFunction.h"

#include "CorvaneCore/Store/Bm25.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace corvane::store {

namespace {

// The function's user data: whether it takes a rowid set after k.
const bool bestBm25TakesNoSet = false;
const bool bestBm25TakesASet = true;

// What one query (one cursor of the table) keeps between its rows.
struct QueryState {
    sqlite3_int64 k = 0;
    double averageLength = 0;
    std::vector<double> idf;
    std::vector<int> phraseSize;
    // Scratch for the current row.
    std::vector<double> frequency;
    // Max-heap of the best (lowest) exact values answered so far, at most k of them: its top is the
    // k-th best once it is full.
    std::vector<double> best;
    // SQLite may evaluate the function more than once for a row; the row must enter the heap once.
    bool answered = false;
    sqlite3_int64 lastRowid = 0;
    double lastValue = 0;
};

void deleteState(void* state) {
    delete static_cast<QueryState*>(state);
}

// Counts a phrase's rows up to `enough`.
struct RowCount {
    sqlite3_int64 rows = 0;
    sqlite3_int64 enough = 0;
};

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* count) {
    auto* counting = static_cast<RowCount*>(count);
    // SQLITE_DONE ends the phrase's query without an error.
    return ++counting->rows >= counting->enough ? SQLITE_DONE : SQLITE_OK;
}

// The statistics of the whole query, computed like the builtin does (same operations in the same order,
// so that the values come out bit-identical).
int makeState(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_int64 k, QueryState*& result) {
    auto state = std::make_unique<QueryState>();
    state->k = k;
    const int phrases = api->xPhraseCount(fts);
    state->idf.resize(phrases);
    state->phraseSize.resize(phrases);
    state->frequency.resize(phrases);

    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return rc;
    state->averageLength = bm25::averageLength(rows, tokens);

    for (int i = 0; i < phrases; ++i) {
        // A phrase in half of the rows or more weighs the same however many more hold it: its count
        // stops there, which for a common word saves reading the rest of its matches.
        RowCount holding{.enough = std::max<sqlite3_int64>(1, (rows + 1) / 2)};
        rc = api->xQueryPhrase(fts, i, &holding, countRow);
        if (rc != SQLITE_OK) return rc;
        state->idf[i] = bm25::idf(rows, holding.rows);
        state->phraseSize[i] = api->xPhraseSize(fts, i);
    }

    result = state.get();
    // On failure FTS5 deletes the state itself.
    return api->xSetAuxdata(fts, state.release(), deleteState);
}

// The bm25 value of the current row's frequencies at length `length`: lower is better, and it only
// gets worse as the length grows.
double bestBm25Value(const QueryState& state, double length) {
    double score = 0.0;
    for (size_t i = 0; i < state.idf.size(); ++i)
        score += bm25::share(state.idf[i], state.frequency[i], length, state.averageLength);
    return -1.0 * score;
}

void bestBm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
              sqlite3_value** argv) {
    const bool withSet = *static_cast<const bool*>(api->xUserData(fts));
    if (!withSet && argc != 1) {
        sqlite3_result_error(context, "corvane_best_bm25 takes two arguments: the table and k", -1);
        return;
    }
    const RowidSet* rowids = nullptr;
    if (withSet) {
        if (argc == 2) rowids = static_cast<const RowidSet*>(sqlite3_value_pointer(argv[1], rowidSetType));
        if (!rowids) {
            sqlite3_result_error(
                context, "corvane_best_bm25_in takes three arguments: the table, k and a bound rowid set",
                -1);
            return;
        }
    }
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER || sqlite3_value_int64(argv[0]) < 1) {
        sqlite3_result_error(context, "corvane_best_bm25: k must be an integer of at least 1", -1);
        return;
    }
    const sqlite3_int64 k = sqlite3_value_int64(argv[0]);

    auto* state = static_cast<QueryState*>(api->xGetAuxdata(fts, 0));
    if (!state) {
        if (const int rc = makeState(api, fts, k, state); rc != SQLITE_OK) {
            sqlite3_result_error_code(context, rc);
            return;
        }
    } else if (state->k != k) {
        sqlite3_result_error(context, "corvane_best_bm25: k must stay the same within one query", -1);
        return;
    }

    const sqlite3_int64 rowid = api->xRowid(fts);
    if (state->answered && state->lastRowid == rowid) {
        sqlite3_result_double(context, state->lastValue);
        return;
    }
    if (rowids && !std::binary_search(rowids->sorted.begin(), rowids->sorted.end(), rowid)) {
        sqlite3_result_double(context, std::numeric_limits<double>::infinity());
        return;
    }

    // Frequencies from the instance list, and the least length the row can have: its last instance ends
    // within it.
    std::fill(state->frequency.begin(), state->frequency.end(), 0.0);
    int instances = 0;
    int rc = api->xInstCount(fts, &instances);
    int leastLength = 0;
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc != SQLITE_OK) break;
        state->frequency[phrase] += 1.0;
        leastLength = std::max(leastLength, offset + state->phraseSize[phrase]);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }

    std::vector<double>& best = state->best;
    const bool full = std::ssize(best) >= state->k;
    double value;
    const double bound = full ? bestBm25Value(*state, (double)leastLength) : 0.0;
    // Strictly worse only: a tie with the k-th best may still win on rowid.
    if (full && bound > best.front()) {
        value = bound;
    } else {
        int length = 0;
        rc = api->xColumnSize(fts, -1, &length);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(context, rc);
            return;
        }
        value = bestBm25Value(*state, (double)length);
        if (!full) {
            best.push_back(value);
            std::push_heap(best.begin(), best.end());
        } else if (value < best.front()) {
            std::pop_heap(best.begin(), best.end());
            best.back() = value;
            std::push_heap(best.begin(), best.end());
        }
    }
    state->answered = true;
    state->lastRowid = rowid;
    state->lastValue = value;
    sqlite3_result_double(context, value);
}

// `corvane_fts_value(table, what)`: what the index knows of the current match: 0 its instance count, 1 the
// row's length in tokens, 2 the index's row count, 3 its total length in tokens.
void ftsValue(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
              sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_INTEGER) {
        sqlite3_result_error(context, "corvane_fts_value takes two arguments: the table and 0 to 3", -1);
        return;
    }
    int rc = SQLITE_OK;
    sqlite3_int64 value = 0;
    switch (sqlite3_value_int(argv[0])) {
    case 0: {
        int instances = 0;
        rc = api->xInstCount(fts, &instances);
        value = instances;
        break;
    }
    case 1: {
        int length = 0;
        rc = api->xColumnSize(fts, -1, &length);
        value = length;
        break;
    }
    case 2:
        rc = api->xRowCount(fts, &value);
        break;
    case 3:
        rc = api->xColumnTotalSize(fts, -1, &value);
        break;
    default:
        sqlite3_result_error(context, "corvane_fts_value: what must be 0 to 3", -1);
        return;
    }
    if (rc != SQLITE_OK)
        sqlite3_result_error_code(context, rc);
    else
        sqlite3_result_int64(context, value);
}

fts5_api* fts5Of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

} // namespace

void registerBestRankFunction(SQLite::Database& db) {
    fts5_api* api = fts5Of(db.getHandle());
    if (!api || api->iVersion < 2) throw SQLite::Exception("FTS5 is not available on this connection");
    for (const auto& [name, withSet] : {std::pair{bestBm25FunctionName, &bestBm25TakesNoSet},
                                        std::pair{bestBm25InFunctionName, &bestBm25TakesASet}}) {
        const int rc = api->xCreateFunction(api, name, const_cast<bool*>(withSet), bestBm25, nullptr);
        if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
    }
    const int rc = api->xCreateFunction(api, ftsValueFunctionName, nullptr, ftsValue, nullptr);
    if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
}

} // namespace corvane::store
