// The shell model's queries, moves, launch races, adoption, ends, names and views over the controllable
// process manager.

#include "ShellsFixture.h"

#include "../Terminal/FakeExecution.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "support/LogCapture.h"

#include <QPropertyNotifier>

#include <signal.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Counts the notifications of every observed field while it lives.
struct Notifications {
    // Counts the property changes of the three bindables and the launchesChanged signal in one
    // number. addNotifier, unlike subscribe, does not call back at once, so count stays at 0 until
    // something changes after construction.
    explicit Notifications(SessionShells& model)
        : shells(model.bindableShells().addNotifier([this] { ++count; }))
        , front(model.bindableFront().addNotifier([this] { ++count; }))
        , hidden(model.bindableHidden().addNotifier([this] { ++count; }))
        , launches(QObject::connect(&model, &SessionShells::launchesChanged, [this] { ++count; })) {}
    // The property notifiers unregister when they are destroyed, but a plain connection does not.
    // Left in place, its lambda would write to count through a dangling pointer the next time the
    // model emits.
    ~Notifications() { QObject::disconnect(launches); }
    int count = 0;
    QPropertyNotifier shells, front, hidden;
    QMetaObject::Connection launches;
};

// Covers the choice of front shell: none for a session without shells, the newest after adoption,
// and after that whichever was selected last.
TEST_F(ShellsTest, FrontShellIsTheSelectedOneElseTheNewest) {
    EXPECT_EQ(model->frontShell(a), std::nullopt);
    const auto single = recordShells(a, 1);
    EXPECT_EQ(model->frontShell(a)->id(), single[0]);

    const auto three = recordShells(b, 3);
    EXPECT_EQ(ids(b), three);
    EXPECT_EQ(model->frontShell(b)->id(), three[2]);
    model->select(three[0]);
    EXPECT_EQ(model->frontShell(b)->id(), three[0]);
    // Adoption leaves the use order newest first, here 2, 1, 0. Selecting shell 0 lifts it to the
    // head and keeps the others in their order, which gives 0, 2, 1.
    EXPECT_EQ(model->useOrder(b), (QList<ExecutionID>{three[0], three[2], three[1]}));
    // A new id belongs to no shell, so selecting it must leave the front as it was.
    model->select(ExecutionID());
    EXPECT_EQ(model->frontShell(b)->id(), three[0]);

    int notified = 0;
    const auto notifier = model->bindableFront().addNotifier([&] { ++notified; });
    // Selecting the shell already in front must not notify, or observers would refresh for
    // nothing. Only the change to shell 1 below counts.
    model->select(three[0]);
    EXPECT_EQ(notified, 0);
    model->select(three[1]);
    EXPECT_EQ(notified, 1);
}

// Follows a launch from the request to the recorded shell. While the fake holds launchShell the
// session counts as holding something and as showing, although it has no shell yet.
TEST_F(ShellsTest, ALaunchInFlightShowsAndCannotBeHidden) {
    processes->holding = {"launchShell"};
    auto launching = model->open(a, ProviderID::claudeCode, QStringLiteral("/work/app"));
    // The open runs up to the held launch as soon as it is called, so the key is in starting
    // before the task is awaited.
    EXPECT_EQ(model->starting(), QSet<SessionKey>{a});
    EXPECT_TRUE(model->holds(a));
    EXPECT_TRUE(model->isShowing(a));
    EXPECT_FALSE(model->hasShells(a));
    // Hiding is refused while the only thing to hide is a launch, and the key must not slip into
    // hidden to take effect later.
    model->setHidden(true, a);
    EXPECT_TRUE(model->hidden().isEmpty());

    processes->release();
    const auto shell = runTask(std::move(launching));
    ASSERT_TRUE(shell);
    EXPECT_TRUE(model->starting().isEmpty());
    // The same call works once the shell is recorded. Hiding changes only what shows: the session
    // still holds its shell.
    model->setHidden(true, a);
    EXPECT_FALSE(model->isShowing(a));
    EXPECT_TRUE(model->holds(a));

    // A new shell always shows.
    processes->holding.clear();
    auto another = model->open(a, ProviderID::claudeCode, QStringLiteral("/work/app"));
    // Checked before the task is awaited: asking for a shell is what brings the hidden session
    // back, not what the task does afterwards.
    EXPECT_TRUE(model->isShowing(a));
    runTask(std::move(another));
    EXPECT_EQ(model->liveCount(), 2);
}

