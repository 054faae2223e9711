/*
 * Puts a WindowFrameKeeper into real top-level windows and checks when such a window appears,
 * where it lands and which callbacks run. Most tests make a frame text with savedAt(), hand it to
 * the keeper through update(), ask for the window with showWindow() and then read what Kept has
 * recorded. Position and visibility are read right after a call where the keeper must act at once,
 * while reports are waited for in the event loop. The tests need a display, since exposure,
 * activation and screen geometry come from the platform.
 */
#include "CorvaneUI/Window/WindowFrameKeeper.h"

#include "support/Coroutines.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

// A top-level window with a keeper inside, and everything the keeper reported.
struct Kept {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Built from `window`, so it must stay declared after it: members are initialised in
    // declaration order. The window is its parent and deletes it, hence the plain pointer.
    WindowFrameKeeper* keeper = new WindowFrameKeeper(window.get());
    QStringList changes;
    QList<bool> visibility;
    QStringList order;
    int restored = 0;
    QList<int> arranged;
    QList<QWidget*> windows;

    Kept() { window->resize(500, 400); }
    // The window goes first: closing it still reports into the lists below.
    ~Kept() { window.reset(); }

    // The callbacks capture `this`, so a Kept must stay where it is for as long as its keeper can
    // report. Tests call this again with the same text or request on purpose, to show that a
    // repeat has no effect.
    WindowFrameKeeper::Description describe(bool placementKnown, std::optional<QString> restore = std::nullopt,
                                            std::optional<FrameRequest> arrange = std::nullopt) {
        return {.frameToRestore = std::move(restore),
                .placementKnown = placementKnown,
                .frameToArrange = arrange,
                .onRestored = [this] { ++restored; },
                .onArranged = [this](int serial) { arranged << serial; },
                .onChange = [this](const QString& frame) { changes << frame; },
                .onWindow = [this](QWidget* w) { windows << w; },
                .onBecameKey = [this] { order << "key"; },
                .onVisibilityChange =
                    [this](bool visible) {
                        // Visibility goes into `order` as well, next to "key", because two
                        // separate lists could not tell which callback ran first.
                        visibility << visible;
                        order << (visible ? "visible" : "hidden");
                    }};
    }
};

// The saved-frame text of a window placed at `frame` on this display.
QString savedAt(const QRect& frame) {
    QWidget window;
    window.setGeometry(frame);
    window.show();
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // QString cannot do.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return WindowFrameKeeper::frameText(&window);
}

TEST(WindowFrameKeeper, ANewWindowAppearsOnlyOncePlacedAtItsSavedFrame) {
    const QString saved = savedAt(QRect(100, 120, 640, 480));
    Kept kept;
    kept.keeper->update(kept.describe(false, saved));
    kept.keeper->showWindow();
    // Has to stay well below revealFallbackMs, together with the wait after the move, or the
    // fallback would show the window and fail the checks.
    QTest::qWait(50);
    EXPECT_FALSE(kept.window->isVisible());
    kept.window->move(300, 300); // moves while out of sight report nothing
    QTest::qWait(50);
    EXPECT_TRUE(kept.changes.isEmpty());

    // No second showWindow(): the earlier request is still pending, and learning the placement is
    // what fulfils it. The saved frame also wins over the move to (300, 300) made while hidden.
    kept.keeper->update(kept.describe(true, saved));
    EXPECT_TRUE(kept.window->isVisible());
    EXPECT_EQ(kept.window->geometry(), QRect(100, 120, 640, 480));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kept.changes.isEmpty() && kept.visibility.contains(true); }));
    EXPECT_EQ(kept.changes.last(), WindowFrameKeeper::frameText(kept.window.get()));
    EXPECT_EQ(kept.restored, 1);
    EXPECT_EQ(kept.windows.first(), kept.window.get());
}

TEST(WindowFrameKeeper, AWindowNeverPlacedShowsAfterTheFallbackWithoutAFrame) {
    Kept kept;
    // Differs from the saved frame in both position and size, so the geometry check below can tell
    // that the saved one was not applied.
    kept.window->setGeometry(40, 50, 500, 400);
    kept.keeper->update(kept.describe(false, savedAt(QRect(700, 300, 400, 300))));
    kept.keeper->showWindow();
    EXPECT_FALSE(kept.window->isVisible());
    // The placement never becomes known here, so only the fallback can show the window, and it has
    // to do so within these three seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept.window->isVisible(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kept.changes.isEmpty() && kept.visibility.contains(true); }));
    EXPECT_EQ(kept.window->geometry(), QRect(40, 50, 500, 400));
    EXPECT_EQ(kept.restored, 0);
}

TEST(WindowFrameKeeper, EachFrameTextAndSerialAppliesOnce) {
    const QString first = savedAt(QRect(100, 100, 600, 400));
    const QString second = savedAt(QRect(200, 150, 600, 400));
    Kept kept;
    kept.keeper->update(kept.describe(true, first));
    kept.keeper->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(kept.window.get()));
    // A position that neither saved text holds, so a second application of `first` would show as a
    // jump back to (100, 100).
    kept.window->move(400, 400);
    kept.keeper->update(kept.describe(true, first));
    EXPECT_EQ(kept.window->pos(), QPoint(400, 400)) << "the same text moved the window again";
    kept.keeper->update(kept.describe(true, second));
    EXPECT_EQ(kept.window->geometry(), QRect(200, 150, 600, 400));

    // Asks for the frame the window already has. Nothing moves, so the serial reported through
    // onArranged is the only sign that it was applied.
    const FrameRequest request{.frame = kept.window->frameGeometry(), .serial = 1};
    kept.keeper->update(kept.describe(true, second, request));
    kept.keeper->update(kept.describe(true, second, request));
    kept.keeper->update(kept.describe(true, second, FrameRequest{.frame = QRect(0, 0, 960, 540), .serial = 2}));
    EXPECT_EQ(kept.window->frameGeometry(), QRect(0, 0, 960, 540));
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept.arranged.size() == 2; }));
    // The wait above ends as soon as two serials are in; this leaves time for a surplus third one
    // to show up.
    QTest::qWait(20);
    EXPECT_EQ(kept.arranged, (QList<int>{1, 2})) << "an equal frame with a new serial applies; a serial applies once";
    // One for `first` and one for `second`; the repeated texts, including those sent along with
    // the requests, add nothing.
    EXPECT_EQ(kept.restored, 2);
}

