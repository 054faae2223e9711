#pragma once

#include "CorvaneCore/Store/SQLiteSessionStore.h"

#include <QDateTime>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace corvane::bench {

// Indexed sessions written straight into the store's tables, spread over `folders` folders as a person's
// are: "claude:bench-N", the newest now and each 150 s older than the one before, so the folders count as
// current rather than dormant. `titled` gives each the agent's title "Session N".
inline void insertSessions(SQLiteSessionStore& store, int count, int folders, bool titled) {
    // One write: the pool runs it in a transaction of its own.
    store.database().writer()->writeNow([count, folders, titled](SQLite::Database& db) {
        SQLite::Statement project(db, "INSERT INTO projects (id, path, name) VALUES (?, ?, ?)");
        for (int f = 0; f < folders; ++f) {
            project.bind(1, f + 1);
            project.bind(2, QStringLiteral("/home/p/work/project-%1").arg(f).toStdString());
            project.bind(3, QStringLiteral("project-%1").arg(f).toStdString());
            project.exec();
            project.reset();
        }
        SQLite::Statement statement(
            db, titled ? "INSERT INTO sessions (session_key, provider, origin, availability, created_at,"
                         " last_activity_at, cwd, project_dir, provider_title, first_query, project_id)"
                         " VALUES (?, 'claude', 'interactive', 'ok', ?, ?, ?, ?, ?, 'a first prompt', ?)"
                       : "INSERT INTO sessions (session_key, provider, origin, availability, created_at,"
                         " last_activity_at, cwd, project_dir, first_query, project_id)"
                         " VALUES (?, 'claude', 'interactive', 'ok', ?, ?, ?, ?, 'a first prompt', ?)");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < count; ++i) {
            const QString folder = QStringLiteral("/home/p/work/project-%1").arg(i % folders);
            const QString when = now.addSecs(-150 * i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            int column = 1;
            statement.bind(column++, QStringLiteral("claude:bench-%1").arg(i).toStdString());
            statement.bind(column++, when.toStdString());
            statement.bind(column++, when.toStdString());
            statement.bind(column++, folder.toStdString());
            statement.bind(column++, folder.toStdString());
            if (titled) statement.bind(column++, QStringLiteral("Session %1").arg(i).toStdString());
            statement.bind(column++, i % folders + 1);
            statement.exec();
            statement.reset();
        }
    });
}

} // namespace corvane::bench