// Sets up both things a key can carry, shells with a hidden mark on a and a launch in flight on b,
// because a move to the same key could lose either by removing the old entry after writing the new
// one.
TEST_F(ShellsTest, MovingAKeyToItselfChangesNothing) {
    recordShells(a, 2);
    model->setHidden(true, a);
    processes->holding = {"launchShell"};
    auto launching = model->open(b, ProviderID::claudeCode, QStringLiteral("/work/app"));
    const auto before = model->shells();
    // Created after the setup, so that only what the two moves do is counted.
    Notifications notifications(*model);
    model->move(a, a);
    model->move(b, b);
    EXPECT_EQ(notifications.count, 0);
    EXPECT_EQ(model->shells(), before);
    EXPECT_EQ(model->starting(), QSet<SessionKey>{b});
    EXPECT_FALSE(processes->calls.join(u'\n').contains(QStringLiteral("moveShell")));
    // The launch is still held at this point and has to be let go before its task can be run to
    // the end.
    processes->releaseAll();
    runTask(std::move(launching));
}

// The launch was asked for beside a, and the key changes before it returns. The model has to file
// the shell under b when it arrives, and also correct the process manager, which still has it
// under a.
TEST_F(ShellsTest, MovingAKeyWithOnlyALaunchRePointsTheLaunch) {
    processes->holding = {"launchShell"};
    auto launching = model->open(a, ProviderID::claudeCode, QStringLiteral("/work/app"));
    model->move(a, b);
    EXPECT_EQ(model->starting(), QSet<SessionKey>{b});
    // A launch on its own has no entry in shells or front, so moving it must not create an empty
    // one for b.
    EXPECT_TRUE(model->shells().isEmpty());
    EXPECT_TRUE(model->front().isEmpty());

    processes->release();
    const auto shell = runTask(std::move(launching));
    ASSERT_TRUE(shell);
    EXPECT_EQ(ids(b), QList<ExecutionID>{*shell});
    EXPECT_FALSE(model->hasShells(a));
    // The re-filing can only be sent once the launch has returned, so the fake notes it here and
    // not at the time of the move.
    EXPECT_EQ(processes->calls.filter(QStringLiteral("moveShell")),
              (QStringList{"moveShell #0 claude:b", "moveShell done #0 claude:b"}));
    EXPECT_EQ(usage, QList<UsageWeek::Event>{UsageWeek::Event::used(UsageWeek::Feature::shells)});
    // The launch passed from a to b without failing, so a is not reported as emptied.
    EXPECT_TRUE(emptied.isEmpty());
}

