// Many sessions' rows by their keys, in one query: a window that brings back a thousand tabs reads the
// index once, not once per tab.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Store/SessionRow.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include <SQLiteCpp/Database.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace corvane {

QCoro::Task<QHash<SessionKey, SessionSummary>> SQLiteSessionStore::sessionsByKey(QList<SessionKey> keys) {
    QJsonArray distinct;
    QSet<SessionKey> seen;
    for (const SessionKey& key : keys)
        if (!seen.contains(key)) {
            seen.insert(key);
            distinct.append(key.rawValue());
        }
    if (distinct.isEmpty()) co_return QHash<SessionKey, SessionSummary>();
    // The keys travel as one bound JSON array, so their number meets no limit on placeholders.
    const QString bound = QString::fromUtf8(QJsonDocument(distinct).toJson(QJsonDocument::Compact));
    const qsizetype expected = distinct.size();
    auto task = m_database.writer()->read([bound, expected](SQLite::Database& db) {
        const QList<SessionSummary> rows = SessionRow::summaries(
            db, SessionSQL::selection() + " WHERE s.session_key IN (SELECT value FROM json_each(?))", {bound},
            expected);
        QHash<SessionKey, SessionSummary> found;
        found.reserve(rows.size());
        for (const SessionSummary& row : rows)
            found.insert(row.key(), row);
        return found;
    });
    co_return co_await std::move(task);
}

} // namespace corvane
