// Idle fading, the live state of a row and the open sessions' state, with the real runner.
#include "CorvaneUI/Window/Model/OpenListFixture.h"

#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using ListOpenListTest = OpenListFixture;

} // namespace

// Fading is worked out for the moment passed in, so no clock is involved and each step can ask
// about any time. It depends on the setting, on the last use, on whether the conversation is in
// front of a visible window, and on unread answers; the steps below isolate these one after
// another.
TEST_F(ListOpenListTest, IdleSessionsFadeByTheTimeSinceTheirLastUse) {
    const Date last(10'000'000);
    const SessionSummary idle = openTab("claude:idle", last.secondsSinceReference(), "thread-i");
    open.add(idle);
    auto model = window();
    EXPECT_EQ(model->list().idleFade(idle, last.addingSeconds(86400)), IdleFade::none)
        << "the setting is off";
    EXPECT_EQ(model->list().idleNote(idle, last.addingSeconds(86400)), std::nullopt);
    settings->setFadesIdleOpenSessions(true);

    struct Case {
        double after;
        IdleFade expected;
    };
    // The limits are inclusive: exactly one hour is already light and exactly four hours is
    // medium, while one second less than four hours is still light. A full day is deep.
    for (const Case test :
         {Case{59 * 60, IdleFade::none}, Case{3600, IdleFade::light}, Case{4 * 3600 - 1, IdleFade::light},
          Case{4 * 3600, IdleFade::medium}, Case{86400, IdleFade::deep}}) {
        SCOPED_TRACE(test.after);
        EXPECT_EQ(model->list().idleFade(idle, last.addingSeconds(test.after)), test.expected);
    }
    const std::optional<QString> note = model->list().idleNote(idle, last.addingSeconds(86400));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->startsWith(QStringLiteral("Last activity "))) << note->toStdString();
    // The wording after the prefix is left open; it must just not be empty.
    EXPECT_GT(note->size(), QStringLiteral("Last activity ").size());

    // Another segment of the same conversation in front of a visible window keeps it fresh…
    const SessionSummary segment = openTab("claude:segment", 0, "thread-i");
    open.add(segment);
    auto other = window(secondaryWindow);
    other->tabs().open(segment, false);
    EXPECT_EQ(model->list().idleFade(idle, last.addingSeconds(86400)), IdleFade::none);
    // …unless that window is not seen.
    open.setVisible(false, secondaryWindow);
    EXPECT_EQ(model->list().idleFade(idle, last.addingSeconds(86400)), IdleFade::deep);
    open.setVisible(true, secondaryWindow);
    // Moves the segment off the front of the second window, which is visible again. Left there, it
    // would keep the idle session fresh and the light fade expected below would come out as none.
    other->tabs().open(openTab("claude:unrelated"), false);

    // A resume a minute ago counts as use, and an unread answer keeps it from fading.
    RunningSession resumed = runner::entry(QStringLiteral("claude:idle"), 0);
    const Date now = last.addingSeconds(86400);
    // The stored activity is a day older than this launch, so the last use must be the later of
    // the two. An hour after now is 3660 seconds after the launch, just past the first limit.
    resumed.execution.launchedAt = now.addingSeconds(-60);
    world->put(resumed);
    EXPECT_EQ(model->list().lastUse(idle), resumed.execution.launchedAt);
    EXPECT_EQ(model->list().idleFade(idle, now), IdleFade::none);
    EXPECT_EQ(model->list().idleFade(idle, now.addingSeconds(3600)), IdleFade::light);
    // Unread turns are keyed by execution, not by session. The instant asked about stays the same
    // as in the line before, so the unread answer alone turns light into none.
    world->runner->bindableUnreadTurns().setValue({resumed.execution.id});
    EXPECT_EQ(model->list().idleFade(idle, now.addingSeconds(3600)), IdleFade::none);
}

// The execution is registered under its own launch key, which differs from the row's. The row is
// found through the transcript the execution writes, here seg2, so a lookup by session key alone
// would show the row as not running.
TEST_F(ListOpenListTest, TheLiveStateOfARowFollowsTheExecutionThatWritesIt) {
    const SessionSummary row = openTab("claude:seg2");
    EXPECT_EQ(window(WindowID::primary(), false)->list().liveState(row), ListPresentation::RowLiveState{});

    auto model = window();
    EXPECT_EQ(model->list().liveState(row), ListPresentation::RowLiveState{});
    const Execution launched = runner::execution(100);
    RunningSession writer{.session = SessionKey::launch(launched.id), .execution = launched};
    writer.writing = {runner::writes(runner::claudeHere(), QStringLiteral("seg2"))};
    writer.activity = ReportedActivity{.state = SessionState::waitingForInput()};
    world->put(writer);
    world->runner->bindableUnreadTurns().setValue({launched.id});

    const ListPresentation::RowLiveState state = model->list().liveState(row);
    EXPECT_TRUE(state.isRunning);
    EXPECT_EQ(state.activity, writer.activity);
    EXPECT_TRUE(state.hasUnreadTurn);
}

