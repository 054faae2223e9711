/*
 * Takes a window's tabs through new rows, re-keyed sessions, folding threads, shells without a tab
 * and views of other computers, then checks the open list, the fronts and the saved state. What
 * restoring reads, such as store rows, shells and the saved window row, is put in place before
 * restore() runs. Windows of one test share the open list while each keeps its own front, so a
 * change made through one can show in another. Folding and reopening go on in the background:
 * tests wait for them with runUntil, and surveys sleep on a clock moved by hand.
 */
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Window/WindowRegistry.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowThreadsTest : public WindowWithRunnerTest {
protected:
    // Re-keys of the open-session list move what the window keeps under the old key.
    void followReKeys(AppModel& model) {
        // The model is captured by reference, so no key may be replaced in the open list once it
        // is gone. Setting the callback again would drop this one.
        open.onReplace = [&model](const SessionKey& old, const SessionKey& replacement) {
            model.threads().tabReKeyed(old, replacement);
        };
    }
};

// Two of these with one thread and different keys stand for an older and a newer part of the same
// conversation.
SessionSummary segment(const QString& key, const QString& thread, bool pinned = false,
                       bool archived = false) {
    return summary(SummaryRow{.key = key, .pinned = pinned, .archived = archived, .conversation = thread});
}

} // namespace

TEST_F(WindowThreadsTest, ATabFollowsItsThreadsNewestSegmentUnlessAnotherExecutionWritesIt) {
    // The defaults describe the plain case, an unpinned tab that follows an unpinned segment
    // nobody writes; each entry names only where it departs from that.
    struct Case {
        const char* name;
        bool tabPinned = false;
        bool tabArchived = false;
        bool rowPinned = false;
        // Who runs here: the tab's own execution (live or ended), or another one writing the new segment.
        enum { nobody, ownWriting, ownEnded, otherWriting } runs = nobody;
        bool follows = true;
    };
    // The position of a case makes its keys: case 2 has the tab claude:a2, the row claude:b2 and
    // the thread t2. Below, "a0" and "a6" are picked by number as cases that follow, so a case put
    // in before them shifts that choice.
    const QList<Case> cases{
        {.name = "no writer"},
        {.name = "the tab's own execution writes the new segment", .runs = Case::ownWriting},
        {.name = "another execution writes it", .runs = Case::otherWriting, .follows = false},
        {.name = "the tab's execution ended", .runs = Case::ownEnded, .follows = false},
        {.name = "pinned tab, unpinned segment", .tabPinned = true, .follows = false},
        {.name = "unpinned tab, pinned segment", .rowPinned = true, .follows = false},
        {.name = "archived pin counts as unpinned", .tabPinned = true, .tabArchived = true},
    };
    auto model = restoredWithRunner();
    QList<SessionSummary> rows;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& test = cases[i];
        const QString thread = QStringLiteral("t%1").arg(i);
        const QString older = QStringLiteral("claude:a%1").arg(i);
        const QString newer = QStringLiteral("claude:b%1").arg(i);
        open.append({segment(older, thread, test.tabPinned, test.tabArchived)});
        // Only the newer segment is delivered; the older one exists merely as a tab.
        rows.append(segment(newer, thread, test.rowPinned));
        // The new segment's transcript together with its thread, as the tab's own execution would
        // report it.
        const LiveConversation writing = writesHere(QStringLiteral("b%1").arg(i), thread);
        if (test.runs == Case::ownWriting || test.runs == Case::ownEnded) {
            // The entry keeps the tab's old key while it writes the new segment, which is how the
            // tab's own execution is told from a stranger.
            RunningSession own = runner::entry(older, 100, {writing});
            // Still in the runner and still naming the transcript, but over: the list of what it
            // writes does not suffice to let the tab follow.
            if (test.runs == Case::ownEnded) own.execution.exit = ExitStatus::exited(0);
            world.put(own);
        } else if (test.runs == Case::otherWriting) {
            // It writes that very transcript, without telling its conversation.
            world.put(runner::entry(QStringLiteral("claude:x%1").arg(i), 100,
                                    {writesHere(QStringLiteral("b%1").arg(i))}));
        }
    }
    // Case 6 follows, so the front has to move from "a6" to "b6" with its tab.
    model->tabs().setOpenSession(*tab("claude:a6"));
    // Looked up rather than written as a number, because pinned tabs may stand ahead of it.
    const qsizetype place = keysOf(open.sessions()).indexOf("claude:a0");
    model->threads().followThreads(rows);

    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString kept =
            (cases[i].follows ? QStringLiteral("claude:b%1") : QStringLiteral("claude:a%1")).arg(i);
        EXPECT_TRUE(tab(kept).has_value());
    }
    // Same place in the list, and the window that showed the old segment shows the new one.
    EXPECT_EQ(keysOf(open.sessions()).indexOf("claude:b0"), place);
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:b6"));
}

