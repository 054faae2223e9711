// Windows laid out in a grid on a real X display (no window manager, so frames are the windows' own): each
// window's frame keeper bound to its model as the root view binds it, the registry's arrangement moving them.

#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/WindowFrameBinding.h"
#include "CorvaneUI/Window/WindowFrameKeeper.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

using namespace corvane;
using namespace corvane::test;

namespace {

// Holds a registry whose models come from the base fixture, the windows shown so far, and a list
// of the windows the registry asked to open. Tests place windows with showWindow, let the registry
// arrange them, then wait for the frames to reach the expected cells.
class WindowArrangementScreenTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        // The factory calls back into this fixture, which therefore has to outlive the registry's
        // use of it.
        registry = std::make_unique<WindowRegistry>(failing, QList<WindowID>{}, false,
                                                    [&](const WindowID& window) { return make(window); });
    }
    void TearDown() override {
        // Windows go first, since their keepers are bound to the registry and to the layouts of
        // its models; the registry follows, before the base fixture is torn down.
        shown.clear();
        registry.reset();
        WindowModelTest::TearDown();
    }

    // A window as the window group opens it: kept out of sight until its model has restored and placed it.
    QMainWindow& showWindow(const WindowID& identity, const QRect& geometry) {
        auto window = std::make_unique<QMainWindow>();
        // The width equals the narrowest grid cell used below, 480, so a window can shrink to its
        // cell.
        window->setMinimumSize(480, int(WindowLayout::windowMinimumHeight));
        window->setGeometry(geometry);
        auto* keeper = new WindowFrameKeeper(window.get());
        AppModel& model = registry->model(identity);
        // Binding comes before the keeper shows the window and before the restore, so the keeper
        // is attached to the layout when the record is restored. Exposure is awaited only after
        // that.
        bindFrameKeeper(*keeper, model.layout(), identity, registry.get());
        keeper->showWindow();
        runTask(model.record().restore());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The reference stays good when ownership passes to the map, because the window itself
        // does not move. It ends when the map drops the window.
        QMainWindow& made = *window;
        shown.insert(identity, std::shared_ptr<QMainWindow>(window.release()));
        return made;
    }
    // The window group's open action: a new window is made later, as the group makes it.
    void openWindow(const WindowID& identity) {
        // Recorded for windows that already exist too, so the list counts requests and not new
        // windows.
        asked.append(identity);
        if (const auto existing = shown.value(identity)) {
            existing->raise();
            return;
        }
        // The window is made from the event loop, after the registry's call has returned; tests
        // can check the requests at once but must wait for the windows. With the registry as
        // context, the call is dropped if the registry is gone by then.
        QTimer::singleShot(0, registry.get(),
                           [this, identity] { showWindow(identity, QRect(60, 60, 600, 450)); });
    }
    AppModel& modelOf(const WindowID& identity) { return registry->model(identity); }
    // Moves on X take effect later, so the frame is polled for up to 3 seconds; false means it
    // never matched.
    static bool framedAt(const QWidget& window, const QRect& frame) {
        return QTest::qWaitFor([&] { return window.frameGeometry() == frame; }, 3000);
    }
    // The text must be a valid key, as the result is dereferenced unchecked.
    SessionKey keyOf(const QString& text) { return *SessionKey::fromRaw(text); }

    std::unique_ptr<WindowRegistry> registry;
    QHash<WindowID, std::shared_ptr<QMainWindow>> shown;
    QList<WindowID> asked;
};

