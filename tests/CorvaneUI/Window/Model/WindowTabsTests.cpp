/*
 * Checks how a window keeps its tabs and its front in step with delivered rows, pins, newer
 * segments, other windows and the store. Rows arrive through the thread follower's reconcile or
 * through the browser, tabs live in a list that windows share, and Tabs joins the two when it is
 * asked for a session. A primary adds pinned rows only after its restore, and state is saved after
 * a delay, so tests restore first or let that delay pass where it matters. Where windows affect
 * each other, a WindowRegistry makes their models on request and handles closing and termination.
 */
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/WindowRegistry.h"
#include "support/LogCapture.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

class WindowTabsTest : public WindowModelTest {};

namespace {

// Edits a copy of the fields and builds a new summary from it. The row passed in stays as it was
// and can still serve as an expected value.
SessionSummary withFields(const SessionSummary& row,
                          const std::function<void(SessionSummary::Fields&)>& change) {
    SessionSummary::Fields fields = row.fields();
    change(fields);
    return SessionSummary(std::move(fields));
}

} // namespace

TEST_F(WindowTabsTest, AFrontRowThatOnlyMovedOnSetsTheFreshRowAlone) {
    insert({.key = "claude:a"});
    auto model = make();
    const SessionSummary front = summaryOf("claude:a");
    model->tabs().setOpenSession(front);
    // Attached after the front is set, so it counts only the signals that reconcile causes.
    QSignalSpy opened(&model->tabs(), &TabsView::openSessionChanged);

    const SessionSummary later = withFields(front, [](SessionSummary::Fields& fields) {
        fields.lastActivityAt = Date(fields.lastActivityAt.secondsSinceReference() + 60);
        fields.lastQuery = QStringLiteral("and now?");
    });
    const SessionSummary renamed = withFields(
        front, [](SessionSummary::Fields& fields) { fields.displayName = QStringLiteral("Renamed"); });
    // Two rows with one key: the later one counts.
    model->threads().reconcile({renamed, later});
    // The row that counts differs from the front only in its activity time and last query. The
    // front therefore keeps its older copy and no signal goes out, while frontRow alone carries
    // the fresh data.
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(model->tabs().openSession(), front);
    EXPECT_EQ(model->tabs().frontRow(), later);

    // In the reverse order the renamed row counts. A new display name does matter to the front, so
    // both the front and its row are replaced.
    model->threads().reconcile({later, renamed});
    EXPECT_EQ(model->tabs().openSession(), renamed);
    EXPECT_EQ(model->tabs().frontRow(), renamed);
}

TEST_F(WindowTabsTest, APinShowsAsChosenUntilARowAgreesOrItSettles) {
    insert({.key = "claude:a"});
    auto model = make();
    const SessionSummary row = summaryOf("claude:a");
    // Without a settle time the choice covers the row until a row says the same.
    model->threads().setPendingPin(row.key(), ThreadFollower::PendingPin{.pinned = true});
    EXPECT_TRUE(model->threads().overlayPendingPin(row).isPinned());

    // Replaces the entry by one that settles 2 seconds from now. After 1900 ms it still covers the
    // unpinned row. After 2000 ms it is gone, so the moment of settling itself already counts as
    // settled.
    model->threads().setPendingPin(
        row.key(), ThreadFollower::PendingPin{.pinned = true,
                                              .settlesAt = Date(clock->now().secondsSinceReference() + 2)});
    clock->advance(std::chrono::milliseconds(1900));
    EXPECT_TRUE(model->threads().overlayPendingPin(row).isPinned());
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(model->threads().overlayPendingPin(row).isPinned());
    EXPECT_TRUE(model->threads().pendingPins().isEmpty());

    model->threads().setPendingPin(row.key(), ThreadFollower::PendingPin{.pinned = true});
    // The row handed in is pinned itself. It agrees with the choice, so the entry is dropped
    // although it had no settle time.
    EXPECT_TRUE(model->threads().overlayPendingPin(row.with(std::nullopt, true, std::nullopt)).isPinned());
    EXPECT_TRUE(model->threads().pendingPins().isEmpty());
}

