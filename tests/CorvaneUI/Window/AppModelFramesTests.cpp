// A window's least width, its sidebar's width, the panes that make way for a grid cell, the frame requests
// and the arrangement notice, with the real runner's shells beside a session where they count.

#include "AppModelSupport.h"
#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/Shells/SessionShells.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

using Placement = AppModel::Placement;

// The files controller as the layout sees it, set by the test.
struct FramesTestPanes final : AppModel::FilePanes {
    bool panel = false;
    Placement editorPlacement = Placement::below;
    bool editor = false;
    bool isPanelVisible() const override { return panel; }
    void setPanelVisible(bool visible) override { panel = visible; }
    Placement placement() const override { return editorPlacement; }
    void setPlacement(Placement placement) override { editorPlacement = placement; }
    bool hasEditor() const override { return editor; }
    // Writes the fields directly and tells the model nothing, so the model has to read the panes
    // afresh whenever it works out a width.
    void set(bool shown, Placement where, bool selected) {
        panel = shown;
        editorPlacement = where;
        editor = selected;
    }
};

class WindowFramesTest : public WindowModelTest {
protected:
    // The runner may be null, for a window without shells. The model gets the address of the
    // fixture's panes, so a test's local model goes before they do.
    std::unique_ptr<AppModel> makeWith(SessionRunner* runner) {
        auto model = makeAdjusted([&](AppModel::Services& s) { s.runner = runner; });
        model->setFilePanes(&panes);
        return model;
    }

    // A real login shell beside "claude:a", held in the runner's private tmux server.
    void openShellBesideFront() {
        // A failed ASSERT here leaves only this helper, not the test that called it; the test runs
        // on with the failure recorded.
        const std::optional<ExecutionID> shell =
            runTask(world.runner->shells().open(frontKey, ProviderID::claudeCode, QDir::tempPath()));
        ASSERT_TRUE(shell.has_value());
        ASSERT_TRUE(world.runner->shells().isShowing(frontKey));
    }

    // Every pane shown: the list, the file panel, an editor and the shells beside the session.
    std::unique_ptr<AppModel> everythingShown() {
        // A test may call this several times, once for each model it builds, while the store lives
        // as long as the fixture. The flag keeps the row from being inserted twice.
        if (!inserted) insert({.key = "claude:a"});
        inserted = true;
        auto model = makeWith(world.runner.get());
        runTask(model->restore());
        // The shells count by the session in front, so one must be open. The placements are set
        // after the restore, so that they and not the saved record decide what the test sees.
        model->setOpenSession(summaryOf("claude:a"));
        model->setShellPlacement(Placement::beside);
        panes.set(true, Placement::beside, true);
        return model;
    }

    // True asks for the private tmux server, which the real shells need.
    runner::RunnerWorld world{true};
    bool inserted = false;
    FramesTestPanes panes;
    // Must be the key of the row that everythingShown() inserts; otherwise the shells would stand
    // beside a session that is not in front.
    const SessionKey frontKey = *SessionKey::fromRaw(QStringLiteral("claude:a"));
};

