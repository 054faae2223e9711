#include "CorvaneCore/Platform/SystemFileWatcher.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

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

// Every path an event stream reports until `last` has been seen.
QCoro::Task<QStringList> pathsUntil(QCoro::AsyncGenerator<FileWatchEvent> stream, QString last) {
    QStringList seen;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        seen += paths({*it});
        // No further event may come once the last has.
        if (seen.contains(last)) break;
        co_await ++it;
    }
    co_return seen;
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
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int limit = limitFile.readAll().trimmed().toInt();
    if (limit <= 0 || limit > 1'000'000) GTEST_SKIP() << "inotify queue limit " << limit;

    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("busy"));
    const QByteArray first = QFile::encodeName(root + "/a");
    const QByteArray second = QFile::encodeName(root + "/b");
    test::writeFile(root + "/a", "a");
    test::writeFile(root + "/b", "b");
    SystemFileWatcher watcher(50ms);
    // Subscribes before the hold below, which the engine carries out in order.
    auto rescan = reportsRootWith(watcher.events({root}, {}), root, FileChangeFlags::mustRescan);
    {
        const SystemFileWatcher::ReadingHold hold;
        // Alternating files: the kernel merges only identical successive events.
        for (int i = 0; i <= limit; ++i)
            ASSERT_EQ(::utimensat(AT_FDCWD, (i % 2 ? first : second).constData(), nullptr, 0), 0);
    }
    EXPECT_TRUE(test::runTask(std::move(rescan), 10s));
}
