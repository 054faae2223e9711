/*
 * Checks how a window's running sessions, tabs, threads, stop question and saved record follow the
 * entries of a process runner. Most tests record an entry in the runner with put, list or show its
 * tab through the shared open list, and then ask the model. Recording also calls the runner's
 * onRecorded slot, through which a window updates the open list, so tests that need an entry
 * without its tab empty the slot first and give it back afterwards. Much of the work is queued, so
 * results are read after settling or after the clock has moved on.
 */
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>

using namespace corvane;
using namespace corvane::test;

namespace {

// A window model over the real store and a real runner (its process manager without tmux unless asked).
class WindowRunnerTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        world = std::make_unique<runner::RunnerWorld>();
    }
    // The base's teardown runs while the runner still exists, because the windows were given a
    // plain pointer to it.
    void TearDown() override {
        WindowModelTest::TearDown();
        world.reset();
    }

    std::unique_ptr<AppModel> withRunner(WindowID window = WindowID::primary(),
                                         AppSettings* settings = nullptr) {
        // Only the window is made here. Neither the runner nor the window is started and no record
        // is restored, so tests that need either ask for it.
        return makeAdjusted(
            [&](AppModel::Services& s) {
                s.runner = world->runner.get();
                s.settings = settings;
            },
            std::move(window));
    }
    std::unique_ptr<AppModel> restoredWithRunner(WindowID window = WindowID::primary()) {
        auto model = withRunner(std::move(window));
        // Runs the restore to its end, so the test's own changes come after it and can't be
        // overwritten by a late answer.
        runTask(model->record().restore());
        return model;
    }

    SessionRunner& runner() { return *world->runner; }
    // Records the entry in the runner, as a launch or an adoption would.
    RunningSession put(RunningSession made) {
        world->put(made);
        return made;
    }
    // An entry with an exit status has ended but stays in the runner until it is forgotten.
    static RunningSession ended(RunningSession made) {
        made.execution.exit = ExitStatus::exited(0);
        return made;
    }
    static RunningSession hosted(RunningSession made, ExecutionHost host) {
        made.execution.host = std::move(host);
        return made;
    }
    // A listed session with a first prompt, as Recently Closed remembers only those.
    static SessionSummary tab(const QString& key, std::optional<QString> conversation = std::nullopt) {
        SessionSummary::Fields fields = runner::listed(key, std::move(conversation)).fields();
        fields.firstQuery = QStringLiteral("first prompt");
        return SessionSummary(std::move(fields));
    }
    // Opens each as a tab of the window, listed whether or not it would stay on its own.
    void openTabs(AppModel& model, const QList<SessionSummary>& tabs) {
        // Each tab is listed before it is opened. The last one ends up in front, and the use order
        // runs from the last back to the first: opening a, b, c, d gives d, c, b, a.
        for (const SessionSummary& each : tabs) {
            open.add(each);
            model.tabs().open(each, false);
        }
    }
    // Reports Claude as installed with the resume capability, without which a stopped conversation
    // could not be offered for resuming.
    void letClaudeResume() {
        runner().setAvailability(
            {{runner::claudeHere(),
              ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume)}});
    }
    static SessionSummary archivedCopy(const SessionSummary& summary) {
        SessionSummary::Fields fields = summary.fields();
        fields.isArchived = true;
        return SessionSummary(std::move(fields));
    }
    static QStringList keysIn(const QList<SessionSummary>& summaries) { return keysOf(summaries); }

    std::unique_ptr<runner::RunnerWorld> world;
};

// -- the runner's slots and the window's lifecycle --

TEST_F(WindowRunnerTest, TheFirstWindowFillsTheSlotsThePrimaryTakesThemOverLaterSecondariesLeaveThem) {
    // A secondary window fills the slots here because nobody holds them yet. Whether a window
    // holds them is read from its stoppedAtQuit, which the call sets on the holder only.
    auto first = withRunner(secondaryWindow);
    runner().onStoppingAllToQuit();
    EXPECT_TRUE(first->threads().stoppedAtQuit());

    auto primary = withRunner();
    runner().onStoppingAllToQuit();
    EXPECT_TRUE(primary->threads().stoppedAtQuit());

    // This call goes to the primary again, so the new window has no note of it.
    auto later = withRunner(otherWindow);
    runner().onStoppingAllToQuit();
    EXPECT_FALSE(later->threads().stoppedAtQuit()) << "a later secondary window leaves the slots alone";

    // The holder gone: the slots do nothing and answer their fallbacks.
    const RunningSession live = runner::entry(QStringLiteral("claude:held"));
    // The first and the later window are still alive, yet neither steps in. With nobody to ask,
    // isHeld answers true, so no entry is let go of for want of a window, and isInFront answers
    // false.
    primary.reset();
    EXPECT_TRUE(runner().isHeld(live));
    EXPECT_FALSE(runner().isInFront(live));
    runner().onEnded();
    runner().onWritingChanged();
    runner().onRecorded(live);
    runner().onAnswered(live);
    runner().onMachineAnswered(otherMachine());
    runTask(runner().onQuitting());
    // The calls to onRecorded and onAnswered above had no window to list the entry, so the shared
    // list is still empty.
    EXPECT_TRUE(open.sessions().isEmpty());
}

TEST_F(WindowRunnerTest, StartStartsTheRunnerOnceAndStopLeavesItRunning) {
    auto first = withRunner();
    auto second = withRunner(secondaryWindow);
    // Making windows over the runner does not start it; the first start() does.
    EXPECT_FALSE(runner().isStarted());
    first->start();
    EXPECT_TRUE(runner().isStarted());
    // The number of agent probes tells a real start from a repeated one, since isStarted() is true
    // after both.
    const int probes = int(world->launcher.probed.size());
    second->start();
    EXPECT_EQ(world->launcher.probed.size(), probes) << "a second start probes the agents no second time";
    second->stop();
    EXPECT_TRUE(runner().isStarted());
    first->stop();
    // Several windows share the runner and none of them stops it, so the test has to.
    runner().stop();
}

