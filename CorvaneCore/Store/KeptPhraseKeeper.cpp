// The background work on kept search phrases: admitting, building, catching up and dropping records.

#include "CorvaneCore/Store/KeptPhraseKeeper.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/CommonWords.h"
#include "CorvaneCore/Store/KeptPhraseRanking.h"
#include "CorvaneCore/Store/PromptIndexBacklog.h"
#include "CorvaneModel/Foundation/Log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace corvane::store {

namespace {

// Maintains records of which prompts match a phrase, with their figures, so that searches can rank
// from them instead of the full-text index. note() gathers phrases, holding common ones until
// typing pauses, and start() merges them into m_pending for a single work() coroutine. That admits
// them, runs step() in short transactions until nothing is due, then copies built records into the
// shared memory. In the table, a negative covered_through marks a dropped record awaiting
// deletion; otherwise it is the last prompt id covered. Phrases in m_refused are neither admitted
// nor extended.
struct KeptPhraseRow {
    std::int64_t id = 0;
    QString phrase;
    std::int64_t coveredThrough = 0;
    bool built = false;
};

// Marks the least recently searched live phrase dropped; its phrase, none when no phrase is live.
std::optional<QString> dropLeastRecentlySearched(SQLite::Database& db) {
    SQLite::Statement oldest(db, "SELECT id, phrase FROM kept_phrases WHERE covered_through >= 0\n"
                                 "ORDER BY searched_order, id LIMIT 1");
    if (!oldest.executeStep()) return std::nullopt;
    const std::int64_t id = oldest.getColumn(0).getInt64();
    const QString phrase = QString::fromStdString(oldest.getColumn(1).getString());
    // Only marks the record, which keeps this write short; its rows are deleted in batches by
    // removeDropped().
    SQLite::Statement drop(db, "UPDATE kept_phrases SET covered_through = -1, built = 0 WHERE id = ?");
    drop.bind(1, static_cast<int64_t>(id));
    drop.exec();
    return phrase;
}

std::int64_t livePhrases(SQLite::Database& db) {
    return db.execAndGet("SELECT count(*) FROM kept_phrases WHERE covered_through >= 0").getInt64();
}

std::int64_t keptBytes(SQLite::Database& db) {
    // An estimate from the match counts: live records with 300 and 200 matches count as 500 times
    // keptRowBytes. Dropped records are left out even while their rows are still being deleted.
    // SUM over no rows is NULL, hence the COALESCE.
    return db.execAndGet("SELECT COALESCE(SUM(matches), 0) FROM kept_phrases WHERE covered_through >= 0")
               .getInt64() *
           keptRowBytes;
}

// Removes a batch of a dropped phrase's rows, and the phrase once none is left.
void removeDropped(SQLite::Database& db, std::int64_t id, const KeptPhraseLimits& limits) {
    SQLite::Statement rows(db, "DELETE FROM kept_phrase_rows WHERE phrase_id = ?1 AND prompt_id IN (\n"
                               "  SELECT prompt_id FROM kept_phrase_rows WHERE phrase_id = ?1 LIMIT ?2)");
    rows.bind(1, static_cast<int64_t>(id));
    rows.bind(2, static_cast<int64_t>(limits.rowsPerDropStep));
    // A full batch means more rows may remain, so the phrase stays for step() to find again. With
    // batches of 100 and 200 rows, two calls return here and the third, deleting none, removes the
    // phrase.
    if (rows.exec() >= limits.rowsPerDropStep) return;
    SQLite::Statement phrase(db, "DELETE FROM kept_phrases WHERE id = ?");
    phrase.bind(1, static_cast<int64_t>(id));
    phrase.exec();
}

// Extends a record over the next prompts, in the index's own figures.
void extend(SQLite::Database& db, const KeptPhraseRow& row, std::int64_t newest,
            const KeptPhraseLimits& limits) {
    // The step is a range of prompt ids, not a number of matches. From 1000 with a step of 500, it
    // ends at 1500 when the newest is 5000 and at 1200 when the newest is 1200. The lower bound is
    // exclusive and the upper inclusive, so successive steps neither skip a prompt nor insert one
    // twice.
    const std::int64_t through = std::min(newest, row.coveredThrough + limits.promptsPerStep);
    SQLite::Statement insert(
        db, "INSERT INTO kept_phrase_rows (phrase_id, prompt_id, hits, length)\n"
            "SELECT ?1, rowid, corvane_fts_value(queries_fts, 0), corvane_fts_value(queries_fts, 1)\n"
            "FROM queries_fts WHERE queries_fts MATCH ?2 AND rowid > ?3 AND rowid <= ?4");
    insert.bind(1, static_cast<int64_t>(row.id));
    insert.bind(2, phraseExpression(row.phrase));
    insert.bind(3, static_cast<int64_t>(row.coveredThrough));
    insert.bind(4, static_cast<int64_t>(through));
    const int added = insert.exec();
    // Must commit together with the rows above, or the next step would insert them again or miss
    // them. Once set, `built` stays set when newer prompts put the record behind again. The
    // version rises even when no prompt matched, because the covered range has changed.
    SQLite::Statement update(db, "UPDATE kept_phrases SET covered_through = ?1, matches = matches + ?2,\n"
                                 "  built = built OR ?1 >= ?3, version = version + 1 WHERE id = ?4");
    update.bind(1, static_cast<int64_t>(through));
    update.bind(2, added);
    update.bind(3, static_cast<int64_t>(newest));
    update.bind(4, static_cast<int64_t>(row.id));
    update.exec();
}

// Copies the built records of `phrases` into `memory`, those not held already; how many are held.
int copy(SQLite::Database& db, KeptPhraseMemory& memory, const QSet<QString>& phrases) {
    int held = 0;
    SQLite::Statement record(
        db, "SELECT id, stamp, version FROM kept_phrases\n"
            "WHERE phrase = ? AND built = 1 AND covered_through >= 0 ORDER BY id DESC LIMIT 1");
    for (const QString& phrase : phrases) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        record.reset();
        record.bind(1, phrase.toStdString());
        // A phrase without a live, built record is passed over, so callers may ask for phrases
        // that were never admitted.
        if (!record.executeStep()) continue;
        if (memory.record(db, record.getColumn(0).getInt64(), record.getColumn(1).getInt64(),
                          record.getColumn(2).getInt64()))
            ++held;
    }
    return held;
}

} // namespace

