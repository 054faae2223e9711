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

} // namespace
