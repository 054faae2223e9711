#include "CorvaneUI/AppServices/LaunchMetrics.h"

#include <QThread>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(LaunchMetrics, CountsFromTheMarkedStartNotFromTheProcessStart) {
    // The process has run a while before the program's start is marked, as under a shell that execs it.
    QThread::msleep(300);
    LaunchMetrics::markStart();
    QThread::msleep(30);
    const std::optional<double> sinceStart = LaunchMetrics::elapsedSinceStart();
    const std::optional<double> sinceProcess = LaunchMetrics::elapsedSinceProcessStart();
    ASSERT_TRUE(sinceStart && sinceProcess);
    EXPECT_GE(*sinceStart, 0.03);
    EXPECT_LT(*sinceStart, *sinceProcess - 0.25);
}

} // namespace
} // namespace corvane