TEST_F(WindowTabsTest, OnlyTheRestoredPrimaryAddsPinnedRows) {
    machines.put({.id = "other", .name = "studio", .state = MachineState::off()});
    insert({.key = "claude:a"});
    insert({.key = "claude:b"});
    insert({.key = "claude:archived"});
    pin("claude:a");
    pin("claude:b");
    pin("claude:archived");
    // This row is pinned and archived at once. It is delivered like the others but must not become
    // a tab.
    runTask(store->setArchived(true, key("claude:archived")));
    // claude:a stands here twice, to show that a repeated row makes neither a second tab nor a
    // second seen key.
    const QList<SessionSummary> rows{summaryOf("claude:a"), summaryOf("claude:b"),
                                     summaryOf("claude:archived"), summaryOf("claude:a")};

    auto secondary = make(otherWindow);
    runTask(secondary->record().restore());
    // This window has been restored but is not the primary, so it leaves the pinned rows alone.
    secondary->threads().reconcile(rows);
    EXPECT_TRUE(open.sessions().isEmpty());

    auto primary = make();
    // The primary has not been restored yet. The delivery adds no tabs and is not remembered
    // either, so rowKeysSeen still has no value.
    primary->threads().reconcile(rows);
    EXPECT_TRUE(open.sessions().isEmpty());
    EXPECT_FALSE(primary->threads().rowKeysSeen());

    // Restoring adds them itself; a later delivery adds what came meanwhile, once, with one save.
    runTask(primary->record().restore());
    // Lets any save from the restore happen first, so that the count of writes taken next starts
    // from rest.
    passSaveDelay();
    const int writes = failing->writes;
    insert({.key = "claude:c"});
    pin("claude:c");
    primary->threads().reconcile(rows + QList<SessionSummary>{summaryOf("claude:c")});
    // a, b and c make three tabs. The archived row and the repeated a add none.
    EXPECT_EQ(keysOf(open.sessions()).size(), 3);
    EXPECT_TRUE(open.contains(key("claude:c")));
    EXPECT_FALSE(open.contains(key("claude:archived")));
    passSaveDelay();
    EXPECT_EQ(failing->writes, writes + 1);
    // Five rows with four different keys were delivered. The archived one is among the seen keys
    // although it has no tab.
    EXPECT_EQ(primary->threads().rowKeysSeen()->size(), 4);
}

