/*
 * Checks where sessions stand in the open list: on arrival, when moved to the top, when sorted by
 * activity, when a saved order is restored and when dragged. Pinned sessions form a run at the
 * front, and the unpinned part follows either its projects or the latest activity. While a hold is
 * set, moves to the top queue up and are applied together when the last hold goes. `moves()`
 * counts reorderings that come from activity, while `onChange` reports changes of the list, so the
 * tests check the two apart.
 */
#include "CorvaneUI/Lists/OpenSessions.h"
#include "ListsModelSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Hold = OpenSessions::Hold;
using Rendering = OpenSessions::Rendering;

class OpenOrder : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts the calls, so a test can tell a change from a request that did nothing.
        list.onChange = [this] { ++changes; };
    }
    QStringList open() const { return keysOf(list.sessions()); }
    void openAll(const QList<SummaryRow>& rows) {
        QList<SessionSummary> sessions;
        for (const SummaryRow& row : rows)
            sessions.append(summary(row));
        list.append(sessions);
    }

    OpenSessions list;
    int changes = 0;
};

// One arrival: `open` is the list beforehand, the two flags set its mode, and `expected` is the
// whole order afterwards, so a neighbour that moves by mistake fails the case too.
struct ArrivalCase {
    const char* name;
    QList<SummaryRow> open;
    SummaryRow arriving;
    bool byActivity = false;
    bool held = false;
    QStringList expected;
};

TEST_F(OpenOrder, PlacesAnArrivingSession) {
    const QString there = otherMachine().rawValue();
    const ProjectRef repository{.path = "/r/app", .repositoryRoot = "/r/app"};
    // In the first case `/w/a` and `/w/a/` count as one project, whose last unpinned session is
    // `claude:a2` at index 2. The new session therefore goes to index 3, before `claude:c`,
    // although `claude:a1` of the same project stands at index 0.
    const QList<ArrivalCase> cases = {
        {"after the last unpinned session of its project",
         {{.key = "claude:a1", .project = folder("/w/a")},
          {.key = "claude:b", .project = folder("/w/b")},
          {.key = "claude:a2", .project = folder("/w/a/")},
          {.key = "claude:c", .project = folder("/w/c")}},
         {.key = "claude:new", .project = folder("/w/a")},
         false,
         false,
         {"claude:a1", "claude:b", "claude:a2", "claude:new", "claude:c"}},
        {"a new project at the end",
         {{.key = "claude:a", .project = folder("/w/a")}, {.key = "claude:b", .project = folder("/w/b")}},
         {.key = "claude:new", .project = folder("/w/z")},
         false,
         false,
         {"claude:a", "claude:b", "claude:new"}},
        {"a linked worktree after its main checkout",
         {{.key = "claude:m", .project = repository}, {.key = "claude:x", .project = folder("/w/x")}},
         {.key = "claude:new", .project = worktree("/r/feat", "/r/app")},
         false,
         false,
         {"claude:m", "claude:new", "claude:x"}},
        {"a folder without a repository inside an open repository's folder",
         {{.key = "claude:m", .project = repository}, {.key = "claude:x", .project = folder("/w/x")}},
         {.key = "claude:new", .project = folder("/r/app/docs")},
         false,
         false,
         {"claude:m", "claude:new", "claude:x"}},
        {"another computer is never the same project",
         {{.key = "claude:a", .project = folder("/w/a")}, {.key = "claude:x", .project = folder("/w/x")}},
         {.key = "claude:new@" + there, .project = folder("/w/a", otherMachine())},
         false,
         false,
         {"claude:a", "claude:x", "claude:new@" + there}},
        {"following activity: the top of the unpinned part",
         {{.key = "claude:p", .pinned = true}, {.key = "claude:a", .project = folder("/w/a")}},
         {.key = "claude:new", .project = folder("/w/a")},
         true,
         false,
         {"claude:p", "claude:new", "claude:a"}},
        {"following activity while held: the end",
         {{.key = "claude:p", .pinned = true}, {.key = "claude:a"}},
         {.key = "claude:new"},
         true,
         true,
         {"claude:p", "claude:a", "claude:new"}},
        {"a pinned session at the end of the pinned run",
         {{.key = "claude:p", .pinned = true}, {.key = "claude:a"}},
         {.key = "claude:new", .pinned = true},
         false,
         false,
         {"claude:p", "claude:new", "claude:a"}},
        {"a pinned session at the end of the pinned run while following activity",
         {{.key = "claude:p", .pinned = true}, {.key = "claude:a"}},
         {.key = "claude:new", .pinned = true},
         true,
         false,
         {"claude:p", "claude:new", "claude:a"}},
    };
    for (const ArrivalCase& testCase : cases) {
        OpenSessions arrivals;
        QList<SessionSummary> sessions;
        for (const SummaryRow& row : testCase.open)
            sessions.append(summary(row));
        arrivals.append(sessions);
        // The second argument is false, so turning the mode on does not sort and the sessions stay
        // as the case wrote them.
        arrivals.setOrdersByActivity(testCase.byActivity, false);
        // The hold must come before `add`, because an arrival is placed at the moment it is added.
        if (testCase.held) arrivals.hold(Hold::pointer(WindowID::primary(), Rendering::sidebar), true);
        arrivals.add(summary(testCase.arriving));
        EXPECT_EQ(keysOf(arrivals.sessions()), testCase.expected) << testCase.name;
    }
}

