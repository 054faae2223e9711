// Which close item holds Ctrl+Shift+W, on a menu bar built as the window's is.
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "support/LogCapture.h"

#include <QActionEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace MenuShortcuts;

// File and Window menus with the close items; "Close File" only when asked.
struct CloseMenus {
    // The session view starts with the close key and "Close File" without one, so a test sees the
    // key move only if a claim moves it. Without the file item, `fileItem` stays null.
    explicit CloseMenus(bool withFile = true) {
        QMenu* file = bar.addMenu("File");
        sessionView = file->addAction(closeSessionViewTitle);
        sessionView->setShortcut(closeKey());
        if (withFile) fileItem = file->addAction(closeFileTitle);
        closeWindow = file->addAction("Close Window");
        closeWindow->setShortcut(closeWindowKey());
        // The property marks the action as one that closes the window, whatever its title. A
        // marked action that picks up the close key loses it at the next claim, as the first test
        // shows.
        closeWindow->setProperty(closesWindowProperty, true);
        windowMenu = bar.addMenu("Window");
        windowMenu->addAction("Minimize");
    }
    // Searches nested submenus too, and returns every holder instead of the first, so a key left
    // on two items fails the comparison.
    QStringList holders() const {
        QStringList names;
        for (QMenu* menu : bar.findChildren<QMenu*>())
            for (QAction* action : menu->actions())
                if (action->shortcuts().contains(closeKey())) names.append(action->text());
        return names;
    }

    QMenuBar bar;
    QAction* sessionView = nullptr;
    QAction* fileItem = nullptr;
    QAction* closeWindow = nullptr;
    QMenu* windowMenu = nullptr;
};

// Lets a claim that was put off to a later turn of the event loop run.
void closeKeyTurn() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

TEST(CloseShortcut, MovesBetweenTheFileAndTheSessionView) {
    CloseMenus menus;
    claim(&menus.bar, true, true);
    EXPECT_EQ(menus.holders(), QStringList{closeFileTitle});
    claim(&menus.bar, false, true);
    EXPECT_EQ(menus.holders(), QStringList{closeSessionViewTitle});
    EXPECT_EQ(menus.closeWindow->shortcut(), closeWindowKey()) << "the window's Close keeps its own key";

    // A window-closing action that took the key gives it up.
    menus.closeWindow->setShortcuts({closeWindowKey(), closeKey()});
    claim(&menus.bar, true, true);
    EXPECT_EQ(menus.holders(), QStringList{closeFileTitle});
    EXPECT_EQ(menus.closeWindow->shortcuts(), QList<QKeySequence>{closeWindowKey()});

    CloseMenus noFile(false);
    claim(&noFile.bar, true, true);
    EXPECT_EQ(noFile.holders(), QStringList{closeSessionViewTitle}) << "no Close File: the session view keeps it";
}

TEST(CloseShortcut, AMissingBarOrItemIsOneErrorLineAtAWindowsStart) {
    test::LogCapture log;
    // This call has no bar at all and the one below has a bar without the item; between them they
    // leave a single critical line.
    claimCloseShortcut(nullptr);
    QMenuBar empty;
    empty.addMenu("File")->addAction("Open");
    claim(&empty, false, true);
    const QString line = QStringLiteral("no 'Close Session View' menu item; %1 stays with the window")
                             .arg(closeKey().toString(QKeySequence::NativeText));
    EXPECT_EQ(log.take(QtCriticalMsg), QStringList{line});
}

TEST(CloseShortcut, TheKeeperCorrectsAdditionsAtOnceOrOncePerBurst) {
    CloseMenus menus;
    int claims = 0;
    // The callback answers whether the file should own the key. It returns true throughout, so
    // "Close File" is the expected holder, and its count tells how many claims were made.
    auto keeper = keepCloseShortcut(&menus.bar, [&] {
        ++claims;
        return true;
    });
    // An item that concerns the key: corrected inside the addition.
    QAction* again = menus.windowMenu->addAction("Close");
    again->setProperty(closesWindowProperty, true);
    again->setShortcut(closeKey());
    // Read without turning the event loop, which proves that the correction has already happened.
    EXPECT_EQ(menus.holders(), QStringList{closeFileTitle});

    // Unrelated additions: one deferred claim for the burst.
    claims = 0;
    for (int i = 0; i < 20; ++i)
        menus.windowMenu->addAction(QStringLiteral("Window %1").arg(i));
    // Twenty additions have made no claim yet; the turn below makes one for all of them.
    EXPECT_EQ(claims, 0);
    closeKeyTurn();
    EXPECT_EQ(claims, 1);

    // A submenu added later is followed too.
    QMenu* later = menus.windowMenu->addMenu("More");
    QAction* stray = later->addAction("Stray close");
    stray->setProperty(closesWindowProperty, true);
    stray->setShortcut(closeKey());
    // The keeper has to notice the new submenu as well as the item in it, so the check waits for a
    // turn.
    closeKeyTurn();
    EXPECT_EQ(menus.holders(), QStringList{closeFileTitle});
}

TEST(CloseShortcut, ClaimLaterMergesRequests) {
    ClaimLater later;
    int runs = 0;
    for (int i = 0; i < 5; ++i)
        later.schedule([&] { ++runs; });
    EXPECT_TRUE(later.isPending());
    closeKeyTurn();
    // Five requests before the turn give one run, and `isPending` drops back to false so that a
    // later request can be scheduled.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(later.isPending());
}

TEST(CloseShortcut, PlacingTheSameOwnerDoesNothing) {
    // The placement outlives a single test, so this sets a known start, and the last call leaves
    // it at false for the tests that follow.
    placeClose(false);
    EXPECT_FALSE(closesFile());
    placeClose(true);
    EXPECT_TRUE(closesFile());
    placeClose(false);
    EXPECT_FALSE(closesFile());
}

} // namespace
} // namespace corvane
