#pragma once

#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <deque>
#include <string>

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
    // The prepared rows are the list: no page is read from the index before them.
    QCoro::Task<std::optional<SessionListPage>> firstPage(SessionFilter, qsizetype, qsizetype,
                                                          SessionListPage::Chooser) override {
        co_return std::nullopt;
    }
    std::deque<QList<SessionSummary>> prepared;
};

// Every row of `sql` stepped and every column read as SQLite gives it, with nothing made of them: the
// least a list of those rows costs. Zero when the rows held no bytes at all.
inline qsizetype plainRows(SQLite::Database& db, const std::string& sql) {
    SQLite::Statement statement(db, sql);
    const int columns = statement.getColumnCount();
    qsizetype rows = 0;
    std::size_t bytes = 0;
    while (statement.executeStep()) {
        for (int column = 0; column < columns; ++column)
            bytes += std::size_t(statement.getColumn(column).getBytes()) + 1;
        ++rows;
    }
    return bytes > 0 ? rows : 0;
}

} // namespace corvane::bench
