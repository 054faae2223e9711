// The whole indexing road: the installed adapters over the fixture folders, the indexer, and the SQLite
// store, as the program runs them.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneProviders/InstalledProviders.h"
#include "support/Coroutines.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

void copyFixtureFolder(const QString& fixture, const QString& target) {
    const QString source = fixturePath(fixture);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        writeFile(target + from.mid(source.size()), readFixture(fixture + from.mid(source.size())));
    }
}

TEST(IndexerRoad, TheFixtureFoldersBecomeListedSessionsAndDeletedTranscriptsAreMarked) {
    TemporaryHome home;
    const QString claude = home.filePath(QStringLiteral("claude"));
    const QString codex = home.filePath(QStringLiteral("codex"));
    copyFixtureFolder(QStringLiteral("claude/data"), claude);
    copyFixtureFolder(QStringLiteral("codex/home"), codex);

    auto files = std::make_shared<SystemFileSystem>();
    auto watcher = std::make_shared<SystemFileWatcher>(50ms);
    auto clock = std::make_shared<SystemWallClock>();
    const ProviderContext context{.environment = {{QStringLiteral("CLAUDE_CONFIG_DIR"), claude},
                                                  {QStringLiteral("CODEX_HOME"), codex}},
                                  .homeDirectory = home.path(),
                                  .fileSystem = files,
                                  .watcher = watcher,
                                  .clock = clock};
    auto store = std::make_shared<SQLiteSessionStore>(runTask(CorvaneDatabase::inMemory()), clock);
    auto indexer = std::make_unique<Indexer>(store, InstalledProviders::all(context, {}), watcher, files,
                                             std::make_shared<ProjectResolver>(nullptr, files, nullptr), nullptr, clock);
    runTask(indexer->start());
    runTask(indexer->settle());

    const QList<SessionSummary> sessions = runTask(store->sessions(SessionFilter{.includeUnlisted = true}));
    QSet<ProviderID> providers;
    for (const SessionSummary& session : sessions)
        providers.insert(session.provider());
    EXPECT_EQ(providers, (QSet<ProviderID>{ProviderID::claudeCode, ProviderID::codex}));
    const auto claudeSession = std::find_if(sessions.cbegin(), sessions.cend(), [](const SessionSummary& s) {
        return s.key().rawValue().contains(QStringLiteral("11111111-1111-4111-8111-111111111111"));
    });
    ASSERT_NE(claudeSession, sessions.cend());
    ASSERT_TRUE(claudeSession->project());
    EXPECT_TRUE(claudeSession->project()->isMissing) << "its folder /home/me/app is not on this computer";
    EXPECT_EQ(claudeSession->availability(), SessionAvailability::folderMissing);
    EXPECT_FALSE(indexer->parseHealth().isEmpty());

    // A deleted transcript is marked by the next sweeping pass.
    ASSERT_TRUE(QFile::remove(claude + QStringLiteral("/projects/-home-me-app/11111111-1111-4111-8111-111111111111.jsonl")));
    runTask(indexer->refresh(Indexer::RefreshReason::userRequested()));
    const auto after = runTask(store->session(claudeSession->key()));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->availability(), SessionAvailability::transcriptDeleted);

    indexer.reset();
    runUntil([] { return false; }, 50ms);
}

QByteArray typed(const QString& text) {
    return R"({"type":"user","message":{"content":")" + text.toUtf8() +
           R"("},"timestamp":"2025-01-01T00:00:00Z","cwd":"/home/me/app"})"
           "\n";
}

void setModifiedSeconds(const QString& path, qint64 seconds) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
}

// Names the session again and again, as a person renaming it would, while `writing` holds.
QCoro::Task<void> nameWhile(std::shared_ptr<SQLiteSessionStore> store, SessionKey key, const bool* writing,
                            int* names) {
    while (*writing) {
        auto setting = store->setUserName(QString::number(++*names), key);
        co_await std::move(setting);
    }
}