// Runs a move for combinations of hidden and shown sessions. The target ends up hidden only if
// each side that had shells was hidden: one showing side is enough to show the merged session, and
// an empty target takes over the old key's state.
TEST_F(ShellsTest, MovingCarriesShellsFrontUseOrderAndHiding) {
    struct Case {
        const char* name;
        bool oldHidden;
        bool newHasShells;
        bool newHidden;
        bool hiddenAfter;
    };
    const Case cases[] = {
        {"old shown, new hidden", false, true, true, false},
        {"old shown, new empty", false, false, false, false},
        {"old hidden, new empty", true, false, false, true},
        {"both hidden", true, true, true, true},
        {"old hidden, new shown", true, true, false, false},
    };
    for (const auto& test : cases) {
        // Each case needs a model with nothing recorded. The fake process manager is shared by the
        // cases, which is why its calls are cleared at the end of the loop.
        model = std::make_unique<SessionShells>(processes, registry);
        // Launched at 200 and 201, against 100 and 101 for the target's own shells, so the
        // expected own + moved is also the order of launch.
        const auto moved = recordShells(a, 2, 200);
        if (test.oldHidden) model->setHidden(true, a);
        QList<ExecutionID> own;
        if (test.newHasShells) {
            own = recordShells(b, 2, 100);
            // Puts the older of the two in front. Without this the front would be own[1], the
            // newest, and the check below could not tell a kept selection from the default.
            model->select(own[0]);
            if (test.newHidden) model->setHidden(true, b);
        }
        model->move(a, b);
        EXPECT_FALSE(model->shells().contains(a)) << test.name;
        EXPECT_FALSE(model->front().contains(a)) << test.name;
        EXPECT_TRUE(model->useOrder(a).isEmpty()) << test.name;
        EXPECT_FALSE(model->hidden().contains(a)) << test.name;
        EXPECT_EQ(model->hidden().contains(b), test.hiddenAfter) << test.name;
        EXPECT_EQ(ids(b), own + moved) << test.name;
        // The new key keeps its own front shell; without one it takes the old key's.
        EXPECT_EQ(model->frontShell(b)->id(), test.newHasShells ? own[0] : moved[1]) << test.name;
        const QList<ExecutionID> ownOrder =
            test.newHasShells ? QList<ExecutionID>{own[0], own[1]} : QList<ExecutionID>{};
        // The target's order comes first and the moved one is appended, so with shells on both
        // sides the result is own 0, own 1, moved 1, moved 0. The moved pair is newest first, as
        // adoption left it.
        EXPECT_EQ(model->useOrder(b), ownOrder + QList<ExecutionID>({moved[1], moved[0]})) << test.name;
        // Both shells have to be re-filed with the process manager, which may finish after move
        // has returned, so the test waits for two finished calls before it compares them.
        ASSERT_TRUE(runUntil([&] {
            return processes->calls.filter(QStringLiteral("moveShell done")).size() == 2;
        })) << test.name;
        EXPECT_EQ(processes->calls.filter(QStringLiteral("moveShell done")),
                  (QStringList{"moveShell done " + processes->name(moved[0]) + " claude:b",
                               "moveShell done " + processes->name(moved[1]) + " claude:b"}))
            << test.name;
        processes->calls.clear();
    }
}

// The process manager keeps whichever key it is told last. If both re-filings ran at once,
// claude:b could land after claude:c and the shell would stay filed under a key the model has
// already left.
TEST_F(ShellsTest, TwoQuickMovesReachTheProcessManagerInOrderOneAfterTheOther) {
    const auto shell = recordShells(a, 1)[0];
    const QString name = processes->name(shell);
    processes->holding = {"moveShell"};
    model->move(a, b);
    model->move(b, c);
    // The second move has already happened in the model, but its call waits until the first has
    // finished.
    EXPECT_EQ(processes->calls.filter(QStringLiteral("moveShell")),
              QStringList{"moveShell " + name + " claude:b"});
    processes->release();
    EXPECT_EQ(processes->calls.filter(QStringLiteral("moveShell")),
              (QStringList{"moveShell " + name + " claude:b", "moveShell done " + name + " claude:b",
                           "moveShell " + name + " claude:c"}));
    processes->release();
    // Two calls and their two completions: nothing is sent twice and nothing is left out.
    EXPECT_EQ(processes->calls.filter(QStringLiteral("moveShell")).size(), 4);
}

