// The menu bar's snapshot of a window: rebuilt once after each burst of changes, replaced only when it
// differs in what the menus show.
#include "AppModelRunnerSupport.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/MenuState.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Drives the snapshot through a window made with a runner: a test changes the layout, the tabs,
// the stored record or the runner, pumps the event loop with turn(), then reads menuState(). Two
// measures stay apart: menuStateBuilds() counts builds, while menuStateChanged announces a
// replaced snapshot. A rebuild waits for the event loop, so an expectation about a change belongs
// after a turn; the first snapshot is ready once the window is made.
class MenuStateTest : public WindowWithRunnerTest {
protected:
    // Several passes rather than one, so that work queued while another event is handled gets its
    // turn too. Each pass is limited to 5 ms.
    static void turn() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

SessionSummary menuSession(const QString& key) {
    return runner::listed(key);
}

TEST_F(MenuStateTest, ABurstOfChangesRebuildsOnceAfterwards) {
    auto model = makeWithRunner();
    const int first = model->menuStateBuilds();
    EXPECT_EQ(first, 1) << "built during construction";
    EXPECT_TRUE(model->menuState().hasRunner);

    model->layout().setSidebarVisible(false);
    model->layout().setSidebarVisible(true);
    model->layout().setSidebarVisible(false);
    model->layout().toggleShellPlacement();
    // Four changes have been made and the count is still 1; the turn below brings it to 2, not 5.
    EXPECT_EQ(model->menuStateBuilds(), first) << "nothing is rebuilt inside the change";
    turn();
    EXPECT_EQ(model->menuStateBuilds(), first + 1);
    EXPECT_FALSE(model->menuState().sidebarVisible);
    EXPECT_EQ(model->menuState().shells.placement, MenuState::Placement::beside);
    turn();
    EXPECT_EQ(model->menuStateBuilds(), first + 1) << "no change, no rebuild";

    // A window closed with a rebuild pending does nothing more.
    model->layout().setSidebarVisible(true);
    // The rebuild asked for above is still pending here. Nothing is asserted afterwards: the test
    // passes if the turn below runs without reaching the destroyed window.
    model.reset();
    turn();
}

TEST_F(MenuStateTest, OnlyWhatTheMenusShowOfTheFrontSessionReplacesTheSnapshot) {
    auto model = makeWithRunner();
    int replaced = 0;
    QObject::connect(model.get(), &AppModel::menuStateChanged, [&] { ++replaced; });
    const SessionSummary front = menuSession("claude:a");
    model->tabs().setOpenSession(front);
    turn();
    ASSERT_EQ(replaced, 1);

    SessionSummary::Fields renamed = front.fields();
    renamed.displayName = "Another name";
    model->tabs().setOpenSession(SessionSummary(renamed));
    turn();
    EXPECT_EQ(replaced, 1) << "a rename";

    // Each step starts from the session the last one left open, so the edits pile up and
    // neighbouring sessions differ in one field. A step that set a value already present would
    // leave the snapshot equal and fail here.
    const auto changed = [&](const char* name, const std::function<void(SessionSummary::Fields&)>& change) {
        SessionSummary::Fields fields = model->tabs().openSession()->fields();
        change(fields);
        const int before = replaced;
        model->tabs().setOpenSession(SessionSummary(fields));
        turn();
        EXPECT_EQ(replaced, before + 1) << name;
    };
    changed("a pin", [](auto& f) { f.isPinned = true; });
    changed("an archive", [](auto& f) { f.isArchived = true; });
    changed("a project folder", [](auto& f) { f.project = ProjectRef{.path = "/w/p"}; });
    changed("a conversation", [](auto& f) { f.conversationID = "c1"; });
}

TEST(MenuStateValues, TextSizesAndTheFrontlessWindow) {
    const MenuState empty;
    EXPECT_TRUE(empty.sidebarVisible);
    EXPECT_TRUE(empty.isDefaultTerminalFontSize);
    EXPECT_TRUE(empty.files.showsHiddenFiles);
    EXPECT_EQ(empty.shells.placement, MenuState::Placement::below);
    EXPECT_EQ(empty.files.placement, MenuState::Placement::below);
    MenuState renamed = empty;
    renamed.openSession = menuSession("claude:a");
    EXPECT_FALSE(renamed == empty) << "one front session against none";
}

TEST_F(MenuStateTest, TextSizesFollowTheirLimits) {
    const double standard = TerminalViewRegistry::defaultFontSize();
    // 8 and 32 are the ends of the range: at 8 the text can grow but not shrink, at 32 the
    // reverse. The standard size must lie strictly between them, and half a point away from it no
    // longer counts as the default.
    const struct {
        double size;
        bool grow;
        bool shrink;
        bool isDefault;
    } cases[] = {{8, true, false, standard == 8}, {32, false, true, standard == 32}, {standard, true, true, true},
                 {standard + 0.5, true, true, false}};
    for (const auto& c : cases) {
        // The size reaches the window through its stored record, so the row must be written before
        // restore() reads it, and the snapshot is read after a further turn.
        putRow(WindowRecord::stateKey(WindowID::primary()),
               encode(WindowState{.terminalFontSize = c.size}));
        auto model = makeWithRunner();
        runTask(model->record().restore());
        turn();
        EXPECT_EQ(model->menuState().canGrowTerminalFont, c.grow) << c.size;
        EXPECT_EQ(model->menuState().canShrinkTerminalFont, c.shrink) << c.size;
        EXPECT_EQ(model->menuState().isDefaultTerminalFontSize, c.isDefault) << c.size;
    }
}

TEST_F(MenuStateTest, AWindowWithoutAFrontSession) {
    auto model = makeWithRunner();
    RunningSession waiting = runner::entry("claude:w");
    waiting.activity = ReportedActivity{SessionState::waitingForInput(), std::nullopt};
    // The waiting session is known to the runner but never opened in a tab, which separates the
    // one flag that looks at all sessions from those that describe the front one.
    world.runner->record(waiting, waiting.session);
    turn();
    const MenuState& state = model->menuState();
    EXPECT_FALSE(state.openSession);
    EXPECT_FALSE(state.openSessionIsLive);
    EXPECT_FALSE(state.canStopOpenSession);
    EXPECT_FALSE(state.canRestartOpenSession);
    EXPECT_FALSE(state.canCopyAttachCommand);
    EXPECT_FALSE(state.shells.canOpen);
    EXPECT_EQ(state.gridTargetCount, 0);
    EXPECT_TRUE(state.hasSessionWaitingForPerson) << "whatever the front session";
}

} // namespace
} // namespace corvane::test