TEST_F(WindowRunnerTest, WithoutARunnerEveryThemeIsLightAndNothingRuns) {
    auto model = make();
    const SessionSummary summary = tab(QStringLiteral("claude:a"));
    EXPECT_EQ(model->running().theme(summary), TerminalTheme::corvaneLight());
    EXPECT_FALSE(model->running().isRunning(summary));
    EXPECT_FALSE(model->running().themes());
    EXPECT_FALSE(model->running().activity(summary));
}

// -- questions over the runner's entries --

TEST_F(WindowRunnerTest, AListedSegmentWhoseWriterRunsUnderALaunchKeyFindsItsTab) {
    // The process was launched under a launch key and later writes the segment seg2, so the row of
    // that segment and the tab of the launch stand for the same process.
    auto model = withRunner();
    const Execution launched = runner::execution(100);
    RunningSession made{.session = SessionKey::launch(launched.id), .execution = launched};
    made.writing = {runner::writes(runner::claudeHere(), QStringLiteral("seg2"))};
    const SessionSummary launchTab = model->running().listing(made);
    open.add(launchTab);
    open.add(tab(QStringLiteral("claude:unrelated")));
    const SessionSummary segment = tab(QStringLiteral("claude:seg2"));
    EXPECT_FALSE(model->tabs().listedEntry(segment)) << "nothing writes it yet";

    // The writer is recorded without touching the open list: what the window knew of writers is dropped.
    auto onRecorded = std::exchange(runner().onRecorded, nullptr);
    // The slot is empty, so put changes the runner alone. The open list sends no change that would
    // make the window look again, and the next answer has to be right all the same.
    put(made);
    runner().onRecorded = onRecorded;
    ASSERT_TRUE(model->tabs().listedEntry(segment));
    EXPECT_EQ(model->tabs().listedEntry(segment)->key(), made.session);
    EXPECT_TRUE(model->running().isRunning(segment));
    // The key answered is the launch's, under which the runner holds the entry, and not the
    // segment's own.
    EXPECT_EQ(model->running().runningKey(segment), made.session);
    EXPECT_EQ(launchTab.displayName(), QStringLiteral("Claude Code \u00B7 starting"));

    // The writer still runs, but its tab has left the list, so the segment has no listed entry to
    // lead to any more.
    open.remove({launchTab.key()}, false);
    EXPECT_FALSE(model->tabs().listedEntry(segment));
    EXPECT_FALSE(model->tabs().session(launchTab.key()));
}