// The widths add up from 480 for the conversation alone: the list adds 220, the file panel 160, an
// editor beside 280 and shells beside 280. Together they make 1420.
TEST_F(WindowFramesTest, TheLeastWidthCountsEachVisiblePane) {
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
    // An editor or shells placed below add nothing, and neither does a place beside when no editor
    // is open.
    const Case cases[] = {
        {"everything beside", true, true, Placement::beside, true, Placement::beside, 1420},
        {"everything hidden or below", false, false, Placement::below, true, Placement::below, 480},
        {"the list alone", true, false, Placement::below, false, Placement::below, 700},
        {"the file panel alone", false, true, Placement::below, false, Placement::below, 640},
        {"an editor's place without an editor", false, false, Placement::beside, false, Placement::below,
         480},
        {"shells beside", false, false, Placement::below, false, Placement::beside, 760},
    };
    // One model goes through all the cases, and each case sets every pane anew, so nothing carries
    // over from the one before. The shell opened above stays open throughout.
    for (const Case& c : cases) {
        model->setSidebarVisible(c.sidebar);
        panes.set(c.panel, c.editorPlacement, c.editor);
        model->setShellPlacement(c.shells);
        EXPECT_EQ(model->minimumWindowWidth(), c.width) << c.name;
    }

    // Shells beside count only while the front session's shells show.
    model->setShellPlacement(Placement::beside);
    model->setSidebarVisible(false);
    panes.set(false, Placement::below, false);
    // With these shells showing the width would be 480 + 280 = 760. Their placement stays beside,
    // so only the hiding brings it down.
    world.runner->shells().setHidden(true, frontKey);
    EXPECT_EQ(model->minimumWindowWidth(), 480) << "hidden shells";
    // The shells are shown again first, so that the missing front session alone explains the 480.
    world.runner->shells().setHidden(false, frontKey);
    model->setOpenSession(std::nullopt);
    EXPECT_EQ(model->minimumWindowWidth(), 480) << "no session in front";

    // The placement is beside and a session is in front, but with no runner there are no shells to
    // count.
    auto alone = makeWith(nullptr);
    alone->setShellPlacement(Placement::beside);
    alone->setOpenSession(summaryOf("claude:a"));
    alone->setSidebarVisible(false);
    EXPECT_EQ(alone->minimumWindowWidth(), 480) << "without a runner";
}

// The width asked for is cut to the window's width less 480, then kept between 220 and 720. Asking
// for 600 in a window of 1000 gives 520. Asking for 400 in one of 600 leaves room for 120, which
// is raised to 220, so the lower limit wins over the room.
TEST_F(WindowFramesTest, SidebarDragsStayWithinTheRoomAndTheirLimits) {
    auto model = makeWith(nullptr);
    runTask(model->restore());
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
    for (const Case& c : cases) {
        model->setSidebarWidth(c.asked, c.window);
        EXPECT_EQ(model->sidebarWidth(), c.width) << c.name;
    }
    EXPECT_TRUE(model->sidebarWidthTouched());

    // The reset gives 320 to a window of any width.
    model->setSidebarWidth(700, 2000);
    // Called without a window width, so no room limits it. It starts from 700, so the 320 is a
    // real change and not a value left standing.
    model->setSidebarWidth(AppModel::defaultSidebarWidth);
    EXPECT_EQ(model->sidebarWidth(), 320);

    // An equal width neither saves nor marks the width as the person's.
    auto untouched = makeWith(nullptr);
    runTask(untouched->restore());
    // Lets a save left over from the restore happen before the writes are counted; otherwise it
    // could be taken for one caused by the calls below.
    passSaveDelay();
    const int writes = failing->writes;
    QSignalSpy widths(untouched.get(), &AppModel::sidebarWidthChanged);
    // The window already has the width 320. The next call comes to the same value, since 800 - 480
    // = 320, so what counts is the width after limiting and not the one asked for.
    untouched->setSidebarWidth(320, 1000);
    untouched->setSidebarWidth(900, 800); // limited to the room, 320 again
    // Saves are delayed, so an unwanted write would show only after this wait.
    passSaveDelay();
    EXPECT_EQ(widths.count(), 0);
    EXPECT_FALSE(untouched->sidebarWidthTouched());
    EXPECT_EQ(failing->writes, writes);
}

// The drawn width follows the same room rule: 900 - 480 = 420, and a window of 600 gets the least
// width of 220. The stored 600 is not touched, so a window that grows again gets it back.
TEST_F(WindowFramesTest, TheSidebarIsDrawnWithinTheRoomAndKeepsItsStoredWidth) {
    auto model = makeWith(nullptr);
    model->setSidebarWidth(600, 2000);
    EXPECT_EQ(model->sidebarWidthInWindowOf(900), 420);
    EXPECT_EQ(model->sidebarWidthInWindowOf(600), 220);
    EXPECT_EQ(model->sidebarWidthInWindowOf(2000), 600);
    EXPECT_EQ(model->sidebarWidth(), 600);
    // With the list shown the minimum is 700, of which 220 is the list's own. With it hidden the
    // minimum is 480 and holds no share of the list. Taking 220 off regardless would leave 260 for
    // the others and wrongly allow the full 600.
    model->setSidebarVisible(false);
    EXPECT_EQ(model->sidebarWidthInWindowOf(900), 420) << "a hidden list leaves the whole minimum's room";
}

