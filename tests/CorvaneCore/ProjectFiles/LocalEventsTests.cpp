/*
 * Checks the change streams of LocalProjectFileSystem, for whole folders and for single files,
 * mostly against a watcher that the test drives by hand. Opening a stream makes the file system
 * call the watcher, which records the folders and exclusions asked for and returns a generator fed
 * by a channel. The test keeps the sending end, pushes events into it and pulls the results one at
 * a time through a reader. A folder stream subscribes during the call itself, but a file stream
 * does not, so its first event, a rescan, has to be read before the test indexes into the
 * subscriptions. One test runs on the system's own watcher and real files instead.
 */
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneModel/Concurrency/Channel.h"

#include "ProjectFilesTestSupport.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <coroutine>

using namespace corvane;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// A watcher whose subscriptions deliver what the test sends them.
class ScriptedWatcher final : public FileSystemWatching {
public:
    struct Call {
        QStringList folders;
        QStringList excluding;
    };
    QList<Call> calls;
    // Sending ends in the order the subscriptions were made, so index 0 is the first stream that
    // reached the watcher, not necessarily the first one opened.
    QList<ChannelSender<FileWatchEvent>> subscriptions;

    QCoro::AsyncGenerator<FileChange> changes(QStringList) override { co_return; }
    // A plain function, not a coroutine: the call is recorded and the sender stored before the
    // generator is returned. As a coroutine it would do neither until someone read the stream, and
    // the tests could not tell when the subscription was made.
    QCoro::AsyncGenerator<FileWatchEvent> events(QStringList folders, QStringList excluding) override {
        calls.append({folders, excluding});
        Channel<FileWatchEvent> channel;
        subscriptions.append(channel.sender());
        return deliver(std::move(channel));
    }

private:
    // Takes the channel by value so that it lives in the coroutine's frame. Destroying the
    // generator therefore destroys the receiving end, which is how a sender comes to see that its
    // consumer is gone. The loop ends once the channel is finished and next() gives nothing.
    static QCoro::AsyncGenerator<FileWatchEvent> deliver(Channel<FileWatchEvent> channel) {
        while (std::optional<FileWatchEvent> event = co_await channel.next())
            co_yield *event;
    }
};

// Reads a stream one event at a time across the test's steps.
class EventReader {
public:
    // Takes over the stream, so destroying the reader also ends the stream.
    explicit EventReader(QCoro::AsyncGenerator<ProjectFileEvent> stream)
        : m_stream(std::move(stream)) {}

    // The next event; none when the stream ended.
    std::optional<ProjectFileEvent> next() { return runTask(advance(), 10s); }

private:
    // The first call starts the generator with begin(), and later calls move the same iterator on.
    // Keeping the iterator between calls lets a test send, read, send again and read again on one
    // stream.
    QCoro::Task<std::optional<ProjectFileEvent>> advance() {
        if (!m_position)
            m_position.emplace(co_await m_stream.begin());
        else
            co_await ++*m_position;
        if (*m_position == m_stream.end()) co_return std::nullopt;
        co_return **m_position;
    }

    // Declared before the iterator so that it is destroyed after it; the iterator refers to this
    // generator.
    QCoro::AsyncGenerator<ProjectFileEvent> m_stream;
    std::optional<QCoro::AsyncGenerator<ProjectFileEvent>::iterator> m_position;
};

QStringList pathsOf(const ProjectFileEvent& event) {
    QStringList paths;
    for (const ProjectFileChange& change : event.changeList())
        paths.append(change.path);
    return paths;
}

// The time is fixed at 1.0 so that tests can compare a whole change for equality.
FileWatchEvent changeAt(const QString& path, FileChangeFlags flags = {}) {
    return FileWatchEvent::changes({FileChange{path, Date(1.0), flags}});
}

} // namespace

TEST(LocalEvents, NoWatcherOrNoFoldersEndsTheStreamAtOnce) {
    auto watcher = std::make_shared<ScriptedWatcher>();
    // With default options there is no watcher, so the stream ends even though a folder was named.
    EXPECT_EQ(EventReader(LocalProjectFileSystem().eventsUnder({"/p"})).next(), std::nullopt);
    EXPECT_EQ(EventReader(LocalProjectFileSystem().eventsFiles({"/p/a"})).next(), std::nullopt);
    const LocalProjectFileSystem fs({.watcher = watcher});
    EXPECT_EQ(EventReader(fs.eventsUnder({})).next(), std::nullopt);
    EXPECT_EQ(EventReader(fs.eventsFiles({})).next(), std::nullopt);
    // An empty list is settled before the watcher is asked, so no subscription exists that
    // somebody would have to end.
    EXPECT_TRUE(watcher->calls.isEmpty());
}