// A shell can end before the model has heard that it started. The model then has to remember the
// early end and refuse the shell when the launch returns, or it would list a shell whose end never
// comes again. Run with and without another shell, as that decides whether the session is emptied.
TEST_F(ShellsTest, AnEndReportedWhileTheLaunchWaitsRefusesTheShell) {
    for (const bool hasOtherShell : {false, true}) {
        model = std::make_unique<SessionShells>(processes, registry);
        // The replacement model starts without the callback the fixture had set, so it is set
        // again.
        model->setOnEmptied([this](const SessionKey& key) { emptied.append(key.rawValue()); });
        emptied.clear();
        processes->calls.clear();
        // Cleared so that index 0 below is this round's launch. The other shell comes in by
        // adoption and adds nothing here.
        processes->launched.clear();
        if (hasOtherShell) recordShells(a, 1);
        LogCapture log;
        processes->holding = {"launchShell"};
        auto launching = model->open(a, ProviderID::claudeCode, QStringLiteral("/work/app"));
        ASSERT_EQ(processes->launched.size(), 1);
        // The caller of launchShell chooses the id, so it is known, and an end can carry it, while
        // the launch is still waiting.
        const ExecutionID id = processes->launched[0];
        model->ended(Execution{.id = id, .exit = ExitStatus::exited(0), .role = ExecutionRole::shell});
        processes->release();
        EXPECT_EQ(runTask(std::move(launching)), std::nullopt);

        EXPECT_EQ(model->launchFailure(), CorvaneError::shellNotStarted(QString(SessionShells::endedAtOnce)));
        // A refused shell still has to be discarded by the process manager. That call may come
        // after the launch task has finished, so it is waited for.
        EXPECT_TRUE(runUntil([&] { return processes->calls.contains(QStringLiteral("discard #0")); }));
        EXPECT_EQ(model->liveCount(), hasOtherShell ? 1 : 0);
        // With another shell beside a, the session still has something to show and must not be
        // reported as emptied.
        EXPECT_EQ(emptied, hasOtherShell ? QStringList{} : QStringList{"claude:a"});
        EXPECT_EQ(log.count(QStringLiteral("a shell did not start: The shell ended as soon as it started.")),
                  1);
        // Out of the set again: the same identity is recorded when adopted later.
        runTask(model->adopt({{Execution{.id = id, .role = ExecutionRole::shell}, a}}));
        EXPECT_TRUE(model->shell(id).has_value());
    }
    EXPECT_TRUE(usage.isEmpty());
}

// Covers launches that the process manager itself turns down. The error reaches launchFailure
// unchanged, its underlying description goes to the log as critical, and no use is counted.
TEST_F(ShellsTest, FailedLaunchesSetTheFailureLogItAndCountNothing) {
    const QString offline = QStringLiteral("Its computer is not connected.");
    const CorvaneError cases[] = {
        CorvaneError::shellNotStarted(offline),
        CorvaneError::shellNotStarted(QStringLiteral("/gone is not a folder any more."))};
    for (const auto& error : cases) {
        LogCapture log;
        emptied.clear();
        processes->launchFailure = error;
        const auto started = runTask(model->open(a, ProviderID::codex, QStringLiteral("/gone")));
        EXPECT_EQ(started, std::nullopt);
        EXPECT_EQ(model->launchFailure(), error);
        EXPECT_EQ(log.take(QtCriticalMsg),
                  QStringList{"a shell did not start: " + *error.underlyingDescription()});
        // The session never had a shell, but it did hold the launch. Losing that leaves it with
        // nothing, which is reported just like the end of a last shell.
        EXPECT_EQ(emptied, QStringList{"claude:a"});
        EXPECT_FALSE(model->holds(a));
    }
    EXPECT_TRUE(usage.isEmpty());
    // The failure stays until it is cleared by hand: nothing before this line has taken it away.
    model->setLaunchFailure(std::nullopt);
    EXPECT_EQ(model->launchFailure(), std::nullopt);
}

// A shell on this computer counts one use of shells. One on another computer counts as shells and
// then as remote, in that order.
TEST_F(ShellsTest, RecordedLaunchesCountShellsAndRemoteUse) {
    const auto here = runTask(model->open(a, ProviderID::claudeCode, QStringLiteral("/work/app")));
    ASSERT_TRUE(here);
    EXPECT_EQ(usage, QList<UsageWeek::Event>{UsageWeek::Event::used(UsageWeek::Feature::shells)});
    usage.clear();
    processes->host = ExecutionHost::remoteDirect(otherComputer());
    const auto there =
        runTask(model->open(sessionKey("claude:r@0123456789ab"), ProviderID::claudeCode, "/home/me"));
    ASSERT_TRUE(there);
    EXPECT_EQ(usage, (QList<UsageWeek::Event>{UsageWeek::Event::used(UsageWeek::Feature::shells),
                                              UsageWeek::Event::used(UsageWeek::Feature::remote)}));
}

