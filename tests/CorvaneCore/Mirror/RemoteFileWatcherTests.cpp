/*
 * Drives the file watcher with hand-written watch records instead of a remote host. Each tick's
 * text goes through the record parser and the watch state into an update, which the watcher turns
 * into events for its subscribers. The watcher also enters the subscribed paths in the shared
 * watch lists. Time moves only when a test advances the virtual clock, and a channel must be
 * started before its first tick, since the parser waits for the start mark.
 */
#include "CorvaneCore/Mirror/RemoteFileWatcher.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Mirror/RemoteWatchRecordParser.h"
#include "WatchTestSupport.h"
#include "support/Coroutines.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace watchertests {

using namespace std::chrono_literals;

// Reads a stream one event at a time; a read is asked for only where an event or the end is sure to come.
class EventReader {
public:
    explicit EventReader(QCoro::AsyncGenerator<ProjectFileEvent> stream)
        : m_stream(std::move(stream)) {}

    std::optional<ProjectFileEvent> next() { return test::runTask(read(), 10s); }
    // An ended stream records a test failure and gives an empty list.
    QList<ProjectFileChange> nextChanges() {
        const auto event = next();
        EXPECT_TRUE(event.has_value());
        return event ? event->changeList() : QList<ProjectFileChange>();
    }

    // The first read has to await begin; later ones advance the same iterator. The task works on
    // this reader's members, so the reader must stay alive until it completes.
    QCoro::Task<std::optional<ProjectFileEvent>> read() {
        if (!m_position)
            m_position.emplace(co_await m_stream.begin());
        else
            co_await ++*m_position;
        if (*m_position == m_stream.end()) co_return std::nullopt;
        co_return **m_position;
    }

private:
    QCoro::AsyncGenerator<ProjectFileEvent> m_stream;
    // Declared after the stream so that it is destroyed first, as the iterator refers to the
    // generator.
    std::optional<QCoro::AsyncGenerator<ProjectFileEvent>::iterator> m_position;
};

// Keeps order and duplicates, so comparing its result also checks the order in which changes are
// reported.
QStringList pathsOf(const QList<ProjectFileChange>& changes) {
    QStringList paths;
    for (const ProjectFileChange& change : changes) paths.append(change.path);
    return paths;
}

// The dirs and files numbers are the list generations the loop echoes back. A non-empty failed
// value also turns complete=1 into complete=0, so the two fields never contradict each other.
QByteArray tickLine(qint64 number, quint64 dirs, quint64 files, const QByteArray& failed = {}) {
    return "#tick\t" + QByteArray::number(number) + "\tfull=0\tcomplete=" + (failed.isEmpty() ? "1" : "0")
         + "\tdropped=0\tfailed=" + failed + "\tdirs=" + QByteArray::number(dirs) + "\tfiles=" + QByteArray::number(files)
         + "\n";
}

class RemoteFileWatcherTests : public ::testing::Test {
protected:
    void SetUp() override { startChannel(); }

    // A new channel: a new parser, and the state starting again.
    void startChannel() {
        // The mark line has to be fed first, or the records after it would not be read as such.
        // The watcher and its lists are kept, so calling this in mid-test acts as a reconnect with
        // subscribers still in place.
        parser.emplace(QStringLiteral("CORVANE_WATCH_x"));
        parser->feed("CORVANE_WATCH_x\n");
        state.startChannel();
        number = 0;
    }
    // Parses the records followed by a tick line, applies the tick and hands its update to the watcher.
    void tick(const QByteArray& records, quint64 dirs = 0, quint64 files = 0, const QByteArray& failed = {}) {
        // One tick line closes one tick, however many records come before it. The clock's reading
        // goes along with it, and the age of known stamps is measured by that clock.
        const auto ticks = parser->feed(records + tickLine(++number, dirs, files, failed));
        ASSERT_EQ(ticks.size(), 1);
        watcher->receive(state.apply(ticks[0], clock->monotonicNow()));
    }
    void settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }
    void writeLists() {
        // The first settle lets the work queued by connected reach its wait on the clock before
        // the clock moves by 300 ms; the second runs what that wakes.
        lists->connected(runner, runtime.path(), true);
        settle();
        clock->advance(300ms);
        settle();
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date(1000));
    std::shared_ptr<test::WatchScriptRunner> runner = std::make_shared<test::WatchScriptRunner>();
    QTemporaryDir runtime;
    // Members are initialised in the order they are declared, so the clock must come before the
    // lists and both before the watcher. The first list written gets generation 100, which later
    // ticks can echo.
    std::shared_ptr<RemoteWatchLists> lists = RemoteWatchLists::make({.clock = clock, .firstGeneration = 100});
    std::shared_ptr<RemoteFileWatcher> watcher = RemoteFileWatcher::make(lists, clock);
    std::optional<RemoteWatchRecordParser> parser;
    RemoteWatchState state;
    qint64 number = 0;
};

