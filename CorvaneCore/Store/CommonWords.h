#pragma once

#include "CorvaneCore/Store/KeptPhraseLimits.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

namespace corvane::store {

// The words most prompts hold, found by a survey of the prompts and indexed with them: each word's
// matches of the highest impact (those whose share of the score, at the average length of the survey,
// reaches the word's `impact`), so that a search of common words reads its best matches without ranking
// every match, and knows that no match left out scores more than the impact allows.

// How often `word` occurs in `text` as the full-text index counts a phrase's instances: every start,
// overlapping ones too, up to a NUL, where the index's tokenizer stops. Both are UTF-8.
std::int64_t occurrences(std::string_view text, std::string_view word);
// The length of `text` in the tokens of the trigram tokenizer: one per character but the last two, up to
// a NUL.
std::int64_t trigramLength(std::string_view text);

// The share of a match with `hits` instances in a prompt of `length` tokens, its word's weight left out:
// what a word's `impact` is compared with.
double impactOf(std::int64_t hits, std::int64_t length, double averageLength);

// The instance counts of the words (by id) a prompt holds, as a row's `others` keeps them: pairs of
// unsigned LEB128 numbers, word id first.
std::string encodeOthers(const std::vector<std::pair<std::int64_t, std::int64_t>>& hitsByWord);
// The count of `word` in `others`; 0 when it is not there.
std::int64_t hitsIn(std::string_view others, std::int64_t word);

// Registers `corvane_occurrences(text, word)` on a connection: `occurrences` for the triggers.
void registerCommonWordFunction(SQLite::Database& db);

// One write transaction of the index's work, the first that is due: clearing a word whose matches must be
// read again, a survey once the prompts doubled since the last, else extending the words over the next
// prompts. False when nothing was due.
bool stepCommonWords(SQLite::Database& db, const KeptPhraseLimits& limits);

} // namespace corvane::store
