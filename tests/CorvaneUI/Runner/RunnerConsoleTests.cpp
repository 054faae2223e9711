// What the phone console asks of the runner: a session's screen, keys and prompts against real panes
// and a pseudo-terminal of the program's own, the segment to resume, and the outcomes of its resume.
#include "RunnerTestSupport.h"

#include <QFile>

namespace corvane::test::runner {
namespace console_tests {

using ResumeOutcome = SessionRunner::ResumeOutcome;

// Turns on bracketed paste, then prints as `od -c` the 16 bytes it reads: a pasted "a CR b" between the
// paste markers, and the Enter after it.
QString bytePrinter(const QString& into = QStringLiteral("/dev/stdout")) {
    // Raw mode without echo keeps the terminal from turning CR into LF and from mixing typed bytes
    // into the screen. The count is exact: 6 bytes of opening marker, 3 of text, 6 of closing
    // marker and 1 Enter make 16, so dd ends only once the Enter has come. The long sleep keeps
    // the program alive, so that its pane can still be read as a live one.
    return QStringLiteral(
               "printf '\\033[?2004h'; stty raw -echo; dd bs=1 count=16 2>/dev/null | od -An -c > '%1'; "
               "sleep 1000")
        .arg(into);
}
// This is what the submitted text below has to turn into: its CR LF arrives as one CR, and its ESC
// is gone. od prints 16 bytes to a row, so the whole sequence stands on one row and can be found
// as one string. The literal below is split in two because \x1bb would be read as a single hex
// escape.
const QString expectedBytes = QStringLiteral("033 [ 2 0 0 ~ a \\r b 033 [ 2 0 1 ~ \\r");
// Control characters go before either path: the ESC here never reaches the program.
const QString submitted = QStringLiteral("a\r\n\x1b"
                                         "b");

// Collapses each run of blanks and line breaks to one space, so od's column padding and the pane's
// empty rows do not matter to a comparison. A missing screen becomes an empty string, which lets a
// poll simply go on.
QString words(const std::optional<QString>& screen) {
    return screen.value_or(QString()).simplified();
}

// Runs a shell script of the test's choosing as the session's program and lets the test talk to it
// through the runner. The base fixture hosts it in tmux; the derived one passes false and gets a
// pseudo-terminal held by this process.
class RunnerConsole : public ::testing::Test {
protected:
    explicit RunnerConsole(bool withTmux = true)
        : world(withTmux) {
        // The launcher reads `program` when it is called, not when it is set up here, so start()
        // has to store the script before it asks the runner for a launch.
        world.launcher.startSession =
            [this](QString folder, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
            return world.launchShellProgram(std::move(folder), std::move(instance), program);
        };
    }

    // Launches the script through the runner and returns the key the runner gave the session. Any
    // outcome other than Launched is recorded as a test failure and answered with a key that names
    // no session.
    SessionKey start(QString script) {
        program = std::move(script);
        const auto outcome = runTask(world.runner->startReporting(work.path(), claudeHere(), {}));
        const auto* launched = std::get_if<SessionRunner::StartOutcome::Launched>(&outcome.value);
        EXPECT_TRUE(launched);
        return launched ? launched->session : key("claude:none");
    }

    // Submits, checking that the Enter waits for 0.25 s of the virtual clock.
    bool submitWithPause(const SessionKey& session) {
        // Shared between this method and the driver coroutine, so the coroutine still has
        // somewhere to write if the method returns first. Empty means submit has not answered yet,
        // which differs from an answer of false.
        auto answer = std::make_shared<std::optional<bool>>();
        // The process manager's own watches sleep on the clock too: the pause is the one more.
        const int sleepers = world.clock->sleeperCount();
        // The task and the result slot go in as parameters because parameters are copied or moved
        // into the coroutine's frame, while captures would die with this temporary lambda. QCoro
        // tasks start running at once, so the sleepers had to be counted before this call.
        auto driver = [](QCoro::Task<bool> task,
                         std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            *out = co_await std::move(task);
        }(world.runner->submit(submitted, session), answer);
        // The clock may only move once the pause is registered as a sleeper, or the 250 ms would
        // be counted from a later moment. A submit that answers early also ends the wait, and the
        // check after the first advance then reports it.
        EXPECT_TRUE(runUntil([&] { return world.clock->sleeperCount() > sleepers || answer->has_value(); }));
        // Stepping 249 ms and then 1 ms pins the pause from both sides: still waiting at 249, free
        // to finish at 250.
        world.advance(std::chrono::milliseconds(249));
        EXPECT_FALSE(answer->has_value()) << "the Enter waits 0.25 s";
        world.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(runUntil([&] { return answer->has_value(); }));
        // No answer at all counts as false, so the caller's expectation fails too.
        return answer->value_or(false);
    }

