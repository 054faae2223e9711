#include "CorvaneUI/AppServices/MainThreadWatchdog.h"
#include "support/LogCapture.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Runs the event loop while a queued call keeps the main thread busy for `busy`, and gives the stalls seen.
std::vector<MainThreadWatchdog::Stall> stallsWhile(std::chrono::milliseconds busy) {
    MainThreadWatchdog watchdog(50ms);
    std::vector<MainThreadWatchdog::Stall> stalls;
    watchdog.onStall = [&](const MainThreadWatchdog::Stall& stall) { stalls.push_back(stall); };
    QObject receiver;
    QMetaObject::invokeMethod(&receiver, [busy] { std::this_thread::sleep_for(busy); }, Qt::QueuedConnection);
    QEventLoop loop;
    QTimer::singleShot(busy + 150ms, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(watchdog.longest(), stalls.empty() ? 0ms : stalls.front().length);
    return stalls;
}

TEST(MainThreadWatchdog, LogsABusySpanOverItsThresholdWithItsLengthAndEvent) {
    test::LogCapture log;
    const std::vector<MainThreadWatchdog::Stall> stalls = stallsWhile(120ms);
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_GE(stalls.front().length, 115ms);
    EXPECT_LT(stalls.front().length, 400ms);
    EXPECT_EQ(stalls.front().during, QStringLiteral("QEvent::MetaCall to QObject"));
    const QStringList warnings = log.take(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("busy for"))) << warnings.front().toStdString();
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("QEvent::MetaCall to QObject")));
}

TEST(MainThreadWatchdog, ShortTurnsAndWaitingAreNotStalls) {
    test::LogCapture log;
    // 20 ms of work, then the loop waits 150 ms with nothing to do: neither is a stall.
    EXPECT_TRUE(stallsWhile(20ms).empty());
    EXPECT_TRUE(log.take(QtWarningMsg).isEmpty());
}

} // namespace