// The memory is shared so that a read job still copying into it keeps it alive even if the keeper
// goes away.
KeptPhraseKeeper::KeptPhraseKeeper(std::shared_ptr<db::DatabasePool> pool, KeptPhraseLimits limits)
    : m_pool(std::move(pool))
    , m_limits(limits)
    , m_memory(std::make_shared<KeptPhraseMemory>(limits.maximumMemoryBytes)) {}

void KeptPhraseKeeper::note(const KeptPhraseNotes& notes) {
    // Logged once per keeper, since a lasting failure would otherwise repeat with each search.
    if (notes.failure && !m_searchFailureLogged) {
        m_searchFailureLogged = true;
        qCCritical(Log::store, "a search ranked its phrases from the index instead of their kept records: %s",
                   qUtf8Printable(*notes.failure));
    }
    KeptPhraseNotes wanted = notes;
    wanted.failure.reset();
    wanted.common.subtract(m_refused);
    // Only common phrases wait for the pause; searched and uncopied ones go to start() at once.
    // With a pause of zero the common ones do too.
    if (!wanted.common.isEmpty() && m_limits.typingPause.count() > 0) {
        m_typed.unite(wanted.common);
        wanted.common.clear();
        m_lastTyped = std::chrono::steady_clock::now();
        if (!m_waitingForPause) {
            // Set before the call, because a QCoro task runs at once up to its first wait. Later
            // notes only move m_lastTyped, which the one waiting coroutine reads again.
            m_waitingForPause = true;
            auto waiting = keepAfterPause();
        }
    }
    start(wanted);
}

void KeptPhraseKeeper::promptsChanged(bool moreToCome) {
    m_waitingForIndex = false;
    if (!m_limits.enabled) return;
    m_wordsDue = true;
    m_runGoesOn = moreToCome;
    // Work under way sees m_wordsDue in its own loop, and during a run of writes the call that
    // ends the run starts it. This advances only the common words; phrase records catch up when
    // notes are next pending.
    if (m_working || moreToCome) return;
    m_working = true;
    auto working = work();
}

