// A window following the git state of its front session: a real git service over real repositories, and a
// scripted git service for another computer and for counting what the window asks.
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/GitFollowFake.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowGit.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Builds a front session from a key and a folder without going through the store; nullopt makes a
// session that has no folder.
SessionSummary gitFollowSession(const QString& key, std::optional<QString> folder) {
    return runner::listed(
        key, std::nullopt,
        SessionSummary::Fields{.key = runner::key(key), .workingDirectory = std::move(folder)});
}

// Turns "claude:a" into "claude:a@" followed by the other machine's raw value. gitFollowSession
// sets no machine field, so the key is where these tests name the computer.
QString gitFollowFar(const QString& local) {
    return local + u'@' + runner::otherMachine().rawValue();
}

// Makes windows over a chosen git service and counts their gitChanged signals. The fakes and the
// visibility live in the fixture, so a test can still send to them or ask them after its window
// has been destroyed.
class GitFollowingTest : public WindowWithRunnerTest {
protected:
    // The model gets the git service as a plain pointer, so the service must outlive the returned
    // model. Without withRunner the runner is null; only the tests about turn ends and session
    // activity need one.
    std::unique_ptr<AppModel> window(GitObserving* git, bool withRunner = false) {
        auto model = makeAdjusted([&](AppModel::Services& s) {
            s.runner = withRunner ? world.runner.get() : nullptr;
            s.git = git;
            s.visibility = &visibility;
        });
        QObject::connect(&model->windowGit(), &WindowGit::gitChanged, [this] { ++gitChangedCalls; });
        return model;
    }

    // Another computer whose git service the test hands out once it counts as connected.
    void reachOtherComputer(AppModel& model) {
        // Goes in before a far session is opened, as following that session is what calls these
        // two functions. Both read farConnected at the time of the call, so a test can connect the
        // computer midway.
        model.windowGit().machineGit = WindowGit::MachineGit{
            .git = [this](MachineID) -> QCoro::Task<std::shared_ptr<GitObserving>> {
                co_return farConnected ? std::shared_ptr<GitObserving>(farGit) : nullptr;
            },
            .waitUntilConnected = [this](MachineID, CancellationToken cancelled) -> QCoro::Task<> {
                // Counted before the loop, so a wait that returns at once counts as well.
                ++farWaits;
                // Looks again every 5 ms and ends on connection or cancellation. Without the
                // cancellation check, the wait for a folder already left would last until the
                // computer connected.
                while (!farConnected && !cancelled.isCancelled()) {
                    auto pause = SystemWallClock::shared().sleep(5ms, cancelled);
                    co_await std::move(pause);
                }
            }};
    }

    // Runs the event loop for five short rounds, about 25 ms at most, without waiting for a
    // condition. That also suits the checks that nothing happened; where an answer takes longer,
    // the tests use runUntil.
    static void turn() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    WindowVisibility visibility;
    GitFollowFakeGit git;
    std::shared_ptr<GitFollowFakeGit> farGit = std::make_shared<GitFollowFakeGit>();
    bool farConnected = true;
    int farWaits = 0;
    int gitChangedCalls = 0;
};

