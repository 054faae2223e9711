/*
 * Keeps prompt rows out of the full-text index while a thread-local flag is set, and writes them
 * later. A scope object sets the flag and a registered SQL function reads it; rows left out are
 * listed in `unindexed_prompts`. The catch-up coroutine drains that list in batches on the pool's
 * writer, each adding index rows and removing list entries in one transaction. Between batches it
 * reads flags that `promptsWaiting` sets, so a notice during the work needs no second coroutine.
 */
#include "CorvaneCore/Store/PromptIndexBacklog.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneModel/Foundation/Log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

namespace corvane::store {

namespace {

// SQLite calls the function on the thread running the statement, so a flag per thread governs that
// thread's inserts alone.
thread_local bool promptIndexWaits = false;

void promptIndexWaitsFunction(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_int(context, promptIndexWaits ? 1 : 0);
}

} // namespace

void registerPromptIndexFunction(SQLite::Database& db) {
    // Not marked SQLITE_DETERMINISTIC, because the result follows a flag that can change between
    // calls.
    const int rc = sqlite3_create_function_v2(db.getHandle(), "corvane_prompt_index_waits", 0, SQLITE_UTF8,
                                              nullptr, promptIndexWaitsFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
}

PromptIndexWaits::PromptIndexWaits(bool waits)
    : m_outer(promptIndexWaits) {
    promptIndexWaits = waits;
}

PromptIndexWaits::~PromptIndexWaits() {
    // Goes back to the enclosing scope's choice, not to false, so scopes nest; they must end in
    // reverse order on the thread that opened them.
    promptIndexWaits = m_outer;
}

bool PromptIndexWaits::now() {
    return promptIndexWaits;
}

WaitingPromptsIndexed indexWaitingPrompts(SQLite::Database& db, std::int64_t limit) {
    // MAX over no rows still yields one row, holding NULL. With ids 3, 5 and 9 waiting and a limit
    // of 2, `through` is 5.
    SQLite::Statement last(db, "SELECT MAX(id) FROM (SELECT id FROM unindexed_prompts ORDER BY id LIMIT ?)");
    last.bind(1, static_cast<int64_t>(limit));
    if (!last.executeStep() || last.getColumn(0).isNull()) return {};
    const std::int64_t through = last.getColumn(0).getInt64();
    last.reset();
    // One statement: each leaves a segment of the index of its own.
    SQLite::Statement insert(db, "INSERT INTO queries_fts(rowid, text_folded)\n"
                                 "SELECT q.id, q.text_folded FROM unindexed_prompts u\n"
                                 "JOIN session_queries q ON q.id = u.id WHERE u.id <= ? ORDER BY u.id");
    insert.bind(1, static_cast<int64_t>(through));
    insert.exec();
    // Also drops ids whose prompt is gone from `session_queries`: the join above skips them, and
    // left here they would count as waiting forever.
    SQLite::Statement done(db, "DELETE FROM unindexed_prompts WHERE id <= ?");
    done.bind(1, static_cast<int64_t>(through));
    done.exec();
    return {.any = true,
            .moreWait = db.execAndGet("SELECT EXISTS (SELECT 1 FROM unindexed_prompts)").getInt() != 0};
}

std::int64_t promptsIndexedThrough(SQLite::Database& db) {
    // With 8 and 12 waiting this gives 7; with none waiting, the newest prompt's id; with no
    // prompts at all, 0.
    return db
        .execAndGet("SELECT COALESCE((SELECT MIN(id) - 1 FROM unindexed_prompts),\n"
                    "  (SELECT MAX(id) FROM session_queries), 0)")
        .getInt64();
}

PromptIndexCatchUp::PromptIndexCatchUp(std::shared_ptr<db::DatabasePool> pool, std::function<void()> caughtUp)
    : m_pool(std::move(pool))
    , m_caughtUp(std::move(caughtUp)) {}

void PromptIndexCatchUp::promptsWaiting(bool moreToCome) {
    m_due = true;
    m_runGoesOn = moreToCome;
    if (m_working || moreToCome) return;
    // Set before the call, since a QCoro task runs at once up to its first suspension.
    m_working = true;
    auto working = work();
}

QCoro::Task<> PromptIndexCatchUp::settled() {
    const auto alive = m_lifetime.watch();
    // `alive` is tested first: after a sleep the object may be gone, and `m_working` with it.
    while (!alive.isGone() && m_working) {
        auto pausing = sleepFor(std::chrono::milliseconds(10), alive.token());
        co_await std::move(pausing);
    }
}

QCoro::Task<> PromptIndexCatchUp::work() {
    const db::HeldPool pool(m_pool);
    while (m_due && !m_runGoesOn) {
        // Cleared before the batches, so a notice that arrives during one causes another pass.
        m_due = false;
        for (;;) {
            struct Outcome {
                WaitingPromptsIndexed indexed;
                std::optional<QString> failure;
            };
            auto writing = pool->onWriter([](SQLite::Database& db) {
                Outcome outcome;
                try {
                    // Takes the write lock up front, as the batch begins with a SELECT and would
                    // otherwise have to upgrade its lock midway.
                    db::detail::TransactionGuard transaction(db, "BEGIN IMMEDIATE");
                    outcome.indexed = indexWaitingPrompts(db, promptsPerWrite);
                    transaction.commit();
                } catch (const std::exception& error) {
                    outcome.failure = QString::fromUtf8(error.what());
                }
                return outcome;
            });
            const Outcome outcome = co_await m_lifetime(std::move(writing));
            if (outcome.failure) {
                // The prompts stay waiting; the next write that leaves some tries again.
                if (!m_failureLogged)
                    qCCritical(Log::store, "the prompt index could not take the waiting prompts: %s",
                               qUtf8Printable(*outcome.failure));
                m_failureLogged = true;
                break;
            }
            if (!outcome.indexed.moreWait) break;
            // A run of writes begun meanwhile goes first.
            if (m_runGoesOn) {
                m_due = true;
                break;
            }
        }
    }
    // Cleared before the callback, so that a `promptsWaiting` call from within it can start new
    // work.
    m_working = false;
    if (!m_runGoesOn && m_caughtUp) m_caughtUp();
}

} // namespace corvane::store