    RunnerWorld world;
    QTemporaryDir work;
    QString program;
};

// The tmux path from end to end: the program prints the bytes it received, and the test reads them
// back from the pane through the runner.
TEST_F(RunnerConsole, SubmitsIntoAPaneAsABracketedPasteThenEnter) {
    const SessionKey session = start(bytePrinter());
    ASSERT_TRUE(
        runUntil([&] { return runTask(world.processes->screen(world.runner->running(session)->id())); }));
    // A condition that is never true makes this a plain wait of 300 ms real time with the event
    // loop running. The script needs it to turn on bracketed paste and raw mode; bytes arriving
    // earlier would meet a terminal that still rewrites CR.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(submitWithPause(session));
    EXPECT_TRUE(runUntil([&] {
        return words(runTask(world.runner->screen(session))).contains(expectedBytes);
    })) << words(runTask(world.runner->screen(session))).toStdString();
}

// The script ends by itself after one line, so a single session shows both halves: keys work while
// it lives, and afterwards only reading does.
TEST_F(RunnerConsole, KeysReachALivePaneAndAnEndedOneStillShowsItsScreen) {
    const SessionKey session = start(QStringLiteral("IFS= read -r line; echo \"got: $line\"; exit 3"));
    // The terminal is in its normal line mode here, so Enter's CR reaches `read` as a line end.
    // The line is empty, which is why the screen is searched for "got:" with nothing after it.
    EXPECT_TRUE(runTask(world.runner->press({TerminalKey::enter}, session)));
    EXPECT_TRUE(runUntil([&] { return words(runTask(world.runner->screen(session))).contains("got:"); }));

    // The process manager learns of the end; the runner's entry is told of it as its follower would.
    const ExecutionID id = world.runner->running(session)->id();
    // An execution the manager does not know keeps the wait going instead of passing for an ended
    // one, because its record is needed just below.
    ASSERT_TRUE(runUntil(
        [&] {
            const auto known = world.processes->execution(id);
            return known && !known->isLive();
        },
        std::chrono::seconds(20)));
    // A copy of the entry gets the manager's ended execution and is put back under the same
    // session. Without this step the runner would still take the session for live, and the
    // refusals below would test something else.
    RunningSession ended = *world.runner->running(session);
    ended.execution = *world.processes->execution(id);
    world.put(ended);
    EXPECT_TRUE(words(runTask(world.runner->screen(session))).contains("got:"))
        << "an ended pane is still read";
    // Reading and writing part ways here: the same ended entry whose screen was just read refuses
    // both a key and a submit.
    EXPECT_FALSE(runTask(world.runner->press({TerminalKey::enter}, session)));
    EXPECT_FALSE(runTask(world.runner->submit(QStringLiteral("x"), session)));
    // A session the runner has no entry for answers with no screen and a refused key, not with an
    // error.
    EXPECT_EQ(runTask(world.runner->screen(key("claude:unknown"))), std::nullopt);
    EXPECT_FALSE(runTask(world.runner->press({TerminalKey::enter}, key("claude:unknown"))));
}

// Nine bytes are expected from five keys: three each for down and up, one each for space, escape
// and enter. dd stops at exactly that count, so a key sent as too few bytes leaves od without its
// end of input.
TEST_F(RunnerConsole, EachConsoleKeyReachesThePaneAsItsBytes) {
    const SessionKey session = start(
        QStringLiteral("stty raw -echo; echo ready; dd bs=1 count=9 2>/dev/null | od -An -tx1; sleep 1000"));
    // "ready" is printed after stty has run, so seeing it proves that raw mode is on. Keys sent
    // before that could be echoed or rewritten by the terminal.
    ASSERT_TRUE(runUntil([&] { return words(runTask(world.runner->screen(session))).contains("ready"); }));
    EXPECT_TRUE(runTask(world.runner->press(
        {TerminalKey::down, TerminalKey::up, TerminalKey::space, TerminalKey::escape, TerminalKey::enter},
        session)));
    // In the order pressed: down is 1b 5b 42, up 1b 5b 41, space 20, escape 1b and enter 0d. The
    // match therefore covers the order of the keys as well as their encoding.
    const QString expected = QStringLiteral("1b 5b 42 1b 5b 41 20 1b 0d");
    EXPECT_TRUE(runUntil([&] { return words(runTask(world.runner->screen(session))).contains(expected); }))
        << words(runTask(world.runner->screen(session))).toStdString();
}

// Covers the gap between a program's end and the moment the runner learns of it, when a submit can
// still be asked for.
TEST_F(RunnerConsole, ADeadPaneTakesNoPaste) {
    const SessionKey session = start(QStringLiteral("exit 0"));
    const ExecutionID id = world.runner->running(session)->id();
    ASSERT_TRUE(runUntil(
        [&] {
            const auto known = world.processes->execution(id);
            return known && !known->isLive();
        },
        std::chrono::seconds(20)));
    // The runner has not heard of the end: its entry is live, the pane is dead, the host is tmux.
    ASSERT_TRUE(world.runner->running(session)->isLive());
    // The entry still counts as live, so this refusal cannot come from the entry's own state, as
    // it could for the ended entry in the earlier test.
    EXPECT_FALSE(runTask(world.runner->submit(QStringLiteral("x"), session)));
}

// The same scripts and helpers without tmux: the program runs on a pseudo-terminal that this
// process holds.
class RunnerConsoleInProcess : public RunnerConsole {
protected:
    RunnerConsoleInProcess()
        : RunnerConsole(false) {}
};

TEST_F(RunnerConsoleInProcess, SubmitsTheBracketedBytesThenALoneCarriageReturn) {
    // The bytes go to a file here instead of the terminal, so the test can read what the program
    // received without asking for a screen.
    const QString printed = work.filePath(QStringLiteral("printed"));
    const SessionKey session = start(bytePrinter(printed));
    // Makes sure the in-process host was really chosen; on a tmux host the test would only repeat
    // the pane test.
    ASSERT_TRUE(world.runner->running(session)->execution.host.is<ExecutionHost::InProcess>());
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(submitWithPause(session));
    // Opens the file afresh on each poll. It does not exist until the script gets as far as its
    // redirection, and reading it as empty until then keeps the poll going.
    const auto readPrinted = [&] {
        QFile file(printed);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).simplified() : QString();
    };
    EXPECT_TRUE(runUntil([&] { return readPrinted().contains(expectedBytes); }))
        << readPrinted().toStdString();
}

// Destroys the runner while a submit is suspended in its pause. The coroutine must still come to
// an end when the clock moves on, though the runner that started it is gone.
TEST_F(RunnerConsoleInProcess, TheRunnerCanGoDuringTheSubmitPause) {
    const SessionKey session = start(bytePrinter());
    auto ended = std::make_shared<bool>(false);
    // Either way of ending is accepted, a plain return or a cancellation, so the flag only says
    // that the coroutine did not stay suspended. It is shared because the coroutine writes it
    // after the runner has gone.
    auto driver = [](QCoro::Task<bool> task, std::shared_ptr<bool> out) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const CancellationError&) {
        }
        *out = true;
    }(world.runner->submit(QStringLiteral("a"), session), ended);
    ASSERT_TRUE(runUntil([&] { return world.clock->sleeperCount() > 0; }));
    world.runner.reset();
    // One second is well past the 0.25 s pause, so a sleep that was not cancelled with the runner
    // wakes here and has to finish without it.
    world.advance(std::chrono::seconds(1));
    EXPECT_TRUE(runUntil([&] { return *ended; }));
}

