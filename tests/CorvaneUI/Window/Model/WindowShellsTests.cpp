// Shells beside a window's front session: opening, refusing, toggling, the focus watchdog and closing one
// shell, over the runner's real shells registry (login shells in a private tmux server where they run).
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Builds a listed session that has no execution. The project is set only when given, which lets a
// test choose whether there is a second folder to fall back on.
SessionSummary shellSession(const QString& key, std::optional<QString> folder,
                            std::optional<QString> project = std::nullopt) {
    SessionSummary::Fields fields{.key = runner::key(key), .workingDirectory = std::move(folder)};
    if (project) fields.project = ProjectRef{.path = *project};
    return runner::listed(key, std::nullopt, fields);
}

// Puts a session key on the other computer by appending its identifier: claude:a becomes claude:a@
// followed by that identifier.
QString shellFar(const QString& local) {
    return local + u'@' + runner::otherMachine().rawValue();
}

// Leaves the runner unstarted. Tests that need a real login shell call start() themselves; those
// about refusals, unreachable shells and the watchdog do without it.
class ShellsBesideTest : public TmuxRunnerWindowTest {
protected:
    void SetUp() override { TmuxRunnerWindowTest::SetUp(); }

    std::unique_ptr<AppModel> window(bool withRunner = true) {
        return makeAdjusted([&](AppModel::Services& s) {
            s.runner = withRunner ? world.runner.get() : nullptr;
            s.machines = &machines.model;
        });
    }
    SessionShells& registry() { return world.runner->shells(); }

    // The one shell beside the key, once it has started.
    std::optional<ExecutionID> startedBeside(const SessionKey& key) {
        // A login shell can be slow to start, hence the long wait. The list may be read only after
        // this succeeds, since first() on an empty one is invalid; a timeout gives nullopt for the
        // caller to assert on.
        if (!runUntil([&] { return registry().hasShells(key); }, 20s)) return std::nullopt;
        return registry().shells(key).first().id();
    }
    // A failed assertion in here ends this helper only and not the test that called it.
    void type(const ExecutionID& shell, const QByteArray& line) {
        const auto stream = world.processes->io(shell);
        ASSERT_TRUE(stream);
        runTask(stream->send(line));
    }
};

TEST_F(ShellsBesideTest, RefusalsAreSentences) {
    // The computer is known but switched off, so the refusal can use its display name.
    machines.put({.id = "studio", .name = "Studio", .state = MachineState::off()});
    auto model = window();
    // This folder is never created. Looking for it takes time, so its refusal is waited for, while
    // the refusal for a disconnected computer is there as soon as newShell returns.
    const QString gone = work.path() + "/gone";
    model->windowShells().newShell(shellSession("claude:a", gone));
    ASSERT_TRUE(runUntil([&] { return registry().launchFailure().has_value(); }));
    EXPECT_EQ(registry().launchFailure(),
              CorvaneError::shellNotStarted("The session's folder is not there any more."));
    EXPECT_EQ(model->tabs().openSession()->key(), runner::key("claude:a")) << "the session opened first";

    // Cleared so that the next check cannot pass on the failure left by the first refusal.
    registry().setLaunchFailure(std::nullopt);
    model->windowShells().newShell(shellSession(shellFar("claude:b"), "/home/me"));
    EXPECT_EQ(registry().launchFailure(),
              CorvaneError::shellNotStarted("Studio is not connected, so a terminal can't be opened there."));

    // The runner's own failure is shown first; dismissing it shows the registry's.
    world.runner->setLaunchFailure(CorvaneError::shellNotStarted("first"));
    EXPECT_EQ(model->windowShells().launchFailureShown(), CorvaneError::shellNotStarted("first"));
    // Each dismissal removes only the failure being shown. The first uncovers the registry's, the
    // second leaves none.
    model->windowShells().dismissLaunchFailure();
    EXPECT_EQ(model->windowShells().launchFailureShown(), registry().launchFailure());
    model->windowShells().dismissLaunchFailure();
    EXPECT_FALSE(model->windowShells().launchFailureShown());
}