// The file panel goes first, which brings the need from 1420 to 1260. A cell of 1200 then loses
// the list (1040), one of 900 also moves the editor below (760), and one of 600 moves the shells
// below too (480).
TEST_F(WindowFramesTest, ANarrowCellMakesWayPaneByPane) {
    struct Case {
        const char* name;
        int width;
        // Empty lets the width decide about the list. True keeps it even where it does not fit: at
        // 600 the window still needs 700. False hides it even where there is room.
        std::optional<bool> showingList;
        bool list;
        Placement editor, shells;
    };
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
        // A new model for each case, so that each starts with every pane shown and its requests
        // count from 1.
        auto model = everythingShown();
        // The shells belong to the runner, which outlives the models, so the one opened in the
        // first case serves the later ones.
        if (!world.runner->shells().isShowing(frontKey)) openShellBesideFront();
        const QRect frame(0, 0, c.width, 800);
        model->arrange(frame, c.showingList);
        // The panel is hidden at every width, even at 1500, where all the panes would fit in 1420.
        EXPECT_FALSE(panes.panel) << c.name;
        EXPECT_EQ(model->sidebarVisible(), c.list) << c.name;
        EXPECT_EQ(panes.editorPlacement, c.editor) << c.name;
        EXPECT_EQ(model->shellPlacement(), c.shells) << c.name;
        ASSERT_TRUE(model->frameToArrange().has_value());
        EXPECT_EQ(model->frameToArrange()->frame, frame);
        EXPECT_EQ(model->frameToArrange()->serial, 1);
    }
}

TEST_F(WindowFramesTest, APaneLayoutIsPutBackWholeAndTheListSaved) {
    auto model = everythingShown();
    openShellBesideFront();
    // A copy taken before the cell takes the panes away; it is what the second arrange() puts
    // back.
    const AppModel::PaneLayout before = model->paneLayout();
    EXPECT_EQ(before, (AppModel::PaneLayout{.showsList = true,
                                            .showsFilePanel = true,
                                            .editorPlacement = Placement::beside,
                                            .shellPlacement = Placement::beside}));
    // No choice about the list is given, so the width decides, and 600 leaves room for none of the
    // panes.
    model->arrange(QRect(0, 0, 600, 800));
    EXPECT_EQ(model->paneLayout(), (AppModel::PaneLayout{.showsList = false,
                                                         .showsFilePanel = false,
                                                         .editorPlacement = Placement::below,
                                                         .shellPlacement = Placement::below}));
    passSaveDelay();
    // Hiding the list for a cell is saved like any other change, so putting the layout back has to
    // save it once more.
    EXPECT_FALSE(storedState(row(QStringLiteral("window"))).sidebarVisible);

    // The list's choice is ignored when a layout is put back.
    model->arrange(QRect(10, 20, 1500, 900), false, before);
    EXPECT_EQ(model->paneLayout(), before);
    // The serial is 2 because this is the same window's second request.
    EXPECT_EQ(model->frameToArrange(), (FrameRequest{.frame = QRect(10, 20, 1500, 900), .serial = 2}));
    passSaveDelay();
    EXPECT_TRUE(storedState(row(QStringLiteral("window"))).sidebarVisible);
}

// No panes are attached here, so the panel's state is read from the saved record and written back
// to it.
TEST_F(WindowFramesTest, WithoutAFilesControllerThePanesLiveInTheSavedFilesRecord) {
    putRow(
        QStringLiteral("window"),
        R"({"recent":[],"sidebarVisible":true,"files":{"panelVisible":true,"placement":"beside","panelWidth":250}})");
    auto model = make();
    runTask(model->restore());
    // The sum is 480 + 220 for the list + 160 for the panel. The saved "beside" adds nothing
    // without an editor.
    EXPECT_EQ(model->minimumWindowWidth(), 860) << "a panel, and no editor to place";
    // 1000 would hold all 860, yet the panel goes, as it does in any cell. The list stays, since
    // 700 fits.
    model->arrange(QRect(0, 0, 1000, 800));
    EXPECT_EQ(model->minimumWindowWidth(), 700);
    passSaveDelay();
    const std::optional<QJsonObject> files = storedState(row(QStringLiteral("window"))).files;
    ASSERT_TRUE(files.has_value());
    // The whole object is compared: only the panel's visibility changes, while the placement and
    // the panel's width have to survive the rewrite.
    EXPECT_EQ(*files, QJsonObject({{"panelVisible", false}, {"placement", "beside"}, {"panelWidth", 250}}));
}

