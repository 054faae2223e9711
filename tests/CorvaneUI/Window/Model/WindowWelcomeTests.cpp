/*
 * Runs the welcome through a whole AppModel, over a store that can be told to fail and, unless a
 * test leaves it out, the fixture's runner. Windows from welcomeWindow() share the fixture's
 * WelcomeState, kept in a temporary folder, so what one window decides is what the next one meets.
 * decideWelcome() settles whether the install is new, and so which pane shows. Tests that need
 * rows start the window and wait for the list before they look at the opened folders, the continue
 * target or the notices.
 */
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/WindowGit.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"
#include "CorvaneUI/Window/WindowRegistry.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace corvane;
using namespace corvane::test;

namespace {

// The store, made to fail the question whether any session was ever opened.
class WelcomeStore : public FailingStore {
public:
    using FailingStore::FailingStore;
    // Not a coroutine: with failWelcome set, the exception leaves the call itself, before there is
    // a task to await.
    QCoro::Task<bool> hasOpenedAnySession() override {
        if (failWelcome) throw std::runtime_error("disk I/O error");
        return FailingStore::hasOpenedAnySession();
    }
    bool failWelcome = false;
};

// Puts a WelcomeStore in the place of the base fixture's failing store, so a test can switch the
// failure on even after a window has been made over it.
class WindowWelcomeTest : public WindowWithRunnerTest {
protected:
    void SetUp() override {
        WindowWithRunnerTest::SetUp();
        ASSERT_TRUE(stateFolder.isValid());
        // The base SetUp has to run first, as the database and the clock come from it. The plain
        // pointer keeps failWelcome in reach after the move, and is valid as long as failing holds
        // this object.
        auto made = std::make_unique<WelcomeStore>(store->database(), clock);
        welcomeStore = made.get();
        failing = std::move(made);
    }

    // The window comes back unstarted: decideWelcome() can run on it at once, while tests that
    // wait for rows call start() themselves.
    std::unique_ptr<AppModel> welcomeWindow(bool withRunner = true, WindowVisibility* visibility = nullptr) {
        return std::make_unique<AppModel>(AppModel::Services{
            .store = *failing,
            .clock = *clock,
            .windowID = WindowID::primary(),
            .openSessions = open,
            .indexStatus = index,
            .welcome = state,
            .firstStop = firstStop,
            .runner = withRunner ? world.runner.get() : nullptr,
            .visibility = visibility,
        });
    }

    // The order matters: the folder gives defaults its path and state is built over defaults. They
    // go in reverse, after the windows, which are locals of the tests.
    QTemporaryDir stateFolder;
    UserDefaults defaults{stateFolder.filePath(QStringLiteral("defaults.json"))};
    WelcomeState state{&defaults};
    WelcomeStore* welcomeStore = nullptr;
};

// Session keys come from the last part of the path: "/a" with 2 sessions holds claude:a-0 and
// claude:a-1.
ProjectGroup welcomeGroup(const QString& path, int sessions,
                          std::optional<MachineID> machine = std::nullopt) {
    ProjectGroup group{.id = ProjectKey(machine, path), .project = folder(path, machine)};
    for (int i = 0; i < sessions; ++i)
        group.sessions.append(summary(QStringLiteral("claude:%1-%2").arg(path.section(u'/', -1)).arg(i)));
    return group;
}

// A QSet has no fixed order, so the paths are sorted, and the expected lists must be sorted too.
// The machine is dropped: the same path on two computers would look alike here.
QStringList welcomeGroupPaths(const QSet<ProjectKey>& keys) {
    QStringList paths;
    for (const ProjectKey& key : keys)
        paths.append(key.path());
    paths.sort();
    return paths;
}

} // namespace

TEST_F(WindowWelcomeTest, TheFirstAnswerDecidesWhetherTheInstallIsNew) {
    auto window = welcomeWindow();
    EXPECT_EQ(window->welcoming().welcomePane(), WindowWelcome::WelcomePane::waiting);
    runTask(window->welcoming().decideWelcome());
    EXPECT_EQ(window->welcoming().welcomePane(), WindowWelcome::WelcomePane::welcome);
    EXPECT_FALSE(state.showsPhoneNotice());
    // Decided: a later window asks nothing more.
    welcomeStore->failWelcome = true;
    runTask(welcomeWindow()->welcoming().decideWelcome());
    // A second question would have thrown and ended the welcome, as in the test of the failing
    // store. The pane staying at welcome shows that none was asked.
    EXPECT_EQ(window->welcoming().welcomePane(), WindowWelcome::WelcomePane::welcome);
}

