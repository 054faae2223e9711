/*
 * Checks file watching from the raw changes of a watcher up to the events handed to the project. A
 * scripted watcher overrides only changes(), so calling events() on it exercises the base class's
 * default forwarding, and collect() drains the resulting stream. The watcher sets a flag when its
 * generator is destroyed, which shows whether the watch really ended. The rest covers the flag
 * set's arithmetic, comparison of events and their conversion to project events.
 */
#include "CorvaneModel/Files/FileSystemWatching.h"
#include "CorvaneModel/Files/ProjectFileEvent.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

using namespace corvane;
using corvane::test::runTask;

namespace {

// A watcher that supplies only `changes`: it reports a fixed list, one change per turn of the event
// loop, and notes when its watch ends.
class ScriptedWatcher final : public FileSystemWatching {
public:
    QList<FileChange> script;
    QStringList watchedFolders;
    bool watchEnded = false;

    // The folders are taken by value because a generator's body runs after the call has returned,
    // when a referenced argument might be gone.
    QCoro::AsyncGenerator<FileChange> changes(QStringList folders) override {
        watchedFolders = folders;
        // This local lives in the generator's frame. Its destructor runs when the loop completes
        // and also when a suspended generator is destroyed, so one flag covers both endings.
        struct EndNote {
            bool* ended;
            ~EndNote() { *ended = true; }
        } note{&watchEnded};
        // The loop reads the member list across suspensions, so the watcher must outlive the
        // stream and its script must not change meanwhile.
        for (const FileChange& change : script) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(0);
            co_await qCoro(timer).waitForTimeout();
            FileChange next = change;
            co_yield next;
        }
    }
};

FileChange change(const char* path, double at, FileChangeFlags flags = {}) {
    return {QString::fromUtf8(path), Date(at), flags};
}

// Owns the stream by value, so the stream is destroyed with this coroutine's frame, whether or not
// it was read to its end.
QCoro::Task<QList<FileWatchEvent>> collect(QCoro::AsyncGenerator<FileWatchEvent> events, qsizetype atMost) {
    QList<FileWatchEvent> out;
    // Awaiting begin() runs the generator to its first event, or to its end if there is none.
    auto it = co_await events.begin();
    while (it != events.end() && out.size() < atMost) {
        out.append(*it);
        // Leaves before the iterator advances. Otherwise it would ask for an event beyond the
        // limit and wait for one it does not want.
        if (out.size() == atMost) break;
        co_await ++it;
    }
    co_return out;
}

} // namespace

TEST(FileChangeFlags, SetOperationsOverTheRawByte) {
    const FileChangeFlags rescanAndDone = FileChangeFlags::mustRescan | FileChangeFlags::historyDone;
    EXPECT_EQ(rescanAndDone.rawValue(), 5);
    EXPECT_FALSE(rescanAndDone.contains(FileChangeFlags::rootChanged));
    const FileChangeFlags all{FileChangeFlags::mustRescan, FileChangeFlags::rootChanged,
                              FileChangeFlags::historyDone};
    // All three flags give 7 and the two above give 5, so rootChanged is the remaining bit, 2.
    EXPECT_EQ(all.rawValue(), 7);
    EXPECT_TRUE(FileChangeFlags().isEmpty());
    EXPECT_EQ(FileChangeFlags().rawValue(), 0);
    EXPECT_TRUE(rescanAndDone.isSubset(all));
    EXPECT_TRUE(all.isSuperset(rescanAndDone));
    EXPECT_TRUE(rescanAndDone.isDisjoint(FileChangeFlags::rootChanged));
    EXPECT_EQ((all - FileChangeFlags::rootChanged), rescanAndDone);
    // 7 ^ 5 is 2: only the flag found in one of the two sets remains.
    EXPECT_EQ((all ^ rescanAndDone), FileChangeFlags::rootChanged);
    EXPECT_EQ((all & FileChangeFlags::historyDone), FileChangeFlags::historyDone);
}