TEST_F(WindowThreadsTest, TwoTabsOfOneThreadFoldIntoTheEarlierOnceTheirConversationIsKnown) {
    // The store knows that "y" belongs to t2 while the tab does not, so the fold has to read it
    // before it can see that "y" and "w" are one thread.
    insert({.key = "claude:y", .conversation = "t2"});
    auto model = restoredWithRunner();
    // "y" was opened before the index knew its conversation.
    open.append({segment("claude:x", "t1"), summary("claude:y"), segment("claude:z", "t1"),
                 segment("claude:w", "t2")});
    model->tabs().setOpenSession(*tab("claude:z"));
    // "z" is front and selected, and it is the tab that will vanish; both have to pass to "x".
    model->tabs().setListSelection({key("claude:z")});

    model->threads().foldThreads();
    // Folding reads the store in the background, so the list is final only once no pass is
    // running.
    ASSERT_TRUE(runUntil([&] { return !model->threads().isFolding(); }));
    // "z" goes into "x" for t1 and "w" into "y" for t2: four tabs become two, each in the place of
    // the earlier one.
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:x", "claude:y"}));
    // What the fold read is kept on the tab.
    EXPECT_EQ(tab("claude:y")->conversationID(), "t2");
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:x"));
    EXPECT_EQ(model->tabs().listSelection(), QSet<SessionKey>{key("claude:x")});
}

TEST_F(WindowThreadsTest, FoldRequestsDuringAPassMakeOneMorePass) {
    // Stored without a conversation, so no pass can settle it and each one reads it again: the
    // number of reads is the number of passes.
    insert({.key = "claude:plain"});
    auto model = restoredWithRunner();
    open.append({summary("claude:plain")});
    model->threads().foldThreads();
    model->threads().foldThreads();
    model->threads().foldThreads();
    ASSERT_TRUE(runUntil([&] { return !model->threads().isFolding(); }));
    // The first request starts a pass. The second and third arrive while it runs and share one
    // more, so there are two reads and not three.
    EXPECT_EQ(counting->reads.value("claude:plain"), 2);
}

TEST_F(WindowThreadsTest, OnlyTheRestoredPrimaryFollowsAndFoldsFromItsRows) {
    // Each fold pass reads the tab whose conversation the index has not told yet.
    insert({.key = "claude:late"});
    // One row of the thread "t" under a new key: a window that follows its rows turns the tab
    // "claude:old" into "claude:new".
    const QList<SessionSummary> rows{segment("claude:new", "t")};
    open.append({segment("claude:old", "t"), summary("claude:late")});
    // Gives the reads since the test began, not those since the last call, so the numbers expected
    // below only ever grow.
    const auto passes = [&](const AppModel& model) {
        EXPECT_TRUE(runUntil([&] { return !model.threads().isFolding(); }));
        return counting->reads.value("claude:late");
    };

    // Restored, but not the primary window.
    auto secondary = makeWithRunner(secondaryWindow);
    runTask(secondary->record().restore());
    secondary->threads().reconcile(rows);
    // The primary window, but not restored yet. Both conditions are needed, so neither model may
    // touch the tab.
    auto primary = makeWithRunner();
    primary->threads().reconcile(rows);
    EXPECT_TRUE(tab("claude:old").has_value());
    EXPECT_EQ(passes(*secondary) + passes(*primary), 0);

    // The same rows as before: only the restore has changed, and now they move the tab and start
    // the first pass.
    runTask(primary->record().restore());
    primary->threads().reconcile(rows);
    EXPECT_TRUE(tab("claude:new").has_value());
    EXPECT_EQ(passes(*primary), 1);
    // Keys going away start no fold; a key arriving does.
    primary->threads().reconcile({});
    EXPECT_EQ(passes(*primary), 1);
    // The key went away with the empty delivery, so it counts as arriving again although the
    // window has seen it before.
    primary->threads().reconcile(rows);
    EXPECT_EQ(passes(*primary), 2);
}