// A relative path is refused, and so are paths with a newline or tab, the characters that separate
// records and fields. With no path left the stream ends without touching the lists or reporting a
// change in watching.
TEST_F(RemoteFileWatcherTests, aSubscriptionWithNothingToWatchEndsAtOnce) {
    int changed = 0;
    watcher->setWatchingChanged([&] { ++changed; });
    EventReader nothing(watcher->events({"relative", "/a\nb"}, {"/c\td"}, true));
    EXPECT_FALSE(nothing.next());
    EXPECT_FALSE(watcher->isWatching());
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(lists->folders().isEmpty() && lists->files().isEmpty());
}

// The paths are held from the call itself, before anything is read. /w/ and /w count as the same
// folder, which stays listed until the last of its two holders is destroyed.
TEST_F(RemoteFileWatcherTests, subscriptionsHoldTheirPathsOnTheListsUntilTheirStreamsGo) {
    auto first = std::make_unique<EventReader>(watcher->eventsUnder({"/w/"}));
    auto second = std::make_unique<EventReader>(watcher->events({"/w"}, {"/f"}, false));
    EXPECT_EQ(lists->folders(), QSet<QString>{"/w"});
    EXPECT_EQ(lists->files(), QSet<QString>{"/f"});
    first.reset();
    EXPECT_EQ(lists->folders(), QSet<QString>{"/w"});
    EXPECT_TRUE(watcher->isWatching());
    second.reset();
    EXPECT_TRUE(lists->folders().isEmpty() && lists->files().isEmpty());
    EXPECT_FALSE(watcher->isWatching());
}

TEST_F(RemoteFileWatcherTests, turnsEachTickIntoOneEventPerSubscriber) {
    EventReader folder(watcher->eventsUnder({"/w"}));
    EventReader files(watcher->events({"/w", "/v"}, {"/w/f", "/e"}, true));

    tick("#dirbase\t/w\t2\n+dir\t/w/a\tf 1 2 3\n");
    auto changes = folder.nextChanges();
    // The folder was both new to the channel and given a baseline, yet it appears once.
    EXPECT_EQ(pathsOf(changes), (QStringList{"/w", "/w/a"}));
    EXPECT_EQ(changes[0].flags, FileChangeFlags::mustRescan) << "first of the channel, and a baseline";
    EXPECT_EQ(changes[1].flags, FileChangeFlags());
    EXPECT_EQ(changes[1].seen, (SeenEntry{SeenEntry::Kind::file, {1, 2, {3, 0}}}));
    EXPECT_EQ(changes[1].observedAt.secondsSinceReference(), 1000);
    changes = files.nextChanges();
    // On a channel's first tick the watched folders come first and then the watched files, each
    // group sorted, and after them the entries that changed. /v and /e are there although no
    // record named them.
    EXPECT_EQ(pathsOf(changes), (QStringList{"/v", "/w", "/e", "/w/f", "/w/a"}));

    // Without a watched part nothing happens; then a path stated twice (as an entry and as a file), and one
    // stated and removed.
    watcher->receive(RemoteWatchUpdate{});
    tick("+dir\t/w/f\tf 1 1 1\n+files\t/w/f\tf 1 2 1\n+files\t/e\tf 1 1 1\n-files\t/e\n-dir\t/w/a\n"
         "+dir\t/w/b\tl 4 5 6\n");
    changes = files.nextChanges();
    // /w/f was stated with two different stamps, 1 1 1 and 1 2 1, so its change carries none. /e
    // was stated and removed within the tick and appears once, also without one.
    EXPECT_EQ(pathsOf(changes), (QStringList{"/w/f", "/w/b", "/w/a", "/e"}));
    for (const auto& change : changes) EXPECT_EQ(change.seen.has_value(), change.path == "/w/b") << change.path.toStdString();
    changes = folder.nextChanges();
    EXPECT_EQ(pathsOf(changes), (QStringList{"/w/f", "/w/b", "/w/a"}));
    // This subscriber watches no files, so it sees only the folder entry for /w/f and keeps that
    // stamp.
    EXPECT_EQ(changes[0].seen, (SeenEntry{SeenEntry::Kind::file, {1, 1, {1, 0}}}));
    EXPECT_EQ(changes[1].seen, (SeenEntry{SeenEntry::Kind::link, {4, 5, {6, 0}}}));

    // A folder newly missing changes its root once; an unframed folder is rescanned.
    tick("#dirmissing\t/v\n");
    // /v is still missing, so it causes no second change. The byte 0xff is not valid UTF-8, so no
    // entry path can be reported and the whole of /w has to be rescanned.
    tick("#dirmissing\t/v\n+dir\t/w/\xff\tf 1 1 1\n");
    changes = files.nextChanges();
    EXPECT_EQ(pathsOf(changes), QStringList{"/v"});
    EXPECT_EQ(changes[0].flags, FileChangeFlags::rootChanged);
    changes = files.nextChanges();
    EXPECT_EQ(pathsOf(changes), QStringList{"/w"});
    EXPECT_EQ(changes[0].flags, FileChangeFlags::mustRescan);
    EXPECT_EQ(pathsOf(folder.nextChanges()), QStringList{"/w"});
}

