// A window's least width, its sidebar's width, the panes that make way for a grid cell, the frame requests
// and the arrangement notice, with the real runner's shells beside a session where they count.

#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

using Placement = WindowLayout::Placement;

// The files controller as the layout sees it, set by the test.
struct FramesTestPanes final : WindowLayout::FilePanes {
    // Plain fields that the tests read and write directly. A write here sends no signal, so a
    // check has to ask the layout again to see its effect.
    bool panel = false;
    Placement editorPlacement = Placement::below;
    bool editor = false;
    bool isPanelVisible() const override { return panel; }
    void setPanelVisible(bool visible) override { panel = visible; }
    Placement placement() const override { return editorPlacement; }
    void setPlacement(Placement placement) override { editorPlacement = placement; }
    bool hasEditor() const override { return editor; }
    // Sets all three values in one call, so no case inherits a pane state from the case before it.
    void set(bool shown, Placement where, bool selected) {
        panel = shown;
        editorPlacement = where;
        editor = selected;
    }
};

class WindowLayoutTest : public WindowModelTest {
protected:
    // Builds a model over the given runner, which may be null, and then points its layout at the
    // fixture's panes. From then on the layout's file panel and editor answers come from `panes`,
    // which all models made here share.
    std::unique_ptr<AppModel> makeWith(SessionRunner* runner) {
        auto model = makeAdjusted([&](AppModel::Services& s) { s.runner = runner; });
        model->layout().setFilePanes(&panes);
        return model;
    }

    // A real login shell beside "claude:a", held in the runner's private tmux server.
    void openShellBesideFront() {
        // Opening is asynchronous, so the task is run to its end before the test goes on. Both
        // checks are fatal to this helper only: they return from it, not from the test that called
        // it.
        const std::optional<ExecutionID> shell =
            runTask(world.runner->shells().open(frontKey, ProviderID::claudeCode, QDir::tempPath()));
        ASSERT_TRUE(shell.has_value());
        ASSERT_TRUE(world.runner->shells().isShowing(frontKey));
    }

    // Every pane shown: the list, the file panel, an editor and the shells beside the session.
    std::unique_ptr<AppModel> everythingShown() {
        // The store row is inserted once per test, because the case loop of one test calls this
        // helper for every case.
        if (!inserted) insert({.key = "claude:a"});
        inserted = true;
        auto model = makeWith(world.runner.get());
        runTask(model->record().restore());
        model->tabs().setOpenSession(summaryOf("claude:a"));
        model->layout().setShellPlacement(Placement::beside);
        // Set after the restore, so a restored files record cannot replace these values. The list
        // is not set here: its visibility is whatever the new layout holds after the restore.
        panes.set(true, Placement::beside, true);
        return model;
    }

    runner::RunnerWorld world{true};
    // Whether `everythingShown` has already put the session's row into this test's store.
    bool inserted = false;
    FramesTestPanes panes;
    const SessionKey frontKey = *SessionKey::fromRaw(QStringLiteral("claude:a"));
};