TEST_F(WindowThreadsTest, ReplacingChangesNothingWithoutAnOpenOldKey) {
    auto model = restoredWithRunner();
    open.append({summary("claude:a")});
    // Lets the save caused by the new tab happen first; otherwise it would be counted against the
    // calls below.
    passSaveDelay();
    const int writes = failing->writes;
    // The first call names an old key that is not open, the second puts a tab in its own place.
    // Neither is a change.
    model->threads().replaceTab({key("claude:none")}, summary("claude:b"));
    model->threads().replaceTab({key("claude:a")}, *tab("claude:a"));
    // Saves are delayed, so the count proves something only after the delay has passed once more.
    passSaveDelay();
    EXPECT_EQ(keysOf(open.sessions()), QStringList{"claude:a"});
    EXPECT_EQ(failing->writes, writes);
}

TEST_F(WindowThreadsTest, AnotherWindowsFrontMovesWithItsReKeyedTab) {
    // The registry makes its models through the fixture, so both windows work on the same open
    // list.
    WindowRegistry registry([&](const WindowID& window) { return make(window); });
    AppModel& primary = registry.model(WindowID::primary());
    AppModel& other = registry.model(otherWindow);
    open.append({segment("claude:a", "t")});
    other.tabs().open(*tab("claude:a"), false);
    // Makes sure that the second window is the one showing the tab, or the moves below would prove
    // nothing.
    ASSERT_EQ(registry.model(key("claude:a")), &other);

    // Another thread's record: only the window that shows the old key can move its front.
    primary.threads().replaceTab({key("claude:a")}, summary("claude:b"));
    EXPECT_EQ(other.tabs().openSession()->key(), key("claude:b"));

    // The same thread under a new key: every window's front finds the tab that now stands for it.
    open.append({segment("claude:c", "u")});
    other.tabs().open(*tab("claude:c"), false);
    // Done on the list itself and not through a window's follower, so the front has to find its
    // tab from the list's change.
    open.replace(key("claude:c"), segment("claude:d", "u"));
    EXPECT_EQ(other.tabs().openSession()->key(), key("claude:d"));
    // A window that showed nothing gets no front from another's re-keyed tab.
    EXPECT_FALSE(primary.tabs().openSession());
}

TEST_F(WindowThreadsTest, AReKeyMovesShellsAWaitingForeignViewAndAStopNote) {
    const auto there = [](const QString& id) { return "claude:" + id + "@" + otherMachine().rawValue(); };
    open.append({summary("claude:a"), summary(there("r1"))});
    open.awaitServer({key(there("r1"))});
    // The restore reads this row, so it has to be there before the model is made; it names the
    // view that is to be reopened.
    putRow("window", encode(WindowState{.foreignViews = QStringList{there("r1")}}));
    putShells(key("claude:a"), 2);
    // The computer has answered; its survey is slow, so the view is still being reopened.
    world.runner->bindableAnsweredMachines().setValue({otherMachine()});
    QStringList asked;
    world.runner->setOutsideCalls(SessionRunner::OutsideCalls{
        .externalSessions = [&](SessionSummary summary) -> QCoro::Task<ExternalSessionSurvey> {
            asked.append(summary.key().rawValue());
            auto waiting = world.clock->sleep(std::chrono::seconds(10));
            co_await std::move(waiting);
            co_return ExternalSessionSurvey{};
        }});

    auto model = makeWithRunner();
    // Has to be in place before the first replace: what the window keeps under the old keys moves
    // only through this callback.
    followReKeys(*model);
    runTask(model->record().restore());
    EXPECT_EQ(model->threads().reopeningForeignViews(), QSet<SessionKey>{key(there("r1"))});
    // The note holds the key twice, as the key of the map and as the tab inside it. Both have to
    // change, or the note would be found under the new key and still name the old tab.
    model->threads().setStoppedAtQuit(ThreadFollower::StopNotes{
        {key("claude:a"), WindowState::Unended{
                              .tab = "claude:a", .cause = OpenSessions::LostProcess::Cause::stoppedAtQuit}}});

    open.replace(key("claude:a"), summary("claude:a2"));
    // Two moves while the survey still runs under "r1". The window has to remember them as one
    // step from "r1" to "r3", so that the survey, when it ends, finds the key the view has by
    // then.
    open.replace(key(there("r1")), summary(there("r2")));
    open.replace(key(there("r2")), summary(there("r3")));
    EXPECT_EQ(world.runner->shells().shells(key("claude:a2")).size(), 2);
    EXPECT_FALSE(world.runner->shells().hasShells(key("claude:a")));
    EXPECT_EQ(model->threads().stoppedAtQuit()->value(key("claude:a2")).tab, "claude:a2");
    EXPECT_FALSE(model->threads().stoppedAtQuit()->contains(key("claude:a")));
    EXPECT_EQ(model->threads().foreignViewsAwaitingMachine(), QSet<SessionKey>{key(there("r3"))});
    EXPECT_EQ(model->threads().foreignViewMoves(),
              (QHash<SessionKey, SessionKey>{{key(there("r1")), key(there("r3"))}}));
    // A state saved in the middle of the reopening names the newest key, so the view is not lost
    // under one that no longer exists.
    EXPECT_EQ(model->record().currentState().foreignViews, QStringList{there("r3")});

    // The reopening ends under the newest key: nothing waits any more.
    world.advance(std::chrono::seconds(10));
    ASSERT_TRUE(runUntil([&] { return model->threads().reopeningForeignViews().isEmpty(); }));
    // Asked once and under the first key: a re-key starts no second survey.
    EXPECT_EQ(asked, QStringList{there("r1")});
    EXPECT_TRUE(model->threads().foreignViewsAwaitingMachine().isEmpty());
    EXPECT_TRUE(model->threads().foreignViewMoves().isEmpty());
    EXPECT_TRUE(open.awaitingServer().isEmpty());
}

