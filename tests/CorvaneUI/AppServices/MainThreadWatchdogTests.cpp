#include "CorvaneUI/AppServices/MainThreadWatchdog.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Runs the event loop while a queued call keeps the main thread busy for `busy`, and gives the stalls seen.
std::vector<MainThreadWatchdog::Stall> stallsWhile(std::chrono::milliseconds busy,
                                                   std::chrono::nanoseconds* longestTurn = nullptr) {
    MainThreadWatchdog watchdog(50ms);
    std::vector<MainThreadWatchdog::Stall> stalls;
    watchdog.onStall = [&](const MainThreadWatchdog::Stall& stall) { stalls.push_back(stall); };
    QObject receiver;
    QMetaObject::invokeMethod(&receiver, [busy] { std::this_thread::sleep_for(busy); }, Qt::QueuedConnection);
    QEventLoop loop;
    QTimer::singleShot(busy + 150ms, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(watchdog.longest(), stalls.empty() ? 0ms : stalls.front().length);
    if (longestTurn) *longestTurn = watchdog.longestTurn();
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

// The program's own start before its loop runs sends events (objects moved to their threads, windows shown)
// but delivers none of them for long: the span is told as the start it is, with the last event it sent.
TEST(MainThreadWatchdog, ASpanBeforeTheEventLoopRanIsToldAsTheStart) {
    test::LogCapture log;
    MainThreadWatchdog watchdog(50ms);
    std::vector<MainThreadWatchdog::Stall> stalls;
    watchdog.onStall = [&](const MainThreadWatchdog::Stall& stall) { stalls.push_back(stall); };
    QObject moved;
    QEvent sent(QEvent::ThreadChange);
    QCoreApplication::sendEvent(&moved, &sent);
    std::this_thread::sleep_for(120ms);
    // Then the loop, with a turn of its own that is long too.
    QObject receiver;
    QMetaObject::invokeMethod(&receiver, [] { std::this_thread::sleep_for(120ms); }, Qt::QueuedConnection);
    QEventLoop loop;
    QTimer::singleShot(400ms, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(stalls.size(), 2u);
    EXPECT_TRUE(stalls[0].beforeEventLoop);
    EXPECT_GE(stalls[0].length, 115ms);
    EXPECT_EQ(stalls[0].during, QStringLiteral("QEvent::ThreadChange to QObject"));
    EXPECT_FALSE(stalls[1].beforeEventLoop) << "a turn of the loop is a delivery again";
    EXPECT_EQ(stalls[1].during, QStringLiteral("QEvent::MetaCall to QObject"));
    const QStringList warnings = log.take(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("before its event loop first ran")))
        << warnings[0].toStdString();
    EXPECT_FALSE(warnings[0].contains(QStringLiteral("delivering"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("without a break, delivering QEvent::MetaCall")));
}

TEST(MainThreadWatchdog, ShortTurnsAndWaitingAreNotStalls) {
    test::LogCapture log;
    // 20 ms of work, then the loop waits 150 ms with nothing to do: neither is a stall.
    std::chrono::nanoseconds longestTurn{};
    EXPECT_TRUE(stallsWhile(20ms, &longestTurn).empty());
    EXPECT_TRUE(log.take(QtWarningMsg).isEmpty());
    // The work is still the longest turn, to the nanosecond; the wait is none.
    EXPECT_GE(longestTurn, 20ms);
    EXPECT_LT(longestTurn, 50ms);
}

// A dialog's loop inside a delivery: the outer delivery stays open while the inner loop waits and turns.
// Only work inside the inner loop that lasts past the threshold is a stall.
TEST(MainThreadWatchdog, ALoopInsideADeliveryCountsItsOwnTurns) {
    test::LogCapture log;
    MainThreadWatchdog watchdog(50ms);
    std::vector<MainThreadWatchdog::Stall> stalls;
    watchdog.onStall = [&](const MainThreadWatchdog::Stall& stall) { stalls.push_back(stall); };
    QObject receiver;
    QMetaObject::invokeMethod(
        &receiver,
        [] {
            QEventLoop dialog;
            // Idle waits, short turns, then one turn of 120 ms of work.
            QTimer ticks;
            QObject::connect(&ticks, &QTimer::timeout, [] { std::this_thread::sleep_for(5ms); });
            ticks.start(30);
            QTimer work;
            work.setSingleShot(true);
            QObject::connect(&work, &QTimer::timeout, [] { std::this_thread::sleep_for(120ms); });
            work.start(400ms);
            QTimer::singleShot(700ms, &dialog, &QEventLoop::quit);
            dialog.exec();
        },
        Qt::QueuedConnection);
    QEventLoop loop;
    QTimer::singleShot(900ms, &loop, &QEventLoop::quit);
    loop.exec();
    std::string seen;
    for (const MainThreadWatchdog::Stall& stall : stalls)
        seen += std::to_string(stall.length.count()) + " ms during " + stall.during.toStdString() + "; ";
    ASSERT_EQ(stalls.size(), 1u) << seen;
    EXPECT_GE(stalls.front().length, 115ms);
    EXPECT_LT(stalls.front().length, 400ms);
    EXPECT_EQ(stalls.front().during, QStringLiteral("QEvent::Timer to QTimer"));
    EXPECT_EQ(log.take(QtWarningMsg).size(), 1);
}

} // namespace