// The width is a sum: 480 for the terminal area, then 220 for the list, 160 for the file panel,
// 280 for an editor beside and 280 for shells beside. Everything together gives 480 + 220 + 160 +
// 280 + 280 = 1420.
TEST_F(WindowLayoutTest, TheLeastWidthCountsEachVisiblePane) {
    auto model = everythingShown();
    openShellBesideFront();
    struct Case {
        const char* name;
        bool sidebar, panel;
        Placement editorPlacement;
        bool editor;
        Placement shells;
        double width;
    };
    // Each pane is also tried alone, so a wrong share shows up under its own name: 700 - 480 = 220
    // for the list, 640 - 480 = 160 for the panel, 760 - 480 = 280 for the shells. An editor
    // placed below, or a place with no editor, adds nothing.
    const Case cases[] = {
        {"everything beside", true, true, Placement::beside, true, Placement::beside, 1420},
        {"everything hidden or below", false, false, Placement::below, true, Placement::below, 480},
        {"the list alone", true, false, Placement::below, false, Placement::below, 700},
        {"the file panel alone", false, true, Placement::below, false, Placement::below, 640},
        {"an editor's place without an editor", false, false, Placement::beside, false, Placement::below,
         480},
        {"shells beside", false, false, Placement::below, false, Placement::beside, 760},
    };
    // One model serves all cases, so each pass sets every pane and the shell placement again.
    for (const Case& c : cases) {
        model->layout().setSidebarVisible(c.sidebar);
        panes.set(c.panel, c.editorPlacement, c.editor);
        model->layout().setShellPlacement(c.shells);
        EXPECT_EQ(model->layout().minimumWindowWidth(), c.width) << c.name;
    }

    // Shells beside count only while the front session's shells show.
    model->layout().setShellPlacement(Placement::beside);
    // With the list, the panel and the editor out of the way, 480 can only mean that the shells'
    // 280 was left out.
    model->layout().setSidebarVisible(false);
    panes.set(false, Placement::below, false);
    world.runner->shells().setHidden(true, frontKey);
    EXPECT_EQ(model->layout().minimumWindowWidth(), 480) << "hidden shells";
    // The shells are shown again first, so the next result depends on the missing front session
    // and not on the hiding.
    world.runner->shells().setHidden(false, frontKey);
    model->tabs().setOpenSession(std::nullopt);
    EXPECT_EQ(model->layout().minimumWindowWidth(), 480) << "no session in front";

    auto alone = makeWith(nullptr);
    alone->layout().setShellPlacement(Placement::beside);
    alone->tabs().setOpenSession(summaryOf("claude:a"));
    alone->layout().setSidebarVisible(false);
    EXPECT_EQ(alone->layout().minimumWindowWidth(), 480) << "without a runner";
}

// A drag is limited by the room, which is the window's width less what the other panes need, and
// by the limits 220 and 720. The least width wins over the room: 600 - 480 leaves 120, yet the
// list gets 220.
TEST_F(WindowLayoutTest, SidebarDragsStayWithinTheRoomAndTheirLimits) {
    auto model = makeWith(nullptr);
    runTask(model->record().restore());
    struct Case {
        const char* name;
        double asked, window, width;
    };
    // With the list alone the other panes need 480.
    const Case cases[] = {
        {"within the room", 400, 1000, 400},
        {"wider than the room", 600, 1000, 520},
        {"the room below the least width", 400, 600, 220},
        {"narrower than the least width", 100, 2000, 220},
        {"wider than the most", 900, 2000, 720},
        {"the double click's reset", 320, std::numeric_limits<double>::infinity(), 320},
    };
    // The first three cases turn on the room: 1000 - 480 = 520 allows 400 and cuts 600 to 520. In
    // a window of 2000 the room is 1520, so only the fixed limits apply. An infinite window leaves
    // the asked width as it is.
    for (const Case& c : cases) {
        model->layout().setSidebarWidth(c.asked, c.window);
        EXPECT_EQ(model->layout().sidebarWidth(), c.width) << c.name;
    }
    EXPECT_TRUE(model->layout().sidebarWidthTouched());

    // The reset gives 320 to a window of any width.
    model->layout().setSidebarWidth(700, 2000);
    model->layout().setSidebarWidth(WindowLayout::defaultSidebarWidth);
    EXPECT_EQ(model->layout().sidebarWidth(), 320);

    // An equal width neither saves nor marks the width as the person's.
    auto untouched = makeWith(nullptr);
    runTask(untouched->record().restore());
    // Lets any save still waiting from the restore finish, so the count taken next covers only the
    // two calls under test.
    passSaveDelay();
    const int writes = failing->writes;
    QSignalSpy widths(&untouched->layout(), &WindowLayout::sidebarWidthChanged);
    untouched->layout().setSidebarWidth(320, 1000);
    untouched->layout().setSidebarWidth(900, 800); // limited to the room, 320 again
    passSaveDelay();
    EXPECT_EQ(widths.count(), 0);
    EXPECT_FALSE(untouched->layout().sidebarWidthTouched());
    EXPECT_EQ(failing->writes, writes);
}

