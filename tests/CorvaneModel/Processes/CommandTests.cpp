/*
 * Checks how output pacing is recorded, how commands compare, how captured output is decoded and
 * what a process inspector answers by default. The pacing tests drive one OutputPace through notes
 * and rate changes, with made-up instants where the measured time matters, so the order of calls
 * is part of the check. The inspector test fills a small parent table and lets the base class
 * answer whatever the table class leaves out.
 */
#include "CorvaneModel/Processes/Command.h"
#include "CorvaneModel/Processes/CommandResult.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"

#include "support/TestSupport.h"

#include <QHash>

#include <limits>
#include <thread>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Every field but the pace is fixed, so two commands built here can differ only in which
// OutputPace they hold.
Command commandWith(std::shared_ptr<OutputPace> pace) {
    return Command{.executable = "/usr/bin/git",
                   .arguments = {"status"},
                   .environment = {{"LC_ALL", "C"}},
                   .timeout = 10s,
                   .outputPace = std::move(pace)};
}

// An inspector over a fixed parent table that supplies only the required operations.
class TableInspector final : public ProcessInspecting {
public:
    QHash<qint32, qint32> parents; // child -> parent

    QList<RunningProcess> processes(const QSet<QString>&) const override { return {}; }
    QStringList openFiles(qint32, bool) const override { return {}; }
    std::optional<Date> startTime(qint32) const override { return std::nullopt; }
    // Walks down level by level from the roots. A root is not marked as seen, so one that is also
    // a child of another root is still listed, while `seen` lists each child once and ends the
    // walk even if the table holds a loop.
    QList<qint32> descendantsOfAny(const QSet<qint32>& roots) const override {
        QList<qint32> out;
        QList<qint32> frontier(roots.cbegin(), roots.cend());
        std::sort(frontier.begin(), frontier.end());
        QSet<qint32> seen;
        while (!frontier.isEmpty()) {
            QList<qint32> next;
            for (qint32 parent : frontier)
                for (auto it = parents.cbegin(); it != parents.cend(); ++it)
                    if (it.value() == parent && !seen.contains(it.key())) {
                        seen.insert(it.key());
                        out.append(it.key());
                        next.append(it.key());
                    }
            frontier = next;
        }
        return out;
    }
};

} // namespace

TEST(OutputPace, AllowanceAndPacedFlag) {
    OutputPace pace(std::nullopt, -5);
    EXPECT_EQ(pace.allowance(), 0);
    EXPECT_FALSE(pace.hasPaced());
    // A rate of 0 counts as pacing, and the flag stays set once the rate is taken away again.
    pace.setRate(0.0);
    EXPECT_TRUE(pace.hasPaced());
    pace.setRate(std::nullopt);
    EXPECT_TRUE(pace.hasPaced());
    EXPECT_EQ(pace.rate(), std::nullopt);

    OutputPace paced(1000.0, 4096);
    EXPECT_TRUE(paced.hasPaced());
    EXPECT_EQ(paced.allowance(), 4096);
}

TEST(OutputPace, UnpacedHeadMeasuresNotedBytes) {
    const MonotonicInstant t0{};
    OutputPace pace(std::nullopt);
    EXPECT_EQ(pace.unpacedHead(), std::nullopt);
    pace.noteUnpaced(0, t0);
    EXPECT_EQ(pace.unpacedHead(), std::nullopt) << "notes of no bytes give no head";
    pace.noteUnpaced(100, t0);
    EXPECT_EQ(pace.unpacedHead(), (OutputPace::UnpacedHead{100, 0.0}));
    // The bytes add up, 100 + 50 = 150, and the time is the span from the note at t0 to this one,
    // 2.5 seconds.
    pace.noteUnpaced(50, t0 + 2500ms);
    EXPECT_EQ(pace.unpacedHead(), (OutputPace::UnpacedHead{150, 2.5}));

    pace.setRate(10.0);
    pace.noteUnpaced(999, t0 + 10s);
    EXPECT_EQ(pace.unpacedHead(), (OutputPace::UnpacedHead{150, 2.5})) << "notes after pacing change nothing";
}

TEST(OutputPace, ByteCountSaturatesInsteadOfWrapping) {
    OutputPace pace(std::nullopt);
    // One below the maximum plus 10 would overflow a signed 64-bit count; the sum stops at the
    // maximum instead.
    pace.noteUnpaced(std::numeric_limits<qint64>::max() - 1, MonotonicInstant{});
    pace.noteUnpaced(10, MonotonicInstant{} + 1s);
    ASSERT_TRUE(pace.unpacedHead());
    EXPECT_EQ(pace.unpacedHead()->bytes, std::numeric_limits<qint64>::max());
}

TEST(OutputPace, NotesFromManyThreadsAddUp) {
    OutputPace pace(std::nullopt);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pace] {
            for (int i = 0; i < 1000; ++i)
                pace.noteUnpaced(1, std::chrono::steady_clock::now());
        });
    // The total is complete only after all threads have ended: 4 threads with 1000 notes of one
    // byte give 4000.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(pace.unpacedHead()->bytes, 4000);
}

TEST(Command, ComparesPacesByIdentity) {
    const auto pace = std::make_shared<OutputPace>(100.0);
    EXPECT_EQ(commandWith(pace), commandWith(pace));
    EXPECT_EQ(qHash(commandWith(pace)), qHash(commandWith(pace)));
    // Equal rates are not enough: two separately made pace objects make the commands differ.
    EXPECT_NE(commandWith(std::make_shared<OutputPace>(100.0)),
              commandWith(std::make_shared<OutputPace>(100.0)));
    EXPECT_NE(commandWith(pace), commandWith(nullptr));
    EXPECT_EQ(Command::defaultOutputLimit, 16777216);
}

TEST(CommandResult, DecodesOutputReplacingInvalidBytes) {
    CommandResult result;
    // 0xFF cannot occur in UTF-8, so it is decoded as U+FFFD, whose bytes are EF BF BD, and the
    // letters on either side are kept.
    result.standardOutput = QByteArray("\x66\xFF\x6F", 3);
    result.standardError = "plain";
    EXPECT_EQ(result.outputText(), QString::fromUtf8("f\xEF\xBF\xBDo"));
    EXPECT_EQ(result.errorText(), "plain");

    CommandResult other = result;
    other.cpuTime = 0ns;
    EXPECT_NE(result, other) << "an absent duration differs from zero";
}

TEST(ProcessInspecting, DefaultsAndDescendants) {
    TableInspector inspector;
    inspector.parents = {{10, 1}, {11, 10}, {12, 10}, {20, 11}};
    EXPECT_TRUE(inspector.isAnswering());
    EXPECT_EQ(inspector.parent(10), std::nullopt);
    EXPECT_EQ(inspector.startTicks(10), std::nullopt);
    EXPECT_EQ(inspector.arguments(10), std::nullopt);
    EXPECT_TRUE(inspector.descendants(20).isEmpty());
    EXPECT_EQ(inspector.descendants(11), QList<qint32>{20});
    // A parent given together with its own parent is listed, and each child only once.
    const QList<qint32> both = inspector.descendantsOfAny({1, 10});
    // 10 is found under 1 although it is also a root. 11 and 12 are reached from 10 in the first
    // round and again in the second, where they are skipped. Counts are compared because QHash
    // promises no order among siblings.
    EXPECT_EQ(both.count(10), 1);
    EXPECT_EQ(both.count(11), 1);
    EXPECT_EQ(both.count(12), 1);
    EXPECT_EQ(both.count(20), 1);
}
