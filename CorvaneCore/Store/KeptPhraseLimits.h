#pragma once

#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvane::store {

// When a search phrase is kept in rank order, and how many and how large the kept ones may be.
struct KeptPhraseLimits {
    // Searching keeps nothing: every phrase is ranked whole by the index.
    bool enabled = true;
    // A phrase is kept once a search finds it in more prompts than this.
    std::int64_t commonMatches = 10000;
    // The most phrases kept at once, and the most bytes their records may take (`keptRowBytes` a
    // matching prompt); the least recently searched one is dropped first.
    int maximumPhrases = 16;
    std::int64_t maximumBytes = std::int64_t(512) << 20;
    // The most bytes the records' copies in memory may take together (4 bytes a prompt id and 4 a
    // matching prompt each); the least recently used copy goes first, and a record whose copy alone
    // would pass it is read from the database.
    std::int64_t maximumMemoryBytes = std::int64_t(192) << 20;
    // Prompt ids a build or catch-up step covers in one write transaction: a few tens of milliseconds of
    // the writer, so that the person's own writes wait little behind it.
    std::int64_t promptsPerStep = 20000;
    // Rows of a dropped phrase removed in one write transaction.
    std::int64_t rowsPerDropStep = 50000;
    // A built record is used while at most this many newer prompts are left to rank from the index.
    std::int64_t maximumBehind = 50000;
    // Common phrases wait until the searches pause this long: a phrase that another one of the same run
    // of searches begins with (the switcher searches "the" on its way to "there") is a typed prefix and
    // is never kept.
    std::chrono::milliseconds typingPause{1000};

    // A word is indexed with the prompts once a survey finds it in about this many of them; at most
    // `maximumCommonWords` are.
    std::int64_t commonWordMatches = 10000;
    int maximumCommonWords = 64;
    // The part of a word's matches its index holds: those of the highest impact, and at least the best of
    // this many sessions.
    double commonWordShare = 0.03;
    std::int64_t commonWordSessions = 160;
    // The prompts a survey reads.
    std::int64_t surveyedPrompts = 20000;
};

// The bytes one matching prompt costs a kept record on disk (stored once by prompt id, once in rank
// order), an estimate measured on a large index.
inline constexpr std::int64_t keptRowBytes = 32;

// What the searches learned about kept phrases, for the keeper that builds them.
struct KeptPhraseNotes {
    // Phrases found in more than `commonMatches` prompts and not kept yet.
    QSet<QString> common;
    // Kept phrases a search ranked from their records.
    QSet<QString> searched;
    // A kept record does not cover the newest prompts.
    bool behind = false;
    // Kept phrases whose records a search read from the database: their copies were not in memory.
    QSet<QString> uncopied;
    // The kept road failed and the search fell back to ranking from the index: why.
    std::optional<QString> failure;

    void merge(const KeptPhraseNotes& other) {
        common.unite(other.common);
        searched.unite(other.searched);
        uncopied.unite(other.uncopied);
        behind = behind || other.behind;
        if (!failure) failure = other.failure;
    }
    bool isEmpty() const {
        return common.isEmpty() && searched.isEmpty() && !behind && uncopied.isEmpty() && !failure;
    }
};

} // namespace corvane::store
