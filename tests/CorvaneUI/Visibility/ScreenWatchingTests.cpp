// A watching visibility against a private bus daemon with small stand-ins for the screen saver and the
// login manager, the daemon given as both the session and the system bus.

#include "FakeScreenServices.h"
#include "support/PrivateBus.h"
#include "VisibilityRecorder.h"

#include "CorvaneUI/Visibility/ScreenLockObserver.h"
#include "support/Coroutines.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

using Window = WindowVisibility::Window;
using Anything = WindowVisibility::Anything;


class ScreenWatching : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start"; }

    // The services first, then the instance, as on a desktop where they run before the program starts.
    std::unique_ptr<WindowVisibility> watching(FakeScreenServices::Options options) {
        services = std::make_unique<FakeScreenServices>(bus.connect("services"), options);
        buses = ScreenBuses{.session = connection, .system = connection};
        auto visibility = std::make_unique<WindowVisibility>(true, WindowVisibility::ScreenReader(), buses);
        return visibility;
    }
    // Waits for `count` events, then gives all that were heard.
    static Events await(VisibilityRecorder& recorder, std::size_t count) {
        EXPECT_TRUE(runUntil([&] { return recorder.count() >= count; })) << "heard " << recorder.count();
        return recorder.take();
    }

    PrivateBus bus;
    QDBusConnection connection = bus.connect("program");
    std::unique_ptr<FakeScreenServices> services;
    std::optional<ScreenBuses> buses;
};

} // namespace

TEST_F(ScreenWatching, ScreenSaverLocksAndUnlocks) {
    auto visibility = watching({});
    VisibilityRecorder recorder(*visibility);
    visibility->opened(a);
    visibility->opened(b);
    EXPECT_EQ(recorder.takeInOrder(), (Events{Window{a, true}, Anything{true}, Window{b, true}}));

    services->screenSaverActiveChanged(true);
    EXPECT_EQ(await(recorder, 3), (Events{Window{a, false}, Window{b, false}, Anything{false}}));
    EXPECT_FALSE(visibility->isSeen(a));
    services->screenSaverActiveChanged(false);
    EXPECT_EQ(await(recorder, 3), (Events{Window{a, true}, Window{b, true}, Anything{true}}));
    EXPECT_TRUE(visibility->isSeen(a));
}

TEST_F(ScreenWatching, StartsLockedWithoutEventsWhenTheScreenSaverIsActive) {
    auto visibility = watching({.screenSaverActive = true});
    VisibilityRecorder recorder(*visibility);
    visibility->opened(a);
    EXPECT_FALSE(visibility->isSeen(a));
    EXPECT_FALSE(visibility->isAnythingSeen());
    EXPECT_EQ(recorder.take(), Events{});

    services->screenSaverActiveChanged(false);
    EXPECT_EQ(await(recorder, 2), (Events{Window{a, true}, Anything{true}}));
}

TEST_F(ScreenWatching, DisplaysSleepAndWakeWithTheSystem) {
    auto visibility = watching({});
    VisibilityRecorder recorder(*visibility);
    visibility->opened(a);
    recorder.take();

    services->prepareForSleep(true);
    EXPECT_EQ(await(recorder, 2), (Events{Window{a, false}, Anything{false}}));
    visibility->opened(b);
    EXPECT_EQ(recorder.take(), Events{});
    services->prepareForSleep(false);
    EXPECT_EQ(await(recorder, 3), (Events{Window{a, true}, Window{b, true}, Anything{true}}));
}