TEST_F(OpenOrder, AHeldArrivalMovesToTheTopWhenTheLastHoldGoes) {
    openAll({{.key = "claude:a"}, {.key = "claude:b"}});
    list.setOrdersByActivity(true, false);
    // Two holds of different kinds are set so that releasing one can be told from releasing the
    // last.
    const Hold sidebar = Hold::pointer(WindowID::primary(), Rendering::sidebar);
    list.hold(sidebar, true);
    list.hold(Hold::menu(), true);
    list.add(summary("claude:new"));
    EXPECT_EQ(open(), (QStringList{"claude:a", "claude:b", "claude:new"}));

    // Releasing a hold that was never set does nothing, even with a queue waiting.
    list.hold(Hold::pointer(WindowID::primary(), Rendering::strip), false);
    // The pointer goes, the menu stays: the queue stays too.
    list.releasePointers();
    EXPECT_EQ(open(), (QStringList{"claude:a", "claude:b", "claude:new"}));
    // Read while the queue still waits, so the difference below belongs to the release alone.
    const int moves = list.moves();
    list.hold(Hold::menu(), false);
    EXPECT_EQ(open(), (QStringList{"claude:new", "claude:a", "claude:b"}));
    EXPECT_EQ(list.moves(), moves + 1);
}

TEST_F(OpenOrder, QueuedMovesPutTheLatestRequestOnTop) {
    openAll(
        {{.key = "claude:p", .pinned = true}, {.key = "claude:a"}, {.key = "claude:b"}, {.key = "claude:c"}});
    // Off: moving to the top does nothing.
    list.moveToTop(sessionKey("claude:c"));
    EXPECT_EQ(open(), (QStringList{"claude:p", "claude:a", "claude:b", "claude:c"}));

    list.setOrdersByActivity(true, false);
    // Taken after the mode is switched, so the difference counts the move alone.
    const int before = changes;
    list.moveToTop(sessionKey("claude:c"));
    EXPECT_EQ(open(), (QStringList{"claude:p", "claude:c", "claude:a", "claude:b"}));
    EXPECT_EQ(changes, before + 1);
    // Already on top, pinned, or not open: nothing moves, nothing is counted.
    const int moves = list.moves();
    list.moveToTop(sessionKey("claude:c"));
    list.moveToTop(sessionKey("claude:p"));
    list.moveToTop(sessionKey("claude:gone"));
    EXPECT_EQ(list.moves(), moves);

    const Hold strip = Hold::pointer(WindowID::primary(), Rendering::strip);
    list.hold(strip, true);
    // The queue keeps one entry for a session, at its latest request: a, b, a becomes b, a.
    // Applied in that order to p c a b, b gives p b c a and then a gives p a b c. Keeping the
    // first request for a instead would end as p b a c.
    list.moveToTop(sessionKey("claude:a"));
    list.moveToTop(sessionKey("claude:b"));
    list.moveToTop(sessionKey("claude:a"));
    EXPECT_EQ(open(), (QStringList{"claude:p", "claude:c", "claude:a", "claude:b"}));
    list.hold(strip, false);
    // b then a: a, the latest request, ends on top.
    EXPECT_EQ(open(), (QStringList{"claude:p", "claude:a", "claude:b", "claude:c"}));
    // Three requests and two applied moves count as one, since the release changes the order in
    // one step.
    EXPECT_EQ(list.moves(), moves + 1);
}