TEST_F(WindowArrangementScreenTest, ArrangeInGridFollowsTheOpenListAndUndoesAndRedoes) {
    insert({.key = "claude:a"});
    insert({.key = "claude:b"});
    // Three different positions, so an undo that mixed up two windows would be noticed.
    const QRect mainAt(100, 100, 700, 500), secondAt(200, 150, 700, 500), otherAt(300, 200, 700, 500);
    QMainWindow& main = showWindow(WindowID::primary(), mainAt);
    QMainWindow& second = showWindow(secondaryWindow, secondAt);
    QMainWindow& other = showWindow(otherWindow, otherAt);
    // The second window's session comes first in the open list, the other's next; the main one shows none.
    modelOf(secondaryWindow).tabs().open(summaryOf("claude:a"));
    // The windows were made in the order main, second, other, but the grid is expected as second,
    // other, main. A grid in order of creation would fail.
    modelOf(otherWindow).tabs().open(summaryOf("claude:b"));
    AppModel& mainModel = modelOf(WindowID::primary());
    mainModel.layout().filePanes().setPanelVisible(true);
    const WindowLayout::PaneLayout before = mainModel.layout().paneLayout();
    // Both panes must show beforehand, or their hiding by the narrow cell and their return on undo
    // would prove nothing.
    ASSERT_TRUE(before.showsList && before.showsFilePanel);

    // The command comes from the third window, whose undo stack receives the step for all three.
    AppModel& command = modelOf(otherWindow);
    registry->arrangeWindows(command);
    // 1920 × 1080: one row of three.
    EXPECT_TRUE(framedAt(second, QRect(0, 0, 640, 1080)));
    EXPECT_TRUE(framedAt(other, QRect(640, 0, 640, 1080)));
    EXPECT_TRUE(framedAt(main, QRect(1280, 0, 640, 1080)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }))
        << "the command's window is made active last";
    EXPECT_EQ(mainModel.layout().paneLayout(), (WindowLayout::PaneLayout{.showsList = false, .showsFilePanel = false}))
        << "640 points leave no room for the list";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mainModel.layout().frameToArrange(); })) << "the keeper answered";

    QUndoStack& undo = command.undoStack();
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoText(), QStringLiteral("Arrange in Grid"));
    // The second round checks that undo and redo can be repeated: after a redo, undo must again
    // lead to the starting frames and panes, not to the grid.
    for (int round = 0; round < 2; ++round) {
        undo.undo();
        EXPECT_TRUE(framedAt(main, mainAt)) << round;
        EXPECT_TRUE(framedAt(second, secondAt)) << round;
        EXPECT_TRUE(framedAt(other, otherAt)) << round;
        EXPECT_EQ(mainModel.layout().paneLayout(), before) << round;
        EXPECT_TRUE(modelOf(secondaryWindow).layout().sidebarVisible()) << round;
        ASSERT_TRUE(undo.canRedo());
        undo.redo();
        EXPECT_TRUE(framedAt(second, QRect(0, 0, 640, 1080))) << round;
        EXPECT_TRUE(framedAt(main, QRect(1280, 0, 640, 1080))) << round;
        EXPECT_FALSE(mainModel.layout().paneLayout().showsFilePanel) << round;
    }
}