void KeptPhraseKeeper::promptsWaitForTheIndex() {
    if (!m_limits.enabled) return;
    m_waitingForIndex = true;
    // As during the run: work under way stops at its next step.
    m_wordsDue = true;
    // Holds the common words back until promptsChanged() reports that no more is to come.
    m_runGoesOn = true;
}

void KeptPhraseKeeper::start(const KeptPhraseNotes& notes) {
    if (notes.isEmpty()) return;
    // Merged before the test, so that notes arriving during work are picked up by its loop rather
    // than by a second coroutine.
    m_pending.merge(notes);
    if (m_working) return;
    // Has to come before work(), which starts running immediately: set afterwards, it could
    // overwrite the false of a run that had already ended and block later ones.
    m_working = true;
    auto working = work();
}

// Drops what was merely typed on the way to a longer phrase: "how", "how t" and "how to" leave
// "how to", while "how to" and "how many" both stay. The comparison is by characters, so "test"
// also goes when "testing" is present.
QSet<QString> KeptPhraseKeeper::withoutTypedPrefixes(const QSet<QString>& phrases) {
    QSet<QString> kept;
    for (const QString& phrase : phrases)
        if (std::none_of(phrases.cbegin(), phrases.cend(), [&](const QString& other) {
                return other.size() > phrase.size() && other.startsWith(phrase);
            }))
            kept.insert(phrase);
    return kept;
}

QCoro::Task<> KeptPhraseKeeper::keepAfterPause() {
    const auto alive = m_lifetime.watch();
    for (;;) {
        // Worked out again after each sleep, because typing may have gone on. With a pause of 2 s
        // and notes at 0 and 1.5 s, the first sleep ends at 2 s and another runs until 3.5 s.
        const auto due = m_lastTyped + m_limits.typingPause;
        const auto now = std::chrono::steady_clock::now();
        if (now >= due) break;
        auto pausing = sleepFor(due - now, alive.token());
        co_await std::move(pausing);
        if (alive.isGone()) co_return;
    }
    // Cleared before the phrases are taken, so the next note begins a new wait.
    m_waitingForPause = false;
    KeptPhraseNotes notes;
    notes.common = withoutTypedPrefixes(std::exchange(m_typed, {}));
    // A phrase may have been refused since note() filtered it.
    notes.common.subtract(m_refused);
    start(notes);
}

QCoro::Task<> KeptPhraseKeeper::settled() {
    const auto alive = m_lifetime.watch();
    // The guard is tested first, since isWorking() may be asked only while the keeper exists.
    while (!alive.isGone() && isWorking()) {
        auto pausing = sleepFor(std::chrono::milliseconds(10), alive.token());
        co_await std::move(pausing);
    }
}

void KeptPhraseKeeper::admit(SQLite::Database& db, const KeptPhraseNotes& notes,
                             const KeptPhraseLimits& limits, const QSet<QString>& refused) {
    // Queried anew for each phrase, so each gets its own number: after a maximum of 7 come 8 and
    // 9.
    const auto order = [&] {
        return db.execAndGet("SELECT COALESCE(MAX(searched_order), 0) + 1 FROM kept_phrases").getInt64();
    };
    for (const QString& phrase : notes.searched) {
        SQLite::Statement touch(db, "UPDATE kept_phrases SET searched_order = ? "
                                    "WHERE phrase = ? AND covered_through >= 0");
        touch.bind(1, static_cast<int64_t>(order()));
        touch.bind(2, phrase.toStdString());
        touch.exec();
    }
    for (const QString& phrase : notes.common) {
        if (refused.contains(phrase)) continue;
        // Only a live record counts as known. A dropped one whose rows are still being deleted
        // does not stop a new record under another id.
        SQLite::Statement known(db, "SELECT 1 FROM kept_phrases WHERE phrase = ? AND covered_through >= 0");
        known.bind(1, phrase.toStdString());
        if (known.executeStep()) continue;
        SQLite::Statement insert(db, "INSERT INTO kept_phrases (phrase, searched_order) VALUES (?, ?)");
        insert.bind(1, phrase.toStdString());
        insert.bind(2, static_cast<int64_t>(order()));
        insert.exec();
    }
    // Runs last, when this batch already holds the highest order numbers, so older phrases are
    // dropped before it.
    while (livePhrases(db) > limits.maximumPhrases)
        dropLeastRecentlySearched(db);
}

