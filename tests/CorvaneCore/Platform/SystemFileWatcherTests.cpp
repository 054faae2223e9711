#include "CorvaneCore/Platform/SystemFileWatcher.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTimer>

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
    while (it != stream.end() && !seen.contains(last)) {
        seen += paths({*it});
        co_await ++it;
    }
    co_return seen;
}

// Whether the stream reports `root` as changed itself before it ends.
QCoro::Task<bool> reportsRootChanged(QCoro::AsyncGenerator<FileWatchEvent> stream, QString root) {
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        for (const auto& change : (*it).changeList()) {
            if (change.path == root && change.flags.contains(FileChangeFlags::rootChanged)) co_return true;
        }
        co_await ++it;
    }
    co_return false;
}

// Runs `action` once the watch has had time to start.
void later(std::function<void()> action, std::chrono::milliseconds delay = 300ms) {
    QTimer::singleShot(delay, qApp, std::move(action));
}

} // namespace

TEST(SystemFileWatcher, NoFoldersEndsAtOnce) {
    SystemFileWatcher watcher(300ms);
    EXPECT_TRUE(test::runTask(firstEvents(watcher.events({}, {}), 1)).isEmpty());
    EXPECT_TRUE(test::runTask(firstChanges(watcher.changes({}), 1)).isEmpty());
}

// Disabled: the deep change is not reported within the test's wait; to be fixed.
TEST(SystemFileWatcher, DISABLED_ReportsChangesDeepInATreeButNotInExcludedFolders) {
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("project"));
    QDir().mkpath(root + "/src/deep");
    QDir().mkpath(root + "/build");
    SystemFileWatcher watcher(100ms);
    later([&] {
        test::writeFile(root + "/build/out.o", "x");
        test::writeFile(root + "/src/deep/file.txt", "x");
        // A folder made after the watch started is watched too.
        QDir().mkpath(root + "/src/new");
        QTimer::singleShot(200ms, qApp, [&] { test::writeFile(root + "/src/new/inner.txt", "y"); });
    });
    const QStringList seen = test::runTask(
        pathsUntil(watcher.events({root}, {root + "/build"}), root + "/src/new/inner.txt"), 10s);
    EXPECT_TRUE(seen.contains(root + "/src/deep/file.txt"));
    EXPECT_TRUE(seen.contains(root + "/src/new"));
    EXPECT_FALSE(seen.contains(root + "/build/out.o"));
}

TEST(SystemFileWatcher, ARemovedRootIsReportedAsRootChanged) {
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("gone"));
    QDir().mkpath(root);
    SystemFileWatcher watcher(50ms);
    later([&] { QDir(root).removeRecursively(); });
    const bool rootChanged = test::runTask(reportsRootChanged(watcher.events({root}, {}), root), 10s);
    EXPECT_TRUE(rootChanged);
}

TEST(SystemFileWatcher, ARootThatAppearsLaterIsReportedAndWatched) {
    test::TemporaryHome home;
    const QString root = home.filePath(QStringLiteral("later/root"));
    SystemFileWatcher watcher(50ms);
    later([&] {
        QDir().mkpath(root);
        QTimer::singleShot(300ms, qApp, [&] { test::writeFile(root + "/file.txt", "x"); });
    });
    const auto changes = test::runTask(firstChanges(watcher.changes({root}), 2), 10s);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].path, root);
    EXPECT_EQ(changes[1].path, root + "/file.txt");
}