TEST_F(RemoteFileWatcherTests, knownStampsLastSixSecondsForWatchedRegularFilesOnly) {
    EventReader files(watcher->events({"/w"}, {"/f", "/l", "/d", "/gone", "/denied"}, true));
    tick("+files\t/f\tf 7 8 9.5\n+files\t/l\tl 1 1 1\n+files\t/d\td 1 1 1\n+files\t/gone\tf 1 1 1\n"
         "+files\t/denied\tf 1 1 1\n");
    tick("-files\t/gone\n#denied\t/denied\tfiles\n");
    // The fraction is kept as nanoseconds: 9.5 becomes 9 seconds and 500000000. The second tick
    // did not mention /f, and its stamp still stands.
    EXPECT_EQ(watcher->knownStamp("/f"), (FileStamp{7, 8, {9, 500000000}}));
    for (const char* path : {"/l", "/d", "/gone", "/denied", "/w", "/other"}) EXPECT_FALSE(watcher->knownStamp(path)) << path;
    // The limit is inclusive: at exactly 6 s the stamp still counts, 1 ms later it does not.
    clock->advance(6s);
    EXPECT_TRUE(watcher->knownStamp("/f"));
    clock->advance(1ms);
    EXPECT_FALSE(watcher->knownStamp("/f"));

    // An empty tick still confirms that nothing changed, so the remembered stamp becomes valid
    // again without a new record.
    tick("");
    EXPECT_TRUE(watcher->knownStamp("/f"));
    watcher->receive(RemoteWatchUpdate{});
    EXPECT_TRUE(watcher->knownStamp("/f")) << "a tick without a watched part changes nothing";
    tick("", 0, 0, "files");
    EXPECT_FALSE(watcher->knownStamp("/f")) << "that tick did not answer for the files";
    tick("");
    EXPECT_TRUE(watcher->knownStamp("/f"));
    watcher->disconnected();
    EXPECT_FALSE(watcher->knownStamp("/f"));
}

// The gap between the two limits keeps a folder from switching back and forth. 4700 leaves the
// speed as it was: slow after 5001, fast after 4499. Counts for a folder nobody watches are
// ignored.
TEST_F(RemoteFileWatcherTests, bigFoldersGoSlowAboveFiveThousandAndComeBackBelowFourThousandFiveHundred) {
    EventReader folder(watcher->eventsUnder({"/big"}));
    tick("#dirbase\t/big\t5001\n");
    EXPECT_TRUE(lists->isSlow("/big"));
    tick("#dircount\t/big\t4700\n");
    EXPECT_TRUE(lists->isSlow("/big"));
    tick("#dircount\t/big\t4499\n");
    EXPECT_FALSE(lists->isSlow("/big"));
    tick("#dircount\t/big\t4700\n#dircount\t/unknown\t9999\n");
    EXPECT_FALSE(lists->isSlow("/big"));
    EXPECT_FALSE(lists->isSlow("/unknown"));
    tick("#dircount\t/big\t5001\n");
    EXPECT_TRUE(lists->isSlow("/big"));
    // A new baseline is judged afresh, so 4700 makes the folder fast here, although the same
    // number as a plain count would have left it slow.
    tick("#dirbase\t/big\t4700\n");
    EXPECT_FALSE(lists->isSlow("/big"));
    EXPECT_EQ(watcher->status("/big")->entryCount, 4700);
}