TEST_F(WindowRunnerTest, WhichTabStandsForAnEntry) {
    const RunningSession live = runner::entry(QStringLiteral("claude:new"), 100);
    RunningSession threaded = live;
    threaded.conversationID = QStringLiteral("conv");
    // Stands in for the window's knowledge of who writes a row: it maps a row's key to the key of
    // the entry that writes it, or to nothing. The map is captured by value because the returned
    // function outlives this call.
    const auto resolving = [](QHash<QString, QString> writers) {
        return [writers](const SessionSummary& row) -> std::optional<SessionKey> {
            if (!writers.contains(row.key().rawValue())) return std::nullopt;
            return key(writers.value(row.key().rawValue()));
        };
    };
    struct Case {
        const char* name;
        RunningSession entry;
        QList<SessionSummary> rows;
        QHash<QString, QString> writers;
        std::optional<QString> found;
    };
    // An entry is matched by its own key first, then, while it lives, by a row it writes, and then
    // by a row of the same conversation on the same computer that no other execution writes. In
    // the fifth case claude:old has another writer, so the search goes on to claude:older.
    const QList<Case> cases{
        {"its own key", live, {tab("claude:x"), tab("claude:new")}, {}, "claude:new"},
        {"a row that the live entry writes",
         live,
         {tab("claude:old")},
         {{"claude:old", "claude:new"}},
         "claude:old"},
        {"an ended entry is found by key only",
         ended(live),
         {tab("claude:old")},
         {{"claude:old", "claude:new"}},
         std::nullopt},
        {"the same conversation with no writer", threaded, {tab("claude:old", "conv")}, {}, "claude:old"},
        {"the same conversation written by another execution is passed over",
         threaded,
         {tab("claude:old", "conv"), tab("claude:older", "conv")},
         {{"claude:old", "claude:else"}},
         "claude:older"},
        {"the same conversation on another computer",
         threaded,
         {tab("claude:far@" + otherMachine().rawValue(), "conv")},
         {},
         std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::optional<SessionKey> found =
            RunningSessions::listedTab(test.entry, test.rows, resolving(test.writers));
        EXPECT_EQ(found ? std::optional(found->rawValue()) : std::nullopt, test.found);
        // The second overload takes rows whose writers were looked up beforehand. Both overloads
        // must choose the same tab, so each case runs through both.
        QList<RunningSessions::ResolvedTab> resolved;
        for (const SessionSummary& row : test.rows)
            resolved.append({.tab = row, .process = resolving(test.writers)(row)});
        const std::optional<SessionKey> same = RunningSessions::listedTab(test.entry, resolved);
        EXPECT_EQ(same ? std::optional(same->rawValue()) : std::nullopt, test.found);
    }
}

TEST_F(WindowRunnerTest, AnEntryStandsWhileAWindowListsOrShowsIt) {
    // Making the windows through the registry lets one window find the others, which the answer
    // for a tab shown elsewhere depends on.
    WindowRegistry registry([this](const WindowID& window) { return withRunner(window); });
    AppModel& primary = registry.model(WindowID::primary());
    AppModel& other = registry.model(secondaryWindow);
    // With the slot in place the window would list both entries as they are recorded, and neither
    // could be seen standing on nothing.
    auto onRecorded = std::exchange(runner().onRecorded, nullptr);
    const RunningSession shown = put(runner::entry(QStringLiteral("claude:shown")));
    const RunningSession loose = put(runner::entry(QStringLiteral("claude:loose")));
    runner().onRecorded = onRecorded;

    EXPECT_FALSE(runner().isHeld(shown));
    other.tabs().setOpenSession(tab(QStringLiteral("claude:shown")));
    EXPECT_TRUE(runner().isHeld(shown)) << "the slot's window asks every window of the registry";
    EXPECT_TRUE(primary.running().stands(shown));
    // The entry is live and still does not stand, because no window lists or shows it.
    EXPECT_FALSE(primary.running().stands(loose));
    open.add(tab(QStringLiteral("claude:loose")));
    EXPECT_TRUE(primary.running().stands(loose));
    EXPECT_TRUE(runner().isInFront(shown));
    // Being listed is enough to be held but not to be in front.
    EXPECT_FALSE(runner().isInFront(loose));
}

// A launch that ends before its agent names its conversation says that it ended, and how, in the open list
// and the window's title; a name given since stays.
TEST_F(WindowRunnerTest, ALaunchThatEndedSaysSoInItsRowAndTheTitle) {
    auto model = restoredWithRunner();
    // Status 0 is worded without its number, other statuses with it, and a signal by its name. A
    // dropped connection and an ended tmux server are exits of their own.
    const struct {
        ExitStatus exit;
        const char* named;
    } cases[] = {
        {ExitStatus::exited(3), "Codex \u00B7 exited with status 3"},
        {ExitStatus::exited(0), "Codex \u00B7 exited"},
        {ExitStatus::signalled(SIGKILL), "Codex \u00B7 ended by SIGKILL"},
        {ExitStatus::connectionDropped(), "Codex \u00B7 its connection dropped"},
        {ExitStatus::serverEnded(), "Codex \u00B7 ended with tmux"},
    };
    // Here and on another computer, with no name, with the one the runner gives every new launch and with the
    // one its tab showed, which the window notes on the runner.
    const MachineID& there = runner::otherMachine();
    // Two places, three launch names and five exits make thirty runs, since none of the three
    // names may keep the ending out of the row.
    for (const bool remote : {false, true})
        for (const QString& launchName :
             {QString(), SessionRunner::launchName(ProviderID::codex), QStringLiteral("Codex \u00B7 starting")})
            for (const auto& row : cases) {
                SCOPED_TRACE((remote ? "there, " : "here, ") + launchName.toStdString() + ": " + row.named);
                Execution launched = runner::execution(100, ProviderID::codex);
                if (remote)
                    launched.host =
                        ExecutionHost::remoteTmux(there, QStringLiteral("/run/s"), QStringLiteral("x"));
                RunningSession made{.session = SessionKey::launch(launched.id, launched.host.machine()),
                                    .execution = launched,
                                    .displayName = launchName};
                put(made);
                // Listed as the new-session sheet lists the launch it started.
                open.refresh(
                    RunningSessions::provisionalSummary(made.session, launched, launched.launchedAt));
                ASSERT_TRUE(model->tabs().session(made.session));
                model->tabs().setOpenSession(*model->tabs().session(made.session));
                ASSERT_EQ(model->tabs().openSession()->displayName(),
                          QStringLiteral("Codex \u00B7 starting"));

                // Recording the same session again with an exit status is how the runner tells of
                // an ending. The window then renames the row it already lists.
                made.execution.exit = row.exit;
                put(made);
                WindowModelTest::settle();
                const TabsView::Found listed = model->tabs().session(made.session);
                ASSERT_TRUE(listed);
                EXPECT_EQ(listed->displayName(), QString::fromUtf8(row.named));
                EXPECT_TRUE(model->windowTitle().startsWith(QString::fromUtf8(row.named)))
                    << model->windowTitle().toStdString();
                // The summary made from the entry alone must give the same words as the listed
                // row, so the name does not depend on which of them is shown.
                EXPECT_EQ(RunningSessions::summary(made).displayName(), QString::fromUtf8(row.named));
            }

    // A launch the person named keeps the name.
    const Execution launched = runner::execution(100, ProviderID::codex);
    RunningSession made{.session = SessionKey::launch(launched.id), .execution = launched};
    put(made);
    // put has already had the launch listed through onRecorded, which is why its tab can be read
    // here without a refresh.
    SessionSummary::Fields fields = model->tabs().session(made.session)->fields();
    fields.displayName = QStringLiteral("Prune the pears");
    open.refresh(SessionSummary(fields));
    made.execution.exit = ExitStatus::exited(1);
    put(made);
    WindowModelTest::settle();
    EXPECT_EQ(model->tabs().session(made.session)->displayName(), QStringLiteral("Prune the pears"));
}

TEST_F(WindowRunnerTest, OnlyAnEndedExecutionThatNobodyListsOrShowsIsForgotten) {
    auto model = restoredWithRunner();
    // Keeps the four entries out of the open list, so that only the tabs added below count as
    // listed.
    auto onRecorded = std::exchange(runner().onRecorded, nullptr);
    put(runner::entry(QStringLiteral("claude:live")));
    put(ended(runner::entry(QStringLiteral("claude:listed"))));
    put(ended(runner::entry(QStringLiteral("claude:elsewhere"))));
    put(ended(runner::entry(QStringLiteral("claude:gone"))));
    runner().onRecorded = onRecorded;
    open.add(tab(QStringLiteral("claude:listed")));
    // Shown by another window without being in the list, which alone must keep the ended entry.
    open.show(key("claude:elsewhere"), std::nullopt, otherWindow);
    for (const char* each :
         {"claude:live", "claude:listed", "claude:elsewhere", "claude:gone", "claude:unknown"})
        model->running().releaseIfEnded(key(each));
    // Forgetting is left to the event loop, so the runner's entries are read only after settling.
    WindowModelTest::settle();
    EXPECT_TRUE(runner().running(key("claude:live")));
    EXPECT_TRUE(runner().running(key("claude:listed")));
    EXPECT_TRUE(runner().running(key("claude:elsewhere")));
    // This entry has ended and is neither listed nor shown. Each of the others lacks one of these
    // conditions, and claude:unknown has no entry at all and must do no harm.
    EXPECT_FALSE(runner().running(key("claude:gone")));

    // A front that moves on releases the ended session it showed, unless it hands it over.
    onRecorded = std::exchange(runner().onRecorded, nullptr);
    put(ended(runner::entry(QStringLiteral("claude:front"))));
    runner().onRecorded = onRecorded;
    model->tabs().setOpenSession(tab(QStringLiteral("claude:front")));
    // Once the front is empty nothing shows the ended session, and as it was never listed either,
    // its entry is released.
    model->tabs().setOpenSession(std::nullopt);
    WindowModelTest::settle();
    EXPECT_FALSE(runner().running(key("claude:front")));
}

TEST_F(WindowRunnerTest, OpeningWhatAnotherWindowShowsRaisesItAndItsTerminalTakesTheKeyboardOnlyWhenItRuns) {
    WindowRegistry registry([this](const WindowID& window) { return withRunner(window); });
    AppModel& a = registry.model(WindowID::primary());
    AppModel& b = registry.model(secondaryWindow);
    put(runner::entry(QStringLiteral("claude:runs")));
    const SessionSummary runs = tab(QStringLiteral("claude:runs"));
    const SessionSummary idle = tab(QStringLiteral("claude:idle"));

    b.tabs().setOpenSession(idle);
    // Showing a tab may itself have asked for the keyboard. Clearing that leaves only what the
    // open from the other window asks for.
    b.tabs().setTerminalToFocus(std::nullopt);
    a.tabs().open(idle, false);
    EXPECT_EQ(a.tabs().windowToRaise(), secondaryWindow);
    EXPECT_FALSE(b.tabs().terminalToFocus()) << "a front that does not run takes no keyboard";
    // The session stays with the window that shows it, so the asking window takes no front of its
    // own.
    EXPECT_FALSE(a.tabs().openSession());

    b.tabs().setOpenSession(runs);
    a.tabs().open(runs, false);
    EXPECT_EQ(b.tabs().terminalToFocus(), runs.key());
    // A window with the same UUID but another opening is another window.
    const WindowID sameUUID{.id = secondaryWindow.id, .opening = QStringLiteral("claude:runs")};
    EXPECT_NE(sameUUID, secondaryWindow);
    // Only the window that was asked for may settle the request. An identifier with another
    // opening leaves it as it is.
    a.tabs().windowRaised(sameUUID);
    EXPECT_EQ(a.tabs().windowToRaise(), secondaryWindow);
    a.tabs().windowRaised(secondaryWindow);
    EXPECT_FALSE(a.tabs().windowToRaise());
}

TEST_F(WindowRunnerTest, TheMostRecentlyUsedTabSkipsAvoidedKeysAndTabsOtherWindowsShow) {
    auto model = withRunner();
    EXPECT_FALSE(model->tabs().mostRecentlyUsed());
    openTabs(*model, {tab("claude:a"), tab("claude:b"), tab("claude:c"), tab("claude:d")});
    // The tab leaves the open list but stays in the window's use order, so the search meets a key
    // without a tab.
    open.remove({key("claude:c")}, false);
    open.show(key("claude:b"), std::nullopt, otherWindow);
    // Use order: d, c (no entry), b (shown elsewhere), a.
    EXPECT_EQ(model->tabs().mostRecentlyUsed({key("claude:d")})->key(), key("claude:a"));
    EXPECT_EQ(model->tabs().mostRecentlyUsed()->key(), key("claude:d"));
    // b is still in the use order, but another window shows it, so nothing is left to offer.
    EXPECT_FALSE(model->tabs().mostRecentlyUsed({key("claude:d"), key("claude:a")}));
}

TEST_F(WindowRunnerTest, SelectedRowsTheListDoesNotDrawComeAfterTheDrawnOnes) {
    // y is created a day after x, so the list draws it above x.
    insert({.key = "claude:x", .created = "2026-03-01 10:00:00.000"});
    insert({.key = "claude:y", .created = "2026-03-02 10:00:00.000"});
    auto model = withRunner();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().rows().size() == 2; }));
    open.add(tab(QStringLiteral("claude:b-hidden")));
    open.add(tab(QStringLiteral("claude:a-hidden")));
    // The selection is a set and has no order of its own. The drawn rows come in the list's order,
    // then a-hidden and b-hidden although b was added first, and claude:nowhere, which no list
    // knows, is left out.
    model->tabs().setListSelection({key("claude:b-hidden"), key("claude:x"), key("claude:a-hidden"),
                                    key("claude:y"), key("claude:nowhere")});
    EXPECT_EQ(keysIn(model->tabs().selectedSessions()),
              (QStringList{"claude:y", "claude:x", "claude:a-hidden", "claude:b-hidden"}));
    model->tabs().setListSelection({});
    EXPECT_TRUE(model->tabs().selectedSessions().isEmpty());
    model->browser().stop();
}