TEST(LocalEvents, FoldersAreWatchedWithTheFirstTwoLeavingOutHeavySubfolders) {
    auto watcher = std::make_shared<ScriptedWatcher>();
    const LocalProjectFileSystem fs({.watcher = watcher});
    EventReader reader(fs.eventsUnder({"/a", "/", "/c"}));
    ASSERT_EQ(watcher->calls.size(), 1) << "the subscription is made by the call";
    EXPECT_EQ(watcher->calls[0].folders, QStringList({"/a", "/", "/c"}));
    // Four heavy names for each of the first two folders make eight exclusions, and "/c", the
    // third, gets none. The root folder joins as "/.git", without a doubled slash.
    EXPECT_EQ(watcher->calls[0].excluding,
              QStringList({"/a/.git", "/a/node_modules", "/a/.build", "/a/DerivedData", "/.git",
                           "/node_modules", "/.build", "/DerivedData"}));

    watcher->subscriptions[0].send(changeAt("/a/x", FileChangeFlags::rootChanged));
    const auto event = reader.next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->changeList(),
              (QList<ProjectFileChange>{{"/a/x", Date(1.0), FileChangeFlags::rootChanged, std::nullopt}}));
    // A failed start travels as an ordinary event, so the reader sees it first and the end of the
    // stream only on the read after it.
    watcher->subscriptions[0].send(FileWatchEvent::startFailed("no watch"));
    watcher->subscriptions[0].finish();
    EXPECT_EQ(reader.next(), ProjectFileEvent::startFailed("no watch"));
    EXPECT_EQ(reader.next(), std::nullopt);
}

TEST(LocalEvents, FilesAreWatchedThroughTheirParentsAfterARescan) {
    test::TemporaryFolder folder;
    const QString p = folder.make("p/");
    const QString q = folder.make("q/");
    auto watcher = std::make_shared<ScriptedWatcher>();
    const LocalProjectFileSystem fs({.watcher = watcher});
    // Two of the files share a parent and one path ends in a slash. The parents still come out as
    // p and q, once each and in the order first met.
    EventReader reader(fs.eventsFiles({p + "/a.txt", p + "/b.txt/", q + "/c.txt"}));
    const auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(pathsOf(*first), QStringList({p, q}));
    for (const ProjectFileChange& change : first->changeList()) {
        // The first event asks for a rescan of each parent, since whatever happened before the
        // watch began is not reported by it.
        EXPECT_EQ(change.flags, FileChangeFlags::mustRescan);
        EXPECT_EQ(change.seen, std::nullopt);
    }
    ASSERT_EQ(watcher->calls.size(), 1);
    EXPECT_EQ(watcher->calls[0].folders, QStringList({p, q}));

    watcher->subscriptions[0].send(changeAt(p + "/unrelated"));
    EXPECT_EQ(pathsOf(*reader.next()), QStringList{p + "/unrelated"})
        << "changes are not narrowed to the files";
}

TEST(LocalEvents, SubfoldersLeftOutOfAFileWatch) {
    test::TemporaryFolder folder;
    const QString p = folder.make("p/");
    for (const char* sub : {".git/", "node_modules/", "docs/", "sub/"})
        folder.make(QStringLiteral("p/") + sub);
    folder.make("elsewhere/");
    folder.link("p/lib", folder.path("elsewhere"));
    folder.make("p/file", "x");
    // The second argument holds names that must stay watched: "docs" and "sub" are kept for that
    // reason, and "lib" because it is a link. That leaves only the two heavy folders.
    EXPECT_EQ(LocalProjectFileSystem::subfoldersLeftOut({p}, {"a.txt", "docs", "sub"}),
              QStringList({p + "/.git", p + "/node_modules"}))
        << "a watched name and a link stay watched";
    // Now "docs" is no longer a watched name and is left out, while "sub" stays because it is
    // itself one of the folders.
    EXPECT_EQ(LocalProjectFileSystem::subfoldersLeftOut({p, p + "/sub"}, {"x", "y"}),
              QStringList({p + "/.git", p + "/node_modules", p + "/docs"}))
        << "a folder that holds a watched parent stays watched";

    // Ten more subfolders: eight at most, the heavy names by their rank, then by name.
    const QString many = folder.make("many/");
    // Seven of these are heavy names and take the first seven places. One place remains, and
    // "Beta" gets it because capitals sort before small letters, so "alpha", "zeta" and the second
    // folder's "extra" stay watched.
    for (const char* sub :
         {"zeta", "build", "alpha", "Beta", ".venv", "DerivedData", "target", ".git", "dist", "node_modules"})
        folder.make(QStringLiteral("many/") + sub + "/");
    folder.make("second/extra/");
    EXPECT_EQ(LocalProjectFileSystem::subfoldersLeftOut({many, folder.path("second")}, {}),
              QStringList({many + "/.git", many + "/node_modules", many + "/DerivedData", many + "/.venv",
                           many + "/build", many + "/dist", many + "/target", many + "/Beta"}));
    // A folder that does not exist adds nothing and takes no place from the next one.
    EXPECT_EQ(LocalProjectFileSystem::subfoldersLeftOut({folder.path("missing"), folder.path("second")}, {}),
              QStringList{folder.path("second/extra")});
}