TEST_F(ShellsBesideTest, AShellOpensInTheProjectFolderWhenTheWorkingFolderWentAndClosesAtItsPrompt) {
    world.runner->start();
    auto model = window();
    // The temporary folder may be reached through a symbolic link, so the path is resolved first
    // to match the folder the shell reports.
    const QString project = QFileInfo(work.path()).canonicalFilePath();
    // The working folder is a child that was never created, while the project folder exists, so
    // the launch has to fall back to the project.
    const SessionSummary session = shellSession("claude:project-folder", project + "/deleted", project);
    model->tabs().setOpenSession(session);
    ASSERT_TRUE(model->windowShells().canToggleShells());
    // With no shell beside the session yet, toggling starts one.
    model->windowShells().toggleShells();
    const std::optional<ExecutionID> shell = startedBeside(session.key());
    ASSERT_TRUE(shell);
    EXPECT_EQ(registry().shells(session.key()).first().folder(), project);
    EXPECT_TRUE(runUntil([&] { return model->windowShells().shellToFocus() == shell; }))
        << "the new shell asks for the keyboard";
    EXPECT_TRUE(model->windowShells().showsShells());

    model->windowShells().closeShell(*shell);
    EXPECT_FALSE(model->windowShells().closingShells()) << "nothing runs at its prompt";
    EXPECT_TRUE(runUntil([&] { return !registry().hasShells(session.key()); }, 20s));
    EXPECT_EQ(beeps, 0);
}

TEST_F(ShellsBesideTest, ABusyShellAsksOnceBeforeItIsHungUp) {
    world.runner->start();
    auto model = window();
    const SessionSummary session = shellSession("claude:busy", work.path());
    model->tabs().setOpenSession(session);
    model->windowShells().newShell();
    const std::optional<ExecutionID> shell = startedBeside(session.key());
    ASSERT_TRUE(shell);
    // What is typed before the shell set its terminal up may be lost: type until it runs.
    ASSERT_TRUE(runUntil(
        [&] {
            // Checked before typing so that a second sleep is not queued behind one already
            // running. Each round waits 500 ms, which allows about 40 tries within the 20 seconds.
            if (!registry().busyProgram(*shell)) type(*shell, "sleep 300\n");
            return runUntil([&] { return registry().busyProgram(*shell) == QString("sleep"); }, 500ms);
        },
        20s));
    EXPECT_EQ(model->windowShells().busyShellPrograms(session), QStringList{"sleep"});

    // Closing a busy shell only raises the question and names the program. The shell stays until
    // the question is confirmed, which the check on hasShells below relies on.
    model->windowShells().closeShell(*shell);
    ASSERT_TRUE(model->windowShells().closingShells());
    EXPECT_EQ(model->windowShells().closingShells()->programs, QStringList{"sleep"});
    EXPECT_EQ(model->windowShells().closingShells()->running(), QString::fromUtf8("“sleep” is running"));
    EXPECT_TRUE(registry().hasShells(session.key()));

    // Confirming takes the question down at once, while the shell itself ends some time later.
    model->windowShells().confirmClosingShells();
    EXPECT_FALSE(model->windowShells().closingShells());
    EXPECT_TRUE(runUntil([&] { return !registry().hasShells(session.key()); }, 20s));
    EXPECT_FALSE(model->windowShells().closingShells()) << "no second question";
}

TEST_F(ShellsBesideTest, AShellForASessionNoLongerInFrontLeavesTheKeyboardAlone) {
    world.runner->start();
    auto model = window();
    LogCapture log;
    const SessionSummary a = shellSession("claude:left-a", work.path());
    const SessionSummary b = shellSession("claude:left-b", work.path());
    model->windowShells().newShell(a);
    EXPECT_EQ(model->tabs().openSession()->key(), a.key()) << "its tab opened first";
    // The other session comes to the front before the first one's shell has started. The shell
    // still starts beside its own session, but must not pull the keyboard away from what the user
    // is now looking at.
    model->tabs().setOpenSession(b);
    ASSERT_TRUE(startedBeside(a.key()));
    EXPECT_TRUE(runUntil([&] {
        return log.take(QtInfoMsg).contains(
            "shell focus: the new shell's tab is no longer the one in front; not taking the keyboard");
    }));
    // Checked after the log line, which marks the point where the new shell would have asked for
    // the keyboard.
    EXPECT_FALSE(model->windowShells().shellToFocus());
}

