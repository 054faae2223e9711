#include "CorvaneUI/Terminal/SequenceScanner.h"
#include "CorvaneUI/Terminal/TerminalEngine.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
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

// A write in a heap buffer of exactly its size, so that AddressSanitizer sees a read past its end (a
// QByteArray's terminator would hide it).
class ExactBuffer {
public:
    explicit ExactBuffer(QByteArrayView bytes)
        : m_size(bytes.size())
        , m_bytes(std::make_unique<char[]>(static_cast<size_t>(std::max<qsizetype>(m_size, 1)))) {
        std::copy(bytes.begin(), bytes.end(), m_bytes.get());
    }
    QByteArrayView view() const { return QByteArrayView(m_bytes.get(), m_size); }

private:
    qsizetype m_size;
    std::unique_ptr<char[]> m_bytes;
};

QStringList screenOf(const TerminalEngine& engine) {
    QStringList screen;
    for (int row = 0; row < engine.rows(); ++row)
        screen.append(engine.rowText(row));
    const TerminalEngine::Cursor cursor = engine.cursor();
    screen.append(QStringLiteral("cursor %1,%2").arg(cursor.row).arg(cursor.column));
    return screen;
}

} // namespace

// Text whose run of ASCII fills the write to a multiple of eight bytes ends where the write ends, and
// so does the text of a write that is a slice of a longer buffer, whatever follows it there.
TEST(SequenceScanner, AWriteEndingInWholeWordsOfTextPassesExactlyItself) {
    const QByteArray ascii80(80, 'y');
    const std::vector<QByteArray> writes = {
        "abcdefgh", "\x1b[1mabcdefgh", QByteArray(16, 'x'), ascii80, "\xc3\xa9" + QByteArray(8, 'z'),
        "abcdefg", QByteArray(24, 'q') + "\x1b[0m" + QByteArray(8, 'r'),
    };
    for (const QByteArray& write : writes) {
        const ExactBuffer exact(write);
        RecordingScanner alone;
        alone.scanner.feed(exact.view());
        EXPECT_EQ(alone.passed, write) << write.toStdString();
        EXPECT_EQ(alone.scanner.heldBytes(), 0) << write.toStdString();

        // As the view slices a long chunk: a byte that begins no character, then a sequence the
        // parser must not see.
        const QByteArray chunk = write + "\x80" + "\x1b[" + QByteArray(20, ';') + "H" + "tail";
        RecordingScanner sliced;
        sliced.scanner.feed(QByteArrayView(chunk).first(write.size()));
        EXPECT_EQ(sliced.passed, write) << write.toStdString();
        sliced.scanner.feed(QByteArrayView(chunk).sliced(write.size()));
        EXPECT_EQ(sliced.passed, write + "\xef\xbf\xbd" + "tail") << write.toStdString();
    }
}

// The same output gives the same screen however it is cut, each write in a buffer of exactly its size.
TEST(SequenceScanner, OutputCutAtEveryOffsetGivesTheScreenOfOneWrite) {
    const QByteArray output = "\x1b[2J\x1b[H" + QByteArray(8, 'a') + "\x80" + QByteArray(16, 'b') +
                              "\r\n\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20H" + "\x1b[3b" +
                              "\x1b[1;31mred\x1b[m \xe2\x94\x80\xe2\x94\x80 " + QByteArray(8, 'c') +
                              "\xf0\x9f\x98\x80" + "\x1b]0;title\x07" + QByteArray(8, 'd') + "\x1b[2b" +
                              "\r\n\xc2\x85" + QByteArray(40, 'e') + "\xff" + QByteArray(8, 'f');
    TerminalEngine whole(6, 30, 0);
    whole.write(ExactBuffer(output).view());
    const QStringList expected = screenOf(whole);
    ASSERT_EQ(expected[0].trimmed(), QString(8, u'a') + QChar(0xFFFD) + QString(16, u'b'));
    for (qsizetype cut = 0; cut <= output.size(); ++cut) {
        TerminalEngine split(6, 30, 0);
        split.write(ExactBuffer(output.first(cut)).view());
        split.write(ExactBuffer(output.sliced(cut)).view());
        EXPECT_EQ(screenOf(split), expected) << "cut at " << cut;
    }
}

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