TEST_F(OpenOrder, HidingOrClosingAWindowReleasesItsPointerHolds) {
    const WindowID first = WindowID::primary();
    // A second window needs its own identity, because a pointer hold belongs to one window and one
    // rendering.
    const WindowID second = WindowID::openingOnto(sessionKey("claude:x"));
    openAll({{.key = "claude:a"}, {.key = "claude:b"}});
    list.setOrdersByActivity(true, false);

    list.hold(Hold::pointer(first, Rendering::sidebar), true);
    list.hold(Hold::pointer(second, Rendering::strip), true);
    // Queued, since both windows hold. Hiding the first window drops its hold but leaves the
    // second's, so the move is applied only when the second window closes.
    list.moveToTop(sessionKey("claude:b"));
    list.setVisible(false, first);
    EXPECT_TRUE(list.isHeld());
    list.windowClosed(second);
    EXPECT_FALSE(list.isHeld());
    EXPECT_EQ(open(), (QStringList{"claude:b", "claude:a"}));
}

TEST_F(OpenOrder, SwitchingActivityOrderSortsOnlyWhenAsked) {
    // The pinned session has the lowest activity, so a sort that ignored the pin would put it
    // last. The two ties stand on either side of `claude:new`, which shows whether a sort keeps
    // equal sessions in their earlier order.
    openAll({{.key = "claude:p", .activity = 1, .pinned = true},
             {.key = "claude:old", .activity = 10},
             {.key = "claude:tie1", .activity = 20},
             {.key = "claude:new", .activity = 30},
             {.key = "claude:tie2", .activity = 20}});
    // At start-up: no sort.
    list.setOrdersByActivity(true, false);
    EXPECT_EQ(list.followingTurns(), 1);
    EXPECT_EQ(list.moves(), 0);
    // The mode is already on, so asking for a sort here starts no new turn and counts no move, as
    // the total of one move further down confirms.
    list.setOrdersByActivity(true, true);
    EXPECT_EQ(list.followingTurns(), 1);

    list.setOrdersByActivity(false, false);
    // This is the order that `orderBeforeFollowing` must give back after the sort, so it is read
    // while the mode is off.
    const QStringList before = open();
    list.setOrdersByActivity(true, true);
    // Both directions count: on, off and on again make three turns.
    EXPECT_EQ(list.followingTurns(), 3);
    // By activity the unpinned part runs 30, 20, 20, 10. `claude:tie1` stays ahead of
    // `claude:tie2` because it stood ahead before the sort.
    EXPECT_EQ(open(), (QStringList{"claude:p", "claude:new", "claude:tie1", "claude:tie2", "claude:old"}));
    QStringList recorded;
    for (const SessionKey& key : list.orderBeforeFollowing())
        recorded.append(key.rawValue());
    EXPECT_EQ(recorded, before);
    EXPECT_EQ(list.moves(), 1);

    // A sort that changes nothing counts nothing and calls nothing.
    const int changesBefore = changes;
    // The caller supplies the time to sort by; these times give the order the list already has.
    list.sortNow([](const SessionSummary& session) { return session.lastActivityAt(); });
    EXPECT_EQ(list.moves(), 1);
    EXPECT_EQ(changes, changesBefore);

    // Switching off drops queued moves and leaves the order.
    list.hold(Hold::menu(), true);
    // Without the switch below, releasing the menu would carry `claude:old` to the top of the
    // unpinned part.
    list.moveToTop(sessionKey("claude:old"));
    list.setOrdersByActivity(false, false);
    list.hold(Hold::menu(), false);
    EXPECT_EQ(open(), (QStringList{"claude:p", "claude:new", "claude:tie1", "claude:tie2", "claude:old"}));
    // True although the sessions already stand in activity order, so the answer does not say
    // whether a sort would move anything.
    EXPECT_TRUE(list.canSortByActivity());
}

