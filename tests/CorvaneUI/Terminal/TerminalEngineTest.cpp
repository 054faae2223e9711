/*
 * Writes terminal byte streams into a TerminalEngine and checks what they leave behind: screen
 * text, cell styles, cursor, scrollback, mode flags and the bytes sent back to the program. Most
 * tests go through RecordingEngine, which stores what the callbacks deliver so a test can compare
 * it after the write returns. Output may arrive split at any byte, so many tests compare split
 * writes with the expected or unsplit result, by hand or through forEveryCut. Table-driven tests
 * build a new engine for each case, because modes, the cursor and half-read sequences last from
 * one write to the next.
 */
#include "CorvaneUI/Terminal/TerminalEngine.h"
#include "CorvaneUI/Terminal/TerminalScrollback.h"

#include "support/HangAlarm.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

using namespace corvane;

namespace {

// An engine whose output, clipboard writes and synchronized-output changes are recorded.
struct RecordingEngine {
    // The defaults are part of some expectations: with five rows, for instance, the default
    // scrolling region is reported as 1;5.
    explicit RecordingEngine(int rows = 5, int columns = 20, int scrollback = 100)
        : engine(rows, columns, scrollback) {
        // The lambdas capture this, so a RecordingEngine has to stay where it was built; a copy
        // would keep writing into the first object. They are installed in the constructor body,
        // when the members they fill already exist.
        engine.setCallbacks(TerminalEngine::Callbacks{
            .output = [this](QByteArrayView bytes) { output += bytes.toByteArray(); },
            .damage = [this](QRect rect) { damage = damage.united(rect); },
            .bell = [this] { ++bells; },
            .clipboardWrite = [this](QByteArray payload) { clipboard.push_back(payload); },
            .synchronizedOutput = [this](bool holding) { synchronized.push_back(holding); },
        });
    }
    // Clears the record first, so the result holds just the replies to these bytes. This relies on
    // the engine calling the output callback before write returns.
    QByteArray answerTo(const QByteArray& bytes) {
        output.clear();
        engine.write(bytes);
        return output;
    }
    // Reads the visible rows from 0 downwards, without trimming them. Lines in the scrollback have
    // negative row numbers and are not included.
    QStringList screen() const {
        QStringList rows;
        for (int row = 0; row < engine.rows(); ++row)
            rows.append(engine.rowText(row));
        return rows;
    }

    TerminalEngine engine;
    QByteArray output;
    // Grows to the smallest rectangle around all damage since it was last reset. A null rectangle
    // is the neutral start, as uniting with it gives the other rectangle.
    QRect damage;
    int bells = 0;
    std::vector<QByteArray> clipboard;
    // One entry per callback call, in order, so a repeated or missing notice shows up as well as a
    // wrong one.
    std::vector<bool> synchronized;
};

} // namespace

TEST(TerminalEngine, ClipboardWriteCutAtEveryByteArrivesWhole) {
    // The same clipboard write with its two possible terminators, BEL and ESC backslash. The
    // second can itself be cut between its two bytes.
    for (const QByteArray& sequence :
         {QByteArray("\x1b]52;c;aGVsbG8=\a"), QByteArray("\x1b]52;c;aGVsbG8=\x1b\\")}) {
        // Both ends are included: cut 0 puts the whole sequence in the second write, and the last
        // cut puts it all in the first.
        for (qsizetype cut = 0; cut <= sequence.size(); ++cut) {
            RecordingEngine terminal;
            terminal.engine.write(QByteArray("x") + sequence.first(cut));
            terminal.engine.write(sequence.sliced(cut) + "y");
            ASSERT_EQ(terminal.clipboard.size(), 1u) << "cut at " << cut;
            // The callback gets what follows "52;", with the selection letter still in front and
            // the base64 text not decoded.
            EXPECT_EQ(terminal.clipboard.front(), QByteArray("c;aGVsbG8=")) << "cut at " << cut;
            // The letters on either side show that no byte of the sequence or its terminator was
            // printed, and that text before and after it survived.
            EXPECT_EQ(terminal.engine.rowText(0).trimmed(), QStringLiteral("xy")) << "cut at " << cut;
        }
    }
}

TEST(TerminalEngine, OutputCutAtEveryByteGivesTheSameScreen) {
    // Mixes characters of two, three and four UTF-8 bytes with colour, title, cursor, device
    // control and private mode sequences, so the cuts fall inside each kind of unit the parser has
    // to remember between writes.
    const QByteArray output =
        QStringLiteral("h\u00e9llo \u6f22\u5b57\x1b[31mred\x1b[0m\r\n\x1b[1;32mX\x1b]0;title\a"
                       "\x1b[2;5H!\x1bP+q544e\x1b\\\x1b[?25l\U0001F600")
            .toUtf8();
    RecordingEngine whole;
    whole.engine.write(output);
    // Starts at 1 and stops before the end, since a cut at either end would only repeat the
    // unsplit write.
    for (qsizetype cut = 1; cut < output.size(); ++cut) {
        RecordingEngine split;
        split.engine.write(output.first(cut));
        split.engine.write(output.sliced(cut));
        ASSERT_EQ(split.screen(), whole.screen()) << "cut at " << cut;
        ASSERT_EQ(split.engine.cell(0, 10).foreground, whole.engine.cell(0, 10).foreground)
            << "cut at " << cut;
        ASSERT_EQ(split.engine.cursor().visible, whole.engine.cursor().visible) << "cut at " << cut;
    }
    // The loop only shows that split and unsplit output agree. These two checks pin the unsplit
    // result itself, which could otherwise be wrong in the same way every time.
    EXPECT_EQ(whole.engine.cell(0, 10).foreground, TerminalColor::indexedColor(1));
    EXPECT_TRUE(whole.engine.cell(1, 0).bold);
}

