// A process killed in the middle of ingesting loses none of the person's data, and the index it leaves
// behind opens and is usable. The test binary itself plays the ingesting process.

#include "StoreTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>

using namespace corvane;
using namespace corvane::test;

namespace {

const char* const childDatabaseVariable = "CORVANE_STORE_INGEST_FOREVER";

DiscoveryBatch batchOf(int round) {
    DiscoveryBatch batch;
    for (int i = 0; i < 20; ++i) {
        const int n = round * 20 + i;
        DiscoveredSession session =
            discovered(QStringLiteral("claude:crash-%1").arg(n % 500), storeNow.addingSeconds(n));
        session.workingDirectory = QStringLiteral("/w/%1").arg(n % 7);
        batch.sessions.append(session);
        QList<UserQuery> prompts;
        for (int q = 0; q < 30; ++q)
            prompts.append(UserQuery(q, QStringLiteral("round %1 prompt %2 ünïcode").arg(round).arg(q)));
        batch.queryChunks.append(chunk(QStringLiteral("claude:transcript:/t/%1").arg(n % 500),
                                       QuerySource::Kind::transcript, QueryChunk::Mode::replaceAll,
                                       {{session.key, prompts}}, 1, quint64(round)));
    }
    batch.cursor = IndexCursor{storeNow.addingSeconds(round), std::nullopt};
    return batch;
}

} // namespace

// Runs only as the child of StoreCrash.KilledIngestLosesNothingDurable: ingests until it is killed.
TEST(StoreCrash, IngestForeverChild) {
    const QByteArray path = qgetenv(childDatabaseVariable);
    if (path.isEmpty()) GTEST_SKIP() << "runs only as the child of the crash test";
    auto clock = std::make_shared<VirtualClock>(storeNow);
    SQLiteSessionStore store(runTask(CorvaneDatabase::open(QString::fromUtf8(path))), clock);
    for (int round = 0;; ++round) {
        DiscoveryBatch batch = batchOf(round);
        const IndexCursor cursor = batch.cursor;
        runTask(store.apply(std::move(batch), ProviderInstance::local(ProviderID::claudeCode),
                            {{QStringLiteral("/w/1"), ProjectRef{QStringLiteral("/w/1")}}}, cursor));
        if (round % 5 == 4) runTask(store.markTranscriptsDeleted({key(QStringLiteral("claude:crash-3"))}));
    }
}

TEST_F(StoreTest, KilledIngestLosesNothingDurable) {
    exec("INSERT INTO session_user (session_key, user_name, pinned, archived, project_override) VALUES"
         " ('claude:crash-1', 'My \"named\" 100%_session', 1, 0, '/elsewhere'),"
         " ('claude:crash-2', NULL, 0, 1, NULL)");
    exec("INSERT INTO user_projects (id, name, created_at) VALUES ('p1', 'Prójekt', '2026-01-01 "
         "00:00:00.000')");
    exec("INSERT INTO user_project_members (project_id, session_key, member, since) VALUES"
         " ('p1', 'claude:crash-1', 1, '2026-01-02 00:00:00.000')");
    exec("INSERT INTO ui_state (key, json) VALUES ('window', '{\"x\":1}')");
    exec("INSERT INTO themes (id, json, created_at) VALUES ('t1', '{}', '2026-01-01 00:00:00.000')");
    store.reset();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childDatabaseVariable), path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StoreCrash.IngestForeverChild")});
    ASSERT_TRUE(child.waitForStarted());

    // Kill it once it has committed a few passes, in the middle of the next.
    {
        SQLite::Database watcher(path().toStdString(), SQLite::OPEN_READONLY);
        watcher.setBusyTimeout(1000);
        QElapsedTimer waited;
        waited.start();
        int written = 0;
        while (waited.elapsed() < 60000 && child.state() == QProcess::Running) {
            try {
                written = watcher.execAndGet("SELECT count(*) FROM sessions").getInt();
            } catch (const std::exception&) {
            }
            if (written >= 100) break;
            QThread::msleep(20);
        }
        ASSERT_GE(written, 100) << "the child wrote too little before it ended";
        QThread::msleep(37);
    }
    ASSERT_EQ(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();

    reopen();
    EXPECT_EQ(value("SELECT user_name FROM session_user WHERE session_key = 'claude:crash-1'"),
              QStringLiteral("My \"named\" 100%_session"));
    EXPECT_EQ(count("SELECT pinned FROM session_user WHERE session_key = 'claude:crash-1'"), 1);
    EXPECT_EQ(count("SELECT archived FROM session_user WHERE session_key = 'claude:crash-2'"), 1);
    EXPECT_EQ(value("SELECT project_override FROM session_user WHERE session_key = 'claude:crash-1'"),
              QStringLiteral("/elsewhere"));
    EXPECT_EQ(value("SELECT name FROM user_projects WHERE id = 'p1'"), QStringLiteral("Prójekt"));
    EXPECT_EQ(count("SELECT count(*) FROM user_project_members WHERE project_id = 'p1' AND member = 1"), 1);
    EXPECT_EQ(value("SELECT json FROM ui_state WHERE key = 'window'"), QStringLiteral("{\"x\":1}"));
    EXPECT_EQ(count("SELECT count(*) FROM themes"), 1);
    EXPECT_EQ(value("PRAGMA integrity_check"), QStringLiteral("ok"));

    // The derived index is usable: every stored session has its search row, a search answers and the next
    // pass resumes from the stored cursor.
    EXPECT_EQ(
        count("SELECT count(*) FROM sessions s WHERE NOT EXISTS (SELECT 1 FROM meta_fts WHERE rowid = s.id)"),
        0);
    EXPECT_FALSE(runTask(store->search(QStringLiteral("prompt"), 5)).isEmpty());
    const std::optional<IndexCursor> cursor =
        runTask(store->providerCursor(ProviderInstance::local(ProviderID::claudeCode)));
    ASSERT_TRUE(cursor);
    DiscoveryBatch next = batchOf(1000);
    runTask(store->apply(std::move(next), ProviderInstance::local(ProviderID::claudeCode), {}, std::nullopt));
    EXPECT_EQ(value("SELECT user_name FROM session_user WHERE session_key = 'claude:crash-1'"),
              QStringLiteral("My \"named\" 100%_session"));
}
