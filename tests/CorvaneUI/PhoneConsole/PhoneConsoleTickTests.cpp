// The console's two-second tick over a real console and the runner's live state, on the virtual clock, and
// taking back the consoles an earlier run of the program left in its tmux server.
#include "PhoneConsoleLifeSupport.h"

#include "support/LogCapture.h"

namespace corvane::test::phone {
namespace life_tests {

namespace {

ReportedActivity idle() {
    return PhoneWorld::activity(SessionState::waitingForInput());
}

// Built on idle(), so the two differ in the attention reason alone. A test that swaps one for the
// other changes nothing else the tick can see.
ReportedActivity waitingForPermission() {
    ReportedActivity made = idle();
    made.attention = AttentionReason::permissionRequested();
    return made;
}

// Drops the instant the port records beside each text, so comparisons cover wording and order
// only. Tests that care about the moment check between two clock advances instead.
QStringList typedTexts(const ScriptedPort& port) {
    QStringList texts;
    for (const auto& [at, text] : port.typed)
        texts.append(text);
    return texts;
}

} // namespace

// Counted from the tick it came up, the ticks fall at 0, 1 and 2 s. Nothing is typed at 0 or 1 s,
// and "/clear" is typed at 2 s. The session stays "s1" throughout, so the clear never counts as
// done and the later part can measure the retries.
TEST_F(ConsoleLife, AConversationOfAnotherBuildIsClearedAtTheFirstIdleTickTwoSecondsAfterComingUp) {
    // The state has to be on disk before the console is made and launched. Its mark differs from
    // the running build's, which is why `wantsClear` holds once the console is up.
    PhoneConsoleState{ProviderSessionID(QStringLiteral("s1")), QStringLiteral("old mark"), helperPath}.write(
        phone.consoleFolder());
    make(false);
    runTask(console->launch());
    ASSERT_TRUE(console->current());
    const ExecutionID id = console->current()->execution;
    live(id, {QStringLiteral("bridge-1")}, idle(), "s1");
    tickOnce();
    ASSERT_TRUE(console->current()->isUp);
    ASSERT_TRUE(console->current()->wantsClear);
    EXPECT_TRUE(port->typed.isEmpty()) << "not on the tick it came up";
    phone.world.advance(1s);
    tickOnce();
    EXPECT_TRUE(port->typed.isEmpty());
    phone.world.advance(1s);
    tickOnce();
    EXPECT_EQ(typedTexts(*port), QStringList{"/clear"});
    // The id the clear was typed in is kept. A clear is known to have worked by the session id
    // moving away from it, as the next test shows.
    EXPECT_EQ(console->current()->clearedFrom, ProviderSessionID(QStringLiteral("s1")));

    // A clear that never takes effect is typed three times, ten seconds apart, then given up.
    for (int tries = 2; tries <= 3; ++tries) {
        SCOPED_TRACE(tries);
        // Nine seconds and then one more pin the gap from both sides. With the first clear at 2 s,
        // the tick at 11 s still counts one text and the tick at 12 s two; in the next round 21 s
        // gives two and 22 s three.
        phone.world.advance(9s);
        tickOnce();
        EXPECT_EQ(port->typed.size(), tries - 1);
        phone.world.advance(1s);
        tickOnce();
        EXPECT_EQ(port->typed.size(), tries);
    }
    // At 32 s the third try has also had its ten seconds, so the tick gives up instead of typing a
    // fourth. The tick another 30 s later shows that giving up lasts. The conversation keeps its
    // old mark, since its instructions never changed.
    phone.world.advance(10s);
    tickOnce();
    phone.world.advance(30s);
    tickOnce();
    EXPECT_EQ(port->typed.size(), 3);
    EXPECT_FALSE(console->current()->clearedFrom);
    EXPECT_EQ(console->current()->promptBuild, QStringLiteral("old mark"));
}

// Starts like the test before, but after the first "/clear" the agent reports a new session id.
// That alone makes the next tick take the conversation as cleared, record this build's mark and
// save both.
TEST_F(ConsoleLife, AClearThatTakesEffectCarriesThisBuildsInstructions) {
    PhoneConsoleState{ProviderSessionID(QStringLiteral("s1")), QStringLiteral("old mark"), helperPath}.write(
        phone.consoleFolder());
    make(false);
    runTask(console->launch());
    ASSERT_TRUE(console->current());
    const ExecutionID id = console->current()->execution;
    live(id, {QStringLiteral("bridge-1")}, idle(), "s1");
    tickOnce();
    phone.world.advance(2s);
    tickOnce();
    ASSERT_EQ(port->typed.size(), 1);
    // Bridge and activity are as before and only the id goes from "s1" to "s2", so whatever the
    // next tick does is due to the new id.
    live(id, {QStringLiteral("bridge-1")}, idle(), "s2");
    tickOnce();
    const QString mark = PhoneConsole::consoleBuild(buildText);
    EXPECT_EQ(console->current()->promptBuild, mark);
    EXPECT_FALSE(console->current()->clearedFrom);
    // Read back from the folder, not from the console's memory, so that the write itself is
    // proven: a later run has only the file to go by.
    const auto saved = PhoneConsoleState::read(phone.consoleFolder());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sessionID, ProviderSessionID(QStringLiteral("s2")));
    EXPECT_EQ(saved->build, mark);
}

TEST_F(ConsoleLife, AStateThatCouldNotBeSavedIsSavedByTheNextTickThatCan) {
    make(false);
    runTask(console->launch());
    ASSERT_TRUE(console->current());
    const ExecutionID id = console->current()->execution;
    // A folder stands where the state file goes, so no state can be written there.
    const QString file = QDir(phone.consoleFolder()).filePath(QString::fromLatin1(PhoneConsoleState::fileName));
    // mkpath makes a directory under the state file's own name. Writing then fails for a reason
    // that does not depend on the permissions of the user running the tests.
    ASSERT_TRUE(QDir().mkpath(file));
    // Capturing starts before the first tick that has a session to save, so that the warning of
    // the first failed write is counted too.
    LogCapture log;
    live(id, {QStringLiteral("bridge-1")}, idle(), "s1");
    tickOnce();
    ASSERT_TRUE(console->current()->isUp);
    phone.world.advance(2s);
    tickOnce();
    // What the console remembers as saved must stay empty while writing fails. If it already held
    // "s1", later ticks would see nothing left to save and the file would never be written.
    EXPECT_EQ(console->savedState(), std::nullopt);
    EXPECT_EQ(log.take(QtWarningMsg).filter(QStringLiteral("its state could not be saved")).size(), 1)
        << "said once while it fails";

    // Only the obstacle goes; session, bridge and activity stay as they were. The save on the next
    // tick is therefore a retry of the failed one and not an answer to some change.
    ASSERT_TRUE(QDir(file).removeRecursively());
    phone.world.advance(2s);
    tickOnce();
    const auto saved = PhoneConsoleState::read(phone.consoleFolder());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sessionID, ProviderSessionID(QStringLiteral("s1")));
    EXPECT_EQ(console->savedState(), saved);
}