// The width drawn is worked out for each window and never written back. A stored 600 is drawn as
// 900 - 480 = 420, as 220 where only 120 is left, and as 600 again in a window wide enough for it.
TEST_F(WindowLayoutTest, TheSidebarIsDrawnWithinTheRoomAndKeepsItsStoredWidth) {
    auto model = makeWith(nullptr);
    model->layout().setSidebarWidth(600, 2000);
    EXPECT_EQ(model->layout().sidebarWidthInWindowOf(900), 420);
    EXPECT_EQ(model->layout().sidebarWidthInWindowOf(600), 220);
    EXPECT_EQ(model->layout().sidebarWidthInWindowOf(2000), 600);
    EXPECT_EQ(model->layout().sidebarWidth(), 600);
    // Hiding the list does not change the sum: the other panes still need 480, so the same 420
    // comes out.
    model->layout().setSidebarVisible(false);
    EXPECT_EQ(model->layout().sidebarWidthInWindowOf(900), 420) << "a hidden list leaves the whole minimum's room";
}

// The file panel goes in every case, and the remaining panes are then dropped until the rest fits.
// The list, an editor beside and shells beside need 480 + 220 + 280 + 280 = 1260; without the list
// it is 1040, with the editor below 760, and with the shells below too 480.
TEST_F(WindowLayoutTest, ANarrowCellMakesWayPaneByPane) {
    struct Case {
        const char* name;
        int width;
        std::optional<bool> showingList;
        bool list;
        Placement editor, shells;
    };
    // Each width falls between two of those sums: 1500 holds 1260, 1200 holds 1040, 900 holds 760
    // and 600 holds only 480. An explicit choice for the list overrides the fit: it stays at 600
    // although 480 + 220 = 700 is wider than the cell.
    const Case cases[] = {
        {"room for everything but the file panel", 1500, std::nullopt, true, Placement::beside,
         Placement::beside},
        {"the list goes next", 1200, std::nullopt, false, Placement::beside, Placement::beside},
        {"then the editor moves below", 900, std::nullopt, false, Placement::below, Placement::beside},
        {"then the shells", 600, std::nullopt, false, Placement::below, Placement::below},
        {"the list asked for stays", 600, true, true, Placement::below, Placement::below},
        {"the list asked away goes", 1500, false, false, Placement::beside, Placement::beside},
    };
    for (const Case& c : cases) {
        // A new model for each case starts with every pane shown and its request serials at the
        // beginning, which is why the serial is 1 each time.
        auto model = everythingShown();
        // The runner belongs to the fixture and keeps its shell from one case to the next, so a
        // shell is opened only when none is showing.
        if (!world.runner->shells().isShowing(frontKey)) openShellBesideFront();
        const QRect frame(0, 0, c.width, 800);
        model->layout().arrange(frame, c.showingList);
        EXPECT_FALSE(panes.panel) << c.name;
        EXPECT_EQ(model->layout().sidebarVisible(), c.list) << c.name;
        EXPECT_EQ(panes.editorPlacement, c.editor) << c.name;
        EXPECT_EQ(model->layout().shellPlacement(), c.shells) << c.name;
        ASSERT_TRUE(model->layout().frameToArrange().has_value());
        EXPECT_EQ(model->layout().frameToArrange()->frame, frame);
        EXPECT_EQ(model->layout().frameToArrange()->serial, 1);
    }
}

// A pane layout taken before an arrangement can be handed back with a later one, which then
// applies it as it is instead of fitting the panes to the cell. That brings back even the file
// panel, which fitting hides.
TEST_F(WindowLayoutTest, APaneLayoutIsPutBackWholeAndTheListSaved) {
    auto model = everythingShown();
    openShellBesideFront();
    const WindowLayout::PaneLayout before = model->layout().paneLayout();
    EXPECT_EQ(before, (WindowLayout::PaneLayout{.showsList = true,
                                            .showsFilePanel = true,
                                            .editorPlacement = Placement::beside,
                                            .shellPlacement = Placement::beside}));
    // 600 is below the 760 that shells beside would need, so every pane gives way and only the 480
    // remain.
    model->layout().arrange(QRect(0, 0, 600, 800));
    EXPECT_EQ(model->layout().paneLayout(), (WindowLayout::PaneLayout{.showsList = false,
                                                         .showsFilePanel = false,
                                                         .editorPlacement = Placement::below,
                                                         .shellPlacement = Placement::below}));
    // The record is written after a delay on the virtual clock, so the stored row is read only
    // once that delay has passed.
    passSaveDelay();
    EXPECT_FALSE(storedState(row(QStringLiteral("window"))).sidebarVisible);

    // The list's choice is ignored when a layout is put back.
    model->layout().arrange(QRect(10, 20, 1500, 900), false, before);
    EXPECT_EQ(model->layout().paneLayout(), before);
    EXPECT_EQ(model->layout().frameToArrange(), (FrameRequest{.frame = QRect(10, 20, 1500, 900), .serial = 2}));
    passSaveDelay();
    EXPECT_TRUE(storedState(row(QStringLiteral("window"))).sidebarVisible);
}