TEST(TerminalEngine, KeyboardFlagsKeepAStackPerScreen) {
    struct Case {
        const char* name;
        QByteArray input;
        int flags;
    };
    // ">" pushes flags, "<" pops a number of entries (one when omitted), and "=" changes the top
    // entry. The second number of "=" picks how: 1 or nothing replaces, 2 adds bits, 3 removes
    // them. So 4 with 1 added gives 5, and 5 with 4 removed gives 1. Popping more than was pushed
    // ends at 0.
    const std::vector<Case> cases = {
        {"nothing pushed", "", 0},
        {"one push", "\x1b[>1u", 1},
        {"push without flags", "\x1b[>u", 0},
        {"two pushes", "\x1b[>1u\x1b[>4u", 4},
        {"pop one", "\x1b[>1u\x1b[>4u\x1b[<u", 1},
        {"pop two", "\x1b[>1u\x1b[>4u\x1b[<2u", 0},
        {"pop more than pushed", "\x1b[>1u\x1b[<5u", 0},
        {"set on an empty stack", "\x1b[=5;1u", 5},
        {"set replaces the top", "\x1b[>1u\x1b[=8u", 8},
        {"set adds", "\x1b[>4u\x1b[=1;2u", 5},
        {"set removes", "\x1b[>5u\x1b[=4;3u", 1},
        {"the alternate screen starts empty", "\x1b[>1u\x1b[?1049h", 0},
        {"the alternate screen has its own", "\x1b[>1u\x1b[?1049h\x1b[>2u", 2},
        {"back on the main screen", "\x1b[>1u\x1b[?1049h\x1b[>2u\x1b[?1049l", 1},
    };
    for (const Case& c : cases) {
        RecordingEngine terminal;
        // Pushing, popping and setting must be silent; a reply here would reach the program as if
        // it had been typed.
        EXPECT_TRUE(terminal.answerTo(c.input).isEmpty()) << c.name;
        EXPECT_EQ(terminal.engine.keyboardFlags(), c.flags) << c.name;
        // The query goes to the same engine after the case's input, so it reports the flags of
        // whichever screen that input left active.
        EXPECT_EQ(terminal.answerTo("\x1b[?u"), QByteArray("\x1b[?") + QByteArray::number(c.flags) + 'u')
            << c.name;
    }
}