// --- Choosing the segment to resume, and the console's resume ---

class RunnerResumeTarget : public ::testing::Test {
protected:
    RunnerResumeTarget() { wire(); }

    // Kept apart from the constructor because these settings live in the runner: a test that makes
    // a new runner has to call this again before using it.
    void wire() {
        world.runner->setAvailability(
            {{claudeHere(), ProviderAvailability::installed("/bin/claude", QStringLiteral("2.0"),
                                                            ProviderCapabilities::resume)}});
        // The callbacks read the fixture's fields at the time of the call, so a test changes what
        // the runner learns by assigning to `outside`, `store` or `newest`, without wiring
        // anything again.
        world.runner->setOutsideCalls(SessionRunner::OutsideCalls{
            .externalSessions = [this](SessionSummary) -> QCoro::Task<ExternalSessionSurvey> {
                co_return outside;
            },
            .session = [this](SessionKey key) -> QCoro::Task<std::optional<SessionSummary>> {
                const auto found = store.constFind(key);
                co_return found == store.cend() ? std::nullopt : std::optional(*found);
            },
            .newestSegment = [this](SessionKey) -> QCoro::Task<std::optional<SessionSummary>> {
                co_return newest;
            },
        });
        // By default a resume keeps the session's key and starts no process; it notes what was
        // asked. Tests that need another key or a slow launch replace this function.
        world.launcher.resume =
            [this](SessionSummary summary, std::optional<QString>,
                   SessionLauncher::RemoteControlPolicy policy) -> QCoro::Task<SessionLauncher::Launch> {
            resumed.append(summary.key());
            policies.append(policy);
            co_return SessionLauncher::Launch{execution(900), summary.key()};
        };
    }