TEST_F(ConsoleLife, TwentyFiveCommandsBringAClearAndUnheardRepliesAreLetGo) {
    make(false);
    runTask(console->launch());
    ASSERT_TRUE(console->current());
    const ExecutionID id = console->current()->execution;
    live(id, {QStringLiteral("bridge-1")}, idle(), "s1");
    tickOnce();
    ASSERT_FALSE(console->current()->wantsClear);

    // No turn ends after this command, so its reply stays in the queue as unheard. The ticks at 14
    // and 15 s then show it kept just below the limit and dropped on reaching it.
    runTask(console->respond(QStringLiteral("help")));
    ASSERT_EQ(console->replies().size(), 1);
    phone.world.advance(14s);
    tickOnce();
    EXPECT_EQ(console->replies().size(), 1);
    phone.world.advance(1s);
    tickOnce();
    EXPECT_TRUE(console->replies().isEmpty()) << "unheard for 15 s of idleness";

    // Starts at 1 because the "help" above already counts: 1 + 23 = 24, one short of the clear.
    // The tick after the loop must therefore type nothing, and the next command makes it 25.
    for (int i = 1; i < 24; ++i)
        runTask(console->respond(QStringLiteral("help")));
    ASSERT_EQ(console->commandsSinceClear(), 24);
    tickOnce();
    EXPECT_TRUE(port->typed.isEmpty());
    runTask(console->respond(QStringLiteral("help")));
    tickOnce();
    EXPECT_EQ(typedTexts(*port), QStringList{"/clear"});
    // The count goes back to zero when the clear is typed, not when it takes effect: the session
    // is still "s1" here.
    EXPECT_EQ(console->commandsSinceClear(), 0);
}