TEST_F(WindowThreadsTest, ForeignViewsReattachAtOnceOrWaitForTheirComputer) {
    const QString waiting = "claude:w@" + otherMachine().rawValue();
    // All three are in the store; which of them is asked about depends on the open list and on
    // their place in the saved one.
    for (const char* name : {"claude:f1", "claude:f2", "claude:f3"})
        insert({.key = name});
    open.append({summary("claude:f2"), summary(waiting)});
    open.awaitServer({key(waiting)});
    QStringList asked;
    world.runner->setOutsideCalls(SessionRunner::OutsideCalls{
        .externalSessions = [&](SessionSummary summary) -> QCoro::Task<ExternalSessionSurvey> {
            asked.append(summary.key().rawValue());
            auto surveying = world.clock->sleep(std::chrono::seconds(1));
            co_await std::move(surveying);
            co_return ExternalSessionSurvey{};
        }});
    // Already open, unknown to the store, then a text that is no key: the rest is left alone.
    putRow("window", encode(WindowState{.foreignViews =
                                                      QStringList{"claude:f1", "claude:f2", "claude:unknown",
                                                                  waiting, "not a key", "claude:f3"}}));

    auto model = makeWithRunner();
    runTask(model->record().restore());
    // The survey begins in the background, and the clock may move only once it is asleep, or the
    // second would pass before the sleep starts.
    ASSERT_TRUE(runUntil([&] { return !asked.isEmpty(); }));
    world.advance(std::chrono::seconds(1));
    WindowModelTest::settle();
    // "f3" is stored and not open, but stands behind the text that is no key, so it is never asked
    // about. Settling first gives a wrong question the time to show up.
    EXPECT_EQ(asked, QStringList{"claude:f1"});
    // The session runs nowhere else: no tab for it.
    EXPECT_FALSE(open.contains(key("claude:f1")));
    EXPECT_EQ(model->threads().foreignViewsAwaitingMachine(), QSet<SessionKey>{key(waiting)});
    EXPECT_TRUE(model->threads().reopeningForeignViews().isEmpty());
    // Only the view whose computer has not answered is saved again; the others are done with or
    // left out.
    EXPECT_EQ(model->record().currentState().foreignViews, QStringList{waiting});

    // Its computer answers, twice: one reopening, and both answers name the view.
    EXPECT_EQ(model->threads().reopenForeignViews(otherMachine()), QSet<SessionKey>{key(waiting)});
    // The survey of the first call is still asleep here. The second names the view again but joins
    // that survey, which is why "asked" grows by one entry below.
    EXPECT_EQ(model->threads().reopenForeignViews(otherMachine()), QSet<SessionKey>{key(waiting)});
    world.advance(std::chrono::seconds(1));
    ASSERT_TRUE(runUntil([&] { return model->threads().foreignViewsAwaitingMachine().isEmpty(); }));
    EXPECT_EQ(asked, (QStringList{"claude:f1", waiting}));
    // The end of the survey also takes the tab off the list of those waiting for a server.
    EXPECT_FALSE(open.isAwaitingServer(key(waiting)));
    // Once the view is settled, a further answer of that computer has nothing left to name.
    EXPECT_TRUE(model->threads().reopenForeignViews(otherMachine()).isEmpty());
}

