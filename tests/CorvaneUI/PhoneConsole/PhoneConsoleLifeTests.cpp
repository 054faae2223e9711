// The console's own session over the real launcher, process manager (private tmux) and listener: its
// launch, resumed or anew, the refusals before one, its ends and the restarts that follow them within the
// failure window, stopping it, and quitting without stopping it.
#include "PhoneConsoleLifeSupport.h"

#include <QTemporaryDir>

namespace corvane::test::phone {
namespace life_tests {

using namespace std::chrono_literals;

// A refusal has to leave three things behind: the exact status, no current console, and an agent
// that was not asked for a launch. The unreadable tmux server differs from the other cases by
// ending as restarting and not as unavailable, because a console may still be running there and a
// second one must not join it.
TEST_F(ConsoleLife, RefusesToLaunchWithoutWhatTheConsoleNeeds) {
    using Kind = PhoneConsole::Status::Kind;
    struct Case {
        const char* name;
        // Takes the fixture by reference because the faults sit in different members: the session
        // notice, the helper, the availability and the port.
        std::function<void(ConsoleLife&)> setUp;
        Kind kind;
        QString text;
    };
    const QList<Case> cases = {
        {"the hosting notice", [](ConsoleLife& t) { t.sessions.notice = QStringLiteral("tmux 2.9 is too old."); },
         Kind::unavailable, "Needs Corvane's own tmux, which isn't running: tmux 2.9 is too old."},
        {"no helper", [](ConsoleLife& t) { t.helper.reset(); }, Kind::unavailable,
         "Corvane's helper is missing from the app, so the console can't reach it."},
        {"Claude Code not found", [](ConsoleLife& t) { t.availability = ProviderAvailability::notInstalled(); },
         Kind::unavailable, "Needs Claude Code, which wasn't found on this computer."},
        {"a claude without remote control",
         [](ConsoleLife& t) {
             // Resume is kept here, so the missing remote control is the one difference from the
             // good state set in the loop below.
             t.availability = ProviderAvailability::installed(QStringLiteral("/usr/bin/claude"), QStringLiteral("2.1"),
                                                              ProviderCapabilities::resume);
         },
         Kind::unavailable, "Needs Claude Code with Remote Control."},
        {"the tmux server unreadable", [](ConsoleLife& t) { t.port->unreadable = true; }, Kind::restarting,
         "Corvane's tmux server couldn't be read, so a console that may still run there was not started again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These four lines put back a state in which nothing is refused, so a fault set by one
        // case can't decide the status of the next.
        sessions.notice.reset();
        helper = helperPath;
        availability = ProviderAvailability::installed(QStringLiteral("/usr/bin/claude"), QStringLiteral("2.1"),
                                                       ProviderCapabilities::remoteControl | ProviderCapabilities::resume);
        port->unreadable = false;
        c.setUp(*this);
        // Made after the fault is in place, so the new console meets it from the beginning.
        make(false);
        runTask(console->launch());
        EXPECT_EQ(console->status(), (PhoneConsole::Status{c.kind, c.text}));
        EXPECT_FALSE(console->current());
        EXPECT_TRUE(agent->asked.isEmpty());
    }
}

TEST_F(ConsoleLife, ASocketThatCannotBeBoundStopsTheConsolesLeftAndEveryLaunch) {
    // A folder where the socket should be.
    QDir().mkpath(socketPath);
    // A file inside keeps the folder from being empty, so a plain removal of what lies at the path
    // fails too and the bind error stays.
    QFile marker(QDir(socketPath).filePath("kept"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    make();
    runTask(console->start({}));
    const PhoneConsole::Status status = console->status();
    EXPECT_EQ(status.kind, PhoneConsole::Status::Kind::unavailable);
    // The comparison ends at "bind: ", since what follows is the reason given for the failed call.
    EXPECT_TRUE(status.text.startsWith("Corvane couldn't open the console's socket: bind: ")) << status.text.toStdString();
    EXPECT_EQ(console->socketFailure(), status.text);

    runTask(console->launch());
    // The launch keeps the very status that the failed start left, so the reason stays readable
    // and isn't replaced by a launch refusal.
    EXPECT_EQ(console->status(), status);
    EXPECT_TRUE(agent->asked.isEmpty());
    // A second start starts nothing.
    runTask(console->start({}));
    EXPECT_TRUE(agent->asked.isEmpty());
}

TEST_F(ConsoleLife, ALaunchChangesNothingWhileCurrentLaunchingQuittingOrSwitchedOff) {
    make();
    runTask(console->launch());
    ASSERT_TRUE(console->current());
    ASSERT_EQ(agent->asked.size(), 1);
    // This refers into the list of requests, so it is read before a further launch can append to
    // the list and move its elements.
    const ConsoleLaunchOptions& options = agent->asked.first();
    EXPECT_EQ(options.helper, helperPath);
    EXPECT_EQ(options.socket, socketPath);
    EXPECT_EQ(options.name, console->name());
    // Reporting this execution as up turns starting into running. The status is then kept for
    // comparison, so the launches below can be shown to leave it as it was.
    runTask(console->cameUp(console->current()->execution));
    const PhoneConsole::Status running = console->status();
    ASSERT_EQ(running.kind, PhoneConsole::Status::Kind::running);

    runTask(console->launch());
    EXPECT_EQ(agent->asked.size(), 1);
    EXPECT_EQ(console->status(), running);

    runTask(console->stopForQuit());
    // The console is still current after stopForQuit, and its execution is needed below to ask
    // tmux about it directly.
    const ExecutionID first = console->current()->execution;
    runTask(console->launch());
    EXPECT_EQ(agent->asked.size(), 1);
    EXPECT_EQ(console->status(), running);
    // Quitting leaves the console running in tmux, to be taken back at the next start.
    EXPECT_TRUE(console->isRunning());
    EXPECT_TRUE(runTask(port->isLive(first)));
    // With no stop requested, the live process is the result of leaving it alone and not of a stop
    // that has yet to take effect.
    EXPECT_EQ(port->stops, 0);

    // Two launches at once start one console; with the setting off nothing at all.
    make();
    // The process left running by the quit is ended first, so the new console has nothing of it
    // left alive in tmux when it launches.
    runTask(port->stop(first));
    ASSERT_TRUE(runUntil([&] { return !runTask(port->isLive(first)); }));
    // A QCoro task runs as soon as it is called, up to its first suspension. This launch is
    // therefore already under way, but unfinished, when the second one is run to its end on the
    // next line.
    auto launching = console->launch();
    runTask(console->launch());
    EXPECT_EQ(console->status().kind, PhoneConsole::Status::Kind::starting);
    runTask(std::move(launching));
    // One request came from the first part of the test and one from the two launches together. A
    // third would mean that both had gone through.
    EXPECT_EQ(agent->asked.size(), 2);

    make();
    phone.settings->setPhoneConsole(false);
    runTask(console->launch());
    EXPECT_EQ(console->status(), PhoneConsole::Status::off());
    EXPECT_EQ(agent->asked.size(), 2);
}

// The three launches are told apart by what went before them: a saved conversation, an end after
// coming up, and an end before coming up. The first two resume "saved-1" and the third resumes
// nothing.
TEST_F(ConsoleLife, ResumesTheSavedConversationUnlessTheLastResumeEndedBeforeItCameUp) {
    PhoneConsoleState{ProviderSessionID(QStringLiteral("saved-1")), QStringLiteral("old mark"), helperPath}.write(
        phone.consoleFolder());
    agentEnds();
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    EXPECT_EQ(agent->asked.last().resuming, ProviderSessionID(QStringLiteral("saved-1")));
    EXPECT_TRUE(console->current()->resumed);
    // A resumed conversation keeps the mark that was saved with it. The launch at the end of this
    // test, which starts anew, has this build's mark instead.
    EXPECT_EQ(console->current()->promptBuild, QStringLiteral("old mark"));

    // One that came up: the next launch resumes again.
    runTask(console->cameUp(console->current()->execution));
    endWith("exit 0");
    ASSERT_TRUE(statusIs(PhoneConsole::Status::Kind::restarting));
    // The first failure waits 5 s. The second one below waits 30 s, so coming up in between
    // doesn't take the first out of the count.
    advance(5s);
    ASSERT_TRUE(hasCurrent());
    ASSERT_EQ(agent->asked.size(), 2);
    EXPECT_EQ(agent->asked.last().resuming, ProviderSessionID(QStringLiteral("saved-1")));
    EXPECT_FALSE(console->startedAnew());

    // One that ended before it came up: the next launch starts anew and says so.
    endWith("exit 0");
    ASSERT_TRUE(statusIs(PhoneConsole::Status::Kind::restarting));
    advance(30s);
    ASSERT_TRUE(hasCurrent());
    ASSERT_EQ(agent->asked.size(), 3);
    EXPECT_EQ(agent->asked.last().resuming, std::nullopt);
    EXPECT_FALSE(console->current()->resumed);
    EXPECT_EQ(console->current()->promptBuild, PhoneConsole::consoleBuild(buildText));
    EXPECT_TRUE(console->startedAnew());
    // The notice is also written to the defaults, apart from the console object that reports it.
    EXPECT_TRUE(phone.defaults->boolValue("PhoneConsole.StartedAnew", false));
}

TEST_F(ConsoleLife, RestartsAfterFiveThirtyAndThreeHundredSecondsThenGivesUp) {
    agentEnds();
    make();
    runTask(console->start({}));
    // The three waits follow the first, second and third failures. A fourth failure has no wait
    // and ends in giving up.
    const QList<std::chrono::seconds> delays = {5s, 30s, 300s};
    for (int failure = 0; failure < 3; ++failure) {
        SCOPED_TRACE(failure);
        ASSERT_TRUE(hasCurrent());
        endWith("exit 0");
        ASSERT_TRUE(statusIs(PhoneConsole::Status::Kind::restarting));
        EXPECT_EQ(console->status().text, "Claude Code quit.");
        EXPECT_FALSE(console->current());
        // Taken before the clock moves, so that the request made by the restart can be told from
        // those already counted.
        const qsizetype asked = agent->asked.size();
        // For the first failure this is 4.9 s, when nothing may be launched yet. The remaining 0.1
        // s completes the 5 s and brings exactly one more request.
        advance(delays[failure] - 100ms);
        EXPECT_EQ(agent->asked.size(), asked);
        advance(100ms);
        EXPECT_TRUE(runUntil([&] { return agent->asked.size() == asked + 1; }));
    }
    ASSERT_TRUE(hasCurrent());
    endWith("exit 0");
    ASSERT_TRUE(statusIs(PhoneConsole::Status::Kind::gaveUp));
    EXPECT_EQ(console->status().text, "Stopped after three failed starts: Claude Code quit.");
    const qsizetype asked = agent->asked.size();
    // Twice the longest wait, so a restart still pending from one of the failures would show as
    // another request.
    advance(600s);
    EXPECT_EQ(agent->asked.size(), asked);

    // The person's "Try Again" starts afresh.
    console->tryAgain();
    EXPECT_TRUE(hasCurrent());
    EXPECT_EQ(agent->asked.size(), asked + 1);
}

TEST_F(ConsoleLife, TellsHowTheAgentEnded) {
    // An exit with status 0 is told as "Claude Code quit." in the restart test above. These cases
    // are the other two forms, a nonzero status and a signal.
    const QList<std::pair<QByteArray, QString>> cases = {
        {"exit 2", "Claude Code exited with status 2."},
        {"kill -9 $$", "Claude Code was stopped by signal 9."},
    };
    agentEnds();
    make();
    runTask(console->start({}));
    for (const auto& [how, text] : cases) {
        SCOPED_TRACE(how.toStdString());
        ASSERT_TRUE(hasCurrent());
        endWith(how);
        ASSERT_TRUE(statusIs(PhoneConsole::Status::Kind::restarting));
        EXPECT_EQ(console->status().text, text);
        // Long enough for whichever wait applies, so the next case finds a new console to end.
        advance(300s);
    }
}

TEST_F(ConsoleLife, AFailureLongAfterTheOthersCountsAsTheFirst) {
    // Without a helper every restart ends unavailable, which counts nothing.
    helper.reset();
    make(false);
    // True when the console is restarting at once, is still restarting 100 ms before the delay is
    // over, and has tried when it is over. The try shows as unavailable because there is no
    // helper.
    const auto restartsAfter = [&](std::chrono::seconds delay) {
        const bool early = console->status().kind == PhoneConsole::Status::Kind::restarting;
        advance(delay - 100ms);
        const bool waited = console->status().kind == PhoneConsole::Status::Kind::restarting;
        advance(100ms);
        return early && waited && console->status().kind == PhoneConsole::Status::Kind::unavailable;
    };
    console->failed("one");
    EXPECT_TRUE(restartsAfter(5s));
    console->failed("two");
    EXPECT_TRUE(restartsAfter(30s));
    console->failed("three");
    EXPECT_TRUE(restartsAfter(300s));
    // 335 s after the first.
    console->failed("four");
    // The waits add up to 5 + 30 + 300 = 335 s, and the first failure still counts then, so this
    // is the fourth and gives up. The text handed to failed has no full stop, and the status adds
    // one.
    EXPECT_EQ(console->status(), PhoneConsole::Status::gaveUp("Stopped after three failed starts: four."));

    // With this quiet time the earlier failures drop out of the count, without a call to tryAgain.
    // The next failure is treated as the first and waits 5 s.
    advance(600s);
    console->failed("again");
    EXPECT_EQ(console->status(), PhoneConsole::Status::restarting("again."));
    EXPECT_TRUE(restartsAfter(5s));
}

TEST_F(ConsoleLife, AStopTheProgramAskedForRelaunchesAtOnceAndCountsNothing) {
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    // Four stops are one more than the three failures that still lead to a restart, so counting
    // these as failures would end in giving up.
    for (int restart = 0; restart < 4; ++restart) {
        SCOPED_TRACE(restart);
        const ExecutionID was = console->current()->execution;
        runTask(console->stopConsole(was));
        // Waits for a different execution, since the one that was stopped may still be current for
        // a moment.
        EXPECT_TRUE(runUntil([&] { return console->current() && console->current()->execution != was; }));
        // The clock isn't advanced in this test, so reaching starting also shows that no restart
        // delay was applied.
        EXPECT_EQ(console->status().kind, PhoneConsole::Status::Kind::starting) << console->status().text.toStdString();
    }
    // The launch at the start and four relaunches.
    EXPECT_EQ(agent->asked.size(), 5);
}

TEST_F(ConsoleLife, StopsWhatIgnoresTheHangUpByKillingIt) {
    const QTemporaryDir marks;
    const QString trapped = QDir(marks.path()).filePath(QStringLiteral("trapped"));
    // The shell ignores both signals and then creates the file, so the file's existence proves
    // that the trap is set. The loop keeps the shell alive until it is killed.
    agent->program = QStringLiteral("trap '' HUP TERM; : > '%1'; while :; do sleep 1; done").arg(trapped);
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    // A hang-up before the shell has set its trap would end it: on a loaded machine, that can come first.
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(trapped); }));
    const ExecutionID stubborn = console->current()->execution;
    const MonotonicInstant before = phone.world.clock->monotonicNow();
    EXPECT_TRUE(drive(phone, console->stopAll({stubborn})));
    EXPECT_EQ(port->kills, 1);
    // Measured on the world's clock: the process is given at least 8 s before the kill.
    EXPECT_GE(phone.world.clock->monotonicNow() - before, 8s);
    EXPECT_TRUE(console->leftRunning().isEmpty());
    // Either result is accepted, an execution already discarded or one still known but ended.
    EXPECT_TRUE(runUntil([&] {
        const std::optional<Execution> known = phone.world.processes->execution(stubborn);
        return !known || !known->isLive();
    }));
}

TEST_F(ConsoleLife, AnEndOfAnotherExecutionOnlyDiscardsIt) {
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    const PhoneConsole::Current current = *console->current();
    // A shell program that exits at once, launched beside the console, so that its execution is
    // known to the process manager but is not the console's own.
    QTemporaryDir folder;
    const ExecutionID other =
        runTask(phone.world.launchShellProgram(folder.path(), claudeHere(), "exit 0")).execution.id;
    ASSERT_TRUE(runUntil([&] { return !runTask(port->isLive(other)); }));
    const PhoneConsole::Status status = console->status();
    // Told by hand, as if the end had been reported to the console. Only the execution's identity
    // can show that it isn't the current one.
    console->ended(other, ExitStatus::exited(0));
    EXPECT_TRUE(runUntil([&] { return !phone.world.processes->execution(other); }));
    EXPECT_EQ(console->current(), current);
    EXPECT_EQ(console->status(), status);
}

TEST_F(ConsoleLife, SwitchingFollowsTheSetting) {
    agentEnds();
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    // On while current only clears the failure record.
    phone.settings->setPhoneConsole(false);
    phone.settings->setPhoneConsole(true);
    EXPECT_TRUE(runUntil([&] { return console->status().kind == PhoneConsole::Status::Kind::starting; }));

    // Off with a console: stopped and off; its end starts nothing.
    ASSERT_TRUE(hasCurrent());
    const ExecutionID was = console->current()->execution;
    phone.settings->setPhoneConsole(false);
    EXPECT_EQ(console->status(), PhoneConsole::Status::off());
    EXPECT_TRUE(runUntil([&] { return !console->current(); }));
    EXPECT_TRUE(runUntil([&] { return !runTask(port->isLive(was)); }));
    // Past the 5 s wait of a first failure, so an end wrongly counted as a failure would have
    // started a console by now.
    advance(10s);
    EXPECT_FALSE(console->current());
    EXPECT_EQ(console->status(), PhoneConsole::Status::off());

    // Off without a console stops nothing.
    const int stops = port->stops;
    // Called directly because the setting is off already and setting it again would change
    // nothing.
    console->switched(false);
    EXPECT_EQ(port->stops, stops);
    EXPECT_EQ(console->status(), PhoneConsole::Status::off());
}

TEST_F(ConsoleLife, TheTickMarksItUpPressesEscapeAfterAWaitAndEndsADeadConsole) {
    make(false);
    // A tick before there is a console must press nothing.
    runTask(console->tick());
    EXPECT_TRUE(port->pressed.isEmpty());
    runTask(console->launch());
    ASSERT_TRUE(console->current());
    const ExecutionID id = console->current()->execution;
    // Gives the same bridge and activity to later surveys and to the runner at once, so the next
    // tick reads the attention passed here.
    const auto seen = [&](std::optional<AttentionReason> attention) {
        ReportedActivity activity;
        activity.state = SessionState::waitingForInput();
        activity.attention = attention;
        // The runner's own surveys, as the clock moves, see the same.
        phone.sees(id, {QStringLiteral("bridge-1")}, activity);
        phone.world.runner->noteConsoles({id}, phone.survey);
    };

    seen(std::nullopt);
    runTask(console->tick());
    EXPECT_EQ(console->status(), PhoneConsole::Status::running(console->name()));
    EXPECT_TRUE(console->current()->isUp);
    // A fresh start carries this build's instructions: nothing to clear.
    EXPECT_FALSE(console->current()->wantsClear);

    // A permission wait: Escape once after 30 s, again after another 30 s.
    seen(AttentionReason::permissionRequested());
    // The wait is counted from this tick. At 29 s nothing is pressed, and the further second makes
    // it 30.
    runTask(console->tick());
    phone.world.advance(29s);
    seen(AttentionReason::permissionRequested());
    runTask(console->tick());
    EXPECT_TRUE(port->pressed.isEmpty());
    phone.world.advance(1s);
    seen(AttentionReason::permissionRequested());
    runTask(console->tick());
    EXPECT_EQ(port->pressed, QList<TerminalKey>{TerminalKey::escape});
    // Pressing starts the count again: this tick, with no time passed, adds no second Escape, and
    // 30 s later one is added.
    runTask(console->tick());
    phone.world.advance(30s);
    seen(AttentionReason::permissionRequested());
    runTask(console->tick());
    EXPECT_EQ(port->pressed, (QList<TerminalKey>{TerminalKey::escape, TerminalKey::escape}));

    // A process found dead is ended with no exit status.
    runTask(port->kill(id));
    ASSERT_TRUE(runUntil([&] { return !runTask(port->isLive(id)); }));
    runTask(console->tick());
    EXPECT_FALSE(console->current());
    EXPECT_EQ(console->status(), PhoneConsole::Status::restarting("Claude Code ended."));
}

TEST_F(ConsoleLife, GoingWithItsLoopsWatchAndPendingRestartTouchesNothingFreed) {
    ticks = true;
    make();
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    const ExecutionID id = console->current()->execution;
    // The watch is reading the screen, a restart is pending and a launch is under way.
    console->failed(QStringLiteral("a test failure"));
    // Held in a local variable, so the unfinished launch outlives the console that is destroyed on
    // the next line.
    auto launching = console->launch();
    console.reset();
    // Six seconds pass the 5 s at which the pending restart was due, and the next minute gives
    // other timers their turn with the console gone.
    phone.world.advance(6s);
    phone.world.advance(60s);
    // The process outlives the console, so the test ends it through the port. Its end then arrives
    // with no console left to hear it.
    runTask(port->stop(id));
    EXPECT_TRUE(runUntil([&] { return !runTask(port->isLive(id)); }));
    phone.world.advance(1s);
}

} // namespace life_tests
} // namespace corvane::test::phone