// closeAll acts on the shells recorded when it is called. One still being launched is not hung up,
// and it is listed as usual when its launch returns.
TEST_F(ShellsTest, CloseAllDuringALaunchLeavesTheLaunchedShellListed) {
    const auto existing = recordShells(a, 1)[0];
    processes->holding = {"launchShell"};
    auto launching = model->open(a, ProviderID::claudeCode, QStringLiteral("/work/app"));
    runTask(model->closeAll(a));
    EXPECT_EQ(
        processes->calls.filter(QStringLiteral("hangUp")),
        (QStringList{"hangUp " + processes->name(existing), "hangUp done " + processes->name(existing)}));
    processes->release();
    const auto launched = runTask(std::move(launching));
    ASSERT_TRUE(launched);
    // Hung up, but listed until its end is reported.
    EXPECT_EQ(ids(a), (QList<ExecutionID>{existing, *launched}));
    // Closing only asks for the hang-up, so both shells remain listed here: no end has been
    // reported for either.
    runTask(model->close(*launched));
    EXPECT_EQ(ids(a).size(), 2);
}

// The next front shell comes from the use order, not from the list. With C, B, A used in that
// order, the end of C brings B forward, while the end of A leaves C where it is.
TEST_F(ShellsTest, EndsHandTheFrontToTheMostRecentlyUsedShell) {
    struct Case {
        const char* name;
        int ending; // 0 = A, 2 = C
        int frontAfter;
    };
    for (const Case test : {Case{"front ends", 2, 1}, Case{"another ends", 0, 2}}) {
        model = std::make_unique<SessionShells>(processes, registry);
        const auto shells = recordShells(a, 3); // A, B, C: C in front, used C, B, A
        auto ended = *model->shell(shells[test.ending]);
        // Builds a finished copy of the recorded execution, with the same id and an exit status,
        // which is the form in which an end is reported.
        model->ended(ended.execution.ended(ExitStatus::exited(0)));
        EXPECT_EQ(model->frontShell(a)->id(), shells[test.frontAfter]) << test.name;
        EXPECT_FALSE(model->useOrder(a).contains(shells[test.ending])) << test.name;
        EXPECT_EQ(model->liveCount(), 2) << test.name;
    }
}

// Looks at each place where the model or the registry could keep something about the session. A
// hidden mark left behind, for one, would still apply to the next shells opened there.
TEST_F(ShellsTest, TheLastShellOfAHiddenSessionLeavesEveryTrace) {
    auto stream = std::make_shared<FakeExecution>(clock);
    const auto shell = shellExecution(100);
    processes->streams.insert(shell.id, stream);
    runTask(model->adopt({{shell, a}}));
    // Makes sure that adoption created a view, as the null check after the end would otherwise
    // prove nothing.
    ASSERT_NE(registry.existingView(shell.id), nullptr);
    model->setHidden(true, a);

    model->ended(shell.ended(ExitStatus::signalled(SIGHUP)));
    EXPECT_TRUE(model->shells().isEmpty());
    EXPECT_TRUE(model->front().isEmpty());
    EXPECT_TRUE(model->hidden().isEmpty());
    EXPECT_TRUE(model->useOrder(a).isEmpty());
    EXPECT_EQ(emptied, QStringList{"claude:a"});
    EXPECT_EQ(registry.existingView(shell.id), nullptr);
    EXPECT_EQ(model->terminalView(shell.id), nullptr);
    EXPECT_TRUE(runUntil([&] { return processes->calls.contains("discard " + processes->name(shell.id)); }));
}

// Exit code 0, an unknown status, a dropped connection and no status at all are ordinary ends. A
// nonzero code or a signal is logged at info level with the session's key.
TEST_F(ShellsTest, OnlyAbnormalEndsAreLogged) {
    const struct {
        std::optional<ExitStatus> status;
        const char* logged;
    } cases[] = {
        {ExitStatus::exited(0), nullptr},
        {ExitStatus::unknown(), nullptr},
        {ExitStatus::connectionDropped(), nullptr},
        {std::nullopt, nullptr},
        {ExitStatus::exited(1), "a shell beside claude:a ended: exited with code 1"},
        {ExitStatus::signalled(SIGKILL), "a shell beside claude:a ended: ended by signal 9 (SIGKILL)"},
    };
    for (const auto& test : cases) {
        // Opened before the adoption, so the empty lists in the quiet cases also show that
        // adopting logs nothing at this level.
        LogCapture log;
        auto shell = shellExecution(100);
        runTask(model->adopt({{shell, a}}));
        shell.exit = test.status;
        model->ended(shell);
        EXPECT_EQ(log.take(QtInfoMsg), test.logged ? QStringList{test.logged} : QStringList{});
    }
}