TEST_F(WindowThreadsTest, ProvisionalRecordsAreNamedByWhatTheAgentHasToldSoFar) {
    // No transcript yet, and a start time of 321, which comes back below as the last activity.
    RunningSession made = launched({}, 321);
    made.execution.workingDirectory = "/work/new";
    const SessionSummary starting = RunningSessions::summary(made);
    EXPECT_EQ(starting.displayName(), QStringLiteral("Claude Code \u00B7 starting"));
    EXPECT_EQ(starting.displayNameSource(), SessionSummary::DisplayNameSource::projectAndDate);
    EXPECT_EQ(starting.project()->path, "/work/new");
    EXPECT_EQ(starting.workingDirectory(), "/work/new");
    EXPECT_EQ(starting.lastActivityAt(), Date(321));
    EXPECT_EQ(starting.origin(), SessionOrigin::interactive);
    EXPECT_FALSE(starting.conversationID());

    // The same entry, now with the key of a known session on another computer. Provider and key
    // change together so that they agree. The name no longer says "starting", and the project's
    // computer comes from the key.
    made.session = key("codex:abc@" + otherMachine().rawValue());
    made.execution.provider = ProviderID::codex;
    const SessionSummary known = RunningSessions::summary(made);
    EXPECT_EQ(known.displayName(), "New Codex session");
    EXPECT_EQ(known.project()->machine, otherMachine());

    // A name on the entry wins over the made-up one and counts as entered by the user, unlike the
    // first name, which counts as derived.
    made.displayName = "Refactor";
    const SessionSummary named = RunningSessions::summary(made);
    EXPECT_EQ(named.displayName(), "Refactor");
    EXPECT_EQ(named.displayNameSource(), SessionSummary::DisplayNameSource::userEntered);
}

TEST_F(WindowThreadsTest, ShellsWithoutATabGetOneOrJoinTheTabOfTheirThread) {
    // Through the store, the shells of "older" are known to belong to thread "t", the thread of
    // the open tab "newer".
    insert({.key = "claude:older", .conversation = "t"});
    putShells(key("claude:older"));
    putShells(key("claude:stranger"));
    open.append({segment("claude:newer", "t")});
    auto model = restoredWithRunner();
    // The two groups of shells go different ways: those of "older" move to the tab of their
    // thread, while "stranger", which the store does not know, gets a tab of its own.
    runTask(model->windowShells().listShellTabs());

    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:newer", "claude:stranger"}));
    EXPECT_EQ(world.runner->shells().shells(key("claude:newer")).size(), 1);
    const SessionSummary stranger = *tab("claude:stranger");
    EXPECT_EQ(stranger.displayName(), "New Claude Code session");
    // Nothing tells when this session was last active, so the present stands in, and the folder
    // comes from its shell.
    EXPECT_EQ(stranger.lastActivityAt(), clock->now());
    EXPECT_EQ(stranger.workingDirectory(), "/work/shell");

    // A sweep again adds nothing twice.
    runTask(model->windowShells().listShellTabs());
    EXPECT_EQ(open.sessions().size(), 2);
}

TEST_F(WindowThreadsTest, OpeningAShellListsItsSessionFirstInUseOnce) {
    auto model = restoredWithRunner();
    // Open but never shown by this window, so it is not in the use order.
    open.append({summary("claude:a")});
    model->windowShells().listForShell(summary("claude:b"));
    // A session that had no tab is listed and put into the use order in one step.
    EXPECT_EQ(model->tabs().useOrder(), QList<SessionKey>{key("claude:b")});
    passSaveDelay();
    const int writes = failing->writes;
    // Both have tabs by now, so neither call may list, reorder or save anything; "a" stays out of
    // the use order even though a shell was opened for it.
    model->windowShells().listForShell(summary("claude:a"));
    model->windowShells().listForShell(summary("claude:b"));
    passSaveDelay();
    EXPECT_EQ(model->tabs().useOrder(), QList<SessionKey>{key("claude:b")});
    EXPECT_EQ(failing->writes, writes);
}

