// The indexer over this computer's real file watcher and clock.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "IndexerFakes.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// A Claude Code-like adapter rooted at `root`, indexed over inotify.
struct WatchedRig {
    QTemporaryDir dir;
    std::shared_ptr<AdapterScript> script = std::make_shared<AdapterScript>();
    // The indexer and its project resolver are given this same file system.
    std::shared_ptr<SystemFileSystem> files = std::make_shared<SystemFileSystem>();
    std::shared_ptr<RecordingIngestionStore> store = std::make_shared<RecordingIngestionStore>();
    std::unique_ptr<Indexer> indexer;

    explicit WatchedRig(const QString& relativeRoot, const QString& existing = {}) {
        // With `existing` given, the folders are there before the indexer starts; left empty, the
        // root itself may be missing at start.
        if (!existing.isEmpty()) QDir().mkpath(dir.filePath(existing));
        script->roots = {dir.filePath(relativeRoot)};
        // In the tests below `projects/p/s.jsonl` makes a pass under this layout and
        // `projects/p/notes.txt` does not.
        script->layout = {StoragePattern(QStringLiteral("projects"), 2, QStringLiteral("*.jsonl"),
                                         StoragePattern::Kind::appendOnly)};
        indexer =
            std::make_unique<Indexer>(store,
                                      QList<std::shared_ptr<const SessionProvider>>{
                                          std::make_shared<ScriptedAdapter>(ProviderID::claudeCode, script)},
                                      std::make_shared<SystemFileWatcher>(50ms), files,
                                      std::make_shared<ProjectResolver>(nullptr, files, nullptr), nullptr,
                                      std::make_shared<SystemWallClock>());
        runTask(indexer->start());
        runTask(indexer->settle());
        // Taking a hold waits until the watch is in place.
        { const SystemFileWatcher::ReadingHold placed; }
        // Whatever the start logged is dropped, so passed() can only be met by a pass that came
        // after construction.
        script->log->clear();
    }
    // The indexer goes while the folder and the log still exist. The condition never holds, so the
    // wait lasts its full 50ms before the members are destroyed.
    ~WatchedRig() {
        indexer.reset();
        runUntil([] { return false; }, 50ms);
    }
    // Looks for the entry anywhere in the log, so a test must clear the log before waiting for a
    // further pass, or the old entry answers at once. False means 10s went by without one.
    bool passed() {
        return runUntil([this] { return script->log->contains(QStringLiteral("claude bootstrap")); }, 10s);
    }
};

TEST(IndexerWatching, AnAppendedLineBecomesAPass) {
    WatchedRig rig(QStringLiteral("claude"), QStringLiteral("claude/projects/p"));
    const QString transcript = rig.dir.filePath(QStringLiteral("claude/projects/p/s.jsonl"));
    writeFile(transcript, "{}\n");
    ASSERT_TRUE(rig.passed());
    rig.script->log->clear();
    appendFile(transcript, "{}\n");
    EXPECT_TRUE(rig.passed());

    // A file where no transcript can be makes no pass.
    rig.script->log->clear();
    writeFile(rig.dir.filePath(QStringLiteral("claude/projects/p/notes.txt")), "x");
    // Nothing can signal that a pass did not happen, so this waits out 1.5s, well beyond the 50ms
    // given to the watcher, before looking at the log.
    runUntil([] { return false; }, 1500ms);
    EXPECT_TRUE(rig.script->log->isEmpty()) << rig.script->log->join(QStringLiteral(", ")).toStdString();
}

TEST(IndexerWatching, AStorageRootMadeAfterStartIsWatched) {
    // No existing folder is passed, so neither `later` nor `later/claude` is there when the
    // indexer starts.
    WatchedRig rig(QStringLiteral("later/claude"));
    writeFile(rig.dir.filePath(QStringLiteral("later/claude/projects/p/s.jsonl")), "{}\n");
    ASSERT_TRUE(rig.passed());
    rig.script->log->clear();
    appendFile(rig.dir.filePath(QStringLiteral("later/claude/projects/p/s.jsonl")), "{}\n");
    EXPECT_TRUE(rig.passed()) << "watched from then on";
}

// A storage root renamed away and back brings its transcripts back unchanged, which only a sweep finds: a
// change at the root (or lost events) makes its pass sweep; a change below it does not.
TEST(IndexerWatching, AStorageRootPutBackIsSwept) {
    WatchedRig rig(QStringLiteral("claude"), QStringLiteral("claude/projects/p"));
    // The store's count of resumable reads stands for sweeps here. The log would not do, since a
    // pass without a sweep is logged as well.
    const int afterStart = rig.store->resumableReads;
    writeFile(rig.dir.filePath(QStringLiteral("claude/projects/p/s.jsonl")), "{}\n");
    ASSERT_TRUE(rig.passed());
    EXPECT_EQ(rig.store->resumableReads, afterStart);

    ASSERT_TRUE(QDir().rename(rig.dir.filePath(QStringLiteral("claude")), rig.dir.filePath(QStringLiteral("away"))));
    ASSERT_TRUE(runUntil([&] { return rig.store->resumableReads > afterStart; }, 10s)) << "the root went";
    // Lets reads that still belong to the root's going away finish before the next baseline is
    // taken; a late one would otherwise pass for the sweep after its return.
    runUntil([] { return false; }, 1s);
    const int afterAway = rig.store->resumableReads;
    ASSERT_TRUE(QDir().rename(rig.dir.filePath(QStringLiteral("away")), rig.dir.filePath(QStringLiteral("claude"))));
    EXPECT_TRUE(runUntil([&] { return rig.store->resumableReads > afterAway; }, 10s)) << "the root is back";
}

} // namespace