// Uses `make` and not `makeWith`, so the model keeps its own files controller and the pane values
// travel through the saved record in both directions.
TEST_F(WindowLayoutTest, TheFilesControllerTakesThePanesFromTheSavedFilesRecordAndWritesThemBack) {
    // The row has to be in the store before the model restores from it.
    putRow(
        QStringLiteral("window"),
        R"({"recent":[],"sidebarVisible":true,"files":{"panelVisible":true,"placement":"beside","panelWidth":250}})");
    auto model = make();
    runTask(model->record().restore());
    EXPECT_EQ(model->layout().minimumWindowWidth(), 860) << "a panel, and no editor to place";
    // 1000 would hold the 860 with the panel, yet the panel goes, which leaves 480 + 220 = 700.
    model->layout().arrange(QRect(0, 0, 1000, 800));
    EXPECT_EQ(model->layout().minimumWindowWidth(), 700);
    passSaveDelay();
    const std::optional<QJsonObject> files = storedState(row(QStringLiteral("window"))).files;
    ASSERT_TRUE(files.has_value());
    // Only the panel's visibility changes. The placement and the panel width, which the
    // arrangement does not touch, must come back unchanged in the same record.
    EXPECT_EQ(files->value("panelVisible"), false);
    EXPECT_EQ(files->value("placement"), "beside");
    EXPECT_EQ(files->value("panelWidth"), 250);
}

// Each arrangement replaces the pending request and takes the next serial. An answer carries the
// serial it belongs to, so a late answer to request 1 cannot clear request 2.
TEST_F(WindowLayoutTest, AnAnswerClearsOnlyItsOwnRequest) {
    auto model = makeWith(nullptr);
    model->layout().arrange(QRect(0, 0, 800, 600));
    model->layout().arrange(QRect(800, 0, 800, 600));
    ASSERT_EQ(model->layout().frameToArrange()->serial, 2);
    model->layout().frameArranged(1);
    EXPECT_EQ(model->layout().frameToArrange(), (FrameRequest{.frame = QRect(800, 0, 800, 600), .serial = 2}));
    model->layout().frameArranged(2);
    EXPECT_FALSE(model->layout().frameToArrange().has_value());
    // The count of requests stays at 2 after the answer, so a later request cannot reuse an old
    // serial.
    EXPECT_EQ(model->layout().frameRequests(), 2);

    // A reported frame is kept and saved only when it differs.
    runTask(model->record().restore());
    passSaveDelay();
    model->layout().windowFrameChanged(QStringLiteral("AAAA"));
    passSaveDelay();
    EXPECT_EQ(storedState(row(QStringLiteral("window"))).frame, QStringLiteral("AAAA"));
    const int writes = failing->writes;
    model->layout().windowFrameChanged(QStringLiteral("AAAA"));
    passSaveDelay();
    EXPECT_EQ(failing->writes, writes);
}