TEST(FileWatchEvent, ComparesByCaseAndPayload) {
    EXPECT_EQ(FileWatchEvent::startFailed("no inotify"), FileWatchEvent::startFailed("no inotify"));
    EXPECT_NE(FileWatchEvent::startFailed("no inotify"), FileWatchEvent::startFailed("limit reached"));
    const FileWatchEvent ab = FileWatchEvent::changes({change("/a", 1), change("/b", 2)});
    EXPECT_EQ(ab, FileWatchEvent::changes({change("/a", 1), change("/b", 2)}));
    // The order of the changes counts, so the same two changes swapped make a different event.
    EXPECT_NE(ab, FileWatchEvent::changes({change("/b", 2), change("/a", 1)}));
    EXPECT_NE(FileWatchEvent::changes({}), FileWatchEvent::startFailed(""));
    // Equal events must have equal hashes, or a hash table could not find one by its equal.
    EXPECT_EQ(qHash(ab), qHash(FileWatchEvent::changes({change("/a", 1), change("/b", 2)})));
}

TEST(FileSystemWatching, DefaultEventsForwardEachChangeAlone) {
    ScriptedWatcher watcher;
    watcher.script = {change("/w/a", 1), change("/w/skip/b", 2, FileChangeFlags::mustRescan),
                      change("/w/c", 3)};
    // The limit of 10 is above the three scripted changes, so the stream is read to its end. The
    // change under /w/skip still arrives: the default forwarding does not filter by the second
    // list.
    const QList<FileWatchEvent> events = runTask(collect(watcher.events({"/w"}, {"/w/skip"}), 10));
    ASSERT_EQ(events.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(events[i], FileWatchEvent::changes({watcher.script[i]})) << i;
    EXPECT_EQ(watcher.watchedFolders, QStringList{"/w"});
    EXPECT_TRUE(watcher.watchEnded);
}

TEST(FileSystemWatching, DroppingTheEventStreamEndsTheWatch) {
    ScriptedWatcher watcher;
    watcher.script = {change("/w/a", 1), change("/w/b", 2), change("/w/c", 3)};
    {
        // Takes one of three changes and stops, leaving the watcher's generator suspended at its
        // first yield.
        const QList<FileWatchEvent> first = runTask(collect(watcher.events({"/w"}, {}), 1));
        ASSERT_EQ(first.size(), 1);
    }
    // The script was not finished, so the flag can only come from destroying the generator:
    // dropping the outer stream must also drop the inner one.
    EXPECT_TRUE(watcher.watchEnded);
}

TEST(ProjectFileEvent, PlatformBatchBecomesOneEventWithoutSeenEntries) {
    const FileWatchEvent batch =
        FileWatchEvent::changes({change("/p/a", 1), change("/p", 2, FileChangeFlags::rootChanged)});
    const ProjectFileEvent event = ProjectFileEvent::fromWatchEvent(batch);
    ASSERT_EQ(event.kind(), ProjectFileEvent::Kind::changes);
    const QList<ProjectFileChange> changes = event.changeList();
    ASSERT_EQ(changes.size(), 2);
    // Path, time and flags are carried over unchanged, while `seen` stays empty because a platform
    // change has no such field.
    EXPECT_EQ(changes[1], (ProjectFileChange{"/p", Date(2), FileChangeFlags::rootChanged, std::nullopt}));
    EXPECT_FALSE(changes[0].seen.has_value());

    EXPECT_EQ(ProjectFileEvent::fromWatchEvent(FileWatchEvent::startFailed("gone")),
              ProjectFileEvent::startFailed("gone"));

    ProjectFileChange remote{"/p/l", Date(3), {}, SeenEntry{SeenEntry::Kind::link, FileStamp{7, 0, {1, 2}}}};
    // `seen` is the only difference between the two, so it has to take part in the comparison.
    EXPECT_NE(remote, (ProjectFileChange{"/p/l", Date(3), {}, std::nullopt}));
}
