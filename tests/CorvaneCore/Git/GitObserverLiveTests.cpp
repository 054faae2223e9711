// The observing side with real git, the real runner and inotify through the system watcher.
#include "GitObserverTestSupport.h"
#include "GitTestSupport.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// The system watcher, noting what each watch was asked to cover.
class RecordingWatcher final : public FileSystemWatching {
public:
    struct Watch {
        QStringList folders;
        QStringList excluding;
    };
    QCoro::AsyncGenerator<FileChange> changes(QStringList folders) override {
        return m_system.changes(folders);
    }
    QCoro::AsyncGenerator<FileWatchEvent> events(QStringList folders, QStringList excluding) override {
        // The call is noted here at once, before the returned generator is read. The count
        // therefore shows watches asked for, not watches already in place, which is why
        // waitForWatch does more than look at it.
        watches.push_back({folders, excluding});
        return m_system.events(folders, excluding);
    }
    std::vector<Watch> watches;

private:
    SystemFileWatcher m_system{50ms};
};

// The system runner, counting the status checks it ran.
class CountingRunner final : public CommandRunning {
public:
    QCoro::Task<CommandResult> run(Command command) override {
        // Counted when a command is handed over, not when it ends. The match is on a whole
        // argument, so a path that merely holds the word does not count.
        if (command.arguments.contains("status")) ++statusRuns;
        return m_system.run(std::move(command));
    }
    int statusRuns = 0;

private:
    SystemCommandRunner m_system{500ms};
};

struct LiveHarness {
    explicit LiveHarness(bool repositoryIsHome = false) {
        // The canonical path has symbolic links resolved, so paths built from the root can be
        // compared as plain strings with resolved ones.
        root = QFileInfo(dir.path()).canonicalFilePath() + "/repo";
        test::makeRepository(root);
        home = repositoryIsHome ? root : QFileInfo(dir.path()).canonicalFilePath() + "/home";
    }

    void start() {
        // Keeps the settings of whoever runs the tests out of the answers: a personal ignore list
        // or status option would change the counts the tests wait for.
        const GitCommands::Environment person{
            {"HOME", home}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}};
        observer = std::make_unique<GitWorktreeObserver>(
            GitWorktreeObserver::Setup{.runner = &runner,
                                       .watcher = &watcher,
                                       .clock = &SystemWallClock::shared(),
                                       .commands = GitCommands(QStringLiteral("/usr/bin/git"), person, {}),
                                       .homeDirectory = home},
            desk);
        // The desk marks a new subscriber as seen unless told otherwise. The id has to exist
        // before attach, which takes it.
        subscriber = desk.subscribe();
        // Both git paths are the same because this is a main worktree; git gives a linked one its
        // own folder under `.git/worktrees`.
        observer->attach(subscriber, GitWorktreeLocation{root, root + "/.git", root + "/.git"},
                         GitRefFormat::files);
    }

    // Empty both when nothing was sent and when the last observation carries no status. Tests
    // dereference the result only after a waitFor has succeeded.
    std::optional<GitStatus> lastStatus() const {
        const auto sent = desk.sentTo(subscriber);
        return sent.empty() ? std::nullopt : sent.back().observation.status();
    }
    // Only the newest status is tested, and one that already holds ends the wait at once. To wait
    // for a change, pass a condition the present status does not meet. The desk drops an
    // observation equal to the last one, so a check that finds nothing new adds nothing here.
    bool waitFor(const std::function<bool(const GitStatus&)>& holds, std::chrono::milliseconds limit = 15s) {
        return test::runUntil([&] { return lastStatus() && holds(*lastStatus()); }, limit);
    }
    // Dereferences what the observer looks up, so call it only after start has attached the root
    // and while the observer exists.
    const GitWorktree& record() const { return *observer->worktree(root); }
    // Waits until the watch has been opened and inotify watches its folders, so that no change made
    // afterwards is missed.
    void waitForWatch(size_t watches = 1) {
        // A failed assertion returns from this helper only; the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(test::runUntil([&] { return watcher.watches.size() >= watches; }));
        const SystemFileWatcher::ReadingHold placed;
    }

    // Members are destroyed from the last to the first: the observer goes while the runner,
    // watcher and desk it was given still exist, and the temporary folder goes last.
    QTemporaryDir dir;
    QString root;
    QString home;
    CountingRunner runner;
    RecordingWatcher watcher;
    test::FakeDesk desk{SystemWallClock::shared()};
    QUuid subscriber;
    std::unique_ptr<GitWorktreeObserver> observer;
};

