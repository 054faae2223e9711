#include "CorvaneCore/Platform/SystemFileWatcher.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// The first `count` events of a stream, or fewer when it ends or `limit` passes.
QCoro::Task<QList<FileWatchEvent>> firstEvents(QCoro::AsyncGenerator<FileWatchEvent> stream, int count) {
    QList<FileWatchEvent> events;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        events.append(*it);
        if (events.size() >= count) break;
        co_await ++it;
    }
    co_return events;
}

QCoro::Task<QList<FileChange>> firstChanges(QCoro::AsyncGenerator<FileChange> stream, int count) {
    QList<FileChange> changes;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        changes.append(*it);
        if (int(changes.size()) >= count) break;
        co_await ++it;
    }
    co_return changes;
}

QStringList paths(const QList<FileWatchEvent>& events) {
    QStringList all;
    for (const auto& event : events) {
        for (const auto& change : event.changeList())
            all.append(change.path);
    }
    return all;
}

// Every event of a stream until one reports `last`.
QCoro::Task<QList<FileWatchEvent>> eventsUntil(QCoro::AsyncGenerator<FileWatchEvent> stream, QString last) {
    QList<FileWatchEvent> seen;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        seen.append(*it);
        // No further event may come once the last has.
        if (paths({*it}).contains(last)) break;
        co_await ++it;
    }
    co_return seen;
}

// Every path an event stream reports until `last` has been seen.
QCoro::Task<QStringList> pathsUntil(QCoro::AsyncGenerator<FileWatchEvent> stream, QString last) {
    auto seen = eventsUntil(std::move(stream), std::move(last));
    co_return paths(co_await std::move(seen));
}

// All the flags the events gave `path`.
FileChangeFlags flagsOf(const QList<FileWatchEvent>& events, const QString& path) {
    FileChangeFlags flags;
    for (const auto& event : events) {
        for (const auto& change : event.changeList()) {
            if (change.path == path) flags |= change.flags;
        }
    }
    return flags;
}

void moveFolder(const QString& from, const QString& to) {
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0)
        << qPrintable(from) << ": " << std::strerror(errno);
}

// Whether the stream reports `root` with `flag` before it ends.
QCoro::Task<bool> reportsRootWith(QCoro::AsyncGenerator<FileWatchEvent> stream, QString root,
                                  FileChangeFlags flag) {
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        for (const auto& change : (*it).changeList()) {
            if (change.path == root && change.flags.contains(flag)) co_return true;
        }
        co_await ++it;
    }
    co_return false;
}

// Returns once the watching has caught up: the streams begun before are watched, and the changes made
// before have been read (so a folder made before is watched too).
void catchUp() {
    const SystemFileWatcher::ReadingHold hold;
}

// The kernel's limit of queued events; 0 when unknown or too large to reach in a test.
int queuedEventsLimit() {
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    const int limit = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    return limit > 0 && limit <= 1'000'000 ? limit : 0;
}

// Changes two files in `folder` until more events than the queue holds were made (call it under a
// reading hold). Alternating files: the kernel merges only identical successive events.
void overflowQueue(const QString& folder, int limit) {
    const QByteArray first = QFile::encodeName(folder + "/a");
    const QByteArray second = QFile::encodeName(folder + "/b");
    test::writeFile(folder + "/a", "a");
    test::writeFile(folder + "/b", "b");
    for (int i = 0; i <= limit; ++i)
        ASSERT_EQ(::utimensat(AT_FDCWD, (i % 2 ? first : second).constData(), nullptr, 0), 0);
}

} // namespace

TEST(SystemFileWatcher, NoFoldersEndsAtOnce) {
    SystemFileWatcher watcher(300ms);
    EXPECT_TRUE(test::runTask(firstEvents(watcher.events({}, {}), 1)).isEmpty());
    EXPECT_TRUE(test::runTask(firstChanges(watcher.changes({}), 1)).isEmpty());
}

