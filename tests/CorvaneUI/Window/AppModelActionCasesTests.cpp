// Resume's remaining branches over scripted runner answers, and a window destroyed while its resume,
// restart or reopen waits at each of its suspensions: nothing of the window is touched afterwards (the
// debug build runs under AddressSanitizer, which fails the test on any such touch).
#include "AppModelRunnerSupport.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "support/LogCapture.h"

#include <QCoro/QCoroTimer>

namespace corvane::test {
namespace action_cases_tests {

using namespace std::chrono_literals;

// Holds back the calls that pass through it until opened; counts those waiting.
struct ActionGate {
    // Polls every 5 ms of real time, not the tests' clock, until the gate opens. After the count
    // is raised it works only with its own copy of the flag, so a waiting call survives the gate
    // being replaced or destroyed.
    QCoro::Task<> pass() {
        const std::shared_ptr<bool> opened = m_opened;
        ++waiting;
        while (!*opened) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(5);
            co_await qCoro(timer).waitForTimeout();
        }
    }
    // Opening is final: later calls pass straight through. A test that needs a shut gate again
    // assigns a new `ActionGate`.
    void open() { *m_opened = true; }
    // Only goes up, since `pass` does not lower it on the way out. A value of 1 therefore means
    // that one call has arrived since this gate was made.
    int waiting = 0;

private:
    std::shared_ptr<bool> m_opened = std::make_shared<bool>(false);
};

// The real store, holding back single-session reads of the keys given.
class GatedStore : public FailingStore {
public:
    using FailingStore::FailingStore;
    // The key is looked up when the read begins, so changing `gated` does not release a read
    // already held; only opening the gate does.
    QCoro::Task<std::optional<SessionSummary>> session(SessionKey key) override {
        if (gated.contains(key.rawValue())) {
            auto passing = gate.pass();
            co_await std::move(passing);
        }
        auto reading = FailingStore::session(std::move(key));
        co_return co_await std::move(reading);
    }
    // Raw key texts. While this is empty, no read is held back.
    QSet<QString> gated;
    ActionGate gate;
};

class ActionCasesTest : public ScriptedRunnerWindowTest {
protected:
    // The base setup has to come first, because the store is built on its database and the
    // launcher belongs to its world.
    void SetUp() override {
        ScriptedRunnerWindowTest::SetUp();
        auto store = std::make_unique<GatedStore>(WindowModelTest::store->database(), clock);
        // A borrowed pointer: ownership moves to `failing` on the next line, and `gated` is good
        // only while that store is kept.
        gated = store.get();
        failing = std::move(store);
        // A restart probes the agent again: it stays the same.
        world->launcher.availability = [](const ProviderInstance&) {
            return ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume);
        };
        // The call is recorded after the hold, so `resumed` stays unchanged while a launch waits
        // and grows once it gets through. A missing folder is written as "-", which lets a test
        // tell "no folder given" from a path.
        world->launcher.resume =
            [this](SessionSummary summary, std::optional<QString> folder,
                   SessionLauncher::RemoteControlPolicy) -> QCoro::Task<SessionLauncher::Launch> {
            if (holdLaunches) {
                auto passing = launchGate.pass();
                co_await std::move(passing);
            }
            resumed.append(summary.key().rawValue());
            resumedIn.append(folder.value_or(QStringLiteral("-")));
            co_return SessionLauncher::Launch{runner::execution(500), summary.key()};
        };
        // A new start answers with a launch key made from a fresh execution id, while a resume
        // above keeps the conversation's own key.
        world->launcher.startSession =
            [this](QString folder, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
            if (holdLaunches) {
                auto passing = launchGate.pass();
                co_await std::move(passing);
            }
            startedIn.append(folder);
            co_return SessionLauncher::Launch{runner::execution(600),
                                              SessionKey::launch(ExecutionID(), instance.machine)};
        };
    }

    // A survey of outside runs that waits at the gate when told to, and finds nothing.
    void surveyOutsideThrough(ActionGate& gate) {
        // The handler refers to the caller's gate and reaches for it when a survey starts, so the
        // gate must exist for as long as surveys can begin.
        runner().setOutsideCalls(
            {.externalSessions = [&gate](SessionSummary) -> QCoro::Task<ExternalSessionSurvey> {
                auto passing = gate.pass();
                co_await std::move(passing);
                co_return ExternalSessionSurvey{.takenAt = Date(20)};
            }});
    }

