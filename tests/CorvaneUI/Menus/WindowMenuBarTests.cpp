// A window's own menu bar: built from its model's snapshot, and built again only when that really changes.
#include "CorvaneUI/Menus/WindowMenuBar.h"
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <QMainWindow>
#include <QMenu>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class WindowMenuBarTest : public WindowModelTest {
protected:
    // A model change leads to a rebuild through the event loop, not within the setter. Five passes
    // of at most 5 ms each also let through events that were posted by earlier ones.
    static void menuTurn() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Compares the texts exactly, mnemonic "&" included, and gives null when nothing matches, so
    // it also tells that an item is absent. Look actions up again after a rebuild rather than
    // keeping the pointer.
    static QAction* barAction(QMenuBar& bar, const QString& menuTitle, const QString& text) {
        for (QAction* top : bar.actions())
            if (top->menu() && top->text() == menuTitle)
                for (QAction* action : top->menu()->actions())
                    if (action->text() == text) return action;
        return nullptr;
    }
};

TEST_F(WindowMenuBarTest, BuildsAgainOnlyWhenTheSnapshotChanges) {
    QMainWindow window;
    auto* bar = new WindowMenuBar({}, &window);
    // The window owns the bar from here on, so the tests never delete it.
    window.setMenuBar(bar);
    EXPECT_EQ(bar->rebuilds(), 1) << "the empty snapshot at once";
    ASSERT_NE(barAction(*bar, "&View", "Hide Session List"), nullptr);
    EXPECT_FALSE(barAction(*bar, "&View", "Hide Session List")->isEnabled());

    auto model = restored();
    bar->setModel(model.get());
    // Setting a model builds at once, with no menuTurn needed, unlike a change inside the model.
    EXPECT_EQ(bar->rebuilds(), 2);
    EXPECT_TRUE(barAction(*bar, "&View", "Hide Session List")->isEnabled());

    // Changes the snapshot does not show.
    for (int i = 0; i < 20; ++i)
        model->tabs().setListSelection({*SessionKey::fromRaw(QStringLiteral("claude:s%1").arg(i))});
    model->layout().setOverviewCardSize(WindowLayout::OverviewCardSize::large);
    // Without this turn an unchanged count would prove nothing, as a rebuild could still be
    // waiting.
    menuTurn();
    EXPECT_EQ(bar->rebuilds(), 2);

    model->layout().setSidebarVisible(false);
    menuTurn();
    EXPECT_EQ(bar->rebuilds(), 3);
    EXPECT_NE(barAction(*bar, "&View", "Show Session List"), nullptr);

    // The bar keeps the close key on the session view's item.
    QAction* closeView = barAction(*bar, "&Session", MenuShortcuts::closeSessionViewTitle);
    ASSERT_NE(closeView, nullptr);
    EXPECT_EQ(closeView->shortcut(), MenuShortcuts::closeKey());

    // A model that goes leaves the empty snapshot's actions doing nothing.
    QAction* hide = barAction(*bar, "&View", "Show Session List");
    model.reset();
    // Triggered straight after the model went, on the action found before. Nothing is expected
    // afterwards: the check is that the call gets through without a model.
    hide->trigger();
}

TEST_F(WindowMenuBarTest, AChangeWhileAMenuIsOpenWaitsUntilItCloses) {
    QMainWindow window;
    auto* bar = new WindowMenuBar({}, &window);
    window.setMenuBar(bar);
    auto model = restored();
    bar->setModel(model.get());
    window.show();
    // Showing the window may itself cause rebuilds, so the count is taken here and compared
    // relative to this point.
    const int built = bar->rebuilds();

    bar->openFromKeyboard();
    menuTurn();
    QAction* first = bar->activeAction();
    ASSERT_TRUE(first && first->menu() && first->menu()->isVisible()) << "F10 opened the first menu";
    // The change comes while the menu is up, so the bar must still offer "Hide" although the list
    // is already hidden in the model.
    model->layout().setSidebarVisible(false);
    menuTurn();
    EXPECT_EQ(bar->rebuilds(), built) << "nothing is built under the open menu";
    EXPECT_TRUE(first->menu()->isVisible());
    EXPECT_NE(barAction(*bar, "&View", "Hide Session List"), nullptr);

    first->menu()->hide();
    menuTurn();
    // Exactly one more: the waiting change is neither lost nor built twice.
    EXPECT_EQ(bar->rebuilds(), built + 1) << "once it closed, the snapshot of that moment";
    EXPECT_NE(barAction(*bar, "&View", "Show Session List"), nullptr);
}

} // namespace
} // namespace corvane::test