// -- the stop question --

TEST_F(WindowRunnerTest, WhatBecomesOfAStoppedConversation) {
    // Each row differs from the plain one in a single respect, so each answer below can be put
    // down to that respect.
    insert({.key = "claude:plain", .projectID = insertProject("/work/website", "website")});
    insert({.key = "claude:automated", .origin = "automated"});
    insert({.key = "claude:deleted", .availability = "transcript_deleted"});
    insert({.key = "claude:archived"});
    insert({.key = "claude:pinned"});
    insert({.key = "claude:failing"});
    runTask(store->setArchived(true, key("claude:archived")));
    pin("claude:pinned");
    // A look-up that fails is answered like one that finds nothing, so the question still gets an
    // answer.
    failing->failingKeys.insert(QStringLiteral("claude:failing"));
    // The defaults and settings are declared before the model, so they outlive the window that was
    // given a plain pointer to them.
    UserDefaults defaults(QDir(world->support.path()).filePath(QStringLiteral("defaults.json")));
    AppSettings settings(defaults, QStringLiteral("/home/p"));
    auto model = withRunner(WindowID::primary(), &settings);
    letClaudeResume();

    // Asks with the stored summary where there is one and otherwise with one made up from the key,
    // as for a tab that was never indexed.
    const auto stopped = [&](const QString& raw) {
        const std::optional<SessionSummary> found = runTask(store->session(key(raw)));
        return runTask(model->actions().stoppedConversation(found ? *found : tab(raw)));
    };
    const StoppedConversation notFound = StoppedConversation::notFound();
    // A launch key stands for a process whose conversation has no name yet, so there is nothing to
    // find in the store.
    EXPECT_EQ(stopped(QStringLiteral("launch:") + ExecutionID().rawValue().toString(QUuid::WithoutBraces)),
              notFound);
    EXPECT_EQ(stopped(QStringLiteral("claude:missing")), notFound);
    EXPECT_EQ(stopped(QStringLiteral("claude:failing")), notFound);

    const StoppedConversation plain = stopped(QStringLiteral("claude:plain"));
    EXPECT_TRUE(plain.exists && plain.isInProjectList);
    EXPECT_EQ(plain.placeInList(), QStringLiteral("under website in Recent Folders"));
    EXPECT_EQ(plain.resumable->key(), key("claude:plain"));
    // These conversations exist but are not placed under their folder, so the question must not
    // promise to find them there.
    for (const char* listedElsewhere :
         {"claude:automated", "claude:deleted", "claude:archived", "claude:pinned"}) {
        SCOPED_TRACE(listedElsewhere);
        const StoppedConversation conversation = stopped(QString::fromLatin1(listedElsewhere));
        EXPECT_TRUE(conversation.exists);
        EXPECT_FALSE(conversation.isInProjectList);
    }
    // The agent can resume in general, as letClaudeResume reported, so the refusal comes from the
    // deleted transcript.
    EXPECT_FALSE(stopped(QStringLiteral("claude:deleted")).resumable)
        << "the runner says it cannot be resumed";

    // The same conversation is now said to be in All Folders and no longer in Recent Folders, so
    // the name follows the setting at the time of asking.
    settings.setFoldsEarlierSessions(false);
    EXPECT_EQ(stopped(QStringLiteral("claude:plain")).list, QStringLiteral("All Folders"));
}

