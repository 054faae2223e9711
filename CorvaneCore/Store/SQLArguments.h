#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QByteArray>
#include <QString>

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace SQLite {
class Database;
}
struct sqlite3_stmt;

namespace corvane::store {

// One value bound to a statement's placeholder. Text is bound as UTF-8, a `Date` in the database's
// DATETIME text form, bytes as a blob.
class SQLValue {
public:
    SQLValue() = default;
    SQLValue(std::nullptr_t) {}
    SQLValue(int value)
        : m_value(static_cast<std::int64_t>(value)) {}
    SQLValue(std::int64_t value)
        : m_value(value) {}
    SQLValue(long long value)
        : m_value(static_cast<std::int64_t>(value)) {}
    SQLValue(bool value)
        : m_value(static_cast<std::int64_t>(value ? 1 : 0)) {}
    SQLValue(double value)
        : m_value(value) {}
    SQLValue(const QString& value)
        : m_value(value.toStdString()) {}
    SQLValue(const char* value)
        : m_value(std::string(value)) {}
    SQLValue(std::string value)
        : m_value(std::move(value)) {}
    SQLValue(const QByteArray& value)
        : m_value(Blob{value}) {}
    SQLValue(Date value);
    template <class T>
    SQLValue(const std::optional<T>& value) {
        if (value) *this = SQLValue(*value);
    }

    void bind(SQLite::Statement& statement, int index) const;
    // SQLite's result code.
    int bind(sqlite3_stmt* statement, int index) const;

private:
    struct Blob {
        QByteArray bytes;
    };
    std::variant<std::monostate, std::int64_t, double, std::string, Blob> m_value;
};

using SQLArguments = std::vector<SQLValue>;

// "?, ?, ..." with one placeholder per value, for an IN list; the values are appended to `arguments`.
template <class Values>
std::string placeholders(const Values& values, SQLArguments& arguments) {
    std::string list;
    for (const auto& value : values) {
        list += list.empty() ? "?" : ", ?";
        arguments.emplace_back(value);
    }
    return list;
}

// Binds `arguments` to the placeholders 1, 2, ... in order.
void bindAll(SQLite::Statement& statement, const SQLArguments& arguments);
// The same for a statement prepared without the wrapper; a failure is thrown.
void bindAll(SQLite::Database& db, sqlite3_stmt* statement, const SQLArguments& arguments);

// Column readers that keep NULL apart from a value.
std::optional<QString> optionalText(const SQLite::Statement& statement, int index);
QString text(const SQLite::Statement& statement, int index);
std::optional<std::int64_t> optionalInteger(const SQLite::Statement& statement, int index);
std::optional<Date> optionalDate(const SQLite::Statement& statement, int index);
std::optional<QByteArray> optionalBlob(const SQLite::Statement& statement, int index);

// While a scope is open on a connection, `prepared(db, sql)` hands out one statement per SQL text and
// reuses it. On a pool's writer within a write the statements outlive the transaction (the pool counts
// their tables again, which SQLite's authorizer reports only while preparing); elsewhere they are kept
// for the scope only.
class StatementScope {
public:
    explicit StatementScope(SQLite::Database& db);
    ~StatementScope();
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

private:
    friend std::shared_ptr<SQLite::Statement> prepared(SQLite::Database& db, const std::string& sql, bool keep);
    struct Entries;
    SQLite::Database& m_db;
    std::unique_ptr<Entries> m_entries;
    StatementScope* m_outer;
};

// A reset statement for `sql` with no bindings: the one the innermost open scope of `db` keeps, or one
// prepared for this use alone. A text made for one use (`keep` false) stays out of the writer's keeping.
std::shared_ptr<SQLite::Statement> prepared(SQLite::Database& db, const std::string& sql, bool keep = true);

} // namespace corvane::store