TEST(SystemFileWatcher, ReportsChangesDeepInATreeButNotInExcludedFolders) {
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("project"));
    QDir().mkpath(root + "/src/deep");
    QDir().mkpath(root + "/build");
    SystemFileWatcher watcher(100ms);
    auto seen = pathsUntil(watcher.events({root}, {root + "/build"}), root + "/src/new/inner.txt");
    catchUp();
    test::writeFile(root + "/build/out.o", "x");
    test::writeFile(root + "/src/deep/file.txt", "x");
    // A folder made after the watch started is watched too.
    QDir().mkpath(root + "/src/new");
    catchUp();
    test::writeFile(root + "/src/new/inner.txt", "y");
    const QStringList paths = test::runTask(std::move(seen), 10s);
    EXPECT_TRUE(paths.contains(root + "/src/deep/file.txt"));
    EXPECT_TRUE(paths.contains(root + "/src/new"));
    EXPECT_FALSE(paths.contains(root + "/build/out.o"));
}

TEST(SystemFileWatcher, ARemovedRootIsReportedAsRootChanged) {
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("gone"));
    QDir().mkpath(root);
    SystemFileWatcher watcher(50ms);
    auto rootChanged = reportsRootWith(watcher.events({root}, {}), root, FileChangeFlags::rootChanged);
    catchUp();
    QDir(root).removeRecursively();
    EXPECT_TRUE(test::runTask(std::move(rootChanged), 10s));
}

TEST(SystemFileWatcher, ARootThatAppearsLaterIsReportedAndWatched) {
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("later/root"));
    SystemFileWatcher watcher(50ms);
    auto first = firstChanges(watcher.changes({root}), 2);
    catchUp();
    QDir().mkpath(root);
    catchUp();
    test::writeFile(root + "/file.txt", "x");
    const auto changes = test::runTask(std::move(first), 10s);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].path, root);
    EXPECT_EQ(changes[1].path, root + "/file.txt");
}

TEST(SystemFileWatcher, ChangesLostToAnOverflowingQueueAreReportedAsMustRescan) {
    const int limit = queuedEventsLimit();
    if (limit == 0) GTEST_SKIP() << "no usable inotify queue limit";
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("busy"));
    QDir().mkpath(root);
    SystemFileWatcher watcher(50ms);
    // Subscribes before the hold below, which the engine carries out in order.
    auto rescan = reportsRootWith(watcher.events({root}, {}), root, FileChangeFlags::mustRescan);
    {
        const SystemFileWatcher::ReadingHold hold;
        overflowQueue(root, limit);
    }
    EXPECT_TRUE(test::runTask(std::move(rescan), 10s));
}

TEST(SystemFileWatcher, AFolderMadeWhileTheQueueOverflowedIsWatchedAfterwards) {
    const int limit = queuedEventsLimit();
    if (limit == 0) GTEST_SKIP() << "no usable inotify queue limit";
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("busy"));
    QDir().mkpath(root);
    SystemFileWatcher watcher(50ms);
    auto seen = eventsUntil(watcher.events({root}, {}), root + "/meanwhile/file.txt");
    {
        const SystemFileWatcher::ReadingHold hold;
        overflowQueue(root, limit);
        // Made once the queue is full: the kernel drops the news of it.
        ASSERT_TRUE(QDir().mkpath(root + "/meanwhile/deeper"));
    }
    catchUp();
    test::writeFile(root + "/meanwhile/file.txt", "x");
    const auto events = test::runTask(std::move(seen), 10s);
    EXPECT_TRUE(flagsOf(events, root).contains(FileChangeFlags::mustRescan));
    // A passing loss of events is not a tree left unwatched.
    EXPECT_FALSE(flagsOf(events, root).contains(FileChangeFlags::watchIncomplete));
}

TEST(SystemFileWatcher, AMovedFolderIsReportedUnderItsNewPathOnly) {
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("root"));
    const QString outside = home.filePath(QStringLiteral("outside"));
    QDir().mkpath(root + "/leaving/deep");
    QDir().mkpath(root + "/staying/deep");
    SystemFileWatcher watcher(50ms);
    auto seen = pathsUntil(watcher.events({root}, {}), root + "/last.txt");
    catchUp();
    moveFolder(root + "/leaving", outside);
    moveFolder(root + "/staying", root + "/renamed");
    catchUp();
    test::writeFile(outside + "/deep/gone.txt", "x");
    test::writeFile(root + "/renamed/deep/kept.txt", "x");
    test::writeFile(root + "/last.txt", "x");
    const QStringList paths = test::runTask(std::move(seen), 10s);
    EXPECT_TRUE(paths.contains(root + "/leaving"));
    EXPECT_TRUE(paths.contains(root + "/renamed/deep/kept.txt"));
    for (const QString& path : paths) {
        EXPECT_FALSE(path.startsWith(root + "/leaving/")) << qPrintable(path);
        EXPECT_FALSE(path.startsWith(root + "/staying/")) << qPrintable(path);
    }
}

