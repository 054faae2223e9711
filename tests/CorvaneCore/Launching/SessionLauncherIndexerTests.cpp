// The pass a launch asks of the real indexer.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/IndexerFakes.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"

#include "support/Coroutines.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// An adapter that writes to a script log sits behind a real indexer, so the log shows whether a
// pass ran. The callback from SessionLauncher::passes is asked twice: once with the indexer alive,
// where the log stays empty until the event loop turns, and once with the indexer released before
// that turn, where it stays empty for good.
TEST(SessionLauncherPasses, ALaunchedSessionAsksForAPassAtTheNextTurnAndNotAfterTheIndexerWent) {
    const auto files = std::make_shared<SystemFileSystem>();
    const auto script = std::make_shared<AdapterScript>();
    auto indexer = std::make_shared<Indexer>(
        std::make_shared<RecordingIngestionStore>(),
        QList<std::shared_ptr<const SessionProvider>>{std::make_shared<ScriptedAdapter>(ProviderID::claudeCode, script)},
        std::make_shared<ScriptedWatcher>(), files, std::make_shared<ProjectResolver>(nullptr, files, nullptr), nullptr,
        std::make_shared<VirtualClock>());
    const auto ask = SessionLauncher::passes(indexer);
    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:4a2b"));

    ask(key);
    EXPECT_TRUE(script->log->isEmpty()) << "the launch does not run the pass";
    EXPECT_TRUE(runUntil([&] { return !script->log->isEmpty(); }));
    EXPECT_TRUE(script->log->contains(QStringLiteral("claude discover")));

    script->log->clear();
    ask(key);
    indexer.reset();
    // The condition is never true, so this only turns the event loop for 50 ms, in which a pass
    // still queued would reach the log.
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(script->log->isEmpty());
}

} // namespace
} // namespace corvane::test