// Does one bounded piece of work: a batch of deletions if a dropped record exists, otherwise one
// extension. False means nothing is due. `current` is set before the work begins, so that after an
// exception the caller still knows which phrase was being handled.
bool KeptPhraseKeeper::step(SQLite::Database& db, const KeptPhraseLimits& limits,
                            const QSet<QString>& refused, QString& current, QSet<QString>& tooLarge) {
    {
        SQLite::Statement dropped(db,
                                  "SELECT id, phrase FROM kept_phrases WHERE covered_through < 0 LIMIT 1");
        if (dropped.executeStep()) {
            current = QString::fromStdString(dropped.getColumn(1).getString());
            removeDropped(db, dropped.getColumn(0).getInt64(), limits);
            return true;
        }
    }
    // A record covers only prompts the index holds: it is read from the index.
    const std::int64_t newest = promptsIndexedThrough(db);
    // Records in use catch up first, the most recently searched first.
    SQLite::Statement due(db, "SELECT id, phrase, covered_through, built FROM kept_phrases\n"
                              "WHERE covered_through >= 0 AND covered_through < ?\n"
                              "ORDER BY built DESC, searched_order DESC, id");
    due.bind(1, static_cast<int64_t>(newest));
    std::optional<KeptPhraseRow> row;
    while (!row && due.executeStep()) {
        KeptPhraseRow candidate{.id = due.getColumn(0).getInt64(),
                                .phrase = QString::fromStdString(due.getColumn(1).getString()),
                                .coveredThrough = due.getColumn(2).getInt64(),
                                .built = due.getColumn(3).getInt() != 0};
        // A refused phrase can still be live if refuse() could not mark it. Without this test it
        // would be picked again and again.
        if (!refused.contains(candidate.phrase)) row = std::move(candidate);
    }
    if (!row) return false;
    current = row->phrase;
    extend(db, *row, newest, limits);
    // Past the bytes allowed, the least recently searched records go, this one too when it alone is
    // too large.
    while (keptBytes(db) > limits.maximumBytes) {
        const std::optional<QString> dropped = dropLeastRecentlySearched(db);
        if (!dropped) break;
        // Reported so that work() refuses the phrase; otherwise the next search would admit it,
        // build it and drop it once more.
        if (*dropped == row->phrase) tooLarge.insert(*dropped);
    }
    return true;
}