TEST_F(WindowRunnerTest, OnlyTheLookUpOfTheQuestionStillOpenIsApplied) {
    insert({.key = "claude:a"});
    auto model = withRunner();
    const SessionSummary a = summaryOf("claude:a");
    const SessionSummary b = tab(QStringLiteral("claude:not-indexed"));

    model->actions().setStoppingSession(a);
    EXPECT_EQ(model->actions().stoppingExplains(), !firstStop.hasExplained());
    // Replaces the question while the look-up for a is still under way. a is in the store and b is
    // not, so the exists flag tells whose answer was applied.
    model->actions().setStoppingSession(b);
    ASSERT_TRUE(runUntil([&] { return model->actions().stoppingConversation().has_value(); }));
    // Gives the answer for a time to arrive late, which is when it could wrongly replace the one
    // for b.
    WindowModelTest::settle();
    EXPECT_FALSE(model->actions().stoppingConversation()->exists) << "A's late answer is dropped";

    // A fresher summary of the same session starts nothing and keeps what is known.
    QSignalSpy looked(&model->actions(), &WindowActions::stoppingConversationChanged);
    // Only the name differs and the key is the same, so no new look-up runs and the answer is not
    // cleared in between.
    model->actions().setStoppingSession(b.renamed(QStringLiteral("Renamed")));
    WindowModelTest::settle();
    EXPECT_EQ(looked.count(), 0);

    model->actions().setStoppingSession(std::nullopt);
    // Asked and closed again before its look-up can answer, so that answer arrives with no
    // question open.
    model->actions().setStoppingSession(a);
    model->actions().setStoppingSession(std::nullopt);
    WindowModelTest::settle();
    EXPECT_FALSE(model->actions().stoppingConversation()) << "a question closed before its answer keeps none";
    EXPECT_TRUE(model->actions().stoppingShellPrograms().isEmpty());
}

// -- closing, handing over, pruning and Stop Everything --

TEST_F(WindowRunnerTest, ClosingPutsAwayWhatMustStayAndDropsTheRest) {
    auto model = restoredWithRunner();
    put(runner::entry(QStringLiteral("claude:running")));
    const SessionSummary pinned = tab(QStringLiteral("claude:pinned")).with(std::nullopt, true, std::nullopt);
    const SessionSummary running = tab(QStringLiteral("claude:running"));
    const SessionSummary ended = tab(QStringLiteral("claude:ended"));
    openTabs(*model, {pinned, running, ended});

    // A pinned tab can't leave the list. Closing takes it out of this window's use order and
    // leaves it in the shared list.
    model->tabs().close(pinned);
    EXPECT_TRUE(open.contains(pinned.key()));
    EXPECT_FALSE(model->tabs().useOrder().contains(pinned.key()));
    EXPECT_EQ(model->tabs().openSession()->key(), ended.key())
        << "the front stays when another tab is put away";

    model->tabs().close(running);
    EXPECT_TRUE(open.contains(running.key()));
    // Closing puts the tab away and does not stop the process behind it.
    EXPECT_TRUE(runner().running(running.key())->isLive());

    model->tabs().close(ended);
    EXPECT_FALSE(open.contains(ended.key()));
    EXPECT_EQ(keysIn(open.closed()), QStringList{"claude:ended"});
    // The pinned and the running tab are still listed, but both were put away from this window, so
    // neither is brought to the front.
    EXPECT_FALSE(model->tabs().openSession()) << "no tab of this window is left";

    // Waits out the saves of the closes above, so that the count taken next can change only
    // through the last close.
    passSaveDelay();
    const int writes = failing->writes;
    model->tabs().close(tab(QStringLiteral("claude:neither")));
    passSaveDelay();
    EXPECT_EQ(failing->writes, writes) << "a tab neither listed nor in front changes nothing";
}

