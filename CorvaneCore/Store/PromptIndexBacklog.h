#pragma once

// The prompts whose rows in the prompt index wait. The trigram rows are most of what a first index of a long
// backlog writes: its first write puts the newest sessions' prompts into the index at once, the run's
// later writes leave theirs waiting, and once the run is over they go in, in short writes of their own,
// so that the session list fills without waiting for them.

#include "CorvaneCore/Database/DatabasePool.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>

namespace SQLite {
class Database;
}

namespace corvane::store {

// Registers `corvane_prompt_index_waits()`, which the prompt triggers ask: true while a
// `PromptIndexWaits` that waits is open on the thread.
void registerPromptIndexFunction(SQLite::Database& db);

// While one that waits is open on the thread, the prompts inserted there wait out of the prompt index.
class PromptIndexWaits {
public:
    explicit PromptIndexWaits(bool waits);
    // Whether the prompts inserted on this thread now wait.
    static bool now();
    ~PromptIndexWaits();
    PromptIndexWaits(const PromptIndexWaits&) = delete;
    PromptIndexWaits& operator=(const PromptIndexWaits&) = delete;

private:
    bool m_outer;
};

// Writes the index rows of at most `limit` waiting prompts, the first written first.
struct WaitingPromptsIndexed {
    bool any = false;
    bool moreWait = false;
};
WaitingPromptsIndexed indexWaitingPrompts(SQLite::Database& db, std::int64_t limit);
// The prompt the index holds every prompt up to: the newest, or the one before the first that waits.
std::int64_t promptsIndexedThrough(SQLite::Database& db);

// Writes the waiting prompts' index rows after a run of writes, on the pool's writer, one short transaction
// at a time so that other writes go between. Lives on the main thread; letting it go stops its work at the
// next transaction's end.
class PromptIndexCatchUp {
public:
    // `caughtUp` runs on the main thread once the work is over and no run of writes goes on.
    PromptIndexCatchUp(std::shared_ptr<db::DatabasePool> pool, std::function<void()> caughtUp);

    // A write left prompts waiting, or may have: with `moreToCome` a run of writes goes on, and the work
    // waits for its last write.
    void promptsWaiting(bool moreToCome);
    bool isWorking() const { return m_working; }
    // Resumes once no prompt waits and no work is under way.
    QCoro::Task<> settled();

    // Prompts indexed per transaction.
    static constexpr std::int64_t promptsPerWrite = 4096;

private:
    QCoro::Task<> work();

    std::shared_ptr<db::DatabasePool> m_pool;
    std::function<void()> m_caughtUp;
    bool m_working = false;
    bool m_due = false;
    bool m_runGoesOn = false;
    bool m_failureLogged = false;
    LifetimeGuard m_lifetime;
};

} // namespace corvane::store