// A folder is the same only together with its computer, and no machine means this one. Here
// "/w/app/src/.." counts as "/w/app", while on another computer the ".." step is left unresolved
// and only a trailing slash is ignored. The root there is a case of its own, because its one slash
// is the whole path.
TEST(GitFollowingFolders, OneFolderOrTwo) {
    const MachineID far = runner::otherMachine();
    const MachineID other = *MachineID::fromRaw(QStringLiteral("ffeeddccbbaa"));
    struct Case {
        const char* name;
        std::optional<QString> folder;
        std::optional<MachineID> machine;
        std::optional<QString> otherFolder;
        std::optional<MachineID> otherMachine;
        bool same;
    };
    const QList<Case> cases{
        {"one folder here", "/w/app", {}, "/w/app", {}, true},
        {"a \"..\" step back to it here", "/w/app/src/..", {}, "/w/app", {}, true},
        {"a trailing slash here", "/w/app/", {}, "/w/app", {}, true},
        {"two folders here", "/w/app", {}, "/w/lib", {}, false},
        {"no folder on either side", {}, {}, {}, {}, true},
        {"a folder against none", "/w/app", {}, {}, {}, false},
        {"here against another computer", "/w/app", {}, "/w/app", far, false},
        {"two computers", "/w/app", far, "/w/app", other, false},
        {"a trailing slash there", "/w/app/", far, "/w/app", far, true},
        {"a \"..\" step there", "/w/app/src/..", far, "/w/app", far, false},
        {"the root there", "/", far, "/", far, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowGit::isSameGitFolder(c.folder, c.machine, c.otherFolder, c.otherMachine), c.same)
            << c.name;
}

TEST_F(GitFollowingTest, ARealRepositoryIsFollowedAndLeavingItEmptiesTheState) {
    QTemporaryDir dir;
    // A temporary path may run through symbolic links; the canonical form agrees with the resolved
    // paths git works with.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString repo = root + "/repo";
    QDir().mkpath(repo + "/src");
    QDir().mkpath(root + "/plain");
    // The branch is named so that the person's init.defaultBranch has no say in the check for
    // "main". The commit needs an identity, given here by -c, and --allow-empty lets it be made
    // without a file.
    for (const QStringList& arguments : {QStringList{"init", "-q", "-b", "main"},
                                         QStringList{"-c", "user.name=T", "-c", "user.email=t@e.invalid",
                                                     "commit", "-q", "--allow-empty", "-m", "first"}}) {
        QProcess git;
        git.start("git", QStringList{"-C", repo} + arguments);
        ASSERT_TRUE(git.waitForFinished(30000));
        ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    }
    SystemCommandRunner commands(500ms);
    SystemFileWatcher watcher(50ms);
    // Keeps the service's git commands away from the system and personal configuration of the
    // machine the test runs on. It does not apply to the two set-up commands above, which is why
    // those pass their own identity.
    const GitCommands::Environment person{
        {"HOME", root}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}};
    // The service holds pointers to the runner and the watcher. They are declared before it, and
    // it before the model, so each is destroyed after what uses it.
    GitService service(GitService::Setup{.runner = &commands,
                                         .watcher = &watcher,
                                         .clock = &SystemWallClock::shared(),
                                         .commands = GitCommands(QStringLiteral("/usr/bin/git"), person, {}),
                                         .homeDirectory = root});
    auto model = window(&service);

    model->tabs().setOpenSession(gitFollowSession("claude:a", repo + "/src/.."));
    ASSERT_TRUE(runUntil(
        [&] { return model->windowGit().gitObservation() && model->windowGit().gitObservation()->status(); },
        20s));
    EXPECT_EQ(model->windowGit().gitObservation()->status()->repositoryName, "repo");
    EXPECT_EQ(model->windowGit().gitObservation()->status()->branch(), "main");

    // The same folder written plainly: the reading stays.
    model->tabs().setOpenSession(gitFollowSession("claude:b", repo));
    // No events run between the open and this check, so the reading must have stayed in place; one
    // that was dropped and read again could not be back yet.
    EXPECT_TRUE(model->windowGit().gitObservation() && model->windowGit().gitObservation()->status());
    // The first spelling is kept, since an equal folder does not replace the followed one.
    EXPECT_EQ(model->windowGit().gitFolder(), repo + "/src/..");

    model->tabs().setOpenSession(gitFollowSession("claude:c", root + "/plain"));
    // The old reading goes within the open itself, before the new folder has answered. A folder
    // outside any repository then gives an observation of its own kind, which is different from
    // having none.
    EXPECT_FALSE(model->windowGit().gitObservation());
    ASSERT_TRUE(runUntil(
        [&] {
            return model->windowGit().gitObservation() &&
                   model->windowGit().gitObservation()->kind() == GitObservation::Kind::notARepository;
        },
        20s));
    EXPECT_FALSE(model->windowGit().gitKeptReading()) << "this computer never keeps a reading";

    // A session without a folder leaves nothing to follow, so the folder and the observation are
    // both empty at once.
    model->tabs().setOpenSession(gitFollowSession("claude:d", std::nullopt));
    EXPECT_FALSE(model->windowGit().gitObservation());
    EXPECT_FALSE(model->windowGit().gitFolder());
}