TEST(TerminalEngine, ColourQueriesAnswerTheThemeWithTheirOwnTerminator) {
    RecordingEngine terminal;
    // Each 8-bit channel is answered as 16 bits by repeating its two hex digits, so 0xAA becomes
    // aaaa and 0x10 becomes 1010.
    terminal.engine.setDefaultColors(qRgb(0xAA, 0xBB, 0xCC), qRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(terminal.answerTo("\x1b]10;?\a"), QByteArray("\x1b]10;rgb:aaaa/bbbb/cccc\a"));
    // A query ended by ESC backslash is answered with ESC backslash, and one ended by BEL with
    // BEL, so the program finds the terminator it used itself.
    EXPECT_EQ(terminal.answerTo("\x1b]11;?\x1b\\"), QByteArray("\x1b]11;rgb:1010/2020/3030\x1b\\"));
    // Cut in two writes, too.
    terminal.output.clear();
    // The cut falls inside the number 11. Acting on the first half alone would take the query for
    // another command.
    terminal.engine.write("\x1b]1");
    terminal.engine.write("1;?\a");
    EXPECT_EQ(terminal.output, QByteArray("\x1b]11;rgb:1010/2020/3030\a"));
}

TEST(TerminalEngine, UnknownAndTakenSequencesChangeAndAnswerNothing) {
    struct Case {
        const char* name;
        QByteArray input;
    };
    // The first case would set underline and bold if its ">" were ignored and the rest read as
    // plain attributes 4 and 1. The string cases would show their contents on the screen if the
    // parser did not skip them up to their terminators.
    const std::vector<Case> cases = {
        {"key modifier options", "\x1b[>4;1m"},
        {"an unknown private mode", "\x1b[?9999h"},
        {"an unknown OSC", "\x1b]777;notify;x\a"},
        {"an application program command", "\x1b_Gf=100;AAAA\x1b\\"},
        {"a privacy message", "\x1b^secret\x1b\\"},
        {"an unknown CSI", "\x1b[5;5~"},
    };
    for (const Case& c : cases) {
        RecordingEngine terminal;
        // The trailing letter is printed straight after the sequence, so it has to be alone in row
        // 0 and carry no style left by the sequence.
        EXPECT_TRUE(terminal.answerTo(c.input + "A").isEmpty()) << c.name;
        EXPECT_EQ(terminal.engine.rowText(0).trimmed(), QStringLiteral("A")) << c.name;
        const TerminalCell cell = terminal.engine.cell(0, 0);
        EXPECT_FALSE(cell.bold) << c.name;
        EXPECT_EQ(cell.underline, 0) << c.name;
    }
}

TEST(TerminalEngine, SynchronizedOutputIsNotedBothWays) {
    RecordingEngine terminal;
    terminal.engine.write("\x1b[?2026h");
    EXPECT_TRUE(terminal.engine.holdsPainting());
    // The mode number is complete here but the final byte is not, so painting must stay held until
    // the "l" arrives in the next write.
    terminal.engine.write("a\x1b[?2026");
    terminal.engine.write("l");
    EXPECT_FALSE(terminal.engine.holdsPainting());
    // One notice for the start and one for the end; the split sequence must not add a third.
    EXPECT_EQ(terminal.synchronized, (std::vector<bool>{true, false}));
}

TEST(TerminalEngine, FocusReachesTheProgramOnlyWhileItAsked) {
    RecordingEngine terminal;
    // No program has asked for focus reports yet, so the change must produce no bytes that a shell
    // would read as input.
    terminal.engine.focusChanged(true);
    EXPECT_TRUE(terminal.output.isEmpty());
    EXPECT_FALSE(terminal.engine.reportsFocus());
    terminal.engine.write("\x1b[?1004h");
    EXPECT_TRUE(terminal.engine.reportsFocus());
    terminal.engine.focusChanged(false);
    terminal.engine.focusChanged(true);
    // Losing focus sends ESC [ O and gaining it sends ESC [ I, in the order the changes happened.
    EXPECT_EQ(terminal.output, QByteArray("\x1b[O\x1b[I"));
    terminal.output.clear();
    terminal.engine.write("\x1b[?1004l");
    EXPECT_FALSE(terminal.engine.reportsFocus());
    terminal.engine.focusChanged(false);
    EXPECT_TRUE(terminal.output.isEmpty());
}

TEST(TerminalEngine, AnswersCursorPositionAndPastesBracketedOnlyWhenAsked) {
    RecordingEngine terminal;
    // Positions in the reply count from 1: after "ab" the cursor is at row 0, column 2, which is
    // reported as 1;3.
    EXPECT_EQ(terminal.answerTo("ab\x1b[6n"), QByteArray("\x1b[1;3R"));
    terminal.output.clear();
    terminal.engine.paste(QStringLiteral("x y"));
    EXPECT_EQ(terminal.output, QByteArray("x y"));
    terminal.engine.write("\x1b[?2004h");
    EXPECT_TRUE(terminal.engine.bracketsPaste());
    terminal.output.clear();
    terminal.engine.paste(QStringLiteral("x y"));
    // With mode 2004 on, the text is framed by start and end markers, so the program can tell a
    // paste from typing.
    EXPECT_EQ(terminal.output, QByteArray("\x1b[200~x y\x1b[201~"));
}

TEST(TerminalEngine, AFullResetForgetsTheModesAProgramAskedFor) {
    RecordingEngine terminal;
    // Turns on four modes at once, and the two assertions after it make sure there is something
    // for the reset to forget.
    terminal.engine.write("\x1b[?2004h\x1b[?1004h\x1b[>5u\x1b[?2026h");
    ASSERT_TRUE(terminal.engine.bracketsPaste());
    ASSERT_EQ(terminal.engine.keyboardFlags(), 5);
    // Split across writes, and a mode asked for again after the reset holds.
    terminal.engine.write("\x1b");
    // Completes ESC c and sets focus reports again in the same write. The reset therefore has to
    // take effect at its place in the stream; applied after the whole write, it would also clear
    // the new mode.
    terminal.engine.write("c\x1b[?1004h");
    EXPECT_FALSE(terminal.engine.bracketsPaste());
    EXPECT_TRUE(terminal.engine.reportsFocus());
    EXPECT_EQ(terminal.engine.keyboardFlags(), 0);
    EXPECT_FALSE(terminal.engine.holdsPainting());
    // The reset ends the held painting through the callback too. Without that notice a listener
    // that paused on true would stay paused.
    EXPECT_EQ(terminal.synchronized, (std::vector<bool>{true, false}));
    terminal.output.clear();
    terminal.engine.paste(QStringLiteral("x"));
    EXPECT_EQ(terminal.output, QByteArray("x"));
}

TEST(TerminalEngine, ScrollbackHoldsPushedLinesAndEmpties) {
    RecordingEngine terminal(3, 10, 100);
    terminal.engine.write("one\r\ntwo\r\nthree\r\nfour\r\nfive");
    // Five lines on three rows push two off the top. Row -1 is the newest line in the scrollback,
    // and lower numbers are older.
    EXPECT_EQ(terminal.engine.scrollbackSize(), 2);
    EXPECT_EQ(terminal.engine.rowText(-2).trimmed(), QStringLiteral("one"));
    EXPECT_EQ(terminal.engine.rowText(-1).trimmed(), QStringLiteral("two"));
    terminal.engine.clearScrollback();
    EXPECT_EQ(terminal.engine.scrollbackSize(), 0);

    // Setting the capacity to 0 after construction has to work like starting without a scrollback:
    // the same output leaves nothing behind.
    RecordingEngine hosted(3, 10, 100);
    hosted.engine.setScrollbackCapacity(0);
    hosted.engine.write("one\r\ntwo\r\nthree\r\nfour\r\nfive");
    EXPECT_EQ(hosted.engine.scrollbackSize(), 0);
}

TEST(TerminalEngine, LinesThatLeaveTheTopAreNumberedWithoutAScrollback) {
    // Five lines in three rows move two off the top; twelve in one write move twelve more. A region
    // that does not reach the top moves no line off the screen. An engine that keeps a scrollback numbers
    // only what its main screen pushes into it, so the other screen leaves those numbers alone.
    const struct {
        int capacity;
        QByteArray screen;
        qint64 expected;
    } cases[] = {
        {0, "", 14},
        {0, "\x1b[?1049h", 14},
        {100, "", 14},
        {100, "\x1b[?1049h", 0},
    };
    for (const auto& one : cases) {
        RecordingEngine terminal(3, 10, one.capacity);
        terminal.engine.write(one.screen);
        const TerminalScrollback& lines = terminal.engine.scrollback();
        // Taken after the screen switch, so the difference counts only lines moved by the output
        // below. The same reference is read again at the end and has to show the engine's current
        // numbering.
        const qint64 top = lines.lineOfRow(0);
        terminal.engine.write("a\r\nb\r\nc\r\nd\r\ne");
        terminal.engine.write(QByteArray("\r\n").repeated(12));
        // Limits scrolling to rows 2 and 3, puts the cursor on the lower one and feeds three
        // lines. They scroll inside the region while row 1 stays, so the count must not move; the
        // last sequence restores the full region.
        terminal.engine.write("\x1b[2;3r\x1b[3;1H\n\n\n\x1b[r");
        EXPECT_EQ(lines.lineOfRow(0) - top, one.expected) << one.capacity << one.screen.size();
    }
}

TEST(TerminalEngine, ScrollbackKeepsItsCapacity) {
    RecordingEngine terminal(2, 10, 3);
    for (int line = 0; line < 10; ++line)
        terminal.engine.write(QByteArray::number(line) + "\r\n");
    EXPECT_EQ(terminal.engine.scrollbackSize(), 3);
    EXPECT_EQ(terminal.engine.rowText(-3).trimmed(), QStringLiteral("6"));
}

TEST(TerminalEngine, RowContinuesAfterAFullRow) {
    RecordingEngine terminal(4, 5, 0);
    // Five columns wrap "abcdefg" into "abcde" and "fg", so row 1 continues row 0. The texts "xy"
    // and "abcd " follow real line breaks and begin rows 2 and 3.
    terminal.engine.write("abcdefg\r\nxy\r\nabcd ");
    EXPECT_FALSE(terminal.engine.rowContinues(0));
    EXPECT_TRUE(terminal.engine.rowContinues(1));
    EXPECT_FALSE(terminal.engine.rowContinues(2));
    EXPECT_FALSE(terminal.engine.rowContinues(3)); // the row above ends in a space
}

TEST(TerminalEngine, WideCharactersCoverTheirSecondCell) {
    RecordingEngine terminal(2, 20, 0);
    // The wide characters take columns 0-1 and 2-3, "a" and "b" take 4 and 5, the emoji takes 6-7,
    // and "x" lands in column 8. The second cell of a wide character has width 0, which tells it
    // apart from an ordinary blank.
    terminal.engine.write(QStringLiteral("\u6f22\u5b57ab\U0001F600x").toUtf8());
    EXPECT_EQ(terminal.engine.cell(0, 0).width, 2);
    EXPECT_EQ(terminal.engine.cell(0, 1).width, 0);
    EXPECT_EQ(terminal.engine.cell(0, 4).text(), QStringLiteral("a"));
    EXPECT_EQ(terminal.engine.cell(0, 6).text(), QStringLiteral("\U0001F600"));
    EXPECT_EQ(terminal.engine.cell(0, 8).text(), QStringLiteral("x"));
}

TEST(TerminalEngine, BellAndDamageReachTheCallbacks) {
    RecordingEngine terminal;
    terminal.engine.write("\a");
    EXPECT_EQ(terminal.bells, 1);
    // Forgets earlier damage, so the check below can be met only by the letter written next.
    terminal.damage = QRect();
    terminal.engine.write("\x1b[3;4Hz");
    // The escape sequence names row 3, column 4, counted from 1. The damage is in cells counted
    // from 0 with the column as x, which makes it the point (3, 2).
    EXPECT_TRUE(terminal.damage.contains(QPoint(3, 2)));
}

TEST(TerminalEngine, OverlongStringsAreDroppedWhole) {
    RecordingEngine terminal;
    // The payload is 16 bytes over one mebibyte, yet neither of the two writes reaches that size
    // alone. The length therefore has to be added up across writes for the string to be dropped.
    QByteArray huge = "\x1b]52;c;" + QByteArray(1024 * 1024 + 16, 'A') + "\a";
    terminal.engine.write(huge.first(500000));
    terminal.engine.write(huge.sliced(500000));
    terminal.engine.write("ok");
    // Nothing is delivered, not even a shortened payload, which would put damaged data on the
    // clipboard. The BEL still ends the dropped string, so the text after it prints normally.
    EXPECT_TRUE(terminal.clipboard.empty());
    EXPECT_EQ(terminal.engine.rowText(0).trimmed(), QStringLiteral("ok"));
}

TEST(TerminalEngine, ScrolledOffLinesKeepTheirColouredBlanksAndComeBackWhole) {
    RecordingEngine terminal(2, 10, 100);
    // A red bar of blanks after the text, an underlined blank, then nothing but default blanks.
    terminal.engine.write("ab\x1b[41m   \x1b[0m\r\n\x1b[4m \x1b[0m\r\nplain\r\nlast");
    // The two later lines fill the two rows, so the red bar is now at row -2 and the underlined
    // blank at row -1.
    ASSERT_EQ(terminal.engine.scrollbackSize(), 2);
    // Red covers columns 2 to 4 of the first line, so 2 and 4 test its ends and 5 the first
    // default cell after it. Column 9 is the last one, and has to read as a default blank even
    // though nothing was written there.
    const struct {
        int row;
        int column;
        TerminalColor background;
        quint8 underline;
    } cells[] = {
        {-2, 2, TerminalColor::indexedColor(1), 0}, {-2, 4, TerminalColor::indexedColor(1), 0},
        {-2, 5, TerminalColor::background(), 0},    {-2, 9, TerminalColor::background(), 0},
        {-1, 0, TerminalColor::background(), 1},    {-1, 1, TerminalColor::background(), 0},
    };
    for (const auto& one : cells) {
        const TerminalCell cell = terminal.engine.cell(one.row, one.column);
        EXPECT_EQ(cell.background, one.background) << one.row << " " << one.column;
        EXPECT_EQ(cell.underline, one.underline) << one.row << " " << one.column;
        // Being blank depends on the characters and not on the style: a red or underlined cell
        // without text still counts.
        EXPECT_TRUE(cell.isBlank()) << one.row << " " << one.column;
    }
    // A taller screen takes the lines back, colours and all.
    terminal.engine.resize(4, 10);
    // Two extra rows take back both lines, so the scrollback is empty and its former row -2 is now
    // row 0.
    EXPECT_EQ(terminal.engine.scrollbackSize(), 0);
    EXPECT_EQ(terminal.engine.rowText(0).trimmed(), QStringLiteral("ab"));
    EXPECT_EQ(terminal.engine.cell(0, 4).background, TerminalColor::indexedColor(1));
    EXPECT_EQ(terminal.engine.cell(0, 5).background, TerminalColor::background());
    EXPECT_EQ(terminal.engine.cell(1, 0).underline, 1);
    EXPECT_EQ(terminal.engine.rowText(3).trimmed(), QStringLiteral("last"));
}

namespace {

// Feeds `input` whole, then cut in two at every byte, each time into a new engine.
template <typename Check>
void forEveryCut(const QByteArray& input, int rows, int columns, Check check) {
    // Runs downwards so that the unsplit input comes first; if even that fails, the cuts are not
    // to blame. At cut 0 the engine gets an empty write before the whole input.
    for (qsizetype cut = input.size(); cut >= 0; --cut) {
        RecordingEngine terminal(rows, columns, 100);
        terminal.engine.write(input.first(cut));
        if (cut < input.size()) terminal.engine.write(input.sliced(cut));
        check(terminal, cut == input.size() ? QStringLiteral("whole") : QStringLiteral("cut at %1").arg(cut));
    }
}

// Reduces the screen to what a table can state briefly. Trimming also hides leading blanks, so a
// test that cares about the column has to check the cursor or a cell.
QStringList trimmedScreen(const RecordingEngine& terminal) {
    QStringList rows = terminal.screen();
    for (QString& row : rows)
        row = row.trimmed();
    // Only empty rows at the bottom go; one above some text stays as an empty string, so row
    // positions are still compared.
    while (!rows.isEmpty() && rows.back().isEmpty())
        rows.removeLast();
    return rows;
}

} // namespace

// Output that once crashed libvterm, hung it, or made it act on bytes it should not have seen. Each
// case leaves the screen as its meaning says, whatever the writes it comes in.
TEST(TerminalEngine, SequencesTheParserCannotTakeKeepTheirMeaningOrAreDropped) {
    // libvterm loops forever on some of them (REP with nothing printed before it).
    test::HangAlarm alarm(std::chrono::seconds(30), "the engine, fed sequences that hung libvterm,");
    struct Case {
        const char* name;
        QByteArray input;
        QStringList screen;
    };
    // Nineteen semicolons separate twenty parameters. The "5" added in the case below is the last
    // of them, and the nineteen before it are empty.
    const QByteArray twentyEmpty = QByteArray(19, ';');
    // The letter after a sequence shows where the cursor ended up. With "abc" overwritten from
    // column 0 by three marked "c" characters, "A" lands in column 3. A huge repeat count on ten
    // columns gives the first "a" plus ten repeats: ten on one row and one on the next. The
    // carriage return inside a control sequence runs first, so the cursor goes to column 0, then
    // two to the right, and "X" follows "ab". An escape that interrupts an overlong sequence
    // begins one of its own, which moves two columns.
    const std::vector<Case> cases = {
        {"a truecolour SGR of 17 parameters", "\x1b[38;2;1;2;3;48;2;4;5;6;58;2;7;8;9;1;3mA", {"A"}},
        {"20 empty parameters in a cursor move are dropped", "xy\x1b[" + twentyEmpty + "5HA", {"xyA"}},
        {"17 parameters in a private mode are dropped",
         "x\x1b[?1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1049hA",
         {"xA"}},
        {"an overlong sequence is dropped up to its final byte",
         "x\x1b[" + QByteArray(400, '1') + "mA",
         {"xA"}},
        {"an overlong sequence ended by an escape", "x\x1b[" + QByteArray(400, '1') + "\x1b[2CA", {"x  A"}},
        {"ESC and intermediates past the limit are dropped", "x\x1b" + QByteArray(300, ' ') + "FA", {"xA"}},
        {"REP as the first output", "\x1b[bA", {"A"}},
        {"REP with a count as the first output", "\x1b[5bA", {"A"}},
        {"REP after an ESC's intermediate", "\x1b#[3bA", {"A"}},
        {"an OSC after an ESC's intermediate", "x\x1b#]0;ab\ncd\aY", {"xY"}},
        {"REP after a full reset",
         "x\x1b"
         "c\x1b[3bA",
         {"A"}},
        {"REP after moving to the alternate screen", "x\x1b[?1049h\x1b[3bA", {"A"}},
        // The parser's last glyph is then the mark alone, of no width: it would repeat it without moving.
        {"REP after a mark that joined no character",
         QStringLiteral("abc\x1b[1;1H\u0301\x1b[3bA").toUtf8(),
         {QStringLiteral("c\u0301c\u0301c\u0301A")}},
        {"REP repeats the last character", "ab\x1b[3bc", {"abbbbc"}},
        {"REP repeats a character with its mark",
         QStringLiteral("e\u0301\x1b[2b.").toUtf8(),
         {QStringLiteral("e\u0301e\u0301e\u0301.")}},
        {"REP repeats a character whose mark came after a control",
         QStringLiteral("a\x16\u0301\x1b[2b.").toUtf8(),
         {QStringLiteral("a\u0301a\u0301a\u0301.")}},
        {"REP repeats a wide character",
         QStringLiteral("\u6f22\x1b[b.").toUtf8(),
         {QStringLiteral("\u6f22\u6f22.")}},
        {"REP after a line feed repeats the character before it", "ab\r\n\x1b[2b", {"ab", "bb"}},
        {"REP of a huge count prints one line's worth", "a\x1b[999999999b", {QString(10, 'a'), "a"}},
        {"C0 controls inside an OSC are not carried out", "\x1b]0;ab\ncd\b\b\aXY", {"XY"}},
        {"C0 controls inside a DCS are not carried out", "\x1bP+q\n\r41\x1b\\XY", {"XY"}},
        {"a C0 control inside a control sequence is carried out where it stands", "ab\x1b[2\rCX", {"abX"}},
    };
    for (const Case& c : cases) {
        forEveryCut(c.input, 4, 10, [&](RecordingEngine& terminal, const QString& how) {
            EXPECT_EQ(trimmedScreen(terminal), c.screen) << c.name << ", " << how.toStdString();
        });
    }
}

TEST(TerminalEngine, AttributesKeepTheirMeaningThroughTheScanner) {
    struct Case {
        const char* name;
        QByteArray input; // styles the cell at row 0, column 0
        TerminalCell expected;
    };
    // Builds the expected cell from a default one holding "A" and lets the case change just what
    // it is about. Whole cells are compared later, so a style set by mistake fails the case as
    // well.
    auto cell = [](auto change) {
        TerminalCell expected;
        expected.characters[0] = U'A';
        expected.count = 1;
        change(expected);
        return expected;
    };
    const std::vector<Case> cases = {
        {"a truecolour SGR of 17 parameters", "\x1b[38;2;1;2;3;48;2;4;5;6;58;2;7;8;9;1;3mA",
         cell([](auto& c) {
             // Five parameters each for foreground, background and underline colour, then 1 and 3,
             // make 17. The underline colour has to be skipped as a unit, or its 7 and 9 would be
             // read as attributes.
             c.foreground = TerminalColor::rgbColor(1, 2, 3);
             c.background = TerminalColor::rgbColor(4, 5, 6);
             c.bold = true;
             c.italic = true;
         })},
        {"twenty parameters", "\x1b[4;4;4;4;4;4;4;4;4;4;4;4;4;4;4;4;4;4;1;3mA", cell([](auto& c) {
             // Bold and italic stand at the very end, so they are lost if the list is cut off at a
             // shorter limit.
             c.underline = TerminalCell::singleUnderline;
             c.bold = true;
             c.italic = true;
         })},
        {"colours written with colons and a colour space", "\x1b[38:2::10:20:30;48:5:4mA", cell([](auto& c) {
             // The empty field between 2 and 10 is the colour space. Counting it as a channel
             // would shift the three values by one.
             c.foreground = TerminalColor::rgbColor(10, 20, 30);
             c.background = TerminalColor::indexedColor(4);
         })},
        {"colours written with colons", "\x1b[38:2:10:20:30mA",
         cell([](auto& c) { c.foreground = TerminalColor::rgbColor(10, 20, 30); })},
        {"an underline colour is not read as attributes", "\x1b[58;2;1;2;3;58;5;1;4mA",
         cell([](auto& c) { c.underline = TerminalCell::singleUnderline; })},
        {"faint", "\x1b[2mA", cell([](auto& c) { c.faint = true; })},
        {"bold and faint", "\x1b[1;2mA", cell([](auto& c) {
             // Both attributes hold together; 22, in the next case, is what ends faint.
             c.bold = true;
             c.faint = true;
         })},
        {"normal intensity ends faint", "\x1b[2;22mA", cell([](auto&) {})},
        {"a reset ends faint", "\x1b[2m\x1b[mA", cell([](auto&) {})},
        {"an alternative font is not faint", "\x1b[11mA", cell([](auto&) {})},
        {"a channel of 2 is not faint", "\x1b[38;2;2;2;2mA",
         cell([](auto& c) { c.foreground = TerminalColor::rgbColor(2, 2, 2); })},
        {"double underline", "\x1b[21mA", cell([](auto& c) { c.underline = TerminalCell::doubleUnderline; })},
        {"double underline as a style", "\x1b[4:2mA",
         cell([](auto& c) { c.underline = TerminalCell::doubleUnderline; })},
        {"curly underline", "\x1b[4:3mA", cell([](auto& c) { c.underline = TerminalCell::curlyUnderline; })},
        {"strike-through", "\x1b[9mA", cell([](auto& c) { c.strike = true; })},
    };
    for (const Case& c : cases) {
        forEveryCut(c.input, 2, 10, [&](RecordingEngine& terminal, const QString& how) {
            EXPECT_EQ(terminal.engine.cell(0, 0), c.expected) << c.name << ", " << how.toStdString();
        });
    }
}

TEST(TerminalEngine, FaintAndUnderlineStylesSurviveTheScrollback) {
    RecordingEngine terminal(2, 10, 100);
    // The second line end scrolls the styled "A" off the two rows, and "last" is written on the
    // bottom one.
    terminal.engine.write("\x1b[2;4:3mA\x1b[m\r\n\r\nlast");
    ASSERT_EQ(terminal.engine.scrollbackSize(), 1);
    EXPECT_TRUE(terminal.engine.cell(-1, 0).faint);
    EXPECT_EQ(terminal.engine.cell(-1, 0).underline, TerminalCell::curlyUnderline);
    terminal.engine.resize(3, 10);
    EXPECT_TRUE(terminal.engine.cell(0, 0).faint);
    EXPECT_EQ(terminal.engine.cell(0, 0).underline, TerminalCell::curlyUnderline);
    // Row 2 holds "last", written after the attributes were reset, so the returning line must not
    // pass its style on to its neighbours.
    EXPECT_FALSE(terminal.engine.cell(2, 0).faint);
}

// The engine alone keeps synchronized output, bracketed paste and focus reports: it answers for them,
// and a sequence that names them with other modes still sets those others.
TEST(TerminalEngine, ModesKeptByTheEngineAnswerRequestsFromTheirOneFlag) {
    for (const int mode : {2026, 2004, 1004}) {
        const QByteArray number = QByteArray::number(mode);
        // The request is answered with the mode's number and its state, 1 for set and 2 for reset.
        // The loop asks before setting, after setting and after resetting the same mode.
        const QByteArray request = "\x1b[?" + number + "$p";
        const QByteArray set = "\x1b[?" + number + ";1$y";
        const QByteArray reset = "\x1b[?" + number + ";2$y";
        RecordingEngine terminal;
        EXPECT_EQ(terminal.answerTo(request), reset) << mode;
        EXPECT_TRUE(terminal.answerTo("\x1b[?" + number + "h").isEmpty()) << mode;
        EXPECT_EQ(terminal.answerTo(request), set) << mode;
        terminal.engine.write("\x1b[?" + number + "l");
        EXPECT_EQ(terminal.answerTo(request), reset) << mode;
        // Named with a mode libvterm keeps, across writes.
        forEveryCut("\x1b[?1049;" + number + "h" + request, 5, 20,
                    [&](RecordingEngine& split, const QString& how) {
                        // Holds everything the engine sent since it was built, so a second answer
                        // to the same request would fail here too.
                        EXPECT_EQ(split.output, set) << mode << ", " << how.toStdString();
                        EXPECT_TRUE(split.engine.isAlternateScreen()) << mode << ", " << how.toStdString();
                    });
        // A full reset with a control inside it forgets the mode.
        terminal.engine.write("\x1b[?" + number + "h\x1b\nc");
        EXPECT_EQ(terminal.answerTo(request), reset) << mode;
    }
    // Setting requests: those libvterm knows it answers; any other is answered as invalid.
    RecordingEngine settings;
    // A leading 1 marks a known setting and 0 an unknown one. The region 1;5 spans all five rows
    // of the default engine.
    EXPECT_EQ(settings.answerTo("\x1bP$qr\x1b\\"), QByteArray("\x1bP1$r1;5r\x1b\\"));
    for (const QByteArray& request : {QByteArray("\x1bP$q1\x1b\\"), QByteArray("\x1bP$q\x1b\\"),
                                      QByteArray("\x1bP$qxyz\a"), QByteArray("\x1bP\x7f$\x03q1\x1b\\")})
        EXPECT_EQ(settings.answerTo(request), QByteArray("\x1bP0$r\x1b\\")) << request.toStdString();
    // libvterm still answers for its own modes.
    RecordingEngine terminal;
    // Hides the cursor first, so the answer 2 shows the state just set.
    EXPECT_EQ(terminal.answerTo("\x1b[?25l\x1b[?25$p"), QByteArray("\x1b[?25;2$y"));
}

TEST(TerminalEngine, BracketedPasteAndFocusReportsFollowTheEnginesFlags) {
    RecordingEngine terminal;
    // One sequence names both modes, and each has to be turned on; the paste markers and the focus
    // report below prove it.
    terminal.engine.write("\x1b[?2004;1004h");
    terminal.engine.paste(QStringLiteral("x"));
    terminal.engine.focusChanged(true);
    EXPECT_EQ(terminal.output, QByteArray("\x1b[200~x\x1b[201~\x1b[I"));
    terminal.output.clear();
    terminal.engine.write("\x1b[?2004l\x1b[?1004l");
    terminal.engine.paste(QStringLiteral("x"));
    terminal.engine.focusChanged(false);
    // With both modes off, the paste goes out bare and the focus change adds nothing.
    EXPECT_EQ(terminal.output, QByteArray("x"));
}

// Inputs the fuzzer found: each crashed libvterm, left its cursor off the screen, or gave a screen that
// depended on how the output was cut into writes.
TEST(TerminalEngine, OutputTheFuzzerFoundLeavesASoundScreen) {
    test::HangAlarm alarm(std::chrono::seconds(30), "the engine, fed what the fuzzer found,");
    // A step is either a write or a resize, chosen by whether rows is above 0, so one list can
    // change the screen's size between writes.
    struct Step {
        QByteArray bytes; // written when `rows` is 0
        int rows = 0;
        int columns = 0;
    };
    struct Case {
        const char* name;
        int rows;
        int columns;
        std::vector<Step> steps;
        QStringList screen;
        // Only row and column are compared with the engine's cursor.
        TerminalEngine::Cursor cursor;
    };
    const QString bad = QStringLiteral("\uFFFD");
    // Output with NUL bytes in it.
    auto raw = [](const auto& literal) { return QByteArray(literal, sizeof literal - 1); };
    // Saved cursor: row 5, column 10 no longer exists on 2 by 4 cells, so "Q" goes to the last row
    // and column and the cursor stays at {1, 3}. Lost rows: going from six to three keeps the
    // lower three, with "xyz" last, and the cursor stops at row 0. Old region: "ab" ends at column
    // 4, "cd" at 6 and "ef" at 8, and two line feeds on the bottom row scroll the whole screen.
    // Returning wide character: it needs columns 1 and 2 where only 1 exists, so it is left out.
    const std::vector<Case> cases = {
        {"a wide character on a screen of one column",
         3,
         1,
         {{raw("\x9e\xda\xe6\xbc\xa2\x00[")}},
         {bad + bad, QStringLiteral("\u6f22"), "["},
         {2, 1}},
        {"bad UTF-8 cut between writes",
         2,
         12,
         {{raw("\xCE\x00]\xFF")}, {"0"}},
         {bad + "]" + bad + "0"},
         {0, 4}},
        {"bad UTF-8 before an escape", 2, 12, {{"\xE6\xBC\x1b[1mx"}}, {bad + "x"}, {0, 2}},
        {"a C1 control as a character at the start of a line", 2, 12, {{"\xC2\x83x"}}, {"x"}, {0, 1}},
        {"a screen losing rows with text below the cursor",
         6,
         12,
         {{"abc\x1b[6;1Hxyz\x1b[1;4H"}, {"", 3, 12}, {"Q"}},
         {"Q", "", "xyz"},
         {0, 4}},
        {"a cursor saved before the screen was made smaller",
         6,
         12,
         {{"\x1b[5;10H\x1b"
           "7"},
          {"", 2, 4},
          {"\x1b"
           "8Q"}},
         {"", "Q"},
         {1, 3}},
        {"leaving the alternate screen after the screen was made smaller",
         6,
         12,
         {{"\x1b[5;10H\x1b[?1049h"}, {"", 2, 4}, {"\x1b[?1049lQ"}},
         {"", "Q"},
         {1, 3}},
        {"a scrolling region below the bottom of a screen made smaller",
         6,
         12,
         {{"\x1b[4;6r\x1b[1;3Hab"}, {"", 2, 12}, {"\ncd\n\nef"}},
         {"", "ef"},
         {1, 8}},
        {"a wide character coming back from the scrollback to its screen's last column",
         6,
         12,
         {{QStringLiteral("a\u6f22\r\nb").toUtf8()}, {"", 1, 12}, {"", 6, 2}},
         {"a", "b"},
         {1, 1}},
    };
    for (const Case& c : cases) {
        RecordingEngine terminal(c.rows, c.columns, 100);
        for (const Step& step : c.steps) {
            if (step.rows > 0)
                terminal.engine.resize(step.rows, step.columns);
            else
                terminal.engine.write(step.bytes);
        }
        // Trimming hides how far text is indented, so the cursor checks below are what pin the
        // column.
        EXPECT_EQ(trimmedScreen(terminal), c.screen) << c.name;
        EXPECT_EQ(terminal.engine.cursor().row, c.cursor.row) << c.name;
        EXPECT_EQ(terminal.engine.cursor().column, c.cursor.column) << c.name;
    }
}