    // Three segments of one conversation: the oldest listed, the middle one, the newest.
    SessionSummary segment(const QString& id, SessionAvailability availability = SessionAvailability::ok,
                           const QString& conversation = QStringLiteral("conv")) {
        // listed() serves only to build the key. The summary is then built again from its fields
        // so that the availability can be set, and stored under that key, replacing an earlier
        // segment with the same id.
        SessionSummary made = listed(QStringLiteral("claude:") + id, conversation);
        made = SessionSummary([&] {
            SessionSummary::Fields fields{
                .key = made.key(), .displayName = id, .conversationID = conversation};
            fields.availability = availability;
            return fields;
        }());
        store.insert(made.key(), made);
        return made;
    }

    // Puts an entry into the runner whose execution has already exited with 0. `writing` names the
    // sessions that execution wrote, which is what resumeTarget goes by; an empty set leaves it no
    // such hint.
    RunningSession heldEnded(const SessionKey& key, QSet<LiveConversation> writing) {
        RunningSession made = entry(key.rawValue(), 10, std::move(writing));
        made.execution.exit = ExitStatus::exited(0);
        world.put(made);
        return made;
    }

    RunnerWorld world{false};
    QHash<SessionKey, SessionSummary> store;
    std::optional<SessionSummary> newest;
    ExternalSessionSurvey outside;
    QList<SessionKey> resumed;
    QList<SessionLauncher::RemoteControlPolicy> policies;
};

// The cases fix an order of choice. A single session written by the held execution comes first,
// then the thread's newest, then the listed segment, and a blocked candidate is passed over for
// the next.
TEST_F(RunnerResumeTarget, PicksTheSegmentTheHeldExecutionWroteLastThenTheThreadsNewest) {
    const QString first = QStringLiteral("0b7e4a52-1111-4c3b-9d8e-0000000000a1");
    const QString middle = QStringLiteral("0b7e4a52-1111-4c3b-9d8e-0000000000a2");
    const QString last = QStringLiteral("0b7e4a52-1111-4c3b-9d8e-0000000000a3");
    struct Case {
        const char* name;
        QList<QString> written; // session ids the held, ended execution wrote
        bool middleBlocked = false;
        bool lastBlocked = false;
        bool threadKnown = true;
        QString expected;
    };
    // In the second case the execution wrote `middle`, which is blocked, so `last` is taken; in
    // the third `last` is blocked too, which leaves `first`. In the fifth case `first` wins
    // although `last` is newer, because the execution wrote exactly that one.
    const QList<Case> cases{
        {"the held execution wrote a newer segment", {middle}, false, false, true, middle},
        {"that segment is blocked: the thread's newest", {middle}, true, false, true, last},
        {"both blocked: the listed one", {middle}, true, true, true, first},
        {"it wrote two sessions: the thread decides", {middle, last}, false, false, true, last},
        {"it wrote the listed one", {first}, false, false, true, first},
        {"nothing held, no newest known", {}, false, false, false, first},
    };
    for (const auto& c : cases) {
        // Each case starts from nothing. The held entry of the case before lives in the runner, so
        // the runner is made anew, and wired again because the new one has none of the callbacks.
        store.clear();
        newest.reset();
        world.runner.reset();
        world.makeRunner();
        wire();
        const SessionSummary listedOne = segment(first);
        segment(middle, c.middleBlocked ? SessionAvailability::transcriptDeleted : SessionAvailability::ok);
        const SessionSummary newestOne =
            segment(last, c.lastBlocked ? SessionAvailability::transcriptDeleted : SessionAvailability::ok);
        // The newest segment is handed over even when it is blocked, so passing it over is left to
        // the runner.
        if (c.threadKnown) newest = newestOne;
        QSet<LiveConversation> writing;
        for (const auto& id : c.written)
            writing.insert(writes(claudeHere(), id, QStringLiteral("conv")));
        // With nothing written there is no held entry at all, which is a different case from an
        // entry with an empty set.
        if (!c.written.isEmpty()) heldEnded(listedOne.key(), writing);
        const SessionSummary target = runTask(world.runner->resumeTarget(listedOne));
        EXPECT_EQ(target.key().rawValue(), QStringLiteral("claude:") + c.expected) << c.name;
    }
}