// The wait is first seen at 0 s, lost at 20 s and seen again in the same instant. At 40 s it has
// lasted 20 s by the new measure and nothing is pressed; at 50 s it reaches 30 s and Escape goes
// out. Keeping the old start would press it at 40 s.
TEST_F(ConsoleLife, APermissionWaitIsMeasuredAnewAfterATickWithoutLiveState) {
    make(false);
    runTask(console->launch());
    ASSERT_TRUE(console->current());
    const ExecutionID id = console->current()->execution;
    live(id, {QStringLiteral("bridge-1")}, waitingForPermission());
    tickOnce();
    phone.world.advance(20s);
    live(id, {}, std::nullopt, std::nullopt, false);
    tickOnce();
    live(id, {QStringLiteral("bridge-1")}, waitingForPermission());
    tickOnce();
    phone.world.advance(20s);
    tickOnce();
    EXPECT_EQ(port->presses(TerminalKey::escape), 0) << "40 s since the first sighting, 20 s since the wait began again";
    phone.world.advance(10s);
    tickOnce();
    EXPECT_EQ(port->presses(TerminalKey::escape), 1);
}

// Here a scripted agent runs for real. The port's count shows only that the console asked for the
// key, so the agent's own record and its register entry are read to see that Escape arrived and
// had its effect.
TEST_F(ConsoleRoad, ThePermissionWaitsEscapeReachesTheAgentAndEndsTheWait) {
    write("scripted-steps", "register waiting bridge-1\n");
    const auto started = start();
    ASSERT_TRUE(started);
    const ExecutionID id = *started;
    live(id, {QStringLiteral("bridge-1")}, waitingForPermission(), "s1");
    tickOnce();
    phone.world.advance(30s);
    tickOnce();
    ASSERT_EQ(port->presses(TerminalKey::escape), 1);
    // The agent works in real time while the ticks run on the virtual clock, so what it writes has
    // to be polled for.
    EXPECT_TRUE(runUntil([&] { return keys().contains("escape"); }));
    // The agent's register entry is idle again, its bridge kept.
    EXPECT_TRUE(runUntil([&] {
        const QStringList entries = QDir(QDir(config()).filePath("sessions")).entryList({"*.json"}, QDir::Files);
        // With no entry or several, this attempt fails and the next one looks again, so `first()`
        // is never called on an empty list.
        if (entries.size() != 1) return false;
        const QString entry = QString::fromUtf8(read("sessions/" + entries.first()));
        // The entry is searched as text, not parsed, so it matches only if written without spaces
        // after the colons. Both fields must be there: an idle entry that had lost its bridge
        // would not do.
        return entry.contains(R"("status":"idle")") && entry.contains(R"("bridgeSessionId":"bridge-1")");
    }));
}

// Consoles an earlier run of the program launched, through a process manager of its own over the same tmux
// server, each a second after the last.
class TakingBack : public ConsoleLife {
public:
    // Returns the ids newest first: of three, left[0] was launched last and left[2] first. Tests
    // rely on this to say which one is adopted.
    QList<ExecutionID> leaveConsoles(int count) {
        auto earlier = std::make_unique<ProcessManager>(phone.world.clock, RunnerWorld::environment(),
                                                        phone.world.configuration, phone.world.processes->tmux());
        const ConsoleLauncher launcher(registry.get(), earlier.get(), phone.world.configuration);
        QList<ExecutionID> left;
        for (int i = 0; i < count; ++i) {
            const auto launched = runTask(launcher.launch(
                ConsoleLaunchOptions{.helper = helperPath, .socket = socketPath, .name = QStringLiteral("Corvane · studio")},
                availability));
            left.prepend(launched.execution.id);
            // Sets the launches apart in time. Launched in the same instant, they would have no
            // newest one to choose.
            phone.world.advance(1s);
        }
        // The earlier manager goes while its panes run on in the shared tmux server, as when a
        // program quits. `launcher` was given a plain pointer to it, so nothing may be launched
        // through it after this.
        earlier.reset();
        // The agent recorded the launches made here as well. Cleared, the list shows only what the
        // console under test launches.
        agent->asked.clear();
        return left;
    }
    QList<HostedSurvey::Adoption> adopted() {
        // A tmux server whose last session the case before stopped may be exiting: it answers once gone.
        std::optional<QList<HostedSurvey::Adoption>> found;
        // An empty optional means the server gave no answer and is asked again, while an empty
        // list is a real answer: no consoles found. The case with none left depends on the
        // difference.
        EXPECT_TRUE(runUntil([&] {
            found = runTask(port->adoptConsoles());
            return found.has_value();
        }));
        return found.value_or(QList<HostedSurvey::Adoption>());
    }
    bool ended(const ExecutionID& id) {
        return runUntil([&] { return !runTask(port->isLive(id)); }, 20s);
    }
};