TEST_F(GitFollowingTest, ATabChangeWithinOneFolderAsksOnceAndTheSameKeyAsksNothing) {
    auto model = window(&git);
    model->tabs().setOpenSession(gitFollowSession("claude:a", "/w/app"));
    ASSERT_EQ(git.observed, QStringList{"/w/app"});
    git.send(GitObservation::repository(gitFollowStatus("app")));
    turn();
    ASSERT_TRUE(model->windowGit().gitObservation());

    // The first open brings a new key in the same folder and asks for one nudge. The second
    // changes only the spelling of the folder under the same key and asks for none, so one nudge
    // is expected in all.
    model->tabs().setOpenSession(gitFollowSession("claude:b", "/w/app/"));
    model->tabs().setOpenSession(gitFollowSession("claude:b", "/w/app"));
    turn();
    EXPECT_EQ(git.nudges, QStringList{"/w/app"});
    EXPECT_EQ(git.observed.size(), 1) << "the subscription stays";
    EXPECT_TRUE(model->windowGit().gitObservation());

    // No front session is a change of key too, and empties everything.
    const int before = gitChangedCalls;
    model->tabs().setOpenSession(std::nullopt);
    turn();
    EXPECT_FALSE(git.subscribed());
    EXPECT_FALSE(model->windowGit().gitObservation());
    EXPECT_FALSE(model->windowGit().gitFolder());
    EXPECT_GE(gitChangedCalls - before, 2) << "the folder and the observation were written";

    model->tabs().setOpenSession(gitFollowSession("claude:c", "/w/lib"));
    // The window becoming key is passed on for the folder in front now, so /w/app, followed
    // earlier, must not appear.
    model->windowGit().windowBecameKey();
    turn();
    EXPECT_EQ(git.keyed, QStringList{"/w/lib"});
}

TEST_F(GitFollowingTest, AnAnswerThatChangesTheFrontEndsTheOldSubscriptionCleanly) {
    auto model = window(&git);
    AppModel* raw = model.get();
    bool moved = false;
    // Moves the front from inside the signal that announces the first reading, while the old
    // subscription is still delivering it. Signals without an observation, such as the one for the
    // folder, are passed over. The flag is set before the open because that open raises gitChanged
    // again.
    QObject::connect(&model->windowGit(), &WindowGit::gitChanged, [&] {
        if (moved || !raw->windowGit().gitObservation()) return;
        moved = true;
        raw->tabs().setOpenSession(gitFollowSession("claude:b", "/w/lib"));
    });
    model->tabs().setOpenSession(gitFollowSession("claude:a", "/w/app"));
    // Taken before the front moves, to ask later whether this very subscription has ended.
    ChannelSender<GitObservation> first = git.senders.last();
    first.send(GitObservation::repository(gitFollowStatus("app")));
    turn();
    EXPECT_TRUE(moved);
    EXPECT_TRUE(first.isConsumerGone());
    EXPECT_EQ(git.observed, (QStringList{"/w/app", "/w/lib"}));
    // The reading of /w/app that set off the move must not remain under /w/lib.
    EXPECT_FALSE(model->windowGit().gitObservation());
}

TEST_F(GitFollowingTest, TheServiceIsHandedTheWindowsSeenTest) {
    auto model = window(&git);
    model->tabs().setOpenSession(gitFollowSession("claude:a", "/w/app"));
    ASSERT_EQ(git.seenTests.size(), 1);
    // A copy of the test handed to the service, which can still be called once the window is gone.
    const std::function<bool()> seen = git.seenTests.first();
    visibility.opened(WindowID::primary());
    visibility.setSeen(true, WindowID::primary());
    EXPECT_TRUE(seen());
    visibility.setSeen(false, WindowID::primary());
    EXPECT_FALSE(seen());
    // Set to seen again first, so that the false below can come only from the missing window and
    // not from the visibility.
    visibility.setSeen(true, WindowID::primary());
    model.reset();
    EXPECT_FALSE(seen()) << "a window that has gone is not seen";
}

