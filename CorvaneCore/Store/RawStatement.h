#pragma once

// A statement run through SQLite's own interface, for reads that step through many rows or many small
// queries: the wrapper's statement costs more per step than the read, and its column holds the statement
// by a shared pointer, counted up and down for every value.

#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::store {

class RawStatement {
public:
    RawStatement(sqlite3* db, const char* sql)
        : m_db(db) {
        if (const int rc = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); rc != SQLITE_OK)
            throw SQLite::Exception(db, rc);
    }
    ~RawStatement() { sqlite3_finalize(m_statement); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    RawStatement& reset() {
        sqlite3_reset(m_statement);
        return *this;
    }
    RawStatement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(m_statement, index, value));
        return *this;
    }
    RawStatement& bind(int index, const std::string& value) {
        check(sqlite3_bind_text(m_statement, index, value.data(), int(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // Whether a row came.
    bool step() {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SQLite::Exception(m_db, rc);
    }
    int type(int column) const { return sqlite3_column_type(m_statement, column); }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    double real(int column) const { return sqlite3_column_double(m_statement, column); }
    // Empty for NULL; `type` tells the two apart.
    std::string_view text(int column) const {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return bytes ? std::string_view(bytes, size_t(sqlite3_column_bytes(m_statement, column)))
                     : std::string_view();
    }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK) throw SQLite::Exception(m_db, rc);
    }
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace corvane::store