// Without a screen saver on the session bus, the login session's lock hint, its lock and unlock signals,
// and whether it is the active session decide.
TEST_F(ScreenWatching, LoginSessionLocksAndGoesInactiveWithoutAScreenSaver) {
    auto visibility = watching({.screenSaver = false, .lockedHint = true});
    VisibilityRecorder recorder(*visibility);
    visibility->opened(a);
    EXPECT_FALSE(visibility->isSeen(a));
    EXPECT_EQ(recorder.take(), Events{});

    services->unlockSession();
    EXPECT_EQ(await(recorder, 2), (Events{Window{a, true}, Anything{true}}));
    services->lockSession();
    EXPECT_EQ(await(recorder, 2), (Events{Window{a, false}, Anything{false}}));
    services->unlockSession();
    EXPECT_EQ(await(recorder, 2), (Events{Window{a, true}, Anything{true}}));

    services->sessionActiveChanged(false);
    EXPECT_EQ(await(recorder, 2), (Events{Window{a, false}, Anything{false}}));
    services->sessionActiveChanged(true);
    EXPECT_EQ(await(recorder, 2), (Events{Window{a, true}, Anything{true}}));
}

// Coming back to the active session reads the lock again: a lock that came without a signal is not missed.
TEST_F(ScreenWatching, SessionBecomingActiveReadsTheLockAgain) {
    auto visibility = watching({.screenSaver = false});
    VisibilityRecorder recorder(*visibility);
    visibility->opened(a);
    recorder.take();
    services->sessionActiveChanged(false);
    EXPECT_EQ(await(recorder, 2), (Events{Window{a, false}, Anything{false}}));
    services->setLockedHint(true);
    services->sessionActiveChanged(true);
    // Two changes: the session is active again, then the lock read anew hides the window.
    ASSERT_TRUE(runUntil([&] { return recorder.count() >= 4; }));
    EXPECT_EQ(recorder.takeInOrder(), (Events{Window{a, true}, Anything{true}, Window{a, false}, Anything{false}}));
    EXPECT_FALSE(visibility->isSeen(a));
}

TEST_F(ScreenWatching, WithoutABusNothingIsEverLockedAsleepOrInactive) {
    const auto nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "corvane-no-bus");
    ASSERT_FALSE(nowhere.isConnected());
    WindowVisibility visibility(true, {}, ScreenBuses{.session = nowhere, .system = nowhere});
    visibility.opened(a);
    EXPECT_TRUE(visibility.isSeen(a));
    QDBusConnection::disconnectFromBus("corvane-no-bus");
}

// The instance is gone before the signal arrives, and before a change it queued comes due.
TEST_F(ScreenWatching, LockSignalsAfterTheInstanceHasGoneDoNothing) {
    auto visibility = watching({});
    visibility->opened(a);
    int heard = 0;
    BusSignalSpy spy([&](bool) {
        ++heard;
        // The instance heard this signal before the spy did and queued its change; it goes now.
        visibility.reset();
    });
    connection.connect("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                       "ActiveChanged", &spy, SLOT(hear(bool)));
    services->screenSaverActiveChanged(true);
    ASSERT_TRUE(runUntil([&] { return heard == 1; }));
    ASSERT_FALSE(visibility);
    QCoreApplication::processEvents();

    services->screenSaverActiveChanged(false);
    ASSERT_TRUE(runUntil([&] { return heard == 2; }));
    QCoreApplication::processEvents();
}

// A lock change waits for the main loop; if its visibility goes first, the change does nothing.
TEST(ScreenLockObserver, QueuesEachChangeAndHoldsItsVisibilityWeakly) {
    const auto nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "corvane-no-bus");
    const ScreenBuses none{.session = nowhere, .system = nowhere};
    auto visibility = std::make_unique<WindowVisibility>();
    visibility->opened(a);
    ScreenLockObserver observer(*visibility, none, {});

    observer.locked();
    EXPECT_TRUE(visibility->isSeen(a));
    QCoreApplication::processEvents();
    EXPECT_FALSE(visibility->isSeen(a));
    observer.unlocked();
    QCoreApplication::processEvents();
    EXPECT_TRUE(visibility->isSeen(a));

    observer.locked();
    visibility.reset();
    QCoreApplication::processEvents();
    observer.unlocked();
    QCoreApplication::processEvents();
    QDBusConnection::disconnectFromBus("corvane-no-bus");
}