// An adoption without a key is a shell that belongs to no session. It is hung up at once and not
// listed, and its end must still lead to a discard although the model has no record of it.
TEST_F(ShellsTest, AnOrphanIsHungUpNeverRecordedAndDiscardedAtItsEnd) {
    LogCapture log;
    const auto orphan = shellExecution(50);
    const auto kept = shellExecution(60);
    runTask(model->adopt({{kept, a}, {orphan, std::nullopt}}));
    EXPECT_EQ(
        log.count(QStringLiteral("a shell with no session to be beside was found in tmux; hanging it up")),
        1);
    EXPECT_TRUE(processes->calls.contains("hangUp " + processes->name(orphan.id)));
    EXPECT_FALSE(model->shell(orphan.id).has_value());
    EXPECT_EQ(model->liveCount(), 1);

    model->ended(orphan.ended(ExitStatus::signalled(SIGHUP)));
    EXPECT_TRUE(runUntil([&] { return processes->calls.contains("discard " + processes->name(orphan.id)); }));
    // Not taken for an unrecorded launch: recording it later is not refused.
    runTask(model->adopt({{orphan, b}}));
    EXPECT_TRUE(model->shell(orphan.id).has_value());
    EXPECT_TRUE(usage.isEmpty());
}

// The tab shows the last part of the login shell's path. For another computer that path has to be
// asked for, and until it is known, or if it has no file name, the tab says Terminal.
TEST_F(ShellsTest, TabNamesAreTheLoginShellsFileName) {
    const auto remote = sessionKey(QStringLiteral("claude:r@0123456789ab"));
    const auto silent = sessionKey(QStringLiteral("claude:s@ba9876543210"));
    EXPECT_EQ(model->shellName(a), QStringLiteral("zsh"));
    EXPECT_EQ(model->shellName(remote), QStringLiteral("Terminal"));

    processes->remoteShells.insert(otherComputer(), QStringLiteral("/bin/bash"));
    // A path of only a slash has an empty file name, which must not become an empty tab title.
    processes->remoteShells.insert(*silent.machine(), QStringLiteral("/"));
    processes->holding = {"shellProgram"};
    runTask(
        model->adopt({{shellExecution(1, ExecutionHost::remoteTmux(otherComputer(), "/tmp/s", "x")), remote},
                      {shellExecution(2, ExecutionHost::remoteDirect(*silent.machine())), silent}}));
    // Adoption has asked for the program but the answer is held back, so the fallback name is
    // still shown.
    EXPECT_EQ(model->shellName(remote), QStringLiteral("Terminal"));
    processes->releaseAll();
    EXPECT_EQ(model->shellName(remote), QStringLiteral("bash"));
    EXPECT_EQ(model->shellName(silent), QStringLiteral("Terminal"));
}

// A view exists only where the process manager has a stream for the shell. It gets the shell shade
// of the session's theme, not the theme itself.
TEST_F(ShellsTest, TerminalViewsWearTheSessionThemesShellShade) {
    auto stream = std::make_shared<FakeExecution>(clock);
    const auto withStream = shellExecution(1);
    const auto without = shellExecution(2);
    processes->streams.insert(withStream.id, stream);
    // Set before the adoption, because that is where the view is created and takes its theme.
    model->setTheme([](const SessionKey&) { return TerminalTheme::dracula(); });
    runTask(model->adopt({{withStream, a}, {without, a}}));

    // This shell is recorded but has no stream, and the id on the next line is not recorded at
    // all. Both answer null.
    EXPECT_EQ(model->terminalView(without.id), nullptr);
    EXPECT_EQ(model->terminalView(ExecutionID()), nullptr);
    auto* view = model->terminalView(withStream.id);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, model->existingView(withStream.id));
    EXPECT_EQ(registry.theme(withStream.id), TerminalTheme::dracula().shellShade());
}

