// What the menu snapshot reads of the find model and leaves to later neighbours, and the close key placed
// after each rebuild.
#include "AppModelRunnerSupport.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/MenuState.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class MenuStateFindTest : public WindowWithRunnerTest {
protected:
    static void findTurn() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

TEST_F(MenuStateFindTest, FindFlagsFollowTheFrontSessionAndTheFindModel) {
    auto model = makeWithRunner();
    findTurn();
    EXPECT_FALSE(model->menuState().find.canFind) << "no front session";
    EXPECT_FALSE(model->menuState().find.canFindAgain);

    const SessionSummary front = runner::listed("claude:find");
    model->tabs().setOpenSession(front);
    findTurn();
    EXPECT_TRUE(model->menuState().find.canFind);
    EXPECT_FALSE(model->menuState().find.canFindAgain) << "nothing to find again yet";

    // A query alone lets find go on; the snapshot follows the find model without another change.
    model->finding().find().setQuery("needle");
    findTurn();
    EXPECT_TRUE(model->menuState().find.canFindAgain);
    model->finding().find().setQuery(QString());
    findTurn();
    EXPECT_FALSE(model->menuState().find.canFindAgain);
    model->finding().find().show(front.key());
    findTurn();
    EXPECT_TRUE(model->menuState().find.canFindAgain) << "find shown for the front session";
    model->finding().find().hide();
    findTurn();
    EXPECT_FALSE(model->menuState().find.canFindAgain);
}

TEST_F(MenuStateFindTest, FilesAndChangesStayTheEmptySnapshotsWithAFrontSessionAndShells) {
    auto model = makeWithRunner();
    const SessionSummary front = runner::listed("claude:files");
    model->tabs().setOpenSession(front);
    putShells(front.key(), 2);
    findTurn();
    ASSERT_TRUE(model->menuState().shells.canToggle);
    EXPECT_EQ(model->menuState().files, MenuState::Files{});
    EXPECT_EQ(model->menuState().changes, MenuState::Changes{});
}

TEST_F(MenuStateFindTest, EveryRebuildPlacesTheCloseKeyAgain) {
    auto model = makeWithRunner();
    // Only the key window's rebuild moves the key.
    QWidget window;
    window.show();
    model->windowFiles().watchKeyboard(&window);
    QApplication::setActiveWindow(&window);
    findTurn();
    // As if a file had held the keyboard: with no editor, the next rebuild gives the key back.
    MenuShortcuts::placeClose(true);
    ASSERT_TRUE(MenuShortcuts::closesFile());
    model->layout().setSidebarVisible(!model->layout().sidebarVisible());
    findTurn();
    EXPECT_FALSE(MenuShortcuts::closesFile());
}

TEST(CloseKeyLifetime, ABarGoneWithADeferredClaimPendingIsNotTouched) {
    auto bar = std::make_unique<QMenuBar>();
    QMenu* file = bar->addMenu("File");
    file->addAction(MenuShortcuts::closeSessionViewTitle);
    auto keeper = MenuShortcuts::keepCloseShortcut(bar.get(), [] { return false; });
    // An addition that cannot concern the key: its claim waits for the next turn.
    file->addAction("Open Recent");
    keeper.reset();
    bar.reset();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace
} // namespace corvane::test