// Two indexing roads, round after round, while the window writes names beside them: a transcript replaced
// by rename with an older time and one rewritten in place. Their discoveries look cursors up with blocking
// reads from worker threads; one that ran beside the writer's transaction, on the one connection of an
// in-memory index, failed the pass with "cannot start a transaction within a transaction".
TEST(IndexerRoad, TranscriptsReplacedByRenameAndRewrittenInPlaceAreReadWhileOtherWritesGoOn) {
    TemporaryHome home;
    const QString claude = home.filePath(QStringLiteral("claude"));
    const QString folder = claude + QStringLiteral("/projects/-home-me-app/");
    const QString renamedID = QStringLiteral("11111111-1111-4111-8111-111111111111");
    const QString rewrittenID = QStringLiteral("22222222-2222-4222-8222-222222222222");
    const QString renamed = folder + renamedID + QStringLiteral(".jsonl");
    const QString rewritten = folder + rewrittenID + QStringLiteral(".jsonl");
    writeFile(renamed, typed(QStringLiteral("first")));
    writeFile(rewritten, typed(QStringLiteral("first")));

    auto files = std::make_shared<SystemFileSystem>();
    auto watcher = std::make_shared<SystemFileWatcher>(50ms);
    auto clock = std::make_shared<SystemWallClock>();
    const ProviderContext context{.environment = {{QStringLiteral("CLAUDE_CONFIG_DIR"), claude},
                                                  {QStringLiteral("CODEX_HOME"), home.filePath(QStringLiteral("codex"))}},
                                  .homeDirectory = home.path(),
                                  .fileSystem = files,
                                  .watcher = watcher,
                                  .clock = clock};
    auto store = std::make_shared<SQLiteSessionStore>(runTask(CorvaneDatabase::inMemory()), clock);
    auto indexer = std::make_unique<Indexer>(store, InstalledProviders::all(context, {}), watcher, files,
                                             std::make_shared<ProjectResolver>(nullptr, files, nullptr), nullptr, clock);
    runTask(indexer->start());
    runTask(indexer->settle());

    const SessionKey renamedKey = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(renamedID));
    const SessionKey rewrittenKey = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(rewrittenID));
    const auto prompts = [&](const SessionKey& key) {
        QStringList texts;
        for (const UserQuery& query : runTask(store->queries(key, 100)))
            texts.append(query.previewText());
        return texts;
    };
    ASSERT_EQ(prompts(renamedKey), QStringList{"first"});

    LogCapture log;
    bool writing = true;
    int names = 0;
    auto naming = nameWhile(store, renamedKey, &writing, &names);
    const qint64 past = QDateTime::currentSecsSinceEpoch() - 86400;
    for (int round = 1; round <= 12; ++round) {
        SCOPED_TRACE(round);
        const QString word = QStringLiteral("round%1").arg(round);
        const QString copy = home.filePath(QStringLiteral("copy.jsonl"));
        writeFile(copy, typed(word));
        setModifiedSeconds(copy, past - round);
        ASSERT_TRUE(QFile::remove(renamed));
        ASSERT_TRUE(QFile::rename(copy, renamed));

        // In place, each round longer than the last: the old bytes are overwritten, none cut.
        QByteArray lines;
        QStringList written;
        for (int line = 0; line <= round; ++line) {
            written.append(word + QStringLiteral("-%1").arg(line));
            lines += typed(written.last());
        }
        QFile file(rewritten);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(lines);
        file.close();
        setModifiedSeconds(rewritten, past);

        runTask(indexer->refresh(Indexer::RefreshReason::userRequested()));
        EXPECT_EQ(prompts(renamedKey), QStringList{word});
        EXPECT_EQ(prompts(rewrittenKey), written);
    }
    writing = false;
    runTask(std::move(naming));
    EXPECT_GT(names, 12) << "the names were written beside the passes";
    const QStringList failures = log.take(QtCriticalMsg);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();

    indexer.reset();
    runUntil([] { return false; }, 50ms);
}

} // namespace