TEST_F(WindowWelcomeTest, ARunnerHoldingAnAdoptedSessionIsNoNewInstall) {
    // No session was opened in the store, so the runner's entry alone makes this an existing
    // install.
    world.put(runner::entry(QStringLiteral("claude:adopted")));
    auto window = welcomeWindow();
    runTask(window->welcoming().decideWelcome());
    EXPECT_EQ(window->welcoming().welcomePane(), WindowWelcome::WelcomePane::none);
}

TEST_F(WindowWelcomeTest, AStoreThatCannotAnswerFinishesTheWelcomeAndLogs) {
    welcomeStore->failWelcome = true;
    LogCapture log;
    auto window = welcomeWindow();
    runTask(window->welcoming().decideWelcome());
    EXPECT_EQ(window->welcoming().welcomePane(), WindowWelcome::WelcomePane::none);
    // The notices stay unsettled: neither is due.
    EXPECT_FALSE(state.showsPhoneNotice());
    EXPECT_FALSE(state.showsEarlierNotice());
    const QStringList lines = log.take(QtCriticalMsg);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("asking whether this install is new failed: ")) << lines[0].toStdString();
}

TEST_F(WindowWelcomeTest, AWindowThatGoesBeforeTheAnswerIsNotTouched) {
    auto window = welcomeWindow();
    // The test holds the task, so the window can go while its answer is still due. When the task
    // is run to its end afterwards, it has to find the window gone and leave the shared state
    // undecided.
    auto deciding = window->welcoming().decideWelcome();
    window.reset();
    runTask(std::move(deciding));
    // No window acted on the answer, so the next one still asks.
    EXPECT_FALSE(state.isDecided());
}

// Groups are taken in the order given, up to three folders and eight sessions, though the first is
// taken whatever its size. So 5 + 3 = 8 fits and one more does not, 10 is taken alone, and four
// folders of one session give three. Another computer's folder is passed over without using up the
// limit: 7 + 1 = 8 still takes both local ones.
TEST(WelcomeNewestFolders, TakesTheNewestFoldersWithinTheLimits) {
    const MachineID far = otherMachine();
    const struct {
        const char* name;
        QList<ProjectGroup> groups;
        QStringList taken;
    } cases[] = {
        {"5, 3, 1", {welcomeGroup("/a", 5), welcomeGroup("/b", 3), welcomeGroup("/c", 1)}, {"/a", "/b"}},
        {"10, 1", {welcomeGroup("/a", 10), welcomeGroup("/b", 1)}, {"/a"}},
        {"four small",
         {welcomeGroup("/a", 1), welcomeGroup("/b", 1), welcomeGroup("/c", 1), welcomeGroup("/d", 1)},
         {"/a", "/b", "/c"}},
        {"another computer first",
         {welcomeGroup("/far", 1, far), welcomeGroup("/a", 7), welcomeGroup("/b", 1)},
         {"/a", "/b"}},
        {"none", {}, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(welcomeGroupPaths(WindowWelcome::newestFolders(row.groups)), row.taken);
    }
}

// The first indexing pass has settled, so the tiers settle no more; the pass's last batch still reaches the
// list after that, and the folders the welcome opens follow it.
TEST_F(WindowWelcomeTest, RowsAfterTheLastSettlingStillChooseTheNewestFolders) {
    const qint64 a = insertProject(QStringLiteral("/work/a"), QStringLiteral("a"));
    const qint64 b = insertProject(QStringLiteral("/work/b"), QStringLiteral("b"));
    insert({.key = "claude:a", .lastActivity = "2026-03-05 10:00:00.000", .projectID = a});
    insert({.key = "claude:b0", .lastActivity = "2026-03-04 10:00:00.000", .projectID = b});
    auto window = welcomeWindow();
    window->start();
    const auto opened = [&] { return welcomeGroupPaths(window->welcoming().welcomeOpenedGroups()); };
    // With one session each, both folders fit. Waiting for the settled tiers as well makes sure
    // that the rows added below come after that settling.
    ASSERT_TRUE(runUntil([&] {
        return window->list().settledTiers().has_value() && opened() == QStringList{"/work/a", "/work/b"};
    })) << opened().join(u',').toStdString();
    settle();

    // Seven more in b: its eight and a's one pass the welcome's eight sessions.
    for (int i = 1; i <= 7; ++i)
        insert({.key = QStringLiteral("claude:b%1").arg(i), .lastActivity = "2026-03-03 10:00:00.000",
                .projectID = b});
    // The new rows are older than both first sessions, so a stays ahead of b and the count alone
    // (1 + 8 = 9) drops b.
    ASSERT_TRUE(runUntil([&] { return window->browser().rows().size() == 9; }));
    settle();
    EXPECT_EQ(opened(), QStringList{"/work/a"});
    window->stop();
}

// Candidates go from the newest down: 5 March lies in a missing folder, 4 March has lost its
// transcript, so claude:good of 3 March is the target. claude:older is inserted before it, which
// shows that time decides and not the order of insertion.
TEST_F(WindowWelcomeTest, TheContinueTargetSkipsWhatCannotBeResumedHere) {
    const qint64 gone = insertProject("/gone", "gone");
    pool()->writeNow([&](SQLite::Database& db) {
        db.exec("UPDATE projects SET missing = 1 WHERE id = " + std::to_string(gone));
        return 0;
    });
    insert({.key = "claude:newest-missing", .lastActivity = "2026-03-05 10:00:00.000", .projectID = gone});
    insert({.key = "claude:deleted",
            .availability = "transcript_deleted",
            .lastActivity = "2026-03-04 10:00:00.000"});
    insert({.key = "claude:older", .lastActivity = "2026-03-02 10:00:00.000"});
    insert({.key = "claude:good", .lastActivity = "2026-03-03 10:00:00.000"});
    auto window = welcomeWindow();
    window->start();
    ASSERT_TRUE(runUntil([&] { return window->welcoming().welcomeRows().size() >= 3; }));
    // Set once the runner's own probe at start has answered.
    ASSERT_TRUE(runUntil([&] { return !world.runner->availability().isEmpty(); }));
    // Gives the runner a provider that is installed and can resume, whatever the probe found on
    // the machine running the tests.
    world.runner->setAvailability(
        {{ProviderInstance::local(ProviderID::claudeCode),
          ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume)}});
    ASSERT_TRUE(window->welcoming().welcomeContinueTarget());
    EXPECT_EQ(window->welcoming().welcomeContinueTarget()->key().rawValue(), "claude:good");
    EXPECT_FALSE(welcomeWindow(false)->welcoming().welcomeContinueTarget());
    window->stop();
}