bool untracked(const GitStatus& status, qint64 count) {
    // A state that has no counts matches no number, not even 0.
    const auto counts = status.changes.counts();
    return counts && counts->untracked == count;
}

TEST(GitObserverLive, EditAsksForAStatusCheckAndANewBranchForAHeadCheck) {
    LiveHarness h;
    h.start();
    ASSERT_TRUE(h.waitFor([](const GitStatus& s) { return s.changes == ChangeState::clean(); }));
    EXPECT_EQ(h.lastStatus()->head, GitHead::branch("main"));
    EXPECT_TRUE(h.lastStatus()->watchesWorkingTree);
    h.waitForWatch();

    test::writeFile(h.root + "/new.txt", "new\n");
    ASSERT_TRUE(h.waitFor([](const GitStatus& s) { return untracked(s, 1); }));

    // The new branch starts at the same commit and new.txt stays untracked, so the head is what
    // changes in the status.
    test::runGit(h.root, {"checkout", "-q", "-b", "topic"});
    ASSERT_TRUE(h.waitFor([](const GitStatus& s) { return s.head == GitHead::branch("topic"); }));
    // Two heads were seen, main and then topic. The status sent for new.txt in between did not
    // raise the number.
    EXPECT_EQ(h.lastStatus()->generation, 2);
    EXPECT_EQ(h.watcher.watches.size(), 1u);
}

TEST(GitObserverLive, HeadShapesUnbornAndDetached) {
    LiveHarness h;
    // The harness has already made a repository here, so it is removed and made again before
    // anything observes it. This one must have no commit yet, as the test expects an unborn main.
    QDir(h.root).removeRecursively();
    test::makeRepository(h.root, false);
    h.start();
    ASSERT_TRUE(h.waitFor([](const GitStatus& s) { return s.head == GitHead::unborn("main"); }));
    EXPECT_EQ(h.lastStatus()->headCommit, std::nullopt);
    EXPECT_EQ(h.lastStatus()->changes, ChangeState::clean());
    h.waitForWatch();

    test::writeFile(h.root + "/a.txt", "a\n");
    test::runGit(h.root, {"add", "a.txt"});
    test::runGit(h.root, {"commit", "-q", "-m", "first"});
    const QString commit = QString::fromUtf8(test::runGit(h.root, {"rev-parse", "HEAD"})).trimmed();
    // Waiting here makes the observer see main before the head is detached. Without it one check
    // could go straight from unborn to detached, and the generation below would not reach 3:
    // unborn, main, detached.
    ASSERT_TRUE(h.waitFor([](const GitStatus& s) { return s.head == GitHead::branch("main"); }));
    test::runGit(h.root, {"checkout", "-q", "--detach"});
    ASSERT_TRUE(h.waitFor([&](const GitStatus& s) {
        // The head holds the first seven characters of the commit, while headCommit holds all of
        // it. Detaching keeps the commit, so the one read before still applies.
        return s.head == GitHead::detached(commit.left(7)) && s.changes == ChangeState::clean();
    }));
    EXPECT_EQ(h.lastStatus()->headCommit, commit);
    EXPECT_EQ(h.lastStatus()->generation, 3);
}

