/*
 * Opens real `QMenu` popups and checks that `holds` counts them and that `list` keeps its order
 * while one is up. The fixture fills a list that follows activity, so a `moveToTop` during a hold
 * waits in a queue and shows in the order once the last menu hides or is destroyed. Pointer holds
 * are set on the list directly and dropped by emitting the application's state signal by hand.
 */
#include "CorvaneUI/Lists/OpenSessionsHolds.h"
#include "ListsModelSupport.h"
#include "support/Coroutines.h"

#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

class MenuHolds : public ::testing::Test {
protected:
    void SetUp() override {
        list.append({summary("claude:a"), summary("claude:b"), summary("claude:c")});
        list.setOrdersByActivity(true, false);
    }

    // Waits until the popup is visible, so a test can read the count right after the call. The
    // caller owns the menu and can close it by hiding or by destroying it.
    static std::unique_ptr<QMenu> openMenu(const QString& title) {
        auto menu = std::make_unique<QMenu>(title);
        menu->addAction(QStringLiteral("An item"));
        menu->popup(QPoint(20, 20));
        EXPECT_TRUE(runUntil([&] { return menu->isVisible(); }));
        return menu;
    }

    QStringList open() const { return keysOf(list.sessions()); }

    OpenSessions list;
    // Declared after `list`, which it is built on, so it is destroyed first.
    OpenSessionsHolds holds{list};
};

TEST_F(MenuHolds, NestedMenusHoldTheListUntilBothHaveClosed) {
    auto outer = openMenu(QStringLiteral("outer"));
    EXPECT_EQ(holds.menus(), 1);
    EXPECT_TRUE(list.isHeld());
    list.moveToTop(sessionKey("claude:c"));
    auto inner = openMenu(QStringLiteral("inner"));
    EXPECT_EQ(holds.menus(), 2);

    inner->hide();
    EXPECT_EQ(holds.menus(), 1);
    EXPECT_EQ(open(), (QStringList{"claude:a", "claude:b", "claude:c"}));
    outer->hide();
    EXPECT_EQ(holds.menus(), 0);
    EXPECT_FALSE(list.isHeld());
    EXPECT_EQ(open(), (QStringList{"claude:c", "claude:a", "claude:b"}));
}

TEST_F(MenuHolds, AMenuDestroyedWhileOpenLetsGo) {
    auto menu = openMenu(QStringLiteral("menu"));
    list.moveToTop(sessionKey("claude:b"));
    menu.reset();
    EXPECT_EQ(holds.menus(), 0);
    EXPECT_FALSE(list.isHeld());
    EXPECT_EQ(open(), (QStringList{"claude:b", "claude:a", "claude:c"}));
}

TEST_F(MenuHolds, LosingTheActivationReleasesThePointersButNotAMenu) {
    list.hold(OpenSessions::Hold::pointer(WindowID::primary(), OpenSessions::Rendering::sidebar), true);
    list.hold(OpenSessions::Hold::pointer(WindowID::primary(), OpenSessions::Rendering::strip), true);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(list.isHeld());

    auto menu = openMenu(QStringLiteral("menu"));
    list.hold(OpenSessions::Hold::pointer(WindowID::primary(), OpenSessions::Rendering::sidebar), true);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    // The sidebar pointer is gone by now and the menu alone holds; otherwise hiding the menu below
    // would not free the list.
    EXPECT_TRUE(list.isHeld());
    menu->hide();
    EXPECT_FALSE(list.isHeld());
}

} // namespace