// Sessions taken back before the saved order was read go back to that order in the places they hold; a
// pinned session, and one the saved order does not name, stays where it is.
TEST_F(OpenOrder, RestoringTheSavedOrderMovesOnlyWhatItNames) {
    openAll({{.key = "claude:p", .pinned = true},
             {.key = "claude:b"},
             {.key = "claude:new"},
             {.key = "claude:a"},
             {.key = "claude:c"}});
    // The named, unpinned, open sessions are b, a and c, at indexes 1, 3 and 4. Those places are
    // refilled in the saved order a, b, c, while `claude:new` keeps index 2. `claude:gone` is
    // skipped because it is not open, and `claude:p` because it is pinned.
    list.restoreOrder({sessionKey("claude:a"), sessionKey("claude:gone"), sessionKey("claude:p"),
                       sessionKey("claude:b"), sessionKey("claude:c")});
    EXPECT_EQ(open(), (QStringList{"claude:p", "claude:a", "claude:new", "claude:b", "claude:c"}));
    EXPECT_EQ(list.moves(), 0) << "the order they had before is no move to show";
    const int changesBefore = changes;
    // A partial order compares just the sessions it names: a already stands before b, so there is
    // nothing to do.
    list.restoreOrder({sessionKey("claude:a"), sessionKey("claude:b")});
    EXPECT_EQ(changes, changesBefore) << "an order already kept changes nothing";

    // The list that follows activity keeps its own order.
    list.setOrdersByActivity(true, false);
    // With the mode off, this would swap indexes 1 and 4 and give p c new b a.
    list.restoreOrder({sessionKey("claude:c"), sessionKey("claude:a")});
    EXPECT_EQ(open(), (QStringList{"claude:p", "claude:a", "claude:new", "claude:b", "claude:c"}));
}

struct DragCase {
    const char* name;
    bool byActivity;
    QString dragged;
    QString target;
    QStringList expected;
};

TEST_F(OpenOrder, ReordersByDrag) {
    // A dragged session takes the index of its target, so it lands after the target when dragged
    // down and before it when dragged up. In the first case a goes from index 2 to index 4, and b
    // and c each move up one.
    const QList<DragCase> cases = {
        {"the first of three onto the third",
         false,
         "claude:a",
         "claude:c",
         {"claude:p", "claude:q", "claude:b", "claude:c", "claude:a"}},
        {"the third onto the first",
         false,
         "claude:c",
         "claude:a",
         {"claude:p", "claude:q", "claude:c", "claude:a", "claude:b"}},
        {"onto itself",
         false,
         "claude:a",
         "claude:a",
         {"claude:p", "claude:q", "claude:a", "claude:b", "claude:c"}},
        {"across the pinned boundary",
         false,
         "claude:a",
         "claude:p",
         {"claude:p", "claude:q", "claude:a", "claude:b", "claude:c"}},
        {"an unpinned session while following activity",
         true,
         "claude:c",
         "claude:a",
         {"claude:p", "claude:q", "claude:a", "claude:b", "claude:c"}},
        {"within the pinned run while following activity",
         true,
         "claude:q",
         "claude:p",
         {"claude:q", "claude:p", "claude:a", "claude:b", "claude:c"}},
        {"a session that is not open",
         false,
         "claude:gone",
         "claude:a",
         {"claude:p", "claude:q", "claude:a", "claude:b", "claude:c"}},
    };
    for (const DragCase& testCase : cases) {
        // A fresh list for each case keeps one drag from changing the starting order of the next.
        OpenSessions drags;
        int dragChanges = 0;
        drags.onChange = [&] { ++dragChanges; };
        drags.append({summary({.key = "claude:p", .pinned = true}),
                      summary({.key = "claude:q", .pinned = true}), summary("claude:a"), summary("claude:b"),
                      summary("claude:c")});
        drags.setOrdersByActivity(testCase.byActivity, false);
        // Filling the list may call `onChange` as well, so the drag is measured from here.
        const int before = dragChanges;
        drags.move(sessionKey(testCase.dragged), sessionKey(testCase.target));
        EXPECT_EQ(keysOf(drags.sessions()), testCase.expected) << testCase.name;
        const bool moved = keysOf(drags.sessions()) !=
                           QStringList{"claude:p", "claude:q", "claude:a", "claude:b", "claude:c"};
        EXPECT_EQ(dragChanges, before + (moved ? 1 : 0)) << testCase.name;
        // A drag is the user's own move and is not counted among the moves that activity makes.
        EXPECT_EQ(drags.moves(), 0) << testCase.name;
    }
    // The fixture's list is empty here, so the answer comes from the mode and the summary's pin,
    // not from whether the session is open.
    list.setOrdersByActivity(true, false);
    EXPECT_TRUE(list.acceptsDrop(summary({.key = "claude:p", .pinned = true})));
    EXPECT_FALSE(list.acceptsDrop(summary("claude:a")));
}

} // namespace
