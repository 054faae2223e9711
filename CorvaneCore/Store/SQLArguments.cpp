// Binding values to statements, reading columns with NULL kept apart, and the statement cache.

#include "CorvaneCore/Store/SQLArguments.h"

#include "CorvaneCore/Database/DatabasePool.h"
#include "CorvaneCore/Database/SQLDate.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <unordered_map>

namespace corvane::store {

// Converted to text here, so from then on a date is bound by the same branch as a string.
SQLValue::SQLValue(Date value)
    : m_value(db::sqlDateText(value)) {}

void SQLValue::bind(SQLite::Statement& statement, int index) const {
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                statement.bind(index);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                statement.bind(index, static_cast<int64_t>(value));
            else if constexpr (std::is_same_v<T, double>)
                statement.bind(index, value);
            else if constexpr (std::is_same_v<T, std::string>)
                statement.bind(index, value);
            else
                statement.bind(index, value.bytes.constData(), static_cast<int>(value.bytes.size()));
        },
        m_value);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the value may be destroyed
// before the statement is stepped. An empty QByteArray still has a non-null data pointer and is
// bound as an empty blob, not as NULL.
int SQLValue::bind(sqlite3_stmt* statement, int index) const {
    return std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return sqlite3_bind_null(statement, index);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value));
            else if constexpr (std::is_same_v<T, double>)
                return sqlite3_bind_double(statement, index, value);
            else if constexpr (std::is_same_v<T, std::string>)
                return sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                                         SQLITE_TRANSIENT);
            else
                return sqlite3_bind_blob(statement, index, value.bytes.constData(),
                                         static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT);
        },
        m_value);
}

void bindAll(SQLite::Database& db, sqlite3_stmt* statement, const SQLArguments& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        // SQLite numbers placeholders from 1, so `arguments[0]` goes to placeholder 1. The raw
        // overload only returns a code, hence the check here; a throw leaves the earlier values
        // bound.
        const int result = arguments[i].bind(statement, static_cast<int>(i + 1));
        if (result != SQLITE_OK) throw SQLite::Exception(db.getHandle(), result);
    }
}

void bindAll(SQLite::Statement& statement, const SQLArguments& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i)
        arguments[i].bind(statement, static_cast<int>(i + 1));
}

std::optional<QString> optionalText(const SQLite::Statement& statement, int index) {
    const SQLite::Column column = statement.getColumn(index);
    if (column.isNull()) return std::nullopt;
    // Text first, then the byte count: reading text converts a number in place, and the count then
    // measures that text, so integer 42 gives "42" and 2 bytes. Passing the length also keeps text
    // after an embedded zero byte.
    const char* bytes = column.getText();
    return QString::fromUtf8(bytes, column.getBytes());
}

// NULL becomes a null QString, so a caller that must tell it from empty text needs `optionalText`.
QString text(const SQLite::Statement& statement, int index) {
    return optionalText(statement, index).value_or(QString());
}

std::optional<std::int64_t> optionalInteger(const SQLite::Statement& statement, int index) {
    const SQLite::Column column = statement.getColumn(index);
    if (column.isNull()) return std::nullopt;
    return column.getInt64();
}

std::optional<Date> optionalDate(const SQLite::Statement& statement, int index) {
    const SQLite::Column column = statement.getColumn(index);
    // Stricter than a NULL test: a number or a blob in the column also gives none instead of being
    // converted and parsed.
    if (!column.isText()) return std::nullopt;
    const char* bytes = column.getText();
    return db::dateFromSQLText(std::string_view(bytes, static_cast<size_t>(column.getBytes())));
}

std::optional<QByteArray> optionalBlob(const SQLite::Statement& statement, int index) {
    const SQLite::Column column = statement.getColumn(index);
    if (column.isNull()) return std::nullopt;
    // For a zero-length blob SQLite returns a null pointer; with a size of 0 that makes an empty
    // array, still distinct from the `nullopt` given for NULL.
    const void* bytes = column.getBlob();
    return QByteArray(static_cast<const char*>(bytes), column.getBytes());
}

// ---- statements kept for one transaction ----

struct StatementScope::Entries {
    // Keyed by the exact SQL text, so texts that differ only in spacing are prepared separately.
    // Shared ownership lets a caller go on using a statement after the scope has closed.
    std::unordered_map<std::string, std::shared_ptr<SQLite::Statement>> statements;
};

namespace {
// Head of a list linked through `m_outer`, one per thread. A scope is seen only by the thread that
// opened it, and scopes must close in reverse order of opening.
thread_local StatementScope* innermostScope = nullptr;
}

StatementScope::StatementScope(SQLite::Database& db)
    : m_db(db)
    , m_entries(std::make_unique<Entries>())
    , m_outer(innermostScope) {
    innermostScope = this;
}

StatementScope::~StatementScope() {
    innermostScope = m_outer;
}

std::shared_ptr<SQLite::Statement> prepared(SQLite::Database& db, const std::string& sql, bool keep) {
    for (StatementScope* scope = innermostScope; scope; scope = scope->m_outer) {
        // Scopes of different connections may be nested. With one on A and then one on B, a
        // request for A passes over B's scope and uses A's.
        if (&scope->m_db != &db) continue;
        if (keep) {
            // A null result falls through to the scope's own map.
            if (std::shared_ptr<SQLite::Statement> kept = db::keptStatement(db, sql)) return kept;
        }
        // If preparing throws, the slot stays null and the next call for this text tries again.
        auto& slot = scope->m_entries->statements[sql];
        if (!slot) {
            slot = std::make_shared<SQLite::Statement>(db, sql);
        } else {
            // The same statement is handed out again, so asking for a text whose rows are still
            // being read cuts that reading short. Resetting alone keeps the old bindings, so they
            // are cleared too.
            slot->reset();
            slot->clearBindings();
        }
        return slot;
    }
    // No scope is open for this connection: the statement is finalized when the caller's last
    // pointer goes.
    return std::make_shared<SQLite::Statement>(db, sql);
}

} // namespace corvane::store