TEST_F(WindowRunnerTest, ATabClosedHereIsHandedOverByTheWindowThatShowsIt) {
    WindowRegistry registry([this](const WindowID& window) { return withRunner(window); });
    AppModel& here = registry.model(WindowID::primary());
    AppModel& there = registry.model(secondaryWindow);
    const SessionSummary shared = tab(QStringLiteral("claude:shared"));
    const SessionSummary next = tab(QStringLiteral("claude:next"));
    put(ended(runner::entry(QStringLiteral("claude:shared"))));
    // shared is opened last and so is in front in the other window, with next behind it.
    openTabs(there, {next, shared});
    EXPECT_TRUE(here.tabs().isHeldElsewhere(shared.key()));

    here.tabs().close(shared);
    EXPECT_FALSE(open.contains(shared.key()));
    // The window that showed the tab moves on to its own next tab, although the close was asked of
    // another window.
    EXPECT_EQ(there.tabs().openSession()->key(), next.key());
    EXPECT_FALSE(there.tabs().useOrder().contains(shared.key()));
}

TEST_F(WindowRunnerTest, ATabWhoseLastShellWentIsPrunedOnlyWhenNothingKeepsIt) {
    auto model = restoredWithRunner();
    put(runner::entry(QStringLiteral("claude:running")));
    const SessionSummary running = tab(QStringLiteral("claude:running"));
    const SessionSummary pinned = tab(QStringLiteral("claude:pinned")).with(std::nullopt, true, std::nullopt);
    const SessionSummary awaiting = tab(QStringLiteral("claude:awaiting"));
    const SessionSummary ended = tab(QStringLiteral("claude:ended"));
    openTabs(*model, {running, pinned, awaiting, ended});
    // Running, pinned and awaiting its server are three separate reasons to stay, and each tab
    // here has exactly one of them.
    open.awaitServer({awaiting.key()});

    for (const SessionSummary& each : {running, pinned, awaiting})
        model->tabs().pruneIfClosed(each.key());
    EXPECT_TRUE(open.contains(running.key()) && open.contains(pinned.key()) && open.contains(awaiting.key()));

    // Shells end in numbers while everything stops. The ended tab has nothing else that keeps it,
    // so only the stopping itself can be why it stays.
    runner().beginStoppingAllToQuit();
    model->tabs().pruneIfClosed(ended.key());
    EXPECT_TRUE(open.contains(ended.key())) << "during Stop Everything the tab stays";
}

TEST_F(WindowRunnerTest, AnEndedTabWhoseShellsWentGoesToRecentlyClosedButAPossiblyRunningOneIsNotRemembered) {
    auto model = restoredWithRunner();
    const SessionSummary ended = tab(QStringLiteral("claude:ended"));
    const SessionSummary stillRuns = tab(QStringLiteral("claude:stillRuns"));
    const SessionSummary front = tab(QStringLiteral("claude:front"));
    openTabs(*model, {ended, stillRuns, front});
    const RunningSession elsewhere = put(runner::entry(QStringLiteral("claude:elsewhere")));
    // The tab is marked as having lost its process, with the id of an execution that the runner
    // still holds as live under another key. It therefore counts as possibly running though it has
    // no entry of its own.
    open.markProcessLost(
        {{stillRuns.key(),
          {.execution = elsewhere.id(), .cause = OpenSessions::LostProcess::Cause::unwatched}}});

    model->tabs().pruneIfClosed(ended.key());
    model->tabs().pruneIfClosed(stillRuns.key());
    EXPECT_FALSE(open.contains(ended.key()));
    EXPECT_EQ(keysIn(open.closed()), QStringList{"claude:ended"});
    // Both pruned tabs leave the use order as well, and the front is not disturbed.
    EXPECT_EQ(model->tabs().useOrder(), QList<SessionKey>{front.key()});
    EXPECT_EQ(model->tabs().openSession()->key(), front.key());
    EXPECT_FALSE(open.contains(stillRuns.key())) << "removed, but not remembered: its process may still run";
}