// Covers two things applyThemes does: it falls back to the registry's default theme when no
// callback is set, and it leaves a view alone when the new theme would paint the same colours.
TEST_F(ShellsTest, ApplyingThemesWithoutACallbackPaintsTheDefaultShade) {
    // This is an initializer list, which has no index operator, hence the pointer arithmetic
    // below. Its elements live as long as the variable.
    const auto shells = {shellExecution(1), shellExecution(2)};
    for (const auto& shell : shells)
        processes->streams.insert(shell.id, std::make_shared<FakeExecution>(clock));
    model->setTheme([](const SessionKey&) { return TerminalTheme::nord(); });
    runTask(model->adopt({{*shells.begin(), a}, {*(shells.begin() + 1), b}}));
    // The views were created with the other theme, so the default shade can only come from the
    // applyThemes call that follows.
    model->setTheme({});
    model->applyThemes();
    const ThemeColor shade = registry.defaultTheme().shellShade().background();
    for (const auto& shell : shells) {
        EXPECT_EQ(registry.theme(shell.id), registry.defaultTheme().shellShade());
        EXPECT_EQ(registry.existingView(shell.id)->backgroundColor(),
                  QColor(shade.red, shade.green, shade.blue));
    }

    // Painted over by hand: a repaint would put the shade's background back.
    for (const auto& shell : shells)
        TerminalViewRegistry::install(TerminalTheme::solarizedLight(), *registry.existingView(shell.id));
    // Same colours under another name, so the theme is a different value that would paint
    // identically.
    TerminalTheme renamed = registry.defaultTheme();
    renamed.setName(QStringLiteral("Same colours"));
    registry.setDefaultTheme(renamed);
    model->applyThemes();
    for (const auto& shell : shells) {
        const ThemeColor byHand = TerminalTheme::solarizedLight().background();
        // The colour put on by hand is still there, so no repaint took place, while the lines
        // below show that the registry did take in the renamed theme.
        EXPECT_EQ(registry.existingView(shell.id)->backgroundColor(),
                  QColor(byHand.red, byHand.green, byHand.blue));
        EXPECT_EQ(registry.theme(shell.id)->name(), renamed.shellShade().name());
        EXPECT_TRUE(registry.theme(shell.id)->paintsTheSameAs(TerminalTheme::corvaneDark().shellShade()));
    }
}

// The plain query answers at once and only for shells on this computer. The asking one is a task
// that can also put the question to other computers, one shell after another, with the answers in
// list order.
TEST_F(ShellsTest, BusyProgramsKeepListOrderAndAskOtherComputersOneAtATime) {
    const auto remote = sessionKey(QStringLiteral("claude:r@0123456789ab"));
    const auto vim = shellExecution(1), prompt = shellExecution(2), top = shellExecution(3);
    const auto far1 = shellExecution(4, ExecutionHost::remoteTmux(otherComputer(), "/tmp/s", "x"));
    const auto far2 = shellExecution(5, ExecutionHost::remoteDirect(otherComputer()));
    processes->programs = {{vim.id, "vim"}, {top.id, "top"}, {far1.id, "cargo"}, {far2.id, "make"}};
    runTask(model->adopt({{vim, a}, {prompt, a}, {top, a}, {far1, remote}, {far2, remote}}));

    EXPECT_EQ(model->busyPrograms(a), (QStringList{"vim", "top"}));
    // A shell waiting at its prompt has no busy program, which is why the list above goes from vim
    // straight to top.
    EXPECT_EQ(model->busyProgram(prompt.id), std::nullopt);
    EXPECT_EQ(model->busyProgram(ExecutionID()), std::nullopt);
    // The fake does have programs for both remote shells, so the empty answer shows that the plain
    // query leaves other computers out.
    EXPECT_TRUE(model->busyPrograms(remote).isEmpty());
    EXPECT_EQ(runTask(model->busyProgramsAsking(a)), (QStringList{"vim", "top"}));

    processes->holding = {"ask"};
    processes->calls.clear();
    auto asking = model->busyProgramsAsking(remote);
    // Two shells are to be asked about, but only the first question has gone out. The second
    // follows when the first is answered.
    EXPECT_EQ(processes->calls, QStringList{"ask " + processes->name(far1.id)});
    processes->release();
    EXPECT_EQ(processes->calls.last(), "ask " + processes->name(far2.id));
    processes->release();
    EXPECT_EQ(runTask(std::move(asking)), (QStringList{"cargo", "make"}));
    processes->holding.clear();
    EXPECT_EQ(runTask(model->busyProgramAsking(far2.id)), QStringLiteral("make"));
    EXPECT_EQ(runTask(model->busyProgramAsking(ExecutionID())), std::nullopt);
}