TEST_F(WindowLayoutTest, TheNoticeLastsTwelveSecondsFromItsLatestShowing) {
    auto model = makeWith(nullptr);
    // Moves the virtual clock on, lets the waiting work run and returns the notice as it then
    // stands. The seconds add up from call to call.
    const auto after = [&](int seconds) {
        clock->advance(std::chrono::seconds(seconds));
        settle();
        return model->layout().arrangementNotice();
    };
    model->layout().showArrangementNotice(QStringLiteral("first"));
    EXPECT_EQ(after(11), QStringLiteral("first"));
    // Shown at second 11, so it lasts until 23. The next check is at 12, when the first notice
    // would have ended, then come 22 and 23.
    model->layout().showArrangementNotice(QStringLiteral("second"));
    EXPECT_EQ(after(1), QStringLiteral("second")) << "the first notice's expiry was cancelled";
    EXPECT_EQ(after(10), QStringLiteral("second"));
    EXPECT_EQ(after(1), std::nullopt);

    model->layout().showArrangementNotice(QStringLiteral("again"));
    EXPECT_EQ(after(6), QStringLiteral("again"));
    // Six seconds into the first showing. The check 11 seconds later is 17 seconds after that one,
    // so the text can still be there only if the wait began anew.
    model->layout().showArrangementNotice(QStringLiteral("again"));
    EXPECT_EQ(after(11), QStringLiteral("again")) << "showing the same text restarts its 12 s";
    EXPECT_EQ(after(1), std::nullopt);

    model->layout().showArrangementNotice(QStringLiteral("dismissed"));
    model->layout().dismissArrangementNotice();
    EXPECT_EQ(model->layout().arrangementNotice(), std::nullopt);

    // A window that goes while its notice waits leaves nothing behind to run.
    model->layout().showArrangementNotice(QStringLiteral("gone"));
    model.reset();
    // Thirteen seconds is past the notice's twelve, so a wait that outlived the model would come
    // due here.
    clock->advance(std::chrono::seconds(13));
    settle();
}

} // namespace

// The layout alone: only the person's changes ask for a save, and a restore keeps what the person chose
// since.
TEST_F(WindowLayoutTest, TheLayoutStandsAloneAndAsksForSavesOnlyForThePersonsChanges) {
    // Captured by reference and asked again for each width, so changing it later needs no call on
    // the layout.
    bool shellsShow = false;
    WindowLayout layout(*clock, [&] { return shellsShow; });
    QSignalSpy saves(&layout, &WindowLayout::saveAsked);
    // Clears the spy after each check, so every count covers only the steps since the one before.
    const auto asked = [&](const char* step, int count) {
        EXPECT_EQ(saves.count(), count) << step;
        saves.clear();
    };

    layout.setSidebarVisible(false);
    asked("the window hiding its list", 0);
    // The same property changes both times, but only the toggle asks for a save; the plain setter
    // is the window's own way to hide the list.
    layout.toggleSidebar();
    asked("the person showing it", 1);
    layout.setSidebarWidth(500);
    layout.setSidebarWidth(500);
    asked("one width, twice", 1);
    layout.setOverviewCardSize(WindowLayout::OverviewCardSize::large);
    layout.setShellFraction(0.5);
    // A move of 0.0005 is too small to ask for a save, so the two requests come from the card size
    // and from the 0.5.
    layout.setShellFraction(0.5005);
    asked("a card size and a fraction, the second move too small", 2);

    // Comes after the changes above on purpose: width and card size were already chosen and must
    // win over 300 and 0. The list's visibility is taken from the record although it was toggled,
    // and the fraction of 0.95 ends at the maximum.
    layout.apply({.sidebarVisible = false,
                  .sidebarWidth = 300,
                  .overviewCardSize = 0,
                  .files = QJsonObject{{"panelVisible", true}},
                  .shells = WindowLayout::ShellLayout{.placement = Placement::beside, .fraction = 0.95}});
    asked("a restore", 0);
    EXPECT_FALSE(layout.sidebarVisible());
    EXPECT_EQ(layout.sidebarWidth(), 500) << "the person's width is kept";
    EXPECT_EQ(layout.overviewCardSize(), WindowLayout::OverviewCardSize::large) << "and the person's size";
    EXPECT_EQ(layout.shellFraction(), WindowLayout::maximumShellFraction);
    EXPECT_TRUE(layout.filePanes().isPanelVisible()) << "the files record is taken whole";

    EXPECT_EQ(layout.minimumWindowWidth(), 480 + 160) << "no shells show beside the front";
    shellsShow = true;
    EXPECT_EQ(layout.minimumWindowWidth(), 480 + 160 + 280);

    const WindowLayout::Saved saved = layout.saved();
    // Nothing has been chosen in this second layout, so it takes every value of the slice, the
    // width included, and must give back an equal one.
    WindowLayout again(*clock, [] { return false; });
    again.apply(saved);
    EXPECT_EQ(again.saved(), saved) << "a saved slice comes back as it was";
}
