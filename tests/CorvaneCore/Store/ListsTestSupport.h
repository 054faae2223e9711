/*
 * Gives store tests a way to write session and project rows by plain SQL, past the store's own
 * write methods, and to read listings back as bare session keys. A test fills a Row, passes it to
 * the fixture on the pool's writer, then asks the store for a filtered list and compares key
 * strings in order.
 */
#pragma once

#include "StoreTestSupport.h"

#include <optional>

namespace corvane::test {

// A `sessions` row written straight into the table, so that a test controls every column.
struct Row {
    QString key;
    std::optional<QString> conversation;
    // Left out for a session on this computer; a remote session carries the raw value of its
    // MachineID here.
    QString machine;
    QString origin = QStringLiteral("interactive");
    QString availability = QStringLiteral("ok");
    std::optional<QString> firstQuery = QStringLiteral("first prompt");
    std::optional<QString> created = QStringLiteral("2026-03-01 10:00:00.000");
    QString lastActivity = QStringLiteral("2026-03-01 10:00:00.000");
    std::optional<qint64> projectID;
    std::optional<QString> cwd;
    std::optional<QString> projectDir;
    std::optional<QString> title;
};

class ListsTest : public StoreTest {
protected:
    // The provider is fixed to claude, so the keys that tests pass start with "claude:". The
    // returned row id is what session_queries refers to as session_id.
    qint64 insert(const Row& row) {
        return pool()->writeNow([&](SQLite::Database& db) {
            SQLite::Statement statement(
                db,
                "INSERT INTO sessions (session_key, machine, provider, project_id, origin, availability,\n"
                "  conversation_id, created_at, last_activity_at, cwd, project_dir, provider_title, "
                "first_query)\n"
                "VALUES (?, ?, 'claude', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            // The order must follow the column list. Provider is a literal in the SQL, so
            // projectID comes right after machine: 12 values for 13 columns.
            store::bindAll(statement, {row.key, row.machine, row.projectID, row.origin, row.availability,
                                       row.conversation, row.created, row.lastActivity, row.cwd,
                                       row.projectDir, row.title, row.firstQuery});
            statement.exec();
            // Read within the same write, before another insert on this connection can change it.
            return static_cast<qint64>(db.getLastInsertRowid());
        });
    }

    qint64 insertProject(const QString& path, const QString& name, const QString& machine = QString(),
                         std::optional<QString> commonGitDir = std::nullopt) {
        return pool()->writeNow([&](SQLite::Database& db) {
            SQLite::Statement statement(
                db, "INSERT INTO projects (machine, path, name, common_git_dir) VALUES (?, ?, ?, ?)");
            store::bindAll(statement, {machine, path, name, commonGitDir});
            statement.exec();
            return static_cast<qint64>(db.getLastInsertRowid());
        });
    }

    static QStringList keysOf(const QList<SessionSummary>& summaries) {
        QStringList keys;
        for (const SessionSummary& summary : summaries)
            keys.append(summary.key().rawValue());
        return keys;
    }

    QStringList listed(const SessionFilter& filter) { return keysOf(runTask(store->sessions(filter))); }
};

// A remote computer's identity used by the tests.
inline MachineID remoteMachine() {
    return MachineID::fromIdentity(QStringLiteral("builder@example"));
}

} // namespace corvane::test