TEST_F(GitFollowingTest, AnotherComputerKeepsItsLastReadingWhileItCannotAnswer) {
    auto model = window(&git);
    reachOtherComputer(*model);
    model->tabs().setOpenSession(gitFollowSession(gitFollowFar("claude:a"), "/home/me/app/"));
    turn();
    // The path goes to the far service as it was written, slash included, and the git service of
    // this computer is not asked.
    ASSERT_EQ(farGit->observed, QStringList{"/home/me/app/"});
    EXPECT_TRUE(git.observed.isEmpty());

    // Unavailable with nothing read before keeps nothing.
    farGit->send(GitObservation::unavailable("far is not connected"));
    turn();
    EXPECT_FALSE(model->windowGit().gitKeptReading());

    farGit->send(GitObservation::repository(gitFollowStatus("app")));
    turn();
    // Sets the loss apart from the reading before it. With the reading at 0 s and the loss at 5 s,
    // lastReadAt is 5 s: the moment the computer stopped answering, not the arrival of the last
    // reading.
    clock->advance(5s);
    const Date lost = clock->now();
    farGit->send(GitObservation::unavailable("far is not connected"));
    turn();
    ASSERT_TRUE(model->windowGit().gitKeptReading());
    EXPECT_EQ(*model->windowGit().gitKeptReading(),
              (GitKeptReading{
                  .status = gitFollowStatus("app"), .lastReadAt = lost, .reason = "far is not connected"}));
    EXPECT_EQ(model->windowGit().gitObservation(), GitObservation::unavailable("far is not connected"));

    // A second failure at 10 s replaces the reason only; the time stays at 5 s and the status
    // stays "app".
    clock->advance(5s);
    farGit->send(GitObservation::unavailable("far is unreachable"));
    turn();
    ASSERT_TRUE(model->windowGit().gitKeptReading());
    EXPECT_EQ(model->windowGit().gitKeptReading()->lastReadAt, lost);
    EXPECT_EQ(model->windowGit().gitKeptReading()->reason, "far is unreachable");
    EXPECT_EQ(model->windowGit().gitKeptReading()->status, gitFollowStatus("app"));

    // A fresh reading ends the kept one, even though it is for the same folder.
    farGit->send(GitObservation::repository(gitFollowStatus("app2")));
    turn();
    EXPECT_FALSE(model->windowGit().gitKeptReading());

    // A nudge reaches the computer's service.
    model->tabs().setOpenSession(gitFollowSession(gitFollowFar("claude:b"), "/home/me/app"));
    turn();
    EXPECT_EQ(farGit->nudges, QStringList{"/home/me/app/"});
}

TEST_F(GitFollowingTest, AComputerNotConnectedIsAwaitedAndAFolderChangeEndsTheWait) {
    farConnected = false;
    auto model = window(&git);
    reachOtherComputer(*model);
    model->tabs().setOpenSession(gitFollowSession(gitFollowFar("claude:a"), "/home/me/app"));
    turn();
    // One wait was begun, and nothing is observed while the computer has no service to give.
    EXPECT_EQ(farWaits, 1);
    EXPECT_TRUE(farGit->observed.isEmpty());

    // Leaving the folder cancels the first wait, and a second one begins for the new folder.
    model->tabs().setOpenSession(gitFollowSession(gitFollowFar("claude:b"), "/home/me/lib"));
    turn();
    farConnected = true;
    // The waits look only every 5 ms, hence runUntil. The further turn gives the first wait time
    // to show itself, if it were still alive, by observing /home/me/app.
    ASSERT_TRUE(runUntil([&] { return !farGit->observed.isEmpty(); }));
    turn();
    EXPECT_EQ(farGit->observed, QStringList{"/home/me/lib"}) << "the first wait ended with its folder";
}