TEST(WindowFrameKeeper, AFrameSavedOnAGoneDisplayEndsCentred) {
    const QString offScreen = savedAt(QRect(5000, 4000, 600, 400));
    Kept kept;
    kept.keeper->update(kept.describe(true, offScreen));
    kept.keeper->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(kept.window.get()));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame with its borders is what gets centred, while the size compared next is that of the
    // content alone.
    EXPECT_EQ(kept.window->frameGeometry().center(), area.center());
    EXPECT_EQ(kept.window->size(), QSize(600, 400));
}

TEST(WindowFrameKeeper, AFrameLargerThanTheScreenOrPastItsEdgeComesBackInsideIt) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QRect saved;
    };
    // Placed relative to the available area, so that the cases hold on any screen size. In the
    // first, 151 rows of the 400 are on screen and 249 hang below it.
    const Case cases[] = {
        {"past the bottom", QRect(area.left() + 40, area.bottom() - 150, 500, 400)},
        {"taller and wider than the screen", QRect(area.left() + 20, area.top() + 115, area.width() + 300,
                                                   area.height() + 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString saved = savedAt(c.saved);
        Kept kept;
        kept.keeper->update(kept.describe(true, saved));
        kept.keeper->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(kept.window.get()));
        const auto inside = [&] { return area.contains(kept.window->frameGeometry()); };
        EXPECT_TRUE(test::runUntil(inside)) << kept.window->frameGeometry().x() << ","
                                            << kept.window->frameGeometry().y() << " "
                                            << kept.window->frameGeometry().width() << "x"
                                            << kept.window->frameGeometry().height();
    }
    // The rule itself: a frame that fits stays; one past an edge moves in; one too large shrinks to the area.
    const QRect screen(0, 24, 1280, 976);
    // The right edge at 900 and the bottom at 700 lie within 1280 and 1000, so nothing changes.
    EXPECT_EQ(WindowFrameKeeper::fittedFrame(QRect(100, 100, 800, 600), screen), QRect(100, 100, 800, 600));
    // The width shrinks from 1440 to 1280, which forces x to 0. The height fits, but 115 + 900 =
    // 1015 passes the bottom at 1000, so y moves up by 15 to 100.
    EXPECT_EQ(WindowFrameKeeper::fittedFrame(QRect(100, 115, 1440, 900), screen), QRect(0, 100, 1280, 900));
    EXPECT_EQ(WindowFrameKeeper::fittedFrame(QRect(-50, 0, 1440, 1200), screen), QRect(0, 24, 1280, 976));
    // With an empty screen area there is nothing to fit into, and the frame comes back as it was.
    EXPECT_EQ(WindowFrameKeeper::fittedFrame(QRect(5, 5, 10, 10), QRect()), QRect(5, 5, 10, 10));
}

TEST(WindowFrameKeeper, BecomingActiveIsReportedBeforeVisibility) {
    Kept kept;
    kept.keeper->update(kept.describe(true));
    kept.keeper->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(kept.window.get()));
    // Lets the reports caused by showing arrive before the list is cleared, so that what follows
    // stems from the activation.
    QTest::qWait(50);
    kept.order.clear();
    kept.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept.order.contains("key"); }));
    const auto key = kept.order.indexOf("key");
    ASSERT_LT(key + 1, kept.order.size());
    EXPECT_EQ(kept.order[key + 1], "visible");
}

TEST(WindowFrameKeeper, MovedIntoAnotherWindowTheOldOneNoLongerReports) {
    Kept kept;
    kept.keeper->update(kept.describe(true));
    kept.keeper->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(kept.window.get()));
    QWidget other;
    other.resize(300, 200);
    other.show();
    kept.keeper->setParent(&other);
    EXPECT_EQ(kept.windows.last(), &other);
    // Reports still pending from the old window have to arrive before the clearing, or they would
    // be taken for reports of the move below.
    QTest::qWait(50);
    kept.changes.clear();
    kept.window->move(321, 234);
    QTest::qWait(100);
    EXPECT_TRUE(kept.changes.isEmpty());
    other.move(111, 99);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kept.changes.isEmpty(); }));
    EXPECT_EQ(kept.changes.last(), WindowFrameKeeper::frameText(&other));
    kept.keeper->setParent(kept.window.get()); // handed back before `other` goes
}

TEST(WindowFrameKeeper, AKeeperDestroyedWithItsFallbackPendingCallsNothing) {
    int calls = 0;
    auto window = std::make_unique<QWidget>();
    auto* keeper = new WindowFrameKeeper(window.get());
    keeper->update({.placementKnown = false,
                    .onChange = [&](const QString&) { ++calls; },
                    .onVisibilityChange = [&](bool) { ++calls; }});
    keeper->showWindow();
    // Deleting a child takes it off its parent's list, so the window does not delete it a second
    // time.
    delete keeper;
    // Runs past the moment the fallback would have fired; a shorter wait would find zero calls
    // whatever the keeper did.
    QTest::qWait(WindowFrameKeeper::revealFallbackMs + 200);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
} // namespace corvane