TEST_F(ShellsBesideTest, AWindowThatGoesWhileItsShellLaunchesTouchesNothing) {
    world.runner->start();
    // A key of its own: shells other tests left in tmux are adopted under theirs.
    const SessionSummary session = shellSession("claude:window-gone", work.path());
    // Every worker is held, so the folder is still being looked for when the window goes; a quick worker
    // would otherwise answer before the lookup suspends and the shell would rightly start.
    QThreadPool* pool = QThreadPool::globalInstance();
    // The blocked workers refer to this semaphore on the test's stack, so all of them have to be
    // released before the test returns.
    QSemaphore gate;
    // One blocking task for each thread the pool may have; with fewer, a free worker could still
    // answer the folder lookup.
    const int held = pool->maxThreadCount();
    for (int i = 0; i < held; ++i)
        pool->start([&gate] { gate.acquire(); });
    {
        auto model = window();
        model->tabs().setOpenSession(session);
        model->windowShells().newShell();
        // Starts a focus watchdog too, so both a launch and a timed check are still waiting when
        // the window is destroyed at the end of this block.
        model->windowShells().focusShell(ExecutionID());
    }
    // One permit for each held worker. The folder lookup can now finish, and its answer arrives
    // for a window that no longer exists.
    gate.release(held);
    // No shell is launched for a window that has gone.
    runUntil([] { return false; }, 300ms);
    // Gives the waiting watchdog its time as well, so that both leftovers have had their chance
    // before the registry is checked.
    clock->advance(1s);
    WindowModelTest::settle();
    EXPECT_FALSE(registry().holds(session.key()));
}

TEST_F(ShellsBesideTest, AShellOutOfReachOnlyBeeps) {
    auto model = window();
    const SessionKey owner = runner::key(shellFar("claude:a"));
    // A shell on the other computer, which was never put in as a machine and so cannot be reached.
    const Execution far{.id = ExecutionID(),
                        .workingDirectory = "/home/me",
                        .launchedAt = Date(50),
                        .host = ExecutionHost::remoteTmux(runner::otherMachine(), "/tmp/s", "x"),
                        .role = ExecutionRole::shell};
    runTask(registry().adopt({{far, owner}}));
    ASSERT_TRUE(registry().hasShells(owner));
    // The close is refused with a beep and without a question.
    model->windowShells().closeShell(far.id);
    EXPECT_EQ(beeps, 1);
    // The question is set by hand because closeShell never gets that far here. Confirming it must
    // refuse in the same way, which brings the beeps to two and leaves the shell registered.
    model->windowShells().setClosingShells(
        ShellClosing{.scope = ShellClosing::Shell{far.id}, .programs = {"vim"}});
    model->windowShells().confirmClosingShells();
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(registry().hasShells(owner));
}

TEST_F(ShellsBesideTest, TheFocusWatchdogChecksTenTimesAndANewerRequestSilencesTheOlder) {
    auto model = window();
    LogCapture log;
    const ExecutionID first;
    const ExecutionID second;
    model->windowShells().focusShell(first);
    // Lets the first request's watchdog run for a while, so that the second request replaces one
    // already under way and not one that has yet to start.
    clock->advance(120ms);
    model->windowShells().focusShell(second);
    EXPECT_EQ(model->windowShells().shellToFocus(), second);
    // Twelve steps of 50 ms make 600 ms, enough for the second watchdog to give up. Events are
    // processed after every step so that a check released by the clock runs before time moves on.
    // Exactly one message shows that the first watchdog fell silent.
    for (int i = 0; i < 12; ++i) {
        clock->advance(50ms);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(log.take(QtCriticalMsg), QStringList{"shell focus: the shell never kept the keyboard"});
    // A late report from the older shell must not clear the newer request; only the shell being
    // asked for can do that.
    model->windowShells().shellTookFocus(first);
    EXPECT_EQ(model->windowShells().shellToFocus(), second);
    model->windowShells().shellTookFocus(second);
    EXPECT_FALSE(model->windowShells().shellToFocus());

    // A window that goes while its watchdog waits is not touched.
    model->windowShells().focusShell(first);
    model.reset();
    // One second is well past the 600 ms that brought the message above, so a watchdog that
    // outlived its window would have logged by now.
    clock->advance(1s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.take(QtCriticalMsg).isEmpty());
}

} // namespace
} // namespace corvane::test