TEST_F(TakingBack, TheNewestIsAdoptedAndTheOthersStoppedInTurn) {
    const QList<ExecutionID> left = leaveConsoles(3);
    const auto adoptions = adopted();
    ASSERT_EQ(adoptions.size(), 3);
    make();
    runTask(console->start(adoptions));
    ASSERT_TRUE(console->current());
    EXPECT_EQ(console->current()->execution, left[0]);
    // An exact list, so the order counts too: after the adopted one, the others are stopped from
    // newer to older.
    EXPECT_EQ(port->stopped, (QList<ExecutionID>{left[1], left[2]}));
    EXPECT_TRUE(ended(left[1]) && ended(left[2]));
    EXPECT_TRUE(agent->asked.isEmpty()) << "nothing launched beside it";
    // The listener answers the adopted console's own token.
    const QString token = runTask(port->token(left[0])).value_or(QString());
    // A missing token became an empty string above; the length check stops the test there, before
    // the hook is tried with it.
    ASSERT_EQ(token.size(), 64);
    EXPECT_TRUE(promptHook(socketPath, left[0].description(), token, promptInput("help")).startsWith(answered(QString())));
}

// The cases run one after another in the same fixture and tmux server, so each sets back what the
// last one changed and ends the console it launched.
TEST_F(TakingBack, WhatIsFoundDecidesBetweenAdoptingStoppingAndLaunching) {
    struct Case {
        const char* name;
        int left;
        std::function<void(TakingBack&, const QList<ExecutionID>&)> setUp;
        PhoneConsole::Status::Kind status;
        bool launches;
    };
    const QList<Case> cases = {
        {"the setting off", 2, [](TakingBack& t, const QList<ExecutionID>&) { t.phone.settings->setPhoneConsole(false); },
         PhoneConsole::Status::Kind::off, false},
        {"none found", 0, [](TakingBack&, const QList<ExecutionID>&) {}, PhoneConsole::Status::Kind::starting, true},
        {"no token file", 2,
         [](TakingBack& t, const QList<ExecutionID>& left) {
             // Only the newest console loses its token, yet the checks below want both stopped.
             // The older one still has its token file and is not adopted in the newest one's
             // place.
             ASSERT_TRUE(QFile::remove(t.phone.world.processes->launchFolder(left[0]) + QStringLiteral("/console-token")));
         },
         PhoneConsole::Status::Kind::starting, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case turns the setting off; left so, the following cases would launch nothing.
        phone.settings->setPhoneConsole(true);
        port->stopped.clear();
        const QList<ExecutionID> left = leaveConsoles(c.left);
        const auto adoptions = adopted();
        // Runs after the consoles were listed and before the new one is made, so a token removed
        // here is missing for a console already on the list.
        c.setUp(*this, left);
        make();
        // Stopping waits on the clock for each end.
        drive(phone, [](PhoneConsole* made, QList<HostedSurvey::Adoption> found) -> QCoro::Task<bool> {
            co_await made->start(std::move(found));
            co_return true;
        }(console.get(), adoptions), 400, [&] { return port->isIdle(); });
        EXPECT_TRUE(runUntil([&] { return agent->asked.size() == (c.launches ? 1 : 0); }));
        EXPECT_EQ(console->status().kind, c.status);
        for (const ExecutionID& id : left) {
            EXPECT_TRUE(port->stopped.contains(id));
            EXPECT_TRUE(ended(id));
        }
        // A console launched by this case would be found by the next case's search and spoil its
        // count. It is stopped and seen to end first, with the phone console already gone so that
        // it does not follow that end.
        if (console->current()) {
            const ExecutionID launched = console->current()->execution;
            console.reset();
            runTask(port->stop(launched));
            EXPECT_TRUE(ended(launched));
        }
        console.reset();
    }
}

// A console an earlier run left, which cannot be taken back (its token is gone) and survives the kill: it is left
// running and no console is started beside it; "Try Again" stops it first and launches once it has gone.
TEST_F(TakingBack, AConsoleLeftThatSurvivesTheKillIsLeftRunningUntilTryAgainStopsIt) {
    // The shell ignores the hang-up and terminate signals and loops for ever, so an ordinary stop
    // does not end it. Set before the launch, because the pane runs the program it was started
    // with.
    agent->program = QStringLiteral("trap '' HUP TERM; while :; do sleep 1; done");
    const QList<ExecutionID> left = leaveConsoles(1);
    ASSERT_TRUE(QFile::remove(phone.world.processes->launchFolder(left[0]) + QStringLiteral("/console-token")));
    const auto adoptions = adopted();
    port->neverEnds = true;
    make();
    drive(phone, [](PhoneConsole* made, QList<HostedSurvey::Adoption> found) -> QCoro::Task<bool> {
        co_await made->start(std::move(found));
        co_return true;
    }(console.get(), adoptions), 400, [&] { return port->isIdle(); });
    EXPECT_EQ(port->kills, 1);
    EXPECT_EQ(console->leftRunning(), left);
    EXPECT_EQ(console->status(),
              PhoneConsole::Status::gaveUp(
                  "The console a previous launch left would not stop, so another was not started beside it."));
    // It counts as running on account of the console left behind, although there is no current one
    // of its own.
    EXPECT_TRUE(console->isRunning());
    EXPECT_FALSE(console->current());
    EXPECT_TRUE(agent->asked.isEmpty());
    port->neverEnds = false;
    EXPECT_TRUE(runTask(port->isLive(left[0]))) << "it still runs";

    // Taken before trying again, so that the comparison shows a further stop and not the one made
    // at start. The shell still ignores gentler signals, so the kill count goes from 1 to 2.
    const int stops = port->stops;
    console->tryAgain();
    EXPECT_TRUE(stepUntil([&] { return agent->asked.size() == 1; }));
    EXPECT_GT(port->stops, stops);
    EXPECT_EQ(port->kills, 2);
    EXPECT_TRUE(ended(left[0]));
    EXPECT_TRUE(console->leftRunning().isEmpty());
}

// A console launched on a saved conversation with an old mark is cleared, as in the first test. An
// adopted one is restarted instead, and the new launch resumes the saved conversation.
TEST_F(TakingBack, ASavedConversationOfAnotherBuildIsRestartedAtTheFirstIdleTickAndResumed) {
    PhoneConsoleState{ProviderSessionID(QStringLiteral("saved-1")), QStringLiteral("old mark"), helperPath}.write(
        phone.consoleFolder());
    const QList<ExecutionID> left = leaveConsoles(1);
    make(false);
    runTask(console->start(adopted()));
    ASSERT_TRUE(console->current());
    ASSERT_EQ(console->current()->execution, left[0]);
    EXPECT_TRUE(console->current()->restartWhenIdle);
    live(left[0], {QStringLiteral("bridge-1")}, PhoneWorld::activity(SessionState::running()), "saved-1");
    tickOnce();
    EXPECT_EQ(console->current()->execution, left[0]) << "not while it works";
    // Only the activity changes from the tick before, from running to idle, so being idle is what
    // lets the restart go ahead.
    live(left[0], {QStringLiteral("bridge-1")}, idle(), "saved-1");
    tickOnce();
    EXPECT_TRUE(ended(left[0]));
    EXPECT_TRUE(port->typed.isEmpty()) << "a restart due goes before a clear";
    // Between the old console's end and the new launch there may be no current one, hence the
    // check before its id is read.
    ASSERT_TRUE(runUntil([&] { return console->current() && console->current()->execution != left[0]; }));
    ASSERT_EQ(agent->asked.size(), 1);
    EXPECT_EQ(agent->asked.last().resuming, ProviderSessionID(QStringLiteral("saved-1")));
}

} // namespace life_tests
} // namespace corvane::test::phone