TEST(SystemFileWatcher, ARootThatGoesAndComesBackIsWatchedAgain) {
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "moved away");
        test::TemporaryHome home;
        const QString root = home.filePath(QStringLiteral("root"));
        const QString away = home.filePath(QStringLiteral("away"));
        QDir().mkpath(root + "/sub");
        SystemFileWatcher watcher(50ms);
        auto seen = eventsUntil(watcher.events({root}, {}), root + "/sub/file.txt");
        catchUp();
        if (removed)
            QDir(root).removeRecursively();
        else
            moveFolder(root, away);
        catchUp();
        QDir().mkpath(root + "/sub");
        catchUp();
        if (!removed) test::writeFile(away + "/sub/stale.txt", "x");
        test::writeFile(root + "/sub/file.txt", "x");
        const auto events = test::runTask(std::move(seen), 10s);
        EXPECT_TRUE(flagsOf(events, root).contains(FileChangeFlags::rootChanged));
        EXPECT_FALSE(paths(events).contains(root + "/sub/stale.txt"));
    }
}

TEST(SystemFileWatcher, AFolderReachedByTwoPathsIsReportedUnderEach) {
    test::TemporaryHome home;
    const QString real = home.filePath(QStringLiteral("real"));
    const QString link = home.filePath(QStringLiteral("link"));
    QDir().mkpath(real + "/sub");
    ASSERT_TRUE(QFile::link(real, link));
    SystemFileWatcher watcher(50ms);
    auto throughLink = pathsUntil(watcher.events({link}, {}), link + "/last.txt");
    {
        auto throughTarget = pathsUntil(watcher.events({real}, {}), real + "/sub/first.txt");
        catchUp();
        test::writeFile(real + "/sub/first.txt", "x");
        EXPECT_TRUE(test::runTask(std::move(throughTarget), 10s).contains(real + "/sub/first.txt"));
    }
    // The target's stream is gone; the link's keeps the folder's watch.
    catchUp();
    test::writeFile(real + "/last.txt", "x");
    const QStringList paths = test::runTask(std::move(throughLink), 10s);
    EXPECT_TRUE(paths.contains(link + "/sub/first.txt"));
}

TEST(SystemFileWatcher, ChangesOfOnePathWithinTheLatencyComeOnce) {
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("root"));
    const QString log = root + "/log.txt";
    test::writeFile(log, "");
    // A latency long enough that the events of 2,000 appends are read within it on a loaded machine.
    SystemFileWatcher watcher(2s);
    auto seen = eventsUntil(watcher.events({root}, {}), root + "/last.txt");
    catchUp();
    {
        // Read in one go once released, well within the latency.
        const SystemFileWatcher::ReadingHold hold;
        for (int i = 0; i < 2000; ++i)
            test::appendFile(log, "x");
    }
    test::writeFile(root + "/last.txt", "x");
    const auto events = test::runTask(std::move(seen), 10s);
    // The first change goes out at once, the others in the batch after the latency.
    EXPECT_LE(paths(events).count(log), 2);
    for (const auto& event : events) {
        const QStringList batch = paths({event});
        EXPECT_EQ(QSet<QString>(batch.begin(), batch.end()).size(), batch.size())
            << qPrintable(batch.join(' '));
    }
}