// A frame reading a stream, destroyed with the stream wherever it is suspended, as a watch that ends does.
struct FirstEventReading {
    struct promise_type {
        FirstEventReading get_return_object() {
            return {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        // The body runs during the call, up to the first await that really suspends.
        std::suspend_never initial_suspend() noexcept { return {}; }
        // Stays suspended at the end so that the frame still exists when the destructor destroys
        // it. A frame that freed itself here would be destroyed twice.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
    ~FirstEventReading() { handle.destroy(); }
};

// The stream is a parameter by value and so part of the frame: destroying the frame destroys the
// stream while it may still be waiting for its first event.
FirstEventReading readFirst(QCoro::AsyncGenerator<ProjectFileEvent> stream, bool& got) {
    auto position = co_await stream.begin();
    got = position != stream.end();
}

TEST(LocalEvents, AFileStreamDroppedBeforeItsFirstEventLeavesNothingToResume) {
    test::TemporaryFolder folder;
    const QString p = folder.make("p/");
    auto watcher = std::make_shared<ScriptedWatcher>();
    const LocalProjectFileSystem fs({.watcher = watcher});
    bool got = false;
    { const FirstEventReading reading = readFirst(fs.eventsFiles({p + "/a.txt"}), got); }
    // Lets work already handed to the pool finish, then turns the event loop a few times. A
    // continuation still aimed at the destroyed frame would run here, inside the test.
    QThreadPool::globalInstance()->waitForDone();
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(got);
    EXPECT_TRUE(watcher->calls.isEmpty()) << "nobody subscribes for a stream that went";
}

TEST(LocalEvents, EndingTheStreamEndsTheSubscription) {
    auto watcher = std::make_shared<ScriptedWatcher>();
    const LocalProjectFileSystem fs({.watcher = watcher});
    {
        EventReader reader(fs.eventsUnder({"/a"}));
        watcher->subscriptions[0].send(changeAt("/a/1"));
        ASSERT_TRUE(reader.next());
        EXPECT_FALSE(watcher->subscriptions[0].isConsumerGone());
    }
    // Leaving the block destroyed the reader and with it the generator that held the channel, so
    // the sender learns of it without another event.
    EXPECT_TRUE(watcher->subscriptions[0].isConsumerGone());
    EXPECT_FALSE(watcher->subscriptions[0].send(changeAt("/a/2")));
}

TEST(LocalEvents, ReportsRealChangesFromThisComputersWatcher) {
    test::TemporaryFolder folder;
    const QString project = folder.make("project/");
    folder.make("project/node_modules/");
    const LocalProjectFileSystem fs({.watcher = std::make_shared<SystemFileWatcher>(20ms)});
    EventReader reader(fs.eventsFiles({project + "/notes.md"}));
    ASSERT_TRUE(reader.next()); // the rescan
    { const SystemFileWatcher::ReadingHold caughtUp; }
    // Written before the watched file, so that a report of it would be expected by the time the
    // change to notes.md arrives.
    test::writeFile(project + "/node_modules/left-out.js", "x");
    test::writeFile(project + "/notes.md", "changed");
    QStringList seen;
    // The wanted path may come in a later event or together with others, so paths are gathered
    // until it shows up.
    while (!seen.contains(project + "/notes.md")) {
        const auto event = reader.next();
        ASSERT_TRUE(event);
        seen += pathsOf(*event);
    }
    EXPECT_FALSE(seen.contains(project + "/node_modules/left-out.js"));
}

TEST(LocalEvents, StreamsOutliveTheValueThatMadeThem) {
    test::TemporaryFolder folder;
    auto watcher = std::make_shared<ScriptedWatcher>();
    std::optional<EventReader> files;
    std::optional<EventReader> folders;
    {
        const LocalProjectFileSystem fs({.watcher = watcher});
        // Neither stream is read before the file system is gone, so both must hold the watcher and
        // the paths on their own.
        files.emplace(fs.eventsFiles({folder.path("a.txt")}));
        folders.emplace(fs.eventsUnder({folder.root()}));
    }
    // Has to come before the count: the call alone does not subscribe a file stream, so only the
    // folder stream is certain to have done so until this read.
    ASSERT_TRUE(files->next()); // the rescan
    ASSERT_EQ(watcher->subscriptions.size(), 2);
    for (const auto& subscription : watcher->subscriptions)
        subscription.send(changeAt(folder.path("a.txt")));
    EXPECT_EQ(pathsOf(*files->next()), QStringList{folder.path("a.txt")});
    EXPECT_EQ(pathsOf(*folders->next()), QStringList{folder.path("a.txt")});
}