TEST_F(RemoteFileWatcherTests, watchingChangedFollowsTheFirstFastSubscriberOnly) {
    int changed = 0;
    watcher->setWatchingChanged([&] { ++changed; });
    // A git subscription does not ask for the fast tick, so it neither raises the callback nor
    // keeps the watcher fast. The callback comes with the first fast subscriber and again when the
    // last one leaves.
    auto git = std::make_unique<EventReader>(watcher->gitEvents({"/repo"}, {"/repo/.git/HEAD"}));
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(watcher->keepsFastTick());
    auto first = std::make_unique<EventReader>(watcher->eventsUnder({"/a"}));
    auto second = std::make_unique<EventReader>(watcher->eventsFiles({"/b"}));
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(watcher->keepsFastTick());
    first.reset();
    second.reset();
    EXPECT_EQ(changed, 2);
    git.reset();
    EXPECT_EQ(changed, 2);

    EXPECT_FALSE(watcher->isAtFastTick());
    // Whether the channel really ticks fast is told to the watcher from outside and does not
    // follow from its subscribers, who are all gone by now.
    watcher->setChannelTicksFast(true);
    EXPECT_TRUE(watcher->isAtFastTick());
}

// The status holds the entry count, how often the folder is listed, whether it is missing and
// whether it is listed. The last turns true only when a tick echoes generation 100 or later, as an
// earlier tick may come from a list without the folder.
TEST_F(RemoteFileWatcherTests, aFolderIsListedOnceTheLoopEchoesTheListThatCarriedIt) {
    EventReader folder(watcher->eventsUnder({"/w"}));
    EXPECT_EQ(watcher->status("/w"), (RemoteFileWatcher::FolderStatus{std::nullopt, 1, false, false}));
    EXPECT_FALSE(watcher->status("/elsewhere"));
    writeLists();
    ASSERT_EQ(lists->generations(RemoteWatchLists::List::dirs).written, 100u);

    tick("#dirbase\t/w\t3\n", 0);
    EXPECT_EQ(watcher->status("/w/"), (RemoteFileWatcher::FolderStatus{3, 1, false, false}));
    tick("", 100);
    EXPECT_EQ(watcher->status("/w"), (RemoteFileWatcher::FolderStatus{3, 1, false, true}));
    lists->setSlow("/w", true);
    EXPECT_EQ(watcher->status("/w")->listedEvery, RemoteWatchLists::slowEvery);
    // Missing clears both the count and the listed flag, even though the tick echoes the right
    // generation. The slow interval of 5 remains.
    tick("#dirmissing\t/w\n", 100);
    EXPECT_EQ(watcher->status("/w"), (RemoteFileWatcher::FolderStatus{std::nullopt, 5, true, false}));
    // Unwatched while missing, the entry stays; unwatched once gone from the lists, it goes.
    tick("#unwatched\t/w\tdir\n", 100);
    EXPECT_TRUE(watcher->status("/w"));
    // The events waited in the stream until now, and ticks that changed nothing added none. With
    // value(0), an empty list gives a default change instead of an invalid access.
    EXPECT_EQ(folder.nextChanges().value(0).flags, FileChangeFlags::mustRescan);
    EXPECT_EQ(folder.nextChanges().value(0).flags, FileChangeFlags::rootChanged);
}

TEST_F(RemoteFileWatcherTests, aDroppedConnectionLosesNothing) {
    EventReader reader(watcher->events({"/w"}, {"/f"}, true));
    tick("+files\t/f\tf 1 1 1\n");
    EXPECT_EQ(pathsOf(reader.nextChanges()), (QStringList{"/w", "/f"}));
    // The stamp is forgotten at once, but the subscriber's stream stays open and carries on with
    // the next channel.
    watcher->disconnected();
    EXPECT_FALSE(watcher->knownStamp("/f"));
    // The next channel's first tick rescans everything, so nothing changed meanwhile is missed.
    startChannel();
    tick("+dir\t/w/new\tf 2 2 2\n");
    const auto changes = reader.nextChanges();
    EXPECT_EQ(pathsOf(changes), (QStringList{"/w", "/f", "/w/new"}));
    EXPECT_EQ(changes[0].flags, FileChangeFlags::mustRescan);
    EXPECT_EQ(changes[1].flags, FileChangeFlags::mustRescan);
}

TEST_F(RemoteFileWatcherTests, aStreamReadWhenTheWatcherGoesEnds) {
    auto reader = std::make_unique<EventReader>(watcher->eventsUnder({"/w"}));
    tick("+dir\t/w/a\tf 1 1 1\n");
    tick("+dir\t/w/b\tf 1 1 1\n");
    EXPECT_TRUE(reader->next());
    // One event is still unread when the watcher goes. An open stream does not keep the watcher
    // alive; it hands over what it already holds and then ends.
    auto waiting = reader->read();
    std::weak_ptr<RemoteFileWatcher> weak = watcher;
    watcher.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(test::runTask(std::move(waiting))) << "what was sent before stays";
    EXPECT_FALSE(reader->next());
    reader.reset();
    EXPECT_EQ(lists->folders(), QSet<QString>{"/w"}) << "a gone watcher releases nothing";
}

} // namespace watchertests
} // namespace corvane