TEST_F(WindowThreadsTest, HandingOverBringsTheMostRecentTabNotAvoidedNorShownElsewhere) {
    auto model = restoredWithRunner();
    auto other = makeWithRunner(secondaryWindow);
    open.append({summary("claude:a"), summary("claude:b"), summary("claude:c"), summary("claude:d")});
    other->tabs().setOpenSession(*tab("claude:c"));
    // Opened in turn, so the most recent is "d", followed by "c", "b" and "a".
    for (const char* name : {"claude:a", "claude:b", "claude:c", "claude:d"})
        model->tabs().open(*tab(name), false);
    ASSERT_EQ(model->tabs().openSession()->key(), key("claude:d"));

    // Not the front: nothing happens.
    model->tabs().relinquish(key("claude:b"));
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:d"));

    // "c" is shown by the other window, "b" is avoided: "a" comes forward.
    model->tabs().relinquish(key("claude:d"), {key("claude:b")});
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:a"));
    // The tab handed over leaves the use order, so a later search for the next tab cannot bring it
    // back.
    EXPECT_FALSE(model->tabs().useOrder().contains(key("claude:d")));

    // Following a re-key onto a session another window shows hands the tab over instead.
    model->tabs().follow(key("claude:a"), *tab("claude:c"));
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:b"));
    EXPECT_EQ(other->tabs().openSession()->key(), key("claude:c"));
}

TEST_F(WindowThreadsTest, ASavedShellsLayoutIsClampedAndSavesNothing) {
    auto model = makeWithRunner();
    // Without a saved layout the window keeps its default placement.
    model->layout().restoreShellLayout(std::nullopt);
    EXPECT_EQ(model->layout().shellPlacement(), WindowLayout::Placement::below);
    model->layout().restoreShellLayout(
        WindowLayout::ShellLayout{.placement = WindowLayout::Placement::beside, .fraction = 0.95});
    EXPECT_EQ(model->layout().shellPlacement(), WindowLayout::Placement::beside);
    // The fraction is held between 0.15 and 0.85, so that neither side can shrink to nothing: 0.95
    // becomes 0.85, and 0.01 below becomes 0.15.
    EXPECT_DOUBLE_EQ(model->layout().shellFraction(), 0.85);
    model->layout().restoreShellLayout(WindowLayout::ShellLayout{.fraction = 0.01});
    EXPECT_DOUBLE_EQ(model->layout().shellFraction(), 0.15);
    // The layout came from what was saved, so taking it over must not call for another save.
    EXPECT_FALSE(model->record().saveHeldOff());
}

TEST_F(WindowThreadsTest, AWindowGoneWhileItsBindFoldWatchAndReopeningWaitLeavesThemHarmless) {
    insert({.key = "claude:plain"});
    const QString waiting = "claude:w@" + otherMachine().rawValue();
    // Its execution writes a transcript that the store has no row for, so binding the tab can only
    // wait for that row.
    const RunningSession made = launched({writesHere("unindexed")});
    world.put(made);
    open.append({RunningSessions::summary(made), summary("claude:plain"), summary(waiting)});
    open.awaitServer({key(waiting)});
    world.runner->setOutsideCalls(SessionRunner::OutsideCalls{
        .externalSessions = [this](SessionSummary) -> QCoro::Task<ExternalSessionSurvey> {
            auto surveying = world.clock->sleep(std::chrono::seconds(1));
            co_await std::move(surveying);
            co_return ExternalSessionSurvey{};
        }});
    putRow("window", encode(WindowState{.foreignViews = QStringList{waiting}}));

    auto model = makeWithRunner();
    runTask(model->record().restore());
    model->threads().bindLaunchedTabs();
    model->threads().foldThreads();
    // These two checks prove that the survey and the watch for the missing row are really pending;
    // without them the test could pass with nothing left to wake up.
    ASSERT_FALSE(model->threads().reopenForeignViews(otherMachine()).isEmpty());
    ASSERT_FALSE(model->threads().rowWatchKeys().isEmpty());
    // The model goes while its tasks are suspended, so each of them resumes without the window
    // that began it.
    model.reset();

    // Ends the survey's sleep, and the next line brings the row the watch was waiting for: both
    // wake-ups come after the window is gone.
    world.advance(std::chrono::seconds(1));
    insert({.key = "claude:unindexed"});
    WindowModelTest::settle();
    // The condition is never true, so this runs the event loop for the full 200 milliseconds and
    // its result means nothing; it gives late work the time to do harm.
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    // The tab keeps the key it was launched under: the row came too late for anyone to bind it.
    EXPECT_TRUE(open.contains(made.session));
}