QCoro::Task<> KeptPhraseKeeper::work() {
    // Copied into the frame: after the first wait `this` is touched only through the guard.
    const db::HeldPool pool(m_pool);
    const KeptPhraseLimits limits = m_limits;
    // Pending notes are always due, common words only outside a run of writes.
    while (!m_pending.isEmpty() || (m_wordsDue && !m_runGoesOn)) {
        if (m_pending.isEmpty()) {
            // Cleared before the steps, so that prompts changing meanwhile set it again and cause
            // another round.
            m_wordsDue = false;
            for (;;) {
                // The answer has three forms: none when no work is left, an empty string after a
                // step, and a text starting with "!" for a failure.
                auto stepping = pool->onWriter([limits](SQLite::Database& db) -> std::optional<QString> {
                    try {
                        db::detail::TransactionGuard transaction(db, "BEGIN IMMEDIATE");
                        const bool worked = stepCommonWords(db, limits);
                        transaction.commit();
                        return worked ? std::optional<QString>(QString()) : std::nullopt;
                    } catch (const std::exception& error) {
                        return QString::fromUtf8(error.what()).prepend(QLatin1Char('!'));
                    }
                });
                const std::optional<QString> outcome = co_await m_lifetime(std::move(stepping));
                if (!outcome) break;
                if (outcome->startsWith(QLatin1Char('!'))) {
                    // The searches rank those words from the full-text index meanwhile; the next prompts
                    // try again.
                    if (!m_wordFailureLogged)
                        qCCritical(Log::store, "the index of common words stopped: %s",
                                   qUtf8Printable(outcome->mid(1)));
                    m_wordFailureLogged = true;
                    break;
                }
                // Searches noted meanwhile go first; a run of writes begun meanwhile is waited for.
                if (!m_pending.isEmpty() || m_runGoesOn) {
                    // The steps stopped early, so the rest is marked as still due.
                    m_wordsDue = true;
                    break;
                }
            }
            continue;
        }
        // Notes arriving during the waits below collect in the emptied m_pending and get a round
        // of their own.
        const KeptPhraseNotes notes = std::exchange(m_pending, {});
        // Copied because the job runs on the writer and must not read the keeper's members.
        const QSet<QString> refusedNow = m_refused;
        std::optional<QString> admitFailure;
        try {
            auto admitting = pool->write(
                [notes, limits, refusedNow](SQLite::Database& db) { admit(db, notes, limits, refusedNow); });
            co_await m_lifetime(std::move(admitting));
        } catch (const CancellationError&) {
            // Caught ahead of the general handler, so that a cancelled wait ends this coroutine
            // instead of counting as a failure that refuses the phrases.
            throw;
        } catch (const std::exception& error) {
            admitFailure = QString::fromUtf8(error.what());
        }
        if (admitFailure) {
            for (const QString& phrase : notes.common) {
                auto refusing = refuse(phrase, *admitFailure, true);
                co_await m_lifetime(std::move(refusing));
            }
        }
        for (;;) {
            struct Outcome {
                bool worked = false;
                QString current;
                QSet<QString> tooLarge;
                std::optional<QString> failure;
            };
            // Taken anew for each step, since the previous one may have led to a refusal.
            const QSet<QString> refused = m_refused;
            // The step's own exception would lose which phrase it worked on: it is answered instead.
            auto stepping = pool->onWriter([limits, refused](SQLite::Database& db) {
                Outcome outcome;
                try {
                    db::detail::TransactionGuard transaction(db, "BEGIN IMMEDIATE");
                    outcome.worked = step(db, limits, refused, outcome.current, outcome.tooLarge);
                    transaction.commit();
                } catch (const std::exception& error) {
                    outcome.failure = QString::fromUtf8(error.what());
                }
                return outcome;
            });
            const Outcome outcome = co_await m_lifetime(std::move(stepping));
            for (const QString& phrase : outcome.tooLarge) {
                auto refusing =
                    refuse(phrase, QStringLiteral("its record would pass the bytes allowed"), false);
                co_await m_lifetime(std::move(refusing));
            }
            if (outcome.failure) {
                // The rest waits for the next search: a disk that refused this step may refuse the next.
                auto refusing = refuse(outcome.current, *outcome.failure, true);
                co_await m_lifetime(std::move(refusing));
                break;
            }
            // Nothing is left to delete, and the records not refused have reached the newest
            // indexed prompt.
            if (!outcome.worked) break;
        }
        // The records just built or caught up, and those a search missed in memory, are copied for the
        // next searches, in one read once the writes are done: a copy names the rows of its snapshot.
        const QSet<QString> copied = QSet<QString>(notes.common).unite(notes.searched).unite(notes.uncopied);
        if (!copied.isEmpty()) {
            auto copying = pool->read(
                [memory = m_memory, copied](SQLite::Database& db) { return copy(db, *memory, copied); });
            try {
                co_await m_lifetime(std::move(copying));
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                // The searches read the record from the database, as they did.
            }
        }
    }
    // No wait lies between the loop's last test and this line, so a note on the same thread is
    // either seen by the loop or finds the flag cleared and starts new work.
    m_working = false;
}

QCoro::Task<> KeptPhraseKeeper::refuse(QString phrase, QString why, bool failed) {
    // A second refusal does nothing, so each phrase is logged and marked once.
    if (m_refused.contains(phrase)) co_return;
    // Entered before the write, so the phrase is skipped even if marking it fails. No method here
    // takes it out again.
    m_refused.insert(phrase);
    if (failed)
        qCCritical(Log::store, "a common search phrase is ranked from the index: its record failed: %s",
                   qUtf8Printable(why));
    else
        qCInfo(Log::store, "a common search phrase is ranked from the index: %s", qUtf8Printable(why));
    // Changes no row when step() has already dropped the record for its size.
    auto dropping = m_pool->write([phrase](SQLite::Database& db) {
        SQLite::Statement drop(db, "UPDATE kept_phrases SET covered_through = -1, built = 0 "
                                   "WHERE phrase = ? AND covered_through >= 0");
        drop.bind(1, phrase.toStdString());
        drop.exec();
    });
    try {
        // Awaited without the guard because no member is touched afterwards.
        co_await std::move(dropping);
    } catch (const std::exception&) {
        // The disk refuses even that: the record stays as it is, exact and unused while it falls behind.
    }
}

} // namespace corvane::store
