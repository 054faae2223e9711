// Ctrl+Shift+W pressed in a real window: the claimed item alone fires.
#include "CorvaneUI/Window/MenuShortcuts.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace MenuShortcuts;

TEST(CloseShortcutScreen, ThePressedKeyTriggersExactlyOneAction) {
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu("File");
    QAction* sessionView = file->addAction(closeSessionViewTitle);
    QAction* fileItem = file->addAction(closeFileTitle);
    QAction* closeWindow = file->addAction("Close Window");
    closeWindow->setProperty(closesWindowProperty, true);
    // Two actions sharing the key would be ambiguous: Qt fires neither.
    sessionView->setShortcut(closeKey());
    closeWindow->setShortcut(closeKey());
    QStringList fired;
    for (QAction* action : {sessionView, fileItem, closeWindow})
        QObject::connect(action, &QAction::triggered, [&fired, action] { fired.append(action->text()); });
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // No window manager gives the window the keyboard here.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const auto press = [&] {
        fired.clear();
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::qWait(20);
        return fired;
    };
    EXPECT_TRUE(press().isEmpty()) << "shared before any claim";

    claimCloseShortcut(window.menuBar());
    EXPECT_EQ(press(), QStringList{closeSessionViewTitle});
    claim(window.menuBar(), true, true);
    EXPECT_EQ(press(), QStringList{closeFileTitle});
    claim(window.menuBar(), false, true);
}

} // namespace
} // namespace corvane