TEST_F(WindowTabsTest, ANewerSegmentReKeysItsTabInPlaceWhenThePinStatesAgree) {
    struct Case {
        const char* name;
        bool tabPinned;
        bool tabArchived;
        bool newerPinned;
        const char* front;
        QStringList tabs;
    };
    const Case cases[] = {
        {"both unpinned", false, false, false, "claude:new", {"claude:first", "claude:new", "claude:last"}},
        // A pinned tab sits with the pinned ones at the head.
        {"pinned tab, unpinned segment",
         true,
         false,
         false,
         "claude:old",
         {"claude:old", "claude:first", "claude:last"}},
        {"archived pin counts as unpinned",
         true,
         true,
         false,
         "claude:new",
         {"claude:first", "claude:new", "claude:last"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case has a tab list of its own, so the model is put together from its services here
        // rather than with make, and the fixture's `open` plays no part.
        OpenSessions tabs;
        // The old and the new row share the conversation `thread`, which ties the new segment to
        // the old one's tab.
        const auto row = [](const QString& name, bool pinned, bool archived) {
            return summary(
                SummaryRow{.key = name, .pinned = pinned, .archived = archived, .conversation = "thread"});
        };
        tabs.append({summary("claude:first"), row("claude:old", test.tabPinned, test.tabArchived),
                     summary("claude:last")});
        AppModel model(AppModel::Services{.store = *failing,
                                          .clock = *clock,
                                          .windowID = WindowID::primary(),
                                          .openSessions = tabs,
                                          .indexStatus = index,
                                          .welcome = welcome,
                                          .firstStop = firstStop});
        model.tabs().open(row("claude:new", test.newerPinned, false), false);
        // The tabs begin as first, old, last. In the first case both rows are unpinned, so the
        // middle tab takes the key new. In the second, pinned meets unpinned, so the tab keeps the
        // key old. In the third, the tab's pin is archived and counts as none, so the states agree
        // again and new takes the middle place.
        EXPECT_EQ(keysOf(tabs.sessions()), test.tabs);
        EXPECT_EQ(model.tabs().openSession()->key(), key(test.front));
        // The use order, the selection and the keyboard request must all name the key the tab
        // ended with, not the one asked for. In the second case that is claude:old, although
        // claude:new was opened.
        EXPECT_EQ(model.tabs().useOrder(), QList<SessionKey>{key(test.front)});
        EXPECT_EQ(model.tabs().listSelection(), QSet<SessionKey>{key(test.front)});
        EXPECT_EQ(model.tabs().terminalToFocus(), key(test.front));
    }
}

TEST_F(WindowTabsTest, OpeningWhatAnotherWindowShowsRaisesThatWindow) {
    insert({.key = "claude:a"});
    insert({.key = "claude:b"});
    WindowRegistry registry([&](const WindowID& window) { return make(window); });
    AppModel& a = registry.model(WindowID::primary());
    AppModel& b = registry.model(otherWindow);
    // Each window first gets a front of its own, so that the first window has something to keep
    // when it later asks for the session the second one shows.
    b.tabs().open(summaryOf("claude:a"), false);
    a.tabs().open(summaryOf("claude:b"), false);
    EXPECT_EQ(registry.model(key("claude:a")), &b);

    a.tabs().open(summaryOf("claude:a"), false);
    // The asking window keeps its front and leaves a request that names the other window, instead
    // of showing the same session twice.
    EXPECT_EQ(a.tabs().openSession()->key(), key("claude:b"));
    EXPECT_EQ(a.tabs().windowToRaise(), otherWindow);

    // Equal UUIDs with other openings are other windows.
    const WindowID sameUUID{.id = otherWindow.id, .opening = QStringLiteral("claude:a")};
    EXPECT_NE(sameUUID, otherWindow);

    // A request is cleared only while it still names what was done.
    a.tabs().windowRaised(sameUUID);
    EXPECT_EQ(a.tabs().windowToRaise(), otherWindow);
    a.tabs().windowRaised(otherWindow);
    EXPECT_FALSE(a.tabs().windowToRaise());
    // The keyboard request follows the same rule. It names claude:b, so a report about claude:a
    // leaves it standing.
    a.tabs().terminalTookFocus(key("claude:a"));
    EXPECT_EQ(a.tabs().terminalToFocus(), key("claude:b"));
    a.tabs().terminalTookFocus(key("claude:b"));
    EXPECT_FALSE(a.tabs().terminalToFocus());
}

TEST_F(WindowTabsTest, OpeningRecordsTheTimeTakenBeforeItsTask) {
    insert({.key = "claude:a"});
    auto model = make();
    const Date before = clock->now();
    model->tabs().open(summaryOf("claude:a"), true);
    // The clock moves on before the recording task has had a chance to run. A time read inside the
    // task would be 30 seconds later than `before`.
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(runUntil([&] { return failing->opensRecorded == 1; }));
    settle();
    EXPECT_EQ(summaryOf("claude:a").lastOpenedAt(), before);

    // Opened with false, the session is not recorded again and the count stays at 1.
    model->tabs().open(summaryOf("claude:a"), false);
    settle();
    EXPECT_EQ(failing->opensRecorded, 1);

    LogCapture log;
    failing->failOpens = true;
    model->tabs().open(summaryOf("claude:a"), true);
    // The line keeps the error's own text out and has `<private>` in its place. As the next checks
    // show, the failure costs neither the front nor the tab.
    ASSERT_TRUE(runUntil([&] { return log.count("recording an open failed: <private>") == 1; }));
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:a"));
    EXPECT_TRUE(open.contains(key("claude:a")));
}

TEST_F(WindowTabsTest, TheRegistryMakesEachModelOnceAndOrdersThemByUUIDWithThePrimaryFirst) {
    int made = 0;
    WindowRegistry registry(
        [&](const WindowID& window) {
            ++made;
            return make(window);
        },
        CorvaneError::databaseUnavailable(QStringLiteral("locked")));
    const WindowID low{.id = QUuid(QStringLiteral("{00000000-0000-4000-8000-000000000000}"))};
    AppModel& other = registry.model(otherWindow);
    AppModel& first = registry.model(low);
    AppModel& primary = registry.model(WindowID::primary());
    EXPECT_EQ(&registry.model(otherWindow), &other);
    // Asking again for a window returns the same object, so the four requests so far called the
    // factory three times.
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(other.launchFailure());
    EXPECT_EQ(other.windows(), &registry);
    // The models were made in the order other, low, primary. The list puts the primary first and
    // then sorts by UUID, where low comes before other.
    EXPECT_EQ(registry.modelsInOrder(), (QList<AppModel*>{&primary, &first, &other}));

    // A saved window that already has a model keeps its own place.
    const WindowID unmade{.id = QUuid(QStringLiteral("{22222222-2222-4333-8444-555555555555}"))};
    // otherWindow and low already have models, so unmade is the one place that can be taken,
    // although it is not the first in the list.
    registry.setWaiting({otherWindow, unmade, low});
    QList<WindowID> told;
    registry.onPlaceTaken = [&](const WindowID& taken) { told.append(taken); };
    auto fresh = make(WindowID::openingOnto(key("claude:a")));
    registry.takePlace(*fresh);
    EXPECT_EQ(fresh->record().placeTaken(), unmade);
    // The place taken leaves the list and the remaining ones keep their order. The callback is
    // told of that place once.
    EXPECT_EQ(registry.waiting(), (QList<WindowID>{otherWindow, low}));
    EXPECT_EQ(told, QList<WindowID>{unmade});
}

TEST_F(WindowTabsTest, TerminatingStopsAKeptWindowlessPrimaryAndFlushesItsState) {
    insert({.key = "claude:a"});
    WindowRegistry registry([&](const WindowID& window) { return make(window); });
    // Kept only while another window stays open.
    registry.model(otherWindow);
    AppModel& primary = registry.model(WindowID::primary());
    primary.start();
    ASSERT_TRUE(runUntil([&] { return primary.record().hasRestored(); }));
    primary.tabs().open(summaryOf("claude:a"), false);
    // Lets the save caused by the opening pass, so that the card size set next is still waiting to
    // be saved when the window closes.
    passSaveDelay();
    primary.layout().setOverviewCardSize(WindowLayout::OverviewCardSize::largest);
    registry.windowClosed(WindowID::primary());
    // The closed primary no longer counts, yet its model is kept and goes on observing.
    EXPECT_EQ(registry.count(), 1);
    EXPECT_FALSE(registry.isTerminating());
    drainWrites();
    EXPECT_TRUE(primary.browser().isObserving());
    // The window went, its model stays: the flushed record no longer names a front session.
    EXPECT_FALSE(decodeWindowState(*row("window")).openSession);

    // A second change, made after the window has gone and again not yet saved. Termination has to
    // flush it.
    primary.layout().setOverviewCardSize(WindowLayout::OverviewCardSize::small);
    // A QPointer becomes null when its object is destroyed, which makes it a valid probe after the
    // termination. The reference `primary` must not be used from then on, as its model may be
    // gone.
    const QPointer<SessionBrowserModel> browser(&primary.browser());
    registry.applicationWillTerminate();
    drainWrites();
    EXPECT_TRUE(registry.isTerminating());
    // Flushed and let go.
    EXPECT_FALSE(browser);
    // The size set last is stored as 0. The earlier, larger size here would mean that the second
    // change was lost.
    EXPECT_EQ(decodeWindowState(*row("window")).overviewCardSize, 0);
}

TEST_F(WindowTabsTest, RowAndTabLookupsSeeEveryChangeOfTheTabsAndTheRows) {
    insert({.key = "claude:a", .conversation = QStringLiteral("thread-a")});
    insert({.key = "claude:b", .conversation = QStringLiteral("thread-b")});
    auto model = make();
    // The rows come from the browser, which has to be started and to have delivered both before
    // the lookups can find them.
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().rows().size() == 2; }));
    const SessionSummary a = summaryOf("claude:a");
    const SessionSummary b = summaryOf("claude:b");
    Tabs& tabs = model->tabs();
    // Asked as a redraw asks: the lookups are built here and must be dropped by each change below.
    EXPECT_EQ(tabs.session(b.key()), b);
    // The row of b is known, but there is no tab yet that could stand for it.
    EXPECT_EQ(tabs.listedEntry(b), std::nullopt);
    EXPECT_EQ(tabs.session(key("claude:none")), std::nullopt);

    // A tab of b's thread under another key stands for b; a tab under a's key wins over a's row.
    const SessionSummary segment = withFields(b, [](SessionSummary::Fields& fields) {
        // Only the key changes. The segment keeps the conversation thread-b, and through it the
        // tab is found for b.
        fields.key = *SessionKey::fromRaw(QStringLiteral("claude:b2"));
    });
    const SessionSummary renamedA = a.renamed(QStringLiteral("Renamed"));
    open.add(segment);
    open.add(renamedA);
    EXPECT_EQ(tabs.listedEntry(b), segment);
    EXPECT_EQ(tabs.session(a.key()), renamedA);
    EXPECT_EQ(tabs.session(segment.key()), segment);
    EXPECT_EQ(tabs.listedEntry(a), renamedA);

    // b asked with another conversation than its row's: its own conversation decides.
    const SessionSummary elsewhere = withFields(
        b, [](SessionSummary::Fields& fields) { fields.conversationID = QStringLiteral("thread-z"); });
    // The row of b is in thread-b, which has a tab, but the summary asked with says thread-z,
    // which has none. The answer is therefore empty.
    EXPECT_EQ(tabs.listedEntry(elsewhere), std::nullopt);
    EXPECT_EQ(tabs.listedEntry(withFields(a,
                                          [](SessionSummary::Fields& fields) {
                                              fields.key = *SessionKey::fromRaw(QStringLiteral("claude:a3"));
                                          })),
              renamedA)
        << "a summary under a key no row or tab has finds the tab of its thread";

    open.remove({segment.key()}, false);
    EXPECT_EQ(tabs.listedEntry(b), std::nullopt);
    // This key never had a row in the index, so it leads nowhere once its tab is gone.
    EXPECT_EQ(tabs.session(segment.key()), std::nullopt);

    // A new row is seen once the rows change.
    insert({.key = "claude:c"});
    ASSERT_TRUE(runUntil([&] { return model->browser().rows().size() == 3; }));
    EXPECT_EQ(tabs.session(key("claude:c")), summaryOf("claude:c"));
    // A found record converts to a copy that outlives the lookups.
    const std::optional<SessionSummary> kept = tabs.session(b.key());
    open.add(
        withFields(b, [](SessionSummary::Fields& fields) { fields.displayName = QStringLiteral("Tab"); }));
    // The copy still equals the row as it was when asked for, while a new question finds the tab
    // added since.
    EXPECT_EQ(kept, b);
    EXPECT_EQ(tabs.session(b.key())->displayName(), QStringLiteral("Tab"));
}