    GatedStore* gated = nullptr;
    ActionGate launchGate;
    // Read when a launch is called. Launches still pass while this is true if `launchGate` has
    // been opened.
    bool holdLaunches = false;
    QStringList resumed;
    QStringList resumedIn;
    QStringList startedIn;
};

TEST_F(ActionCasesTest, ResumingClosesTheFindBarOnThatConversationFirst) {
    insert({.key = "claude:found"});
    insert({.key = "claude:other"});
    auto model = window();
    const SessionSummary found = summaryOf("claude:found");

    const SessionSummary other = summaryOf("claude:other");
    open.append({found, other});
    model->tabs().open(other, false);
    // The find bar starts on the other conversation, so resuming `found` must leave it alone.
    model->finding().find().show(other.key());
    // Held at the launch, so that the resumed tab does not come to the front yet.
    holdLaunches = true;
    model->actions().resume(found);
    EXPECT_TRUE(model->finding().find().isShowing(other.key())) << "a search in another conversation stays";
    launchGate.open();
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }));

    model->tabs().open(found, false);
    model->finding().find().show(found.key());
    ASSERT_TRUE(model->finding().find().isShowing(found.key()));
    // `launchGate` is still open from the first half, so this launch is not held. The find bar is
    // checked before any event loop runs: it closes within the call to `resume` itself.
    model->actions().resume(found);
    EXPECT_FALSE(model->finding().find().isShowing());
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }));
}

TEST_F(ActionCasesTest, AnEndedEntryTheResumeSupersedesIsForgottenOnlyUnderAnotherKey) {
    insert({.key = "claude:s1"});
    auto model = window();
    const SessionSummary s1 = summaryOf("claude:s1");

    // Its last run wrote it under a launch key and ended: that entry goes before the new tab opens.
    RunningSession before = runner::entry(QStringLiteral("claude:placeholder"), 100,
                                          {runner::writes(runner::claudeHere(), QStringLiteral("s1"))});
    // The entry is listed under a key derived from its execution, while its `writing` set names
    // s1. That is how the runner finds it when asked who holds s1, as `heldKey` confirms below.
    before.session = SessionKey::launch(before.execution.id);
    before.execution.exit = ExitStatus::exited(0);
    world->put(before);
    ASSERT_EQ(runner().heldKey(s1), before.session);
    bool forgottenBeforeOpening = false;
    // Looks at the runner at the moment the tab changes, because checking after the resume could
    // not tell which came first. Each signal overwrites the flag, so the last one decides.
    QObject::connect(&model.get()->tabs(), &TabsView::openSessionChanged, model.get(), [&] {
        forgottenBeforeOpening = model->tabs().openSession() && !runner().running(before.session);
    });
    model->actions().resume(s1);
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }));
    EXPECT_EQ(resumed, QStringList{"claude:s1"});
    EXPECT_TRUE(forgottenBeforeOpening);

    // Ended under its own key: the new run takes that key over, and nothing is forgotten.
    RunningSession own = runner::entry(QStringLiteral("claude:s1"), 300);
    own.execution.exit = ExitStatus::exited(0);
    world->put(own);
    model->actions().resume(s1);
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }));
    // Counts both resumes of this test, since the list is not cleared in between.
    EXPECT_EQ(resumed.size(), 2);
    ASSERT_TRUE(runner().running(s1.key()));
    // The entry put above had exited, so a live one under the same key must come from the new run.
    EXPECT_TRUE(runner().running(s1.key())->isLive());
}

TEST_F(ActionCasesTest, OpenHereForAConversationLiveHereIsRefusedAndOpensNothing) {
    auto model = window();
    const SessionSummary live = runner::listed(QStringLiteral("claude:live"));
    world->put(runner::entry(QStringLiteral("claude:live")));
    // The prompt describes the conversation as run by an outside process, while the runner holds a
    // live entry for the same key. The entry is what makes opening it here fail.
    const ExternalSessionPrompt prompt{.session = live,
                                       .principal = ExternalSession{.instance = runner::claudeHere(),
                                                                    .session = LiveSessionRecord{.pid = 77}}};
    model->actions().setExternalPrompt(prompt);
    model->actions().openExternalHere(prompt, QStringLiteral("work:1.0"),
                                      ProcessRef::remote(runner::otherMachine(), 77));
    EXPECT_FALSE(model->actions().externalPrompt()) << "the dialog closes first";
    // The refusal arrives asynchronously, unlike the closing of the prompt, which is checked
    // straight after the call.
    ASSERT_TRUE(runUntil([&] { return runner().launchFailure().has_value(); }));
    EXPECT_TRUE(runner().launchFailure()->underlyingDescription().value_or(QString()).contains(
        QStringLiteral("is already running in Corvane")));
    EXPECT_FALSE(model->tabs().openSession());
}