// How long after a quiet period a change to `second` takes to be reported, once the batch that follows the
// changes to `first` (made by the caller, the last of them before `firstWritten`) has come.
QCoro::Task<std::optional<std::chrono::steady_clock::duration>>
heardAfterQuiet(QCoro::AsyncGenerator<FileWatchEvent> stream, QString first, QString second,
                const std::chrono::steady_clock::time_point& firstWritten,
                std::chrono::milliseconds latency) {
    auto it = co_await stream.begin();
    // The first change at once, then the batch of the others.
    int firsts = 0;
    while (it != stream.end()) {
        if (paths({*it}).contains(first) && ++firsts == 2) break;
        co_await ++it;
    }
    if (it == stream.end()) co_return std::nullopt;
    // Nothing has changed for the latency now: the next change starts a quiet period's first.
    auto quiet = sleepFor(firstWritten + latency + 100ms - std::chrono::steady_clock::now());
    co_await std::move(quiet);
    test::writeFile(second, "x");
    const auto written = std::chrono::steady_clock::now();
    co_await ++it;
    while (it != stream.end()) {
        if (paths({*it}).contains(second)) co_return std::chrono::steady_clock::now() - written;
        co_await ++it;
    }
    co_return std::nullopt;
}

TEST(SystemFileWatcher, TheFirstChangeAfterAQuietPeriodComesAtOnceAfterABatch) {
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("root"));
    QDir().mkpath(root);
    constexpr auto latency = 2s;
    SystemFileWatcher watcher(latency);
    std::chrono::steady_clock::time_point firstWritten;
    auto heard = heardAfterQuiet(watcher.events({root}, {}), root + "/first.txt", root + "/second.txt",
                                 firstWritten, latency);
    catchUp();
    // Two changes within the latency: the first goes at once, the second in the batch after it.
    test::writeFile(root + "/first.txt", "a");
    test::writeFile(root + "/first.txt", "b");
    firstWritten = std::chrono::steady_clock::now();
    const auto delay = test::runTask(std::move(heard), 20s);
    ASSERT_TRUE(delay.has_value());
    // Not held for another latency after the batch.
    EXPECT_LT(*delay, latency / 2);
}

TEST(SystemFileWatcher, ATreeTheWatchLimitLeftIncompleteIsToldApart) {
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "at the start" : "a folder made later");
        test::TemporaryHome home;
        const QString root = home.filePath(QStringLiteral("root"));
        for (const char* folder : {"a", "b", "c", "d"})
            QDir().mkpath(root + "/" + folder);
        SystemFileWatcher watcher(50ms);
        std::optional<SystemFileWatcher::WatchLimit> limit;
        if (atStart) limit.emplace(3);
        auto incomplete = reportsRootWith(watcher.events({root}, {}), root,
                                          FileChangeFlags::mustRescan | FileChangeFlags::watchIncomplete);
        catchUp();
        if (!atStart) {
            limit.emplace(0);
            QDir().mkpath(root + "/later");
        }
        EXPECT_TRUE(test::runTask(std::move(incomplete), 10s));
    }
}

TEST(SystemFileWatcher, DroppingAStreamWhileALargeTreeArrivesIsSafe) {
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("root"));
    const QString tree = home.filePath(QStringLiteral("tree"));
    QDir().mkpath(root);
    QDir().mkpath(tree);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(::mkdir(QFile::encodeName(tree + "/" + QString::number(i)).constData(), 0700), 0);
    SystemFileWatcher watcher(10ms);
    // The fault is a race: a few rounds make it show.
    for (int round = 0; round < 5; ++round) {
        auto first = firstEvents(watcher.events({root}, {}), 1);
        catchUp();
        test::writeFile(root + "/first.txt", "x");
        moveFolder(tree, root + "/tree");
        // The stream goes with its first event, while the tree that came in is still being watched.
        EXPECT_EQ(test::runTask(std::move(first), 10s).size(), 1);
        catchUp();
        test::runUntil([] { return false; }, 20ms);
        moveFolder(root + "/tree", tree);
    }
}

TEST(SystemFileWatcher, AStreamOutlivesItsWatcher) {
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("root"));
    QDir().mkpath(root);
    auto watcher = std::make_unique<SystemFileWatcher>(50ms);
    auto stream = watcher->changes({root});
    watcher.reset();
    auto first = firstChanges(std::move(stream), 1);
    catchUp();
    test::writeFile(root + "/file.txt", "x");
    const auto changes = test::runTask(std::move(first), 10s);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].path, root + "/file.txt");
}