TEST(GitObserverLive, IgnoredTopLevelFoldersWithoutTrackedFilesAreLeftOut) {
    LiveHarness h;
    // Three cases: build holds nothing tracked, vendor is ignored but will hold a tracked file,
    // and `:odd` begins with a colon, which git reads as pathspec magic when it is given as a
    // path.
    test::writeFile(h.root + "/.gitignore", "build/\nvendor/\n:odd/\n");
    test::writeFile(h.root + "/build/out.o", "o");
    test::writeFile(h.root + "/:odd/x", "x");
    test::writeFile(h.root + "/vendor/kept.c", "c");
    test::writeFile(h.root + "/src/a.c", "a");
    test::runGit(h.root, {"add", ".gitignore", "src"});
    // Git refuses to add an ignored path without -f. This tracked file is what keeps vendor in the
    // watch.
    test::runGit(h.root, {"add", "-f", "vendor/kept.c"});
    test::runGit(h.root, {"commit", "-q", "-m", "layout"});
    h.start();
    ASSERT_TRUE(h.waitFor([](const GitStatus& s) { return s.changes == ChangeState::clean(); }));
    ASSERT_TRUE(test::runUntil([&] { return h.watcher.watches.size() == 1; }));
    QStringList excluded = h.watcher.watches[0].excluding;
    // Sorted so that the order of the exclusions does not matter. By character code `.` comes
    // before `:` and `:` before `b`, which gives the order expected below.
    excluded.sort();
    EXPECT_EQ(excluded, QStringList({h.root + "/.git/objects", h.root + "/:odd", h.root + "/build"}));
    EXPECT_EQ(h.watcher.watches[0].folders, QStringList({h.root}));

    // The check that the watch's start asks for, and then quiet.
    h.waitForWatch();
    // The condition never holds, so this simply waits out its limit. The count is taken after it,
    // so that a check still owed to the start is not blamed on the write to build.
    test::runUntil([] { return false; }, 1500ms);
    const int runs = h.runner.statusRuns;
    test::writeFile(h.root + "/build/more.o", "o");
    test::runUntil([] { return false; }, 1500ms);
    EXPECT_EQ(h.runner.statusRuns, runs) << "churn in a left-out folder asks for nothing";
}

TEST(GitObserverLive, AtMostSevenOfTwelveIgnoredFoldersAreLeftOut) {
    LiveHarness h;
    test::writeFile(h.root + "/.gitignore", "d*/\n");
    // Makes thirteen folders, d00 to d12, all matched by the pattern. With seven left out, the
    // other six stay in the watch.
    for (int i = 0; i < 13; ++i)
        test::writeFile(h.root + QString("/d%1/x").arg(i, 2, 10, QChar('0')), "x");
    h.start();
    ASSERT_TRUE(test::runUntil([&] { return h.watcher.watches.size() == 1; }));
    EXPECT_EQ(h.watcher.watches[0].excluding.size(), 8) << "seven folders and the object store";
}

TEST(GitObserverLive, GitignoreEditAtTheTopRebuildsTheWatch) {
    LiveHarness h;
    test::writeFile(h.root + "/cache/blob", "b");
    h.start();
    // The one untracked entry is cache, which nothing ignores yet, so the first watch must still
    // cover it.
    ASSERT_TRUE(h.waitFor([](const GitStatus& s) { return untracked(s, 1); }));
    ASSERT_EQ(h.watcher.watches.size(), 1u);
    EXPECT_FALSE(h.watcher.watches[0].excluding.contains(h.root + "/cache"));
    h.waitForWatch();

    test::writeFile(h.root + "/.gitignore", "cache/\n");
    // A watch's exclusions are fixed when it is opened, so leaving out cache takes a second call
    // to events, found at index 1.
    ASSERT_TRUE(test::runUntil([&] { return h.watcher.watches.size() == 2; }));
    EXPECT_TRUE(h.watcher.watches[1].excluding.contains(h.root + "/cache"));
    ASSERT_TRUE(h.waitFor([](const GitStatus& s) { return untracked(s, 1); })) << ".gitignore itself is new";
}

TEST(GitObserverLive, WorktreeAtHomeWatchesOnlyItsGitFolders) {
    // Passing true makes the home folder and the repository root the same path.
    LiveHarness h(true);
    h.start();
    ASSERT_TRUE(h.waitFor([](const GitStatus& s) { return s.changes == ChangeState::clean(); }));
    // The status is still checked and found clean; only the watch on the working tree is given up.
    EXPECT_FALSE(h.lastStatus()->watchesWorkingTree);
    ASSERT_EQ(h.watcher.watches.size(), 1u);
    EXPECT_EQ(h.watcher.watches[0].folders, QStringList({h.root + "/.git"}));
    EXPECT_EQ(h.watcher.watches[0].excluding, QStringList({h.root + "/.git/objects"}));
    EXPECT_TRUE(h.record().foldersAtStart.isEmpty());

    // A new branch is seen through the git folder all the same.
    h.waitForWatch();
    // Creating the branch rewrites `.git/HEAD`, which lies in the watched folder and outside the
    // excluded object store.
    test::runGit(h.root, {"checkout", "-q", "-b", "topic"});
    ASSERT_TRUE(h.waitFor([](const GitStatus& s) { return s.head == GitHead::branch("topic"); }));
}