TEST_F(ActionCasesTest, WhatARestartDoesWithTheConversationItFinds) {
    insert({.key = "claude:del", .availability = "transcript_deleted", .cwd = "/work/app"});
    insert({.key = "claude:moved", .cwd = "/work/site"});
    insert({.key = "claude:home", .cwd = "/work/app"});
    auto model = window();
    // `launch:` is only a marker, replaced in the loop by the entry's real launch key. A `failure`
    // of `nullopt` means the restart goes through, and then exactly one of `resumedIn` and
    // `startedIn` has an entry.
    struct Case {
        const char* name;
        QString key;
        QStringList writes;
        std::optional<CorvaneError::Kind> failure;
        QStringList resumedIn;
        QStringList startedIn;
    };
    // The running agent works in /work/app.
    const QList<Case> cases{
        {"two conversations, neither its own",
         "launch:",
         {"s-a", "s-b"},
         CorvaneError::Kind::restartAmbiguous,
         {},
         {}},
        {"a deleted transcript", "claude:del", {}, CorvaneError::Kind::transcriptDeleted, {}, {}},
        {"a conversation the index lacks", "claude:absent", {}, std::nullopt, {}, {"/work/app"}},
        {"resumed in another folder than its own", "claude:moved", {}, std::nullopt, {"/work/app"}, {}},
        {"in its own folder", "claude:home", {}, std::nullopt, {"-"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one runner and one set of lists, so the last case's launches and failure
        // have to be cleared before the next begins.
        resumedIn.clear();
        startedIn.clear();
        runner().setLaunchFailure(std::nullopt);
        RunningSession entry =
            runner::entry(c.key == "launch:" ? QStringLiteral("claude:placeholder") : c.key, 300);
        if (c.key == "launch:") entry.session = SessionKey::launch(entry.execution.id);
        for (const QString& id : c.writes)
            entry.writing.insert(runner::writes(runner::claudeHere(), id));
        // The survey the restart asks first sees the same.
        world->launcher.survey = [id = entry.id(), writing = entry.writing]() -> QCoro::Task<LiveSurvey> {
            co_return LiveSurvey{.own = {{id, writing}}};
        };
        world->put(entry);
        const SessionSummary tab = runner::listed(entry.session.rawValue());
        // An ambiguous target already greys the command out; asked all the same, the restart refuses.
        EXPECT_EQ(model->actions().canRestart(tab), c.key != "launch:");
        model->actions().restart(tab);
        // A restart that goes ahead waits for the old process to end, so its exit is supplied
        // here. Refused cases get none, and the check further down that the entry is still live
        // would fail if the restart had stopped it.
        if (!c.failure) {
            RunningSession ended = entry;
            ended.execution.exit = ExitStatus::exited(0);
            world->put(ended);
        }
        ASSERT_TRUE(passingTime([&] { return model->actions().restarting().isEmpty(); }));
        EXPECT_EQ(runner().launchFailure() ? std::optional(runner().launchFailure()->kind()) : std::nullopt,
                  c.failure);
        if (c.failure) {
            EXPECT_TRUE(runner().running(entry.session)->isLive()) << "the process keeps running";
        }
        // A folder is passed on only when it differs from the conversation's own. `claude:moved`
        // belongs to /work/site but its agent works in /work/app, so /work/app is recorded;
        // `claude:home` matches and records "-".
        EXPECT_EQ(resumedIn, c.resumedIn);
        EXPECT_EQ(startedIn, c.startedIn);
        EXPECT_TRUE(runner().launching().isEmpty()) << "every counted launch ended";
    }
}

TEST_F(ActionCasesTest, TheStopClosesLateTabsPutsAPinnedOneAwayAndOnlyBeepsForADisconnectedComputer) {
    LogCapture log;
    auto model = window();

    // A row of the process opened while the stop waited closes with it.
    RunningSession writer = runner::entry(QStringLiteral("claude:placeholder"), 300,
                                          {runner::writes(runner::claudeHere(), QStringLiteral("s9"))});
    // The process runs under a launch key but writes s9, so the tab under its launch key and a row
    // for `claude:s9` both belong to it.
    writer.session = SessionKey::launch(writer.execution.id);
    world->put(writer);
    const SessionSummary launchTab = RunningSessions::summary(writer);
    open.add(launchTab);
    model->tabs().open(launchTab, false);
    model->actions().stopProcess(launchTab);
    const SessionSummary late = runner::listed(QStringLiteral("claude:s9"));
    // Added after the stop was asked for and before the exit is shown, so a list of tabs gathered
    // at the start of the stop would miss it.
    open.add(late);
    writer.execution.exit = ExitStatus::exited(0);
    world->put(writer);
    ASSERT_TRUE(passingTime([&] { return !open.contains(launchTab.key()) && !open.contains(late.key()); }));

    // A pinned tab is put away, and the log says why it stayed.
    const SessionSummary pinned =
        runner::listed(QStringLiteral("claude:pin")).with(std::nullopt, true, std::nullopt);
    RunningSession pinnedEntry = runner::entry(QStringLiteral("claude:pin"), 400);
    world->put(pinnedEntry);
    open.add(pinned);
    model->tabs().open(pinned, false);
    // Empties the log, so that the line looked for below can only come from this stop.
    log.take();
    model->actions().stopProcess(pinned);
    pinnedEntry.execution.exit = ExitStatus::exited(0);
    world->put(pinnedEntry);
    // The entry leaving the runner marks the end of the stop. An open tab cannot serve as that
    // sign here, because the pinned one is expected to stay.
    ASSERT_TRUE(passingTime([&] { return !runner().running(pinned.key()); }));
    EXPECT_TRUE(open.contains(pinned.key()));
    EXPECT_TRUE(
        log.take().contains(QStringLiteral("stop of claude:pin left the tab claude:pin listed: pinned")));

    // Running on a computer that is not connected: a beep, the question gone, nothing hung up.
    const QString raw = QStringLiteral("claude:far@") + runner::otherMachine().rawValue();
    const RunningSession farEntry = runner::entry(raw);
    world->put(farEntry);
    const SessionSummary far = runner::listed(raw);
    model->actions().setStoppingSession(far);
    // Compared as a difference, so beeps from earlier in the test do not count.
    const int before = beeps;
    // The checks follow without running the event loop: the refusal happens within the call.
    model->actions().stopProcess(far);
    EXPECT_EQ(beeps, before + 1);
    EXPECT_FALSE(model->actions().stoppingSession());
    EXPECT_FALSE(runner().hangingUp().contains(farEntry.id()));
}

// -- a window gone while its work waits --

TEST_F(ActionCasesTest, AWindowGoneWhileItsResumeWaitsTouchesNothing) {
    insert({.key = "claude:gone"});
    const SessionSummary gone = summaryOf("claude:gone");
    struct Case {
        const char* name;
        bool atGuard;
    };
    for (const Case& c : {Case{"at the guard's survey", true}, Case{"at the launch", false}}) {
        SCOPED_TRACE(c.name);
        ActionGate guardGate;
        // A new gate is shut and has a count of zero; the one left from the previous round would
        // be open.
        launchGate = ActionGate();
        if (c.atGuard)
            surveyOutsideThrough(guardGate);
        else
            runner().setOutsideCalls({});
        // Just one of the two places holds in each round, so the resume can be suspended only
        // where the case says.
        holdLaunches = !c.atGuard;
        auto model = window();
        model->actions().resume(gone);
        ActionGate& gate = c.atGuard ? guardGate : launchGate;
        ASSERT_TRUE(runUntil([&] { return gate.waiting == 1; }));
        // The window has to go while the resume is suspended and before the gate opens. The other
        // way round, the work could finish with the window still there and the test would show
        // nothing.
        model.reset();
        gate.open();
        // Past the guard nothing more is started for a window that went; a launch under way finishes.
        ASSERT_TRUE(passingTime([&] { return resumed.size() == (c.atGuard ? 0 : 1); }));
        // For the guard case the wait above is satisfied at once, as nothing has been launched
        // yet. Letting more time pass gives a stray launch the chance to show up before the count
        // is checked again.
        world->advance(200ms);
        EXPECT_EQ(resumed.size(), c.atGuard ? 0 : 1);
        resumed.clear();
    }
}

TEST_F(ActionCasesTest, AWindowGoneWhileItsRestartWaitsTouchesNothingAndEndsTheCountedLaunch) {
    insert({.key = "claude:s2"});
    // `arrange` may change or replace the entry before the runner sees it, and also sets up the
    // launcher and the store. `gate` names the place where the restart is then expected to wait.
    struct Case {
        const char* name;
        std::function<void(RunningSession&)> arrange;
        std::function<ActionGate*()> gate;
    };
    ActionGate surveyGate;
    const QList<Case> cases{
        {"at the survey",
         [&](RunningSession&) {
             world->launcher.survey = [&]() -> QCoro::Task<LiveSurvey> {
                 auto waiting = surveyGate.pass();
                 co_await std::move(waiting);
                 co_return LiveSurvey{};
             };
         },
         [&] { return &surveyGate; }},
        {"at the store's read of the conversation",
         [&](RunningSession& entry) {
             world->launcher.survey = []() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey{}; };
             // Held under the conversation's own key: the restart reads that conversation first.
             entry = runner::entry(QStringLiteral("claude:s2"), 200);
             gated->gated = {QStringLiteral("claude:s2")};
         },
         [&] { return &gated->gate; }},
        {"at the new launch",
         [&](RunningSession&) {
             world->launcher.survey = []() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey{}; };
             // The survey answers at once and no read is held, so the restart gets as far as the
             // launch before it waits.
             gated->gated.clear();
             holdLaunches = true;
         },
         [&] { return &launchGate; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningSession entry = runner::entry(QStringLiteral("claude:placeholder"), 200);
        // By default the entry has a launch key and writes nothing; the case that waits at the
        // store's read swaps it for one under `claude:s2`.
        entry.session = SessionKey::launch(entry.execution.id);
        entry.displayName.clear();
        c.arrange(entry);
        world->put(entry);
        auto model = window();
        const SessionSummary tab = runner::listed(entry.session.rawValue());
        model->actions().restart(tab);
        // True straight after the call, before the event loop runs, so the command is marked as
        // under way from the start.
        ASSERT_TRUE(model->actions().isRestarting(tab));
        ActionGate* gate = c.gate();
        // The stop ends at once once the entry shows its exit.
        RunningSession ended = entry;
        // The copy keeps the execution id and session, so putting it updates the same entry and
        // does not add a second one.
        ended.execution.exit = ExitStatus::exited(0);
        world->put(ended);
        ASSERT_TRUE(passingTime([&] { return gate->waiting == 1; }));
        model.reset();
        gate->open();
        // The count of launches belongs to the runner, which outlives the window. If only the
        // window ended it, the count would stay raised here for good.
        ASSERT_TRUE(passingTime([&] { return runner().launching().isEmpty(); }))
            << "the counted launch ended though the window went";
        // Gives work that is still pending the time to run, so that a touch of the destroyed
        // window happens inside this round.
        world->advance(200ms);
        *gate = ActionGate();
        // The flag is a member of the fixture and would otherwise hold launches in a following
        // case.
        holdLaunches = false;
    }
}

TEST_F(ActionCasesTest, AWindowGoneWhileItsReopenReadsTouchesNothingAndTheEntryStaysOut) {
    insert({.key = "claude:shut"});
    auto model = window();
    const SessionSummary shut = summaryOf("claude:shut");
    // Places the conversation among the closed ones, which is where `reopenClosed` takes it from.
    open.remember({shut});
    gated->gated = {QStringLiteral("claude:shut")};
    model->tabs().reopenClosed(shut.key());
    // The reopen is now suspended in the store's read of the summary, the only read held back
    // here.
    ASSERT_TRUE(runUntil([&] { return gated->gate.waiting == 1; }));
    model.reset();
    gated->gate.open();
    WindowModelTest::settle();
    EXPECT_FALSE(open.contains(shut.key()));
    // The entry left the closed list when the reopen began and is not put back, so with the window
    // gone the conversation is in neither list.
    EXPECT_TRUE(open.closed().isEmpty());
    EXPECT_EQ(beeps, 0);
}

} // namespace action_cases_tests
} // namespace corvane::test