TEST_F(WindowTabsTest, TheSeenKeysFollowEveryDeliveryThatChangesThem) {
    for (const char* name : {"claude:a", "claude:b", "claude:c"})
        insert({.key = name});
    // Restored first, because a delivery before the restore leaves no seen keys.
    auto model = restored();
    const SessionSummary a = summaryOf("claude:a");
    const SessionSummary b = summaryOf("claude:b");
    const SessionSummary c = summaryOf("claude:c");
    const auto seen = [&] {
        QStringList keys;
        for (const SessionKey& seenKey : model->threads().rowKeysSeen().value_or(QSet<SessionKey>()))
            keys.append(seenKey.rawValue());
        // A QSet has no fixed order, so the keys are sorted before they are compared. A set
        // without a value reads as empty.
        keys.sort();
        return keys;
    };
    // Each delivery follows on the one before. The set must stay the same when only a name or the
    // order changes, and must swap b for c although the number of rows stays at two. It ignores a
    // repeated row and shrinks when a row is missing.
    const QList<std::pair<QList<SessionSummary>, QStringList>> deliveries{
        {{a, b}, {"claude:a", "claude:b"}},
        {{a, b.renamed(QStringLiteral("Renamed"))}, {"claude:a", "claude:b"}},
        {{b, a}, {"claude:a", "claude:b"}},
        {{a, c}, {"claude:a", "claude:c"}},
        {{a, c, c}, {"claude:a", "claude:c"}},
        {{a}, {"claude:a"}},
    };
    for (const auto& [rows, expected] : deliveries) {
        model->threads().reconcile(rows);
        EXPECT_EQ(seen(), expected) << keysOf(rows).join(u',').toStdString();
    }
}