TEST(GitObserverLive, LinkedWorktreeInsideIsNestedUnlessRecordedAsAGitlink) {
    LiveHarness h;
    test::runGit(h.root, {"worktree", "add", "-q", "-b", "inner", h.root + "/inner"});
    test::runGit(h.root, {"worktree", "add", "-q", "-b", "linked", h.root + "/linked"});
    const QString head = QString::fromUtf8(test::runGit(h.root, {"rev-parse", "HEAD"})).trimmed();
    // Writes a gitlink entry straight into the index, mode 160000 with a commit and a path, as a
    // submodule would have. The index then records linked but not inner.
    test::runGit(h.root, {"update-index", "--add", "--cacheinfo", "160000," + head + ",linked"});
    h.start();
    ASSERT_TRUE(test::runUntil([&] { return !h.record().nestedWorktrees.isEmpty(); }));
    // Copied so it can be sorted. Both worktrees count as linked inside, but only inner, which the
    // index does not record, counts as nested.
    QStringList inside = h.record().linkedInside;
    inside.sort();
    EXPECT_EQ(inside, QStringList({h.root + "/inner", h.root + "/linked"}));
    EXPECT_EQ(h.record().nestedWorktrees, QStringList({h.root + "/inner"}));
}

TEST(GitObserverLive, GoesWhileGitRunsAndItsWatchOpens) {
    LiveHarness h;
    test::writeFile(h.root + "/.gitignore", "build/\n");
    test::writeFile(h.root + "/build/x", "x");
    h.start();
    // Nothing is waited for between start and this, so whatever attach began is still under way
    // when the observer goes. The second that follows gives late results time to arrive, and none
    // may reach the desk.
    h.observer.reset();
    test::runUntil([] { return false; }, 1s);
    EXPECT_TRUE(h.desk.sent.empty());
}

TEST(GitObserverLive, WatchCutShortByTheWatchLimitIsReportedAsNotWatching) {
    LiveHarness h;
    for (int i = 0; i < 20; ++i)
        test::writeFile(h.root + QString("/f%1/x").arg(i), "x");
    // The limit must be in force before start opens the watch, and three is far below the twenty
    // folders made above. The optional lets the test drop it by hand; if the assertion returns
    // early, it still goes before the harness, being declared later.
    std::optional<SystemFileWatcher::WatchLimit> limit;
    limit.emplace(3);
    h.start();
    ASSERT_TRUE(h.waitFor([](const GitStatus& s) { return !s.watchesWorkingTree; }));
    limit.reset();
}

// The service over real git and inotify: a folder in no repository that `git init` makes one is seen as one
// within a second or two, with nothing else asking.
TEST(GitObserverLive, AFolderMadeARepositoryWhileShownIsSeen) {
    QTemporaryDir dir;
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString folder = base + "/plain";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The ceiling stops git's upward search at the temporary folder, so a repository that happens
    // to lie above it cannot make the plain folder count as part of one.
    const GitCommands::Environment person{{"HOME", base + "/home"},
                                          {"GIT_CONFIG_NOSYSTEM", "1"},
                                          {"GIT_CONFIG_GLOBAL", "/dev/null"},
                                          {"GIT_CEILING_DIRECTORIES", base}};
    CountingRunner runner;
    SystemFileWatcher watcher{50ms};
    GitService service(GitService::Setup{.runner = &runner,
                                         .watcher = &watcher,
                                         .clock = &SystemWallClock::shared(),
                                         .commands = GitCommands(QStringLiteral("/usr/bin/git"), person, {}),
                                         .homeDirectory = base + "/home"});
    Channel<GitObservation> channel = service.observe(folder);
    auto seen = std::make_shared<QList<GitObservation::Kind>>();
    // The coroutine gets its state as parameters, which are copied into its frame. Captures would
    // live in the lambda object, a temporary that is gone once this statement ends, while the
    // coroutine is still waiting on the channel.
    auto reading = [](Channel<GitObservation>* from,
                      std::shared_ptr<QList<GitObservation::Kind>> into) -> QCoro::Task<> {
        // Runs until the channel yields no more. It keeps every kind that arrives, so a wait on
        // the list also finds one that has since been replaced.
        while (auto observation = co_await from->next())
            into->append(observation->kind());
    }(&channel, seen);
    // The service must have settled on no repository first; otherwise it might find `.git` on its
    // first look and the watch would not be tested.
    ASSERT_TRUE(test::runUntil([&] { return seen->contains(GitObservation::Kind::notARepository); }));
    // The watch is in place once the wait for a repository has opened it.
    test::runUntil([] { return false; }, 300ms);
    { const SystemFileWatcher::ReadingHold placed; }

    test::runGit(folder, {"init", "-q", "-b", "main"});
    EXPECT_TRUE(test::runUntil([&] { return seen->contains(GitObservation::Kind::repository); }, 5s))
        << "still no repository";
}

