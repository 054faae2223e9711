// Ctrl+Shift+W pressed in a real window with its real menu bar: one action fires, whichever owns the key.
#include "CorvaneUI/Menus/WindowMenuBar.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Walks the menus depth first and lists an action that opens a submenu as well as the actions
// inside it: File with Recent holding A gives File, Recent, A.
QList<QAction*> everyBarAction(const QList<QAction*>& actions) {
    QList<QAction*> all;
    for (QAction* action : actions) {
        all.append(action);
        if (QMenu* menu = action->menu()) all.append(everyBarAction(menu->actions()));
    }
    return all;
}

class CloseKeyBarScreen : public WindowWithRunnerTest {
protected:
    void TearDown() override {
        // The key's placement is static and would outlast this test, so it is put back first. The
        // window goes before the model because its menu bar was given a plain pointer to that
        // model.
        MenuShortcuts::placeClose(false);
        window.reset();
        model.reset();
        WindowWithRunnerTest::TearDown();
    }

    // A failed ASSERT in here leaves only this helper, not the test that called it. The focus is
    // set last, once the window is active, so that pressClose finds a focus widget to send the key
    // to.
    void show() {
        window->resize(640, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // No window manager gives the window the keyboard here.
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        content->setFocus();
    }

    // The texts of the actions that fired while the key was pressed once.
    QStringList pressClose() {
        // The actions are collected anew for each press, since the bar's set may change between
        // presses. The slots write to the local list by reference, so every connection is cut
        // before the method returns.
        QStringList fired;
        QList<QMetaObject::Connection> connections;
        for (QAction* action : everyBarAction(window->menuBar()->actions()))
            connections.append(
                QObject::connect(action, &QAction::triggered, [&fired, action] { fired.append(action->text()); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::qWait(20);
        for (const auto& connection : connections)
            QObject::disconnect(connection);
        return fired;
    }
    // Looks through all the shortcuts of an action, not just its first, and counts disabled
    // actions too. More than one title means that the key is claimed twice.
    QStringList holders(const QKeySequence& key) const {
        QStringList found;
        for (QAction* action : everyBarAction(window->menuBar()->actions()))
            if (action->shortcuts().contains(key)) found.append(action->text());
        return found;
    }

    std::unique_ptr<AppModel> model;
    std::unique_ptr<QMainWindow> window;
    // Owned by the window once it is the central widget; this pointer only serves to give it the
    // focus.
    QWidget* content = nullptr;
};

TEST_F(CloseKeyBarScreen, TheRealBarFiresOneCloseActionForTheKey) {
    model = restoredWithRunner();
    window = std::make_unique<QMainWindow>();
    int filesClosed = 0;
    CorvaneCommands::Parts parts;
    parts.files = [&filesClosed](const MenuParts&, CorvaneCommands::FileCommand command) {
        if (command == CorvaneCommands::FileCommand::closeFile) ++filesClosed;
    };
    auto* bar = new WindowMenuBar(parts, window.get());
    window->setMenuBar(bar);
    bar->setModel(model.get());
    content = new QWidget;
    content->setFocusPolicy(Qt::StrongFocus);
    window->setCentralWidget(content);
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(QStringLiteral("claude:closekey"))};
    fields.displayName = QStringLiteral("Close key");
    // The session is put in the open list and then made the front one, which gives the close
    // command a view to put away.
    open.list({SessionSummary(fields)});
    model->tabs().setOpenSession(SessionSummary(fields));
    show();
    QCoreApplication::processEvents();

    // One holder per key is what makes the press work: when two enabled actions share a shortcut,
    // Qt reports it as ambiguous and triggers neither.
    EXPECT_EQ(holders(MenuShortcuts::closeKey()), QStringList{MenuShortcuts::closeSessionViewTitle});
    EXPECT_EQ(holders(MenuShortcuts::closeWindowKey()), QStringList{"Close Window"});
    EXPECT_EQ(pressClose(), QStringList{MenuShortcuts::closeSessionViewTitle});
    EXPECT_FALSE(model->tabs().openSession().has_value()) << "the view was put away";
    EXPECT_TRUE(window->isVisible()) << "the window stays";

    // The key moves to "Close File" through every claim and back; Close Window keeps its own.
    MenuShortcuts::placeClose(true);
    EXPECT_EQ(holders(MenuShortcuts::closeKey()), QStringList{MenuShortcuts::closeFileTitle});
    // Taking the activation away and giving it back makes the window claim its keys again; the
    // placement must survive that and not fall back to the session's item.
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(window.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(holders(MenuShortcuts::closeKey()), QStringList{MenuShortcuts::closeFileTitle});
    EXPECT_EQ(holders(MenuShortcuts::closeWindowKey()), QStringList{"Close Window"});
    // Without an editor the item is disabled: the key fires nothing rather than two items.
    EXPECT_TRUE(pressClose().isEmpty());
    EXPECT_EQ(filesClosed, 0);
    MenuShortcuts::placeClose(false);
    // Going back must leave a single holder again, with the file item giving the key up.
    EXPECT_EQ(holders(MenuShortcuts::closeKey()), QStringList{MenuShortcuts::closeSessionViewTitle});
    EXPECT_TRUE(window->isVisible());
}

} // namespace
} // namespace corvane::test