TEST_F(WindowArrangementScreenTest, OpenInGridOpensWhatFitsAndTellsWhatDidNot) {
    QList<SessionSummary> sessions;
    for (const QString& key : {QStringLiteral("claude:p"), QStringLiteral("claude:zz")})
        insert({.key = key});
    // Makes the keys s01 to s08, padded to two digits.
    for (int i = 1; i <= 8; ++i) {
        const QString key = QStringLiteral("claude:s%1").arg(i, 2, 10, QLatin1Char('0'));
        insert({.key = key});
        sessions.append(summaryOf(key));
    }
    QMainWindow& main = showWindow(WindowID::primary(), QRect(0, 0, 800, 600));
    AppModel& mainModel = modelOf(WindowID::primary());
    mainModel.tabs().open(summaryOf("claude:p"));
    showWindow(otherWindow, QRect(700, 300, 600, 450)); // shows nothing: the last of the others
    // The sessions join the open list after claude:p and before claude:zz is opened, which gives
    // the order p, s01 to s08, zz.
    for (const SessionSummary& session : sessions)
        open.add(session);
    QMainWindow& full = showWindow(secondaryWindow, QRect(200, 200, 600, 450));
    AppModel& fullModel = modelOf(secondaryWindow);
    fullModel.tabs().open(summaryOf("claude:zz"));
    full.showFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return full.isFullScreen(); }));

    // Cells of at least 480 × 400 on 1920 × 1080: eight, in two rows of four.
    const auto cell = [](int at) { return QRect(480 * (at % 4), 540 * (at / 4), 480, 540); };
    // With p in front and zz at the end, ten sessions compete for eight cells.
    sessions.prepend(summaryOf("claude:p"));
    sessions.append(summaryOf("claude:zz"));
    registry->openInGrid(sessions, mainModel, [this](const WindowID& window) { openWindow(window); });

    // The main window takes cell 0 with p, and s01 to s07 take the other seven. That leaves s08
    // and zz unopened, and the empty window is the one left in place; the full-screen window is
    // not counted.
    const QString notice =
        QStringLiteral("Only 8 windows fit on this display: 2 sessions were not opened and 1 window "
                       "was left where it was.");
    EXPECT_EQ(mainModel.layout().arrangementNotice(), notice)
        << "the main window, its session first, got the first cell";
    EXPECT_TRUE(framedAt(main, cell(0)));
    // One request for each of s01 to s07; the main window already exists and needs none.
    ASSERT_EQ(asked.size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(asked[i].openingKey(),
                  keyOf(QStringLiteral("claude:s%1").arg(i + 1, 2, 10, QLatin1Char('0'))));
    // Three windows shown by the test plus the seven requested ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 10; }));
    for (int i = 0; i < 7; ++i) {
        // Shifted by one because the main window holds cell 0: s04, at index 3, belongs in cell 4,
        // the first of the second row at (0, 540).
        EXPECT_TRUE(framedAt(*shown.value(asked[i]), cell(i + 1))) << i;
        EXPECT_EQ(modelOf(asked[i]).tabs().openSession()->key(), asked[i].openingKey()) << i;
    }
    EXPECT_EQ(fullModel.tabs().openSession()->key(), keyOf("claude:zz")) << "its new window got no cell";
    EXPECT_TRUE(full.isFullScreen());
    // The notice lasts no longer than 12 seconds of the fixture's clock, so the test does not
    // really wait.
    clock->advance(std::chrono::seconds(12));
    settle();
    EXPECT_EQ(mainModel.layout().arrangementNotice(), std::nullopt);

    // Now first in the list, the full-screen window's session gets the first cell: it is given up there, and
    // its window, not made yet, gets the notice once its model is made.
    open.move(keyOf("claude:zz"), keyOf("claude:p"));
    // Emptied so that the next count covers only the second call.
    asked.clear();
    registry->openInGrid({summaryOf("claude:zz")}, mainModel,
                         [this](const WindowID& window) { openWindow(window); });
    ASSERT_EQ(asked.size(), 1);
    const WindowID zz = asked.first();
    EXPECT_EQ(fullModel.tabs().openSession(), std::nullopt);
    // Ten windows now want the eight cells: the new one for zz, the main one, s01 to s07 and the
    // empty one. The last two, s07 and the empty window, stay where they are.
    const QString rest =
        QStringLiteral("Only 8 windows fit on this display: 2 windows were left where they were.");
    // The requested window is made only when the event loop runs, so at this point its notice can
    // still be seen waiting in the registry.
    EXPECT_EQ(registry->pendingNotices().value(zz), rest);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.contains(zz); }));
    EXPECT_EQ(modelOf(zz).layout().arrangementNotice(), rest);
    EXPECT_TRUE(framedAt(*shown.value(zz), cell(0)));
    EXPECT_EQ(modelOf(zz).tabs().openSession()->key(), keyOf("claude:zz"));
    // The main window moves on by one cell, since zz now comes before p.
    EXPECT_TRUE(framedAt(main, cell(1)));
}

} // namespace