TEST_F(WindowWelcomeTest, TheListNoteKeepsThePhoneNoticeAway) {
    insert({.key = "claude:listed", .lastActivity = "2026-03-03 10:00:00.000"});
    // Decided as new earlier, with the phone notice stored as due.
    defaults.setValue("Welcome.Finished", false);
    defaults.setValue("Welcome.PhoneNotice", "show");
    // A new WelcomeState is needed, because the fixture's own was built over these defaults before
    // the two values were stored.
    WelcomeState decided(&defaults);
    auto window = std::make_unique<AppModel>(AppModel::Services{.store = *failing,
                                                                .clock = *clock,
                                                                .windowID = WindowID::primary(),
                                                                .openSessions = open,
                                                                .indexStatus = index,
                                                                .welcome = decided,
                                                                .firstStop = firstStop});
    // With a console running, the list note is all that holds the phone notice back, so dismissing
    // it below brings the notice up.
    window->welcoming().setPhoneConsole(WindowWelcome::PhoneConsoleState{.runningName = "Corvane"});
    window->start();
    ASSERT_TRUE(runUntil([&] { return !window->welcoming().welcomeRows().isEmpty(); }));
    EXPECT_TRUE(window->welcoming().showsWelcomeListNote());
    EXPECT_FALSE(window->welcoming().showsPhoneNotice());
    decided.dismissListNote();
    EXPECT_FALSE(window->welcoming().showsWelcomeListNote());
    EXPECT_TRUE(window->welcoming().showsPhoneNotice());
    window->stop();
}

TEST_F(WindowWelcomeTest, VisibilityIsFollowedOncePerChangeAndAskedFromAnyThread) {
    WindowVisibility visibility;
    auto window = welcomeWindow(false, &visibility);
    // Recorded as open and seen by the window model itself.
    EXPECT_TRUE(visibility.isSeen(WindowID::primary()));

    // This function is called from another thread and again after the window has gone, so it must
    // not reach into the window.
    const std::function<bool()> seen = window->windowGit().gitIsSeen();
    std::atomic<bool> stop = false;
    std::atomic<int> answers = 0;
    std::thread asking([&] {
        while (!stop) {
            seen();
            ++answers;
        }
    });
    // Seen flips at each step and locked holds at every third: i = 0 is seen but locked, i = 199
    // neither seen nor locked.
    for (int i = 0; i < 200; ++i) {
        visibility.setSeen(i % 2 == 0, WindowID::primary());
        visibility.setScreens({.locked = i % 3 == 0});
    }
    // The loop can end before the thread has got going, so wait until it has really asked.
    ASSERT_TRUE(runUntil([&] { return answers > 100; }));
    stop = true;
    asking.join();
    visibility.setScreens({.locked = false});
    visibility.setSeen(true, WindowID::primary());
    EXPECT_TRUE(seen());
    // The visibility outlives the window, and a window that has gone counts as not seen.
    window.reset();
    EXPECT_FALSE(seen());
}