TEST_F(ListOpenListTest, SortingByActivityAndThePointersHold) {
    auto model = window();
    open.add(summary(SummaryRow{.key = "claude:pinned", .activity = 1, .pinned = true}));
    open.add(openTab("claude:old", 10));
    open.add(openTab("claude:new", 30));
    open.add(openTab("claude:launched", 5));
    // Stored activity would put this session last with 5, but its running entry gives 20, which
    // places it between 30 and 10. The pinned one stays first although its activity is the lowest.
    RunningSession running = runner::entry(QStringLiteral("claude:launched"), 20);
    world->put(running);
    model->list().sortOpenSessionsByActivity();
    EXPECT_EQ(keysOf(open.sessions()),
              (QStringList{"claude:pinned", "claude:new", "claude:launched", "claude:old"}));

    model->list().pointerOverOpenSessions(true, OpenSessions::Rendering::sidebar);
    EXPECT_TRUE(open.isHeld());
    model->list().pointerOverOpenSessions(false, OpenSessions::Rendering::sidebar);
    EXPECT_FALSE(open.isHeld());
}

// The two sessions share a thread and so stand for one conversation under two keys. That is what
// lets the sidebar and the strip disagree below: the sidebar marks the row by conversation, while
// the strip marks just the tab whose own key is in front.
TEST_F(ListOpenListTest, TheOpenSessionStateOfARowAndATab) {
    using Rendering = OpenSessions::Rendering;
    const Date now(5000);
    const SessionSummary idle = openTab("claude:idle", 0, "thread-s");
    const SessionSummary other = openTab("claude:other", 0, "thread-s");
    open.add(idle);
    open.add(other);

    // Without a runner nothing runs and nothing is unknown.
    auto bare = window(otherWindow, false);
    const OpenSessionState plain = bare->list().openSessionState(idle, now, Rendering::sidebar);
    EXPECT_FALSE(plain.isRunning);
    EXPECT_FALSE(plain.isUnknown);
    EXPECT_EQ(plain.activity, std::nullopt);
    EXPECT_EQ(plain.machine, std::nullopt);
    EXPECT_EQ(plain, bare->list().openSessionState(idle, now, Rendering::sidebar))
        << "equal inputs, equal states";

    // The front under another key of the same conversation marks the sidebar row only, with its theme.
    auto model = window();
    model->tabs().open(other, false);
    const OpenSessionState row = model->list().openSessionState(idle, now, Rendering::sidebar);
    const OpenSessionState tab = model->list().openSessionState(idle, now, Rendering::strip);
    EXPECT_TRUE(row.isInFront);
    EXPECT_TRUE(row.frontTheme.has_value());
    EXPECT_FALSE(tab.isInFront);
    EXPECT_EQ(tab.frontTheme, std::nullopt);
    const OpenSessionState frontTab = model->list().openSessionState(other, now, Rendering::strip);
    EXPECT_TRUE(frontTab.isInFront);
    EXPECT_EQ(frontTab.frontTheme, std::nullopt) << "the strip never carries a theme";
    EXPECT_EQ(tab.help, QStringLiteral("idle"));

    // A session that does not run reports no activity, whatever the runner remembers of it.
    RunningSession stopped = runner::entry(QStringLiteral("claude:idle"), 10);
    // The exit is what makes the execution count as ended. Activity and an unread turn are set on
    // purpose as well, so the empty values below show that both are withheld for a session that no
    // longer runs.
    stopped.execution.exit = ExitStatus::exited(0);
    stopped.activity = ReportedActivity{.state = SessionState::waitingForInput()};
    world->put(stopped);
    world->runner->bindableUnreadTurns().setValue({stopped.execution.id});
    const OpenSessionState ended = model->list().openSessionState(idle, now, Rendering::sidebar);
    EXPECT_FALSE(ended.isRunning);
    EXPECT_EQ(ended.activity, std::nullopt);
    EXPECT_FALSE(ended.hasUnreadTurn);

    // Another computer's session not among the person's computers gets the fallback badge.
    const SessionSummary remote = openTab(QStringLiteral("claude:far@") + otherMachine().rawValue());
    const std::optional<MachineBadge> badge =
        model->list().openSessionState(remote, now, Rendering::sidebar).machine;
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->name, QStringLiteral("another computer"));
}

// One live session is enough to give the whole set a mark, so a quiet one beside it changes
// nothing. An empty set has none.
TEST_F(ListOpenListTest, TheLiveMarkOfSessionsUnderAnEarlierRow) {
    const SessionSummary quiet = openTab("claude:quiet");
    const SessionSummary busy = openTab("claude:busy");
    EXPECT_EQ(window(WindowID::primary(), false)->list().liveMark({busy}), std::nullopt) << "no runner";
    auto model = window();
    EXPECT_EQ(model->list().liveMark({}), std::nullopt);
    EXPECT_EQ(model->list().liveMark({quiet}), std::nullopt);
    world->put(runner::entry(QStringLiteral("claude:busy"), 10));
    EXPECT_EQ(model->list().liveMark({quiet, busy}), SessionState::running());
    RunningSession ended = runner::entry(QStringLiteral("claude:quiet"), 10);
    // The runner still has an entry for the session here, so being known to it is not enough: an
    // exit status takes the mark away.
    ended.execution.exit = ExitStatus::exited(0);
    world->put(ended);
    EXPECT_EQ(model->list().liveMark({quiet}), std::nullopt) << "an ended execution is not live";
}