TEST_F(GitFollowingTest, TheEndOfATurnAsksForOneFreshReading) {
    const auto working = ReportedActivity{SessionState::running(), std::nullopt};
    struct Case {
        const char* name;
        ReportedActivity after;
        bool asks;
    };
    // From running, a fresh reading is asked for when the session waits for input, or when
    // attention is reported, even if the state is still running. Waiting for permission without
    // attention is not enough, and neither is going idle, ending or running elsewhere.
    const QList<Case> cases{
        {"waiting for input", {SessionState::waitingForInput(), std::nullopt}, true},
        {"asking permission",
         {SessionState::waitingForPermission(), AttentionReason::permissionRequested()},
         true},
        {"working, with attention", {SessionState::running(), AttentionReason::waitingForInput()}, true},
        {"idle", {SessionState::idle(), std::nullopt}, false},
        {"ended", {SessionState::exited(), std::nullopt}, false},
        {"running elsewhere", {SessionState::runningExternally(), std::nullopt}, false},
        {"permission without attention", {SessionState::waitingForPermission(), std::nullopt}, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        // The runner is shared by all rounds, so each takes a new key, claude:turn1 and so on, to
        // keep clear of earlier entries. The fake git and the window are new as well, so the
        // counts start at zero.
        const QString key = QStringLiteral("claude:turn%1").arg(++round);
        GitFollowFakeGit fresh;
        auto model = window(&fresh, true);
        QList<SessionKey> told;
        QObject::connect(&model->windowGit(), &WindowGit::conversationChanged,
                         [&](const SessionKey& key) { told.append(key); });
        RunningSession entry = runner::entry(key);
        entry.activity = working;
        // Recorded before the session is opened, so running is the state the later change is
        // compared with, and the open by itself asks for nothing.
        world.runner->record(entry, entry.session);
        model->tabs().setOpenSession(gitFollowSession(key, "/w/app"));
        turn();
        ASSERT_TRUE(fresh.nudges.isEmpty()) << c.name;

        entry.activity = c.after;
        world.runner->record(entry, entry.session);
        turn();
        EXPECT_EQ(fresh.nudges.size(), c.asks ? 1 : 0) << c.name;
        // The conversation is reported as changed exactly once in each case, including those that
        // ask for no reading.
        EXPECT_EQ(told, QList<SessionKey>{entry.session}) << c.name;
    }
}

// The front goes from a running session to a waiting one. Compared without their keys, the two
// activities would look like the end of a turn.
TEST_F(GitFollowingTest, AChangeOfFrontSessionIsNoTurnEnd) {
    auto model = window(&git, true);
    RunningSession a = runner::entry("claude:a");
    a.activity = ReportedActivity{SessionState::running(), std::nullopt};
    RunningSession b = runner::entry("claude:b");
    b.activity = ReportedActivity{SessionState::waitingForInput(), std::nullopt};
    world.runner->record(a, a.session);
    world.runner->record(b, b.session);
    model->tabs().setOpenSession(gitFollowSession("claude:a", "/w/app"));
    turn();
    // The folder differs on purpose: a tab change within one folder asks for a nudge of its own,
    // which would spoil the check below.
    model->tabs().setOpenSession(gitFollowSession("claude:b", "/w/lib"));
    turn();
    EXPECT_TRUE(git.nudges.isEmpty());
}

TEST_F(GitFollowingTest, AWindowDestroyedWhileFollowingTouchesNothing) {
    farConnected = false;
    {
        auto model = window(&git);
        model->tabs().setOpenSession(gitFollowSession("claude:a", "/w/app"));
        turn();
    }
    // The window has gone but the fake is still here, so this sends a reading to a subscription
    // whose window no longer exists.
    git.send(GitObservation::repository(gitFollowStatus("app")));
    turn();
    EXPECT_FALSE(git.subscribed());
    {
        auto model = window(&git);
        reachOtherComputer(*model);
        model->tabs().setOpenSession(gitFollowSession(gitFollowFar("claude:a"), "/home/me/app"));
        turn();
        // A nudge while the computer is still being awaited, when there is no far service to pass
        // it to. The window is then destroyed in the middle of that wait.
        model->windowGit().nudgeGit();
    }
    // The connection comes only after the window has gone; the abandoned wait must not go on to
    // observe the folder.
    farConnected = true;
    turn();
    EXPECT_TRUE(farGit->observed.isEmpty());
}

} // namespace
} // namespace corvane::test
