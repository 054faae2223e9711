/*
 * Checks LineDiff in two ways: hand-written texts with the exact hunks, line numbers and headers
 * they must give, and random texts whose edit scripts must rebuild both inputs and be as short as
 * possible. compare returns a variant of Identical, Hunks or TooLarge; its third argument is the
 * number of context lines and its fourth the limit on differing lines. The helpers context,
 * removed and added build expected lines, and hunks unwraps the variant for tests that expect
 * differences.
 */
#include "CorvaneModel/Files/LineDiff.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

// Readable failure messages for the texts compared below.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toUtf8().constData() << '"';
}

using namespace corvane;

namespace {

// A context line carries a number on both sides. missing marks a line that no line feed ends in
// its text, which can only be the last one.
LineDiff::Line context(const QString& text, int oldNumber, int newNumber, bool missing = false) {
    return {LineDiff::Kind::context, text, oldNumber, newNumber, missing};
}
LineDiff::Line removed(const QString& text, int oldNumber, bool missing = false) {
    // A removed line has no place in the new text, so its new number is nullopt; added lines
    // mirror this.
    return {LineDiff::Kind::removed, text, oldNumber, std::nullopt, missing};
}
LineDiff::Line added(const QString& text, int newNumber, bool missing = false) {
    return {LineDiff::Kind::added, text, std::nullopt, newNumber, missing};
}

// Any other outcome records a failure but does not stop the calling test, which then gets an empty
// list. Callers that index the list therefore assert its size first.
QList<LineDiff::Hunk> hunks(const QString& oldText, const QString& newText, int contextLines = 3) {
    const LineDiff::Result result = LineDiff::compare(oldText, newText, contextLines);
    if (const auto* found = std::get_if<LineDiff::Hunks>(&result)) return found->hunks;
    ADD_FAILURE() << "expected hunks";
    return {};
}

QString numberedLines(int count, int from = 1) {
    QString text;
    for (int i = from; i < from + count; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

// A line feed right after a carriage return does not split: "a\r\nb\nc" is the two lines "a\r\nb"
// and "c", and "a\r\nb\r\n" is a single unterminated line. A final line feed ends the last line
// without starting an empty one after it.
TEST(LineDiff, SplitsAtLineFeedsOnly) {
    struct Case {
        QString text;
        QStringList lines;
        std::vector<bool> terminated;
    };
    const Case cases[] = {
        {"", {}, {}},
        {"a\nb\n", {"a", "b"}, {true, true}},
        {"a\nb", {"a", "b"}, {true, false}},
        {"\n", {""}, {true}},
        {"a\n\n", {"a", ""}, {true, true}},
        {"a\r\nb\r\n", {"a\r\nb\r\n"}, {false}},
        {"a\r\nb\nc", {"a\r\nb", "c"}, {true, false}},
        {"a\rb\n", {"a\rb"}, {true}},
    };
    for (const Case& c : cases) {
        const QList<LineDiff::TextLine> split = LineDiff::lines(c.text);
        // Stops the test on a wrong count, since the loop below indexes all three lists by the
        // same position.
        ASSERT_EQ(split.size(), c.lines.size()) << qPrintable(c.text);
        for (qsizetype i = 0; i < split.size(); ++i) {
            EXPECT_EQ(split[i].text, c.lines[i]);
            EXPECT_EQ(split[i].terminated, c.terminated[size_t(i)]);
        }
    }
}

// The limit counts differing lines only, so even a limit of 0 lets 20000 equal lines through. The
// composed and decomposed forms of é have different code units, which QString's == tells apart,
// yet they must count as equal text here.
TEST(LineDiff, EqualTextsAreIdenticalWhateverTheLimit) {
    const QString composed = QStringLiteral("caf\u00E9\n");
    const QString decomposed = QStringLiteral("cafe\u0301\n");
    const std::pair<QString, QString> cases[] = {{"", ""},
                                                 {numberedLines(20000), numberedLines(20000)},
                                                 {composed, decomposed},
                                                 {"a\n" + composed, "a\n" + decomposed}};
    for (const auto& [a, b] : cases)
        EXPECT_EQ(LineDiff::compare(a, b, 3, 0), LineDiff::Result(LineDiff::Identical{}));
    // Canonical equivalence does not blur real differences.
    EXPECT_NE(LineDiff::compare(QStringLiteral("\u00E9"), QStringLiteral("e"), 3),
              LineDiff::Result(LineDiff::Identical{}));
}

TEST(LineDiff, FormsHunksWithContext) {
    struct Case {
        const char* name;
        QString oldText;
        QString newText;
        int context;
        QList<LineDiff::Hunk> expected;
    };
    const QString ten = numberedLines(10);
    QString tenChanged = ten;
    tenChanged.replace("line 1\n", "first\n").replace("line 10\n", "last\n");
    const Case cases[] = {
        {"added to nothing", "", "a", 3, {{0, 0, 1, 1, {added("a", 1, true)}}}},
        {"removed to nothing", "a\nb\n", "", 3, {{1, 2, 0, 0, {removed("a", 1), removed("b", 2)}}}},
        {"final line feed",
         "a\nb",
         "a\nb\n",
         3,
         {{1, 2, 1, 2, {context("a", 1, 1), removed("b", 2, true), added("b", 2)}}}},
        {"carriage-return pairs",
         "a\r\nb\r\n",
         "a\nb\n",
         3,
         {{1, 1, 1, 2, {removed("a\r\nb\r\n", 1, true), added("a", 1), added("b", 2)}}}},
        {"context zero",
         "a\nb\nc\n",
         "x\nb\ny\n",
         0,
         {{1, 1, 1, 1, {removed("a", 1), added("x", 1)}}, {3, 1, 3, 1, {removed("c", 3), added("y", 3)}}}},
        {"negative context",
         "a\nb\nc\n",
         "x\nb\ny\n",
         -4,
         {{1, 1, 1, 1, {removed("a", 1), added("x", 1)}}, {3, 1, 3, 1, {removed("c", 3), added("y", 3)}}}},
        {"pure insertion after a line", "a\nb\n", "a\nx\nb\n", 0, {{1, 0, 2, 1, {added("x", 2)}}}},
        {"pure removal", "a\nx\nb\n", "a\nb\n", 0, {{2, 1, 1, 0, {removed("x", 2)}}}},
        {"edges keep what context they have",
         ten,
         tenChanged,
         1,
         {{1, 2, 1, 2, {removed("line 1", 1), added("first", 1), context("line 2", 2, 2)}},
          {9, 2, 9, 2, {context("line 9", 9, 9), removed("line 10", 10), added("last", 10)}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hunks(c.oldText, c.newText, c.context), c.expected) << c.name;
}

TEST(LineDiff, SixUnchangedLinesJoinHunksAndSevenSplitThem) {
    const auto around = [](int gap) {
        QString oldText = "a\n" + numberedLines(gap) + "b\n";
        QString newText = "A\n" + numberedLines(gap) + "B\n";
        return hunks(oldText, newText, 3);
    };
    const QList<LineDiff::Hunk> joined = around(6);
    ASSERT_EQ(joined.size(), 1);
    // Six unchanged lines, two removed and two added.
    EXPECT_EQ(joined[0].lines.size(), 10);
    const QList<LineDiff::Hunk> split = around(7);
    ASSERT_EQ(split.size(), 2);
    EXPECT_EQ(split[0].lines.back(), context("line 3", 4, 4));
    EXPECT_EQ(split[1].lines.front(), context("line 5", 6, 6));
    EXPECT_EQ(split[1].header(), "@@ -6,4 +6,4 @@");
}

TEST(LineDiff, ComparesUpToTheLimitAndNotBeyond) {
    const QString common = numberedLines(4);
    const QString oldText = common + numberedLines(3, 100);
    const QString newText = common + numberedLines(2, 200);
    // Five differing lines in all.
    EXPECT_TRUE(std::holds_alternative<LineDiff::Hunks>(LineDiff::compare(oldText, newText, 3, 5)));
    // The limit itself is still accepted: 3 old and 2 new lines make 5, which passes at 5 and
    // fails at 4. TooLarge holds the first differing line, after the four common ones, then the
    // old and new counts.
    EXPECT_EQ(LineDiff::compare(oldText, newText, 3, 4), LineDiff::Result(LineDiff::TooLarge{5, 3, 2}));
}

TEST(LineDiff, WhollyDifferentMiddlesAtTheDefaultLimitAreCompared) {
    const QString common = numberedLines(10);
    const QString oldText = common + numberedLines(2500, 100000);
    const QString newText = common + numberedLines(2500, 200000);
    const QList<LineDiff::Hunk> found = hunks(oldText, newText, 0);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].oldStart, 11);
    EXPECT_EQ(found[0].oldCount, 2500);
    EXPECT_EQ(found[0].newCount, 2500);
    EXPECT_EQ(LineDiff::compare(oldText, newText + "one more\n", 3),
              LineDiff::Result(LineDiff::TooLarge{11, 2500, 2501}));
}

TEST(LineDiff, OneReplacedLineInALongFileGivesOneSmallHunk) {
    const QString oldText = numberedLines(100000);
    QString newText = oldText;
    newText.replace("line 50000\n", "changed\n");
    const QList<LineDiff::Hunk> found = hunks(oldText, newText);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].oldStart, 49997);
    EXPECT_EQ(found[0].oldCount, 7);
    EXPECT_EQ(found[0].newCount, 7);
    EXPECT_EQ(found[0].lines.size(), 8);
    EXPECT_EQ(found[0].lines[3], removed("line 50000", 50000));
    EXPECT_EQ(found[0].lines[4], added("changed", 50000));
    EXPECT_EQ(found[0].header(), "@@ -49997,7 +49997,7 @@");
}

// The length of a longest common subsequence, by dynamic programming.
int commonLength(const QStringList& a, const QStringList& b) {
    // Entry [i][j] is the length for the first i lines of a and the first j of b. Row 0 and column
    // 0 stay 0 for the empty prefix, which keeps i - 1 and j - 1 in range.
    std::vector<std::vector<int>> table(size_t(a.size() + 1), std::vector<int>(size_t(b.size() + 1), 0));
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j)
            table[size_t(i)][size_t(j)] = a[i - 1] == b[j - 1] ? table[size_t(i - 1)][size_t(j - 1)] + 1
                                                               : std::max(table[size_t(i - 1)][size_t(j)],
                                                                          table[size_t(i)][size_t(j - 1)]);
    return table[size_t(a.size())][size_t(b.size())];
}

TEST(LineDiff, ScriptsAreShortestAndRebuildBothTexts) {
    // The fixed seed makes every run draw the same texts, so a failing round can be repeated.
    std::mt19937 random(20240601);
    for (int round = 0; round < 800; ++round) {
        // The later rounds give each side lines the other never has, mixed with shared repeated ones.
        const bool apart = round >= 400;
        // Gives 0 to 39 one-letter lines from a small alphabet, so repeats are frequent. In the
        // early rounds both sides use a to d; later the old side uses a to f and the new side c to
        // h, sharing c to f.
        const auto randomLines = [&](int first) {
            QStringList lines;
            const int count = int(random() % 40);
            for (int i = 0; i < count; ++i)
                lines.append(QString(QChar(u'a' + first + int(random() % (apart ? 6 : 4)))));
            return lines;
        };
        const QStringList a = randomLines(0);
        const QStringList b = randomLines(apart ? 2 : 0);
        // An empty list must become an empty text; joining it and adding the line feed would give
        // one empty line instead.
        const QString oldText = a.isEmpty() ? QString() : a.join('\n') + '\n';
        const QString newText = b.isEmpty() ? QString() : b.join('\n') + '\n';
        // A context of 1000 is longer than any text here, so a single hunk holds every line of
        // both sides. The limit is out of reach too, as at most 39 + 39 lines can differ.
        const LineDiff::Result result = LineDiff::compare(oldText, newText, 1000, 1000);
        if (a == b) {
            EXPECT_TRUE(std::holds_alternative<LineDiff::Identical>(result));
            continue;
        }
        const auto& found = std::get<LineDiff::Hunks>(result).hunks;
        ASSERT_EQ(found.size(), 1);
        QStringList rebuiltOld;
        QStringList rebuiltNew;
        int edits = 0;
        for (const LineDiff::Line& line : found[0].lines) {
            // Context and removed lines in order make up the old text, context and added lines the
            // new one.
            if (line.kind != LineDiff::Kind::added) rebuiltOld.append(line.text);
            if (line.kind != LineDiff::Kind::removed) rebuiltNew.append(line.text);
            edits += line.kind != LineDiff::Kind::context;
        }
        EXPECT_EQ(rebuiltOld, a);
        EXPECT_EQ(rebuiltNew, b);
        // Each line outside a longest common subsequence costs one edit. Sides of 5 and 4 lines
        // with 3 in common need 5 + 4 - 6 = 3; a larger count means the script is not the
        // shortest.
        EXPECT_EQ(edits, a.size() + b.size() - 2 * commonLength(a, b))
            << qPrintable(a.join("")) << " " << qPrintable(b.join(""));
    }
}

// Only a count of 1 is left out; a count of 0 is still written, as in "-0,0".
TEST(LineDiff, HeadersGiveRangesOfOneAsTheStartAlone) {
    const std::pair<LineDiff::Hunk, const char*> cases[] = {{{3, 7, 3, 9, {}}, "@@ -3,7 +3,9 @@"},
                                                            {{1, 1, 1, 1, {}}, "@@ -1 +1 @@"},
                                                            {{0, 0, 1, 2, {}}, "@@ -0,0 +1,2 @@"}};
    for (const auto& [hunk, header] : cases)
        EXPECT_EQ(hunk.header(), header);
}

} // namespace