// Walks one runner through four outcomes in turn. The order matters: the first launch leaves the
// live entry that the second question then finds.
TEST_F(RunnerResumeTarget, TheConsolesResumeAnswersEachOutcome) {
    const SessionSummary listedOne = segment(QStringLiteral("0b7e4a52-1111-4c3b-9d8e-0000000000b1"));
    // A held, ended execution of the same session, and a new launch under the same key: nothing forgotten.
    heldEnded(listedOne.key(), {});
    ResumeOutcome outcome = runTask(world.runner->resumeIfClear(listedOne));
    EXPECT_EQ(outcome, ResumeOutcome{ResumeOutcome::Launched{listedOne.key()}});
    EXPECT_EQ(policies,
              QList<SessionLauncher::RemoteControlPolicy>{SessionLauncher::RemoteControlPolicy::claim});

    // Now live here: answered without a launch.
    outcome = runTask(world.runner->resumeIfClear(listedOne));
    // The count of launches stays at 1, so the answer came from the live entry and not from a
    // second launch under the same key.
    EXPECT_EQ(outcome, ResumeOutcome{ResumeOutcome::AlreadyRunning{listedOne.key()}});
    EXPECT_EQ(resumed.size(), 1);

    // Running outside the program: the question.
    const SessionSummary other = segment(QStringLiteral("0b7e4a52-1111-4c3b-9d8e-0000000000b2"),
                                         SessionAvailability::ok, QStringLiteral("another conversation"));
    // This segment has a conversation of its own, so the session now live under "conv" cannot
    // answer for it. The pid 5 set here is looked for again in the prompt, which shows that the
    // match was carried through.
    outside.matches = {ExternalSession{.instance = claudeHere(), .session = LiveSessionRecord{.pid = 5}}};
    outcome = runTask(world.runner->resumeIfClear(other));
    ASSERT_TRUE(std::holds_alternative<ResumeOutcome::RunningElsewhere>(outcome.value))
        << ::testing::PrintToString(outcome);
    EXPECT_EQ(std::get<ResumeOutcome::RunningElsewhere>(outcome.value).prompt.principal.session.pid, 5);
    // The outside match has to go before the next step, or it could be found for the blocked
    // session as well.
    outside = {};

    // Blocked.
    const SessionSummary gone =
        segment(QStringLiteral("0b7e4a52-1111-4c3b-9d8e-0000000000b3"),
                SessionAvailability::transcriptDeleted, QStringLiteral("a third conversation"));
    outcome = runTask(world.runner->resumeIfClear(gone));
    ASSERT_TRUE(std::holds_alternative<ResumeOutcome::Blocked>(outcome.value));
    // The outcome must carry the same reason that resumeBlockedReason gives for this summary, so
    // both ways of asking agree.
    EXPECT_EQ(std::get<ResumeOutcome::Blocked>(outcome.value).reason,
              *world.runner->resumeBlockedReason(gone));
}