// The quit warning concerns only work that would be lost. A shell in tmux lives on without the
// program, and one run directly on another computer is not named either, so of three busy shells
// only sleep is listed.
TEST_F(ShellsTest, OnlyShellsThatEndWithTheProgramNameTheirBusyPrograms) {
    const auto held = shellExecution(1);
    const auto direct = shellExecution(2, ExecutionHost::inProcess());
    const auto remoteDirect = shellExecution(3, ExecutionHost::remoteDirect(otherComputer()));
    processes->programs = {{held.id, "htop"}, {direct.id, "sleep"}, {remoteDirect.id, "make"}};
    runTask(model->adopt({{held, a}}));
    EXPECT_TRUE(model->busyProgramsEndingWithTheApp().isEmpty());
    runTask(model->adopt({{direct, a}, {remoteDirect, sessionKey("claude:r@0123456789ab")}}));
    EXPECT_EQ(model->busyProgramsEndingWithTheApp(), QStringList{"sleep"});
    EXPECT_EQ(model->liveCount(), 3);
}

// The live folder is used for a shell on this computer. For the remote one the launch folder is
// given, although the fake has another folder for it, and an unknown id has none.
TEST_F(ShellsTest, WorkingFolderIsTheLiveOneElseTheLaunchFolder) {
    const auto here = shellExecution(1);
    const auto there = shellExecution(2, ExecutionHost::remoteTmux(otherComputer(), "/tmp/s", "x"));
    processes->folders = {{here.id, "/work/app/src"}, {there.id, "/elsewhere"}};
    runTask(model->adopt({{here, a}, {there, sessionKey("claude:r@0123456789ab")}}));
    EXPECT_EQ(model->workingDirectory(here.id), QStringLiteral("/work/app/src"));
    EXPECT_EQ(model->workingDirectory(there.id), QStringLiteral("/work/app"));
    EXPECT_EQ(model->workingDirectory(ExecutionID()), std::nullopt);
    EXPECT_EQ(model->owner(there.id), sessionKey("claude:r@0123456789ab"));
}

// Destroys the model while a launch and an adoption are suspended in the process manager. When
// they resume they must notice that it has gone, and finish without reading or writing its
// members.
TEST_F(ShellsTest, TheModelGoingWhileItsTasksWaitTouchesNothingOfIt) {
    const auto remote = sessionKey(QStringLiteral("claude:r@0123456789ab"));
    const auto moving = recordShells(a, 1)[0];
    // Set after the first shell is recorded, because from here on each of these four calls stops
    // until it is released.
    processes->holding = {"launchShell", "moveShell", "shellProgram", "io"};
    auto launching = model->open(b, ProviderID::claudeCode, QStringLiteral("/work/app"));
    model->move(a, c);
    auto adopting = model->adopt({{shellExecution(1, ExecutionHost::remoteDirect(otherComputer())), remote}});
    processes->release(); // launchShell: the launch now waits for its stream
    processes->release(); // moveShell
    processes->release(); // the adoption's stream: its name lookup now waits
    // The two still held are the launch's stream and the adoption's name lookup. The re-filing has
    // already been let through.
    ASSERT_EQ(processes->heldCount(), 2);
    model.reset();
    processes->releaseAll();
    // With no model left to record it in, the launch answers as if no shell had started.
    EXPECT_EQ(runTask(std::move(launching)), std::nullopt);
    runTask(std::move(adopting));
    EXPECT_TRUE(processes->calls.contains("moveShell done " + processes->name(moving) + " claude:c"));
}

} // namespace