// Another computer's watch, by hand: what each watch covers, and changes the test sends.
class HandMachineWatcher final : public GitMachineWatching {
public:
    struct Stream {
        QStringList folders;
        QStringList files;
        ChannelSender<ProjectFileEvent> sender;
    };
    QCoro::AsyncGenerator<ProjectFileEvent> gitEvents(QStringList folders, QStringList files) override {
        Channel<ProjectFileEvent> channel;
        // The sender is taken before the channel is moved into the generator. This function is no
        // coroutine, so the stream is listed as soon as it is called.
        streams.push_back({folders, files, channel.sender()});
        return feed(std::move(channel));
    }
    bool isAtFastTick() const override { return false; }
    std::vector<Stream> streams;

private:
    // Static and given the channel by value, so the running generator owns what it reads and does
    // not touch the watcher object.
    static QCoro::AsyncGenerator<ProjectFileEvent> feed(Channel<ProjectFileEvent> channel) {
        while (auto event = co_await channel.next())
            co_yield *event;
    }
};

// A folder on another computer in no repository is watched where `git init` would make one, as this
// computer's are: the `.git` appearing there makes the folder a repository, with nothing else asking.
TEST(GitObserverLive, AFolderThereMadeARepositoryIsSeen) {
    QTemporaryDir dir;
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString folder = base + "/plain";
    ASSERT_TRUE(QDir().mkpath(folder));
    test::ScopedEnvironment environment;
    // The commands for a machine are built below from the git path alone, so the ceiling goes into
    // this process's environment instead.
    environment.set("GIT_CEILING_DIRECTORIES", base);
    SystemCommandRunner runner{500ms};
    auto watcher = std::make_shared<HandMachineWatcher>();
    // Plays the other computer: it has a name, is always reachable and offers no runtime folder.
    // Its git commands go to the local runner, so the folder on disk is the one they see.
    GitService::Machine machine{
        .name = []() -> QCoro::Task<QString> { co_return QStringLiteral("Lab"); },
        .watcher = watcher,
        .isUnreachable = []() -> QCoro::Task<bool> { co_return false; },
        .runtimeFolder = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }};
    GitService service(machine, runner, SystemWallClock::shared(), GitCommands::forMachine("/usr/bin/git"),
                       GitTiming{});
    Channel<GitObservation> channel = service.observe(folder);
    auto seen = std::make_shared<QList<GitObservation::Kind>>();
    auto reading = [](Channel<GitObservation>* from,
                      std::shared_ptr<QList<GitObservation::Kind>> into) -> QCoro::Task<> {
        while (auto observation = co_await from->next())
            into->append(observation->kind());
    }(&channel, seen);
    ASSERT_TRUE(test::runUntil([&] { return seen->contains(GitObservation::Kind::notARepository); }, 10s));
    ASSERT_TRUE(test::runUntil([&] { return !watcher->streams.empty(); })) << "nothing watched there";
    // A reference into the vector, which another call to gitEvents may reallocate. Use it before
    // one can come.
    HandMachineWatcher::Stream& watch = watcher->streams.back();
    EXPECT_TRUE(watch.folders.isEmpty());
    // The `.git` path is watched in the folder and in its parents up to the top, since a
    // repository made at any of these levels would contain it. The ceiling limits git's search,
    // not this list.
    EXPECT_TRUE(watch.files.contains(folder + "/.git"));
    EXPECT_TRUE(watch.files.contains(base + "/.git"));
    EXPECT_TRUE(watch.files.contains("/.git"));

    test::runGit(folder, {"init", "-q", "-b", "main"});
    // This watcher sees nothing on disk by itself, so the test reports the change. It is sent
    // after `git init` has finished, so the check it sets off finds the repository.
    watch.sender.send(ProjectFileEvent::changes({ProjectFileChange{.path = folder + "/.git"}}));
    EXPECT_TRUE(test::runUntil([&] { return seen->contains(GitObservation::Kind::repository); }, 10s))
        << "still no repository";
}

} // namespace
} // namespace corvane