// The answer to a first request can arrive when a second is already waiting. The serial tells them
// apart, so a late answer cannot drop the newer frame.
TEST_F(WindowFramesTest, AnAnswerClearsOnlyItsOwnRequest) {
    auto model = makeWith(nullptr);
    model->arrange(QRect(0, 0, 800, 600));
    model->arrange(QRect(800, 0, 800, 600));
    ASSERT_EQ(model->frameToArrange()->serial, 2);
    model->frameArranged(1);
    EXPECT_EQ(model->frameToArrange(), (FrameRequest{.frame = QRect(800, 0, 800, 600), .serial = 2}));
    model->frameArranged(2);
    EXPECT_FALSE(model->frameToArrange().has_value());
    // This counts the requests made so far, not those still waiting, so an answer does not lower
    // it.
    EXPECT_EQ(model->frameRequests(), 2);

    // A reported frame is kept and saved only when it differs.
    runTask(model->restore());
    passSaveDelay();
    model->windowFrameChanged(QStringLiteral("AAAA"));
    passSaveDelay();
    EXPECT_EQ(storedState(row(QStringLiteral("window"))).frame, QStringLiteral("AAAA"));
    // Read after the first report was saved, so that only a write for the repeated one could
    // change it.
    const int writes = failing->writes;
    model->windowFrameChanged(QStringLiteral("AAAA"));
    passSaveDelay();
    EXPECT_EQ(failing->writes, writes);
}

TEST_F(WindowFramesTest, TheNoticeLastsTwelveSecondsFromItsLatestShowing) {
    auto model = makeWith(nullptr);
    // Moves the clock, then lets the event loop run whatever fell due, and only then reads the
    // notice. Without settle() an expired notice could still be standing.
    const auto after = [&](int seconds) {
        clock->advance(std::chrono::seconds(seconds));
        settle();
        return model->arrangementNotice();
    };
    model->showArrangementNotice(QStringLiteral("first"));
    EXPECT_EQ(after(11), QStringLiteral("first"));
    // Shown at 11 s. The next check is at 12 s, when the first notice would have expired; the
    // second lasts until 11 + 12 = 23 s.
    model->showArrangementNotice(QStringLiteral("second"));
    EXPECT_EQ(after(1), QStringLiteral("second")) << "the first notice's expiry was cancelled";
    EXPECT_EQ(after(10), QStringLiteral("second"));
    EXPECT_EQ(after(1), std::nullopt);

    model->showArrangementNotice(QStringLiteral("again"));
    EXPECT_EQ(after(6), QStringLiteral("again"));
    // Shown again 6 s in, so it stands at 17 s and goes at 18 s. If an equal text were ignored, it
    // would be gone at 12 s.
    model->showArrangementNotice(QStringLiteral("again"));
    EXPECT_EQ(after(11), QStringLiteral("again")) << "showing the same text restarts its 12 s";
    EXPECT_EQ(after(1), std::nullopt);

    model->showArrangementNotice(QStringLiteral("dismissed"));
    model->dismissArrangementNotice();
    EXPECT_EQ(model->arrangementNotice(), std::nullopt);

    // A window that goes while its notice waits leaves nothing behind to run.
    model->showArrangementNotice(QStringLiteral("gone"));
    // The window goes while the expiry is still pending. 13 s carries the clock past the 12 s, so
    // an expiry that was not cancelled would run against a deleted model.
    model.reset();
    clock->advance(std::chrono::seconds(13));
    settle();
}

} // namespace
