#pragma once

#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <deque>

namespace corvane::bench {

// A login shell that is never asked: the process manager of a bench launches nothing.
class Silent final : public CommandRunning {
public:
    QCoro::Task<CommandResult> run(Command) override { co_return CommandResult{}; }
};

// Hands the window's list the prepared rows; every other list gets none.
class PreparedStore : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;
    StoreObservation<QList<SessionSummary>> observeSessions(SessionFilter) override {
        if (prepared.empty()) return StoreObservation<QList<SessionSummary>>::of({});
        auto next = std::move(prepared.front());
        prepared.pop_front();
        return StoreObservation<QList<SessionSummary>>::of({next});
    }
    std::deque<QList<SessionSummary>> prepared;
};

} // namespace corvane::bench
