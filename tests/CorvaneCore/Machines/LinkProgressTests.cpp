/*
 * Checks how long a command may run over a link that is slow or silent. The first two tests give a
 * LinkProgress arrivals with made-up times and read back the moment to give up, the last arrival
 * and whether the link moved lately. The third runs real shell commands through LinkProgress::run,
 * where bytes noted on the shared link, by a timer or by the command's own output, put off the
 * timeout.
 */
#include "CorvaneCore/Machines/LinkProgress.h"

#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "support/Coroutines.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Clock = LinkProgress::Clock;

TEST(LinkProgress, aRunGivesUpAtItsLimitOnceTheLinkHasStoodStillAndNeverAMinuteLater) {
    const Clock::time_point start = Clock::now();
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> arrived;
        std::chrono::milliseconds limit;
        std::chrono::milliseconds givesUp;
    };
    // The expected times follow one rule: the later of start plus limit and last arrival plus
    // stillness, where stillness is 5 s or the limit if that is shorter, held to a minute past the
    // limit. Bytes at 8 s with a 10 s limit give 8 + 5 = 13 s; at 1.5 s with a 2 s limit, 1.5 + 2
    // = 3.5 s; at 100 s the cap of 10 + 60 = 70 s wins.
    const Case cases[] = {
        {"nothing ever arrived", std::nullopt, 10s, 10s},
        {"the link stood still before the run", -20s, 10s, 10s},
        {"still for its stillness at the limit", 4s, 10s, 10s},
        {"bytes came late in the limit", 8s, 10s, 13s},
        {"a short limit is its own stillness", 1500ms, 2s, 3500ms},
        {"the link moves on and on", 100s, 10s, 70s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkProgress link;
        if (c.arrived) link.arrived(1, start + *c.arrived);
        EXPECT_EQ(link.givesUpAt(start, c.limit), start + c.givesUp);
    }
}

TEST(LinkProgress, nothingArrivedAndEarlierArrivalsDoNotCountBackwards) {
    LinkProgress link;
    EXPECT_FALSE(link.lastArrival());
    EXPECT_FALSE(link.movedWithin(1h));
    const Clock::time_point at = Clock::now();
    link.arrived(0, at);
    EXPECT_FALSE(link.lastArrival()) << "no bytes, no progress";
    link.arrived(10, at);
    link.arrived(10, at - 3s);
    EXPECT_EQ(link.lastArrival(), at);
    EXPECT_TRUE(link.movedWithin(1s, at + 500ms));
    // An arrival 500 ms old counts as within 1 s, one exactly 1 s old no longer does.
    EXPECT_FALSE(link.movedWithin(1s, at + 1s));
}

// A command that answers after two seconds, asked with a limit of half a second: over a link that stands still
// it is given up at its limit, as a run past its timeout; while the link carries bytes, of other channels or its
// own, it is waited for.
TEST(LinkProgress, aRunPastItsLimitIsWaitedForWhileTheLinkCarriesBytes) {
    const auto runner = std::make_shared<SystemCommandRunner>(200ms);
    const auto late = [](QString script) {
        return Command{.executable = QStringLiteral("/bin/sh"), .arguments = {QStringLiteral("-c"), script},
                       .timeout = 500ms};
    };
    const QString answersLate = QStringLiteral("sleep 2; echo late");

    {
        const auto link = std::make_shared<LinkProgress>();
        const auto started = Clock::now();
        try {
            test::runTask(LinkProgress::run(link, runner, late(answersLate)), 30s);
            ADD_FAILURE() << "a run over a still link answered";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.operation(), QStringLiteral("run"));
            EXPECT_TRUE(error.description().contains(QStringLiteral("timed out"))) << error.description().toStdString();
        }
        EXPECT_LT(Clock::now() - started, 1500ms) << "given up at its limit";
    }
    {
        const auto link = std::make_shared<LinkProgress>();
        QTimer others;
        // A tick every 100 ms keeps the last arrival younger than the 500 ms stillness of this
        // limit, so the run outlasts its timeout until the answer comes at about 2 s.
        QObject::connect(&others, &QTimer::timeout, [link] { link->arrived(1400); });
        others.start(100);
        const CommandResult answered = test::runTask(LinkProgress::run(link, runner, late(answersLate)), 30s);
        EXPECT_EQ(answered.standardOutput, "late\n") << "behind other channels' bytes";
    }
    {
        const auto link = std::make_shared<LinkProgress>();
        // Five echoes 0.3 s apart take about 1.5 s, three times the limit, yet no gap between them
        // reaches 500 ms.
        const CommandResult answered = test::runTask(
            LinkProgress::run(link, runner, late(QStringLiteral("for i in 1 2 3 4 5; do echo $i; sleep 0.3; done"))),
            30s);
        EXPECT_EQ(answered.standardOutput, "1\n2\n3\n4\n5\n") << "its own bytes";
        EXPECT_TRUE(link->lastArrival());
    }
}

} // namespace
} // namespace corvane
