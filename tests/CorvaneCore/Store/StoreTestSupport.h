#pragma once

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Database/SQLDate.h"
#include "CorvaneCore/Store/SQLiteSessionStore_p.h"
#include "support/Coroutines.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

// 2026-03-05 12:00:00 UTC.
inline constexpr Date storeNow{794404800.0};

inline SessionKey key(const QString& raw) {
    const std::optional<SessionKey> parsed = SessionKey::fromRaw(raw);
    if (!parsed) throw std::invalid_argument("bad key in a test");
    return *parsed;
}

// A session as an adapter of this computer reports it.
inline DiscoveredSession discovered(const QString& rawKey, Date lastActivity = storeNow) {
    const SessionKey sessionKey = key(rawKey);
    DiscoveredSession session{sessionKey, sessionKey.provider().value_or(ProviderID::claudeCode),
                              ProviderSessionID(sessionKey.identifier())};
    session.lastActivityAt = lastActivity;
    session.createdAt = lastActivity.addingSeconds(-60);
    session.origin = SessionOrigin::interactive;
    session.transcriptPath =
        QStringLiteral("/transcripts/") + sessionKey.identifier() + QStringLiteral(".jsonl");
    return session;
}

inline QueryChunk chunk(const QString& sourceKey, QuerySource::Kind kind, QueryChunk::Mode mode,
                        QHash<SessionKey, QList<UserQuery>> queries, quint64 inode = 1,
                        quint64 offset = 100) {
    QueryChunk result;
    result.source =
        QuerySource{sourceKey, ProviderID::claudeCode, kind, QStringLiteral("/sources/") + sourceKey};
    result.queries = std::move(queries);
    result.mode = mode;
    result.cursor.inode = inode;
    result.cursor.byteOffset = offset;
    return result;
}

// A store over a real database file in a temporary folder.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        clock = std::make_shared<VirtualClock>(storeNow);
        reopen();
    }

    void reopen() {
        store.reset();
        store = std::make_unique<SQLiteSessionStore>(runTask(CorvaneDatabase::open(path())), clock);
    }

    QString path() const { return folder.filePath(QStringLiteral("corvane.sqlite")); }
    const std::shared_ptr<db::DatabasePool>& pool() const { return store->database().writer(); }

    void exec(const std::string& sql, const store::SQLArguments& arguments = {}) {
        pool()->writeNow([&](SQLite::Database& db) {
            SQLite::Statement statement(db, sql);
            store::bindAll(statement, arguments);
            statement.exec();
        });
    }

    // The first column of the first row as text, "<null>" for NULL, "<none>" without a row.
    QString value(const std::string& sql, const store::SQLArguments& arguments = {}) {
        return pool()->readNow([&](SQLite::Database& db) {
            SQLite::Statement statement(db, sql);
            store::bindAll(statement, arguments);
            if (!statement.executeStep()) return QStringLiteral("<none>");
            if (statement.isColumnNull(0)) return QStringLiteral("<null>");
            return QString::fromStdString(statement.getColumn(0).getString());
        });
    }
    int count(const std::string& sql, const store::SQLArguments& arguments = {}) {
        return value(sql, arguments).toInt();
    }

    void applyBatch(QList<DiscoveredSession> sessions, QList<QueryChunk> chunks = {},
                    IngestionStore::ProjectsByFolder projects = {},
                    ProviderInstance instance = ProviderInstance::local(ProviderID::claudeCode),
                    std::optional<IndexCursor> cursor = std::nullopt) {
        DiscoveryBatch batch;
        batch.sessions = std::move(sessions);
        batch.queryChunks = std::move(chunks);
        runTask(store->apply(std::move(batch), instance, std::move(projects), cursor));
    }

    QTemporaryDir folder;
    std::shared_ptr<VirtualClock> clock;
    std::unique_ptr<SQLiteSessionStore> store;
};

// "" when both answers hold the same hits in the same order with the same values, else `where` and the first
// difference.
inline QString hitsDifference(const QList<SearchHit>& found, const QList<SearchHit>& whole, const QString& where) {
    if (found.size() != whole.size())
        return where + QStringLiteral("%1 hits, not %2").arg(found.size()).arg(whole.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        const SearchHit& a = found[i];
        const SearchHit& b = whole[i];
        if (a.id() != b.id() || a.rank != b.rank || a.snippet != b.snippet || a.match != b.match)
            return where + QStringLiteral("hit %1 is %2 (%3), not %4 (%5)")
                               .arg(i)
                               .arg(a.id().rawValue())
                               .arg(a.rank, 0, 'g', 17)
                               .arg(b.id().rawValue())
                               .arg(b.rank, 0, 'g', 17);
    }
    return {};
}

} // namespace corvane::test
