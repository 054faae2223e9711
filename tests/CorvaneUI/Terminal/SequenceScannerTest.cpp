#include "CorvaneUI/Terminal/SequenceScanner.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;

namespace {

struct RecordingScanner {
    RecordingScanner()
        : scanner(SequenceScanner::Handlers{
              .pass = [this](QByteArrayView bytes) { passed += bytes.toByteArray(); },
              .osc = [](QByteArrayView, SequenceScanner::Terminator) { return false; },
              .control = [](const SequenceScanner::ControlSequence&) { return false; },
              .reset = [] {},
          }) {}
    QByteArray passed;
    SequenceScanner scanner;
};

// The most parameters of any control sequence in `bytes`.
int mostParameters(const QByteArray& bytes) {
    int most = 0;
    for (qsizetype at = bytes.indexOf("\x1b["); at >= 0; at = bytes.indexOf("\x1b[", at + 2)) {
        int parameters = 1;
        for (qsizetype i = at + 2; i < bytes.size(); ++i) {
            const char byte = bytes[i];
            if (byte == ';' || byte == ':') ++parameters;
            if (byte >= 0x40 && byte <= 0x7E) break;
        }
        most = std::max(most, parameters);
    }
    return most;
}

} // namespace

TEST(SequenceScanner, NoSequenceReachesTheParserWithMoreParametersThanItHolds) {
    const std::vector<QByteArray> inputs = {
        "\x1b[38;2;1;2;3;48;2;4;5;6;58;2;7;8;9;1;3m",
        "\x1b[" + QByteArray(19, ';') + "m",
        "\x1b[" + QByteArray(19, ';') + "H",
        "\x1b[?" + QByteArray(40, ';') + "h",
        "\x1b[4" + QByteArray(30, ':') + "m",
        "\x1b[38:2:1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17;1m",
        "\x1b[1;2;3;4;5;6;7;8;9;21;22;23;24;25;27;28;29;30;31;32;33;34;35;36;37;38;5;100;48;2;1;2;3m",
        // Cut off by an escape: the parser would have taken the parameters so far.
        "\x1b[" + QByteArray(30, ';') + "\x1b[m",
    };
    for (const QByteArray& input : inputs) {
        for (qsizetype cut = 0; cut <= input.size(); ++cut) {
            RecordingScanner recording;
            recording.scanner.feed(input.first(cut));
            recording.scanner.feed(input.sliced(cut));
            EXPECT_LE(mostParameters(recording.passed), SequenceScanner::parameterLimit)
                << input.toStdString() << " cut at " << cut << ": " << recording.passed.toStdString();
        }
    }
}

// Endless sequences and strings hold no more than their limits, however long they go on.
TEST(SequenceScanner, EndlessSequencesHoldNoMoreThanTheirLimit) {
    struct Case {
        const char* name;
        QByteArray start;
        char filler;
        qsizetype limit;
    };
    const std::vector<Case> cases = {
        {"ESC and intermediates", "\x1b", ' ', SequenceScanner::controlLimit},
        {"a control sequence's parameters", "\x1b[", '1', SequenceScanner::controlLimit},
        {"a control sequence's intermediates", "\x1b[1", '$', SequenceScanner::controlLimit},
        {"an OSC string", "\x1b]0;", 'x', SequenceScanner::stringLimit},
        {"a DCS string", "\x1bP", 'x', SequenceScanner::stringLimit},
    };
    const QByteArray megabyte(1024 * 1024, 0);
    for (const Case& c : cases) {
        RecordingScanner recording;
        recording.scanner.feed(c.start);
        const QByteArray chunk(1024 * 1024, c.filler);
        for (int i = 0; i < 64; ++i) {
            recording.scanner.feed(chunk);
            ASSERT_LE(recording.scanner.heldBytes(), c.limit + 2) << c.name << " after " << i + 1 << " MiB";
        }
        EXPECT_TRUE(recording.passed.isEmpty()) << c.name;
    }
}