TEST_F(WindowRunnerTest, StopEverythingNotesWhatItStopsWithItsExecution) {
    auto model = restoredWithRunner();
    const RunningSession held = put(runner::entry(QStringLiteral("claude:held")));
    // A view of a tmux that is not Corvane's own is not noted, and neither is the ended entry
    // below, so one note out of three entries is expected.
    put(hosted(runner::entry(QStringLiteral("claude:foreign")),
               ExecutionHost::foreignTmux(QStringLiteral("%3"))));
    put(ended(runner::entry(QStringLiteral("claude:ended"))));
    openTabs(*model, {tab("claude:held"), tab("claude:foreign"), tab("claude:ended")});

    // Reaches this window through the runner's slot, which takes the notes at the start of
    // stopping, while the entries are still live.
    runner().beginStoppingAllToQuit();
    ASSERT_TRUE(model->threads().stoppedAtQuit());
    const QHash<SessionKey, WindowState::Unended> notes = *model->threads().stoppedAtQuit();
    EXPECT_EQ(notes.keys(), QList<SessionKey>{held.session});
    EXPECT_EQ(notes.value(held.session),
              (WindowState::Unended{.tab = "claude:held",
                                              .execution = held.id(),
                                              .cause = OpenSessions::LostProcess::Cause::stoppedAtQuit}));
    // While it stops, the saved record names the noted tab with its cause.
    EXPECT_EQ(model->record().currentState().unended,
              (QList<WindowState::Unended>{notes.value(held.session)}));

    auto without = restored(otherWindow);
    // Without a runner there is nothing to note, but the result is an empty set of notes and not a
    // missing one, which tells "noted nothing" from "never asked".
    without->threads().noteStoppingAllToQuit();
    EXPECT_EQ(without->threads().stoppedAtQuit(), (QHash<SessionKey, WindowState::Unended>{}));
}

// -- tab checks --

TEST(WindowTabChecks, TheNextWaitingTab) {
    using W = TabsView::WaitingSession;
    // Each pair is a tab's position and whether it is blocked. From 4 the next is 6, from 6 it
    // wraps round to 1, and from 2, which is not waiting itself, it is the next higher one, 4.
    const QList<W> plain{{1, false}, {4, false}, {6, false}};
    EXPECT_EQ(TabsView::nextWaiting(plain, 4), 6);
    EXPECT_EQ(TabsView::nextWaiting(plain, 6), 1);
    EXPECT_EQ(TabsView::nextWaiting(plain, std::nullopt), 1);
    EXPECT_EQ(TabsView::nextWaiting(plain, 2), 4);
    // The unblocked tab at 1 is passed over while a blocked one exists, so the search wraps round
    // to the tab it started from.
    EXPECT_EQ(TabsView::nextWaiting({{1, false}, {5, true}}, 5), 5) << "only blocked tabs while one exists";
    EXPECT_EQ(TabsView::nextWaiting({}, 3), std::nullopt);
}

TEST(WindowTabChecks, CloseBlockersReadBackOnlyFromTheirExactText) {
    for (const auto blocker : {TabsView::CloseBlocker::pinned, TabsView::CloseBlocker::running,
                               TabsView::CloseBlocker::shells, TabsView::CloseBlocker::awaitingServer})
        EXPECT_EQ(TabsView::closeBlockerFromRaw(TabsView::toRaw(blocker)), blocker);
    // These texts are what is read back, so changing one would make a blocker written earlier
    // unreadable.
    EXPECT_EQ(TabsView::toRaw(TabsView::CloseBlocker::shells), "terminals beside it");
    EXPECT_EQ(TabsView::toRaw(TabsView::CloseBlocker::awaitingServer), "its server not read yet");
    // A different case, a space at the end and an empty text each fail, so reading neither trims
    // nor folds case.
    for (const char* near : {"Pinned", "running ", "terminals Beside it", ""})
        EXPECT_FALSE(TabsView::closeBlockerFromRaw(QString::fromLatin1(near))) << near;
}

TEST(WindowTabChecks, NowhereToResumeOnlyForAMissingFolderOfThisComputer) {
    QTemporaryDir disk;
    const QString folder = disk.filePath(QStringLiteral("project"));
    const auto session = [&](const QString& key, SessionAvailability availability) {
        return SessionSummary({.key = *SessionKey::fromRaw(key),
                               .workingDirectory = folder,
                               .projectDirectory = folder,
                               .availability = availability});
    };
    const SessionSummary missing = session(QStringLiteral("claude:a"), SessionAvailability::folderMissing);
    // The summary still says folderMissing. The disk is looked at again, so a folder that has come
    // back counts although the recorded state is old.
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(TabsView::hasNowhereToResume(missing)) << "the folder is back";
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile file(folder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(TabsView::hasNowhereToResume(missing)) << "a plain file is no folder";
    // The plain file is still in the folder's place, so the disk alone would say there is nowhere
    // to go. The check applies only to sessions recorded as having a missing folder.
    EXPECT_FALSE(TabsView::hasNowhereToResume(
        session(QStringLiteral("claude:a"), SessionAvailability::transcriptDeleted)));
    EXPECT_FALSE(
        TabsView::hasNowhereToResume(session(QStringLiteral("claude:a"), SessionAvailability::ok)));
    // This computer's disk says nothing about a folder on another one, so such a session is never
    // judged by it.
    EXPECT_FALSE(TabsView::hasNowhereToResume(session(
        QStringLiteral("claude:a@") + otherMachine().rawValue(), SessionAvailability::folderMissing)));
}

TEST_F(WindowRunnerTest, WhatKeepsATabListed) {
    auto model = withRunner();
    put(runner::entry(QStringLiteral("claude:running")));
    put(ended(runner::entry(QStringLiteral("claude:held"))));
    const SessionSummary pinnedRunning =
        tab(QStringLiteral("claude:running")).with(std::nullopt, true, std::nullopt);
    // All reasons are given and not just the first, with pinned before running.
    EXPECT_EQ(model->tabs().closeBlockers(pinnedRunning),
              (QList<TabsView::CloseBlocker>{TabsView::CloseBlocker::pinned,
                                               TabsView::CloseBlocker::running}));
    EXPECT_FALSE(model->tabs().canClose(pinnedRunning));

    const SessionSummary awaiting = tab(QStringLiteral("claude:awaiting"));
    const SessionSummary lostUnseen = tab(QStringLiteral("claude:lost"));
    const SessionSummary lostRunning = tab(QStringLiteral("claude:lostRunning"));
    for (const SessionSummary& each : {awaiting, lostUnseen, lostRunning})
        open.add(each);
    open.awaitServer({awaiting.key()});
    EXPECT_EQ(model->tabs().closeBlockers(awaiting),
              QList<TabsView::CloseBlocker>{TabsView::CloseBlocker::awaitingServer});

    // One tab is lost with no execution known, the other with the id of the live claude:running
    // entry. The two differ only in whether something may still be running.
    open.markProcessLost({{lostUnseen.key(), {.cause = OpenSessions::LostProcess::Cause::reopened}},
                          {lostRunning.key(),
                           {.execution = runner().running(key("claude:running"))->id(),
                            .cause = OpenSessions::LostProcess::Cause::unwatched}}});
    struct Case {
        const char* name;
        SessionSummary summary;
        bool listable;
    };
    // A lost tab stays listed so that it can be reopened, unless it is archived or its execution
    // may still run. An entry in the runner keeps its tab listed even after it has ended.
    for (const Case& test : QList<Case>{
             {"pinned", pinnedRunning, true},
             {"awaiting its server", awaiting, true},
             {"lost with no execution", lostUnseen, true},
             {"lost, archived", archivedCopy(lostUnseen), false},
             {"lost, but its execution may still run", lostRunning, false},
             {"held by the runner though ended", tab(QStringLiteral("claude:held")), true},
             {"nothing", tab(QStringLiteral("claude:nothing")), false},
         }) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(model->tabs().isListable(test.summary), test.listable);
    }
    EXPECT_TRUE(make()->tabs().isListable(tab(QStringLiteral("claude:nothing"))))
        << "without a runner every tab stays";
}