// When the launch answers with the listed key, the new entry takes the place of the ended one.
// Here it answers with a different key, so the old entry has to be removed explicitly.
TEST_F(RunnerResumeTarget, ANewKeyForgetsTheEndedEntryOfTheListedSession) {
    const SessionSummary listedOne = segment(QStringLiteral("0b7e4a52-1111-4c3b-9d8e-0000000000c1"));
    const SessionKey elsewhere = key(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-0000000000c9"));
    world.launcher.resume =
        [&](SessionSummary, std::optional<QString>,
            SessionLauncher::RemoteControlPolicy) -> QCoro::Task<SessionLauncher::Launch> {
        co_return SessionLauncher::Launch{execution(900), elsewhere};
    };
    heldEnded(listedOne.key(), {});
    const ResumeOutcome outcome = runTask(world.runner->resumeIfClear(listedOne));
    EXPECT_EQ(outcome, ResumeOutcome{ResumeOutcome::Launched{elsewhere}});
    EXPECT_FALSE(world.runner->running(listedOne.key())) << "the ended entry is forgotten";
}

TEST_F(RunnerResumeTarget, ALaunchAlreadyStartingFailsWithTheComputersWords) {
    const SessionSummary listedOne = segment(QStringLiteral("0b7e4a52-1111-4c3b-9d8e-0000000000d1"));
    auto release = std::make_shared<CancellationSource>();
    // Holds the launch open: the virtual clock is not advanced in this test, so the hour passes
    // only when `release` is cancelled.
    world.launcher.resume =
        [release, this](SessionSummary summary, std::optional<QString>,
                        SessionLauncher::RemoteControlPolicy) -> QCoro::Task<SessionLauncher::Launch> {
        const auto clock = world.clock;
        co_await clock->sleep(std::chrono::hours(1), release->token());
        co_return SessionLauncher::Launch{execution(900), summary.key()};
    };
    auto first = std::make_shared<std::optional<ResumeOutcome>>();
    auto driver = [](QCoro::Task<ResumeOutcome> task,
                     std::shared_ptr<std::optional<ResumeOutcome>> out) -> QCoro::Task<void> {
        *out = co_await std::move(task);
    }(world.runner->resumeIfClear(listedOne), first);
    // The second request must not be made before the first is noted as starting, or there would be
    // nothing for it to run into.
    ASSERT_TRUE(runUntil([&] { return world.runner->starting().contains(listedOne.key()); }));
    const ResumeOutcome second = runTask(world.runner->resumeIfClear(listedOne));
    EXPECT_EQ(second,
              ResumeOutcome{ResumeOutcome::Failed{CorvaneError::launchFailed(
                  ProviderID::claudeCode, QStringLiteral("it is already being resumed at the computer"))}});
    // Lets the first resume finish before the fixture is taken down. Its outcome is not checked,
    // only that there is one.
    release->cancel();
    EXPECT_TRUE(runUntil([&] { return first->has_value(); }));
}

// noteConsoles takes the whole picture each time. The signal count shows when the stored map
// really changed: once for the new console, not for the repeat, and once more when the console
// goes.
TEST_F(RunnerResumeTarget, ConsoleStatesAreReplacedWholesaleAndAnEqualSurveyWritesNothing) {
    int changes = 0;
    QObject::connect(world.runner.get(), &SessionRunner::consolesChanged, [&] { ++changes; });
    const ExecutionID console;
    LiveSurvey survey;
    survey.own.insert(console, {writes(claudeHere(), QStringLiteral("s1"))});
    world.runner->noteConsoles({console}, survey);
    EXPECT_EQ(changes, 1);
    world.runner->noteConsoles({console}, survey);
    EXPECT_EQ(changes, 1) << "an equal map leaves the property untouched";
    EXPECT_EQ(world.runner->consoleState(console)->sessionID(), ProviderSessionID(QStringLiteral("s1")));
    // The survey still holds the console's conversation, yet its state goes: the list of consoles
    // decides what is kept.
    world.runner->noteConsoles({}, survey);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(world.runner->consoleState(console), std::nullopt) << "a console gone drops out";
}

} // namespace console_tests
} // namespace corvane::test::runner