TEST_F(WindowRunnerTest, TheUnendedEntryOfATab) {
    auto model = withRunner();
    const RunningSession inTmux = put(runner::entry(QStringLiteral("claude:tmux")));
    // A process inside the app can't outlive it, so it leaves nothing unended to note, unlike one
    // that tmux keeps.
    put(hosted(runner::entry(QStringLiteral("claude:direct")), ExecutionHost::inProcess()));
    const ExecutionID lostExecution;
    open.add(tab(QStringLiteral("claude:lost")));
    open.markProcessLost(
        {{key("claude:lost"),
          {.execution = lostExecution, .cause = OpenSessions::LostProcess::Cause::unwatched}}});
    using Unended = WindowState::Unended;
    // A live entry is noted without a cause, because nothing has happened to it yet.
    EXPECT_EQ(model->threads().unendedEntry(tab(QStringLiteral("claude:tmux"))),
              (Unended{.tab = "claude:tmux", .execution = inTmux.id()}));
    EXPECT_FALSE(model->threads().unendedEntry(tab(QStringLiteral("claude:direct"))));
    // The runner has no entry for this tab. The execution and the cause come from the mark in the
    // open list.
    EXPECT_EQ(model->threads().unendedEntry(tab(QStringLiteral("claude:lost"))),
              (Unended{.tab = "claude:lost",
                       .execution = lostExecution,
                       .cause = OpenSessions::LostProcess::Cause::unwatched}));
    EXPECT_FALSE(model->threads().unendedEntry(tab(QStringLiteral("claude:none"))));

    // A session of this computer: nothing can be told before the first survey of tmux.
    EXPECT_FALSE(model->threads().canTellProcessIsGone(tab(QStringLiteral("claude:lost")), std::nullopt));
    // Even with the execution known to the runner the answer is no until tmux has been surveyed,
    // so a process is not called gone for want of a look.
    EXPECT_FALSE(model->threads().canTellProcessIsGone(tab(QStringLiteral("claude:tmux")), inTmux.id()));
    EXPECT_FALSE(make()->threads().canTellProcessIsGone(tab(QStringLiteral("claude:lost")), std::nullopt));
}

} // namespace

namespace {

// -- lifetimes --

TEST_F(WindowRunnerTest, AWindowDestroyedWhileItsTasksWaitLeavesThemHarmless) {
    insert({.key = "claude:a"});
    // The stored record has the sidebar shown. The window below hides it, so the stored value
    // tells whether its last save arrived.
    putRow(QStringLiteral("window"), QByteArrayLiteral(R"({"recent":["claude:a"],"sidebarVisible":true})"));
    {
        // Restore waits on the store.
        auto restoring = withRunner();
        // The restore is started and not waited for, and the window goes at the end of this block
        // while the store has yet to answer.
        restoring->record().restore();
    }
    {
        auto model = restoredWithRunner();
        const SessionSummary a = summaryOf("claude:a");
        model->layout().setSidebarVisible(false);
        model->record().save();                 // a debounced save waits on the clock
        model->tabs().open(a);                  // the open's recording waits on the store
        model->actions().setStoppingSession(a); // the conversation's look-up waits on the store
        model->actions().stopNotices().show(
            QStringLiteral("Stopped.")); // the notice's hide waits on the clock
        auto onRecorded = std::exchange(runner().onRecorded, nullptr);
        // Recorded with the slot empty, so no tab is listed for the entry and it can be forgotten.
        put(ended(runner::entry(QStringLiteral("claude:ended"))));
        runner().onRecorded = onRecorded;
        model->running().releaseIfEnded(key("claude:ended")); // the forgetting waits for the event loop
        // Watches whether the window really goes with the reset. A waiting task that kept it alive
        // would leave this pointer set.
        const QPointer<AppModel> watched(model.get());
        model.reset();
        EXPECT_FALSE(watched);
    }
    // Moves past the delays of the save and the notice, so that their tasks wake after the window
    // they belonged to is gone.
    clock->advance(std::chrono::seconds(10));
    WindowModelTest::settle();
    drainWrites();
    // The save of a window that went still reaches the store.
    EXPECT_FALSE(storedState(row(QStringLiteral("window"))).sidebarVisible);
    // The release was asked for before the window went and is still carried out, so the ended
    // entry does not stay in the runner.
    EXPECT_FALSE(runner().running(key("claude:ended")));
}

} // namespace
