/*
 * Checks how a diff becomes rows of a list: their ids, number column, shown text, heights, spoken
 * text and what copying yields. The static functions are tested on tables of cases without a
 * widget. The fixture tests put content into one list and read it back through its model and size
 * hints. Row numbers there count the headers, and a notes row comes first when there are notes, so
 * the row of a given line shifts with the content.
 */
#include "CorvaneUI/Changes/DiffHunkList.h"

#include "CorvaneUI/Changes/DiffLook.h"
#include "CorvaneUI/Editors/EditorBuffer.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

// The lines may be left out, because the number width is tested on the ranges alone.
LineDiff::Hunk hunkOf(int oldStart, int oldCount, int newStart, int newCount,
                      QList<LineDiff::Line> lines = {}) {
    return LineDiff::Hunk{oldStart, oldCount, newStart, newCount, std::move(lines)};
}

LineDiff::Line lineOf(LineDiff::Kind kind, QString text, std::optional<int> oldNumber,
                      std::optional<int> newNumber, bool missingNewline = false) {
    return LineDiff::Line{kind, std::move(text), oldNumber, newNumber, missingNewline};
}

// The "said " prefix marks text that came through the spoken callback, so a test can tell it from
// the raw line. The designated initializers have to follow the member order of Content.
DiffHunkList::Content listContent(QList<LineDiff::Hunk> hunks, QStringList notes = {}) {
    return {.hunks = std::move(hunks),
            .title = [](const LineDiff::Hunk& hunk) { return hunk.header(); },
            .spoken = [](const LineDiff::Line& line) { return QStringLiteral("said ") + line.text; },
            .notes = std::move(notes),
            .background = QColor(250, 250, 250),
            .fontSize = 12,
            .numberWidth = std::nullopt};
}

TEST(DiffHunkList, RowsAreHeadersThenLinesWithUniqueIds) {
    const QList<LineDiff::Hunk> hunks{
        hunkOf(1, 1, 1, 1, {lineOf(LineDiff::Kind::context, "a", 1, 1)}),
        hunkOf(9, 2, 9, 1,
               {lineOf(LineDiff::Kind::context, "b", 9, 9), lineOf(LineDiff::Kind::removed, "c", 10, {}),
                lineOf(LineDiff::Kind::added, "d", {}, 10)}),
    };
    QStringList ids;
    for (const DiffHunkList::Row& row : DiffHunkList::rows(hunks))
        ids.append(row.id());
    // A header's id is h with the hunk's index; a line's is l with the hunk's index and the line's
    // index within it, both from zero. The line index starts again in the next hunk, so the hunk's
    // index keeps l0.0 and l1.0 apart.
    EXPECT_EQ(ids, (QStringList{"h0", "l0.0", "h1", "l1.0", "l1.1", "l1.2"}));
    EXPECT_TRUE(DiffHunkList::rows({}).isEmpty());
}

TEST(DiffHunkList, NumberWidthCountsTheDigitsOfTheLargestEnd) {
    const qreal zero = QFontMetricsF(EditorBuffer::font(12)).horizontalAdvance(u'0');
    // The digits' advance plus 10 pixels, rounded up. The zero has to be measured in the editor
    // font at the same size that numberWidth is given, or the two widths drift apart.
    const auto width = [zero](int digits) { return std::ceil(digits * zero + 10); };
    struct Case {
        const char* name;
        QList<LineDiff::Hunk> hunks;
        int digits;
    };
    // What decides is the largest start plus count, one past the last line: 95 + 5 = 100 takes
    // three digits though the last line is 99, while 90 + 9 = 99 stays at two. On the new side
    // 9990 + 20 = 10010 takes five. Two digits are the least, even without hunks.
    const QList<Case> cases{
        {"no hunks", {}, 2},
        {"one-digit numbers", {hunkOf(1, 3, 1, 4)}, 2},
        {"ends below 100", {hunkOf(90, 5, 90, 9)}, 2},
        {"95 plus 5 already three", {hunkOf(95, 5, 1, 1)}, 3},
        {"the new side decides", {hunkOf(1, 1, 9990, 20)}, 5},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(DiffHunkList::numberWidth(each.hunks, 12), width(each.digits));
    }
}

TEST(DiffHunkList, ShownTextKeepsEmptyLinesAndCutsLongOnes) {
    // Two code units that show as one character.
    const QString combining = QStringLiteral("e\u0301");
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    // An empty line becomes a space, so its row still has text to measure. Up to 2000 characters
    // pass unchanged; at 2001 the first 2000 stay, followed by a space and an ellipsis. The 2000
    // combining characters take 4,000 code units and are still not cut.
    const QList<Case> cases{
        {"empty", "", " "},
        {"short", "return x", "return x"},
        {"exactly the limit", QString(2000, u'x'), QString(2000, u'x')},
        {"one over", QString(2001, u'x'), QString(2000, u'x') + " …"},
        {"a long line", QString(100000, u'y'), QString(2000, u'y') + " …"},
        // Counted in user-perceived characters, not code units.
        {"combining marks", combining.repeated(2000), combining.repeated(2000)},
        {"combining over", combining.repeated(2001), combining.repeated(2000) + " …"},
        {"markup stays text", "<b>x</b>", "<b>x</b>"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(DiffHunkList::shownText(each.text), each.shown);
    }
}

class DiffHunkListView : public ::testing::Test {
protected:
    // Heights are compared with one another rather than with pixel values, which depend on the
    // font.
    int rowHeight(int row) { return list.sizeHintForIndex(list.model()->index(row, 0)).height(); }
    QString idAt(int row) { return list.model()->index(row, 0).data(DiffHunkList::idRole).toString(); }

    DiffHunkList list{listContent({})};
};

TEST_F(DiffHunkListView, RowsKeepTheirHeightAndTheNoteAddsALine) {
    list.resize(600, 400);
    list.setContent(listContent(
        {hunkOf(1, 3, 1, 3,
                {lineOf(LineDiff::Kind::context, "text", 1, 1), lineOf(LineDiff::Kind::context, "", 2, 2),
                 lineOf(LineDiff::Kind::context, "end", 3, 3, true)})},
        {"new file mode 100644"}));
    list.show();
    // One notes row, one header and three lines. The lines therefore sit at rows 2 to 4.
    ASSERT_EQ(list.model()->rowCount(), 5);
    EXPECT_EQ(idAt(0), "notes");
    EXPECT_EQ(idAt(1), "h0");
    EXPECT_EQ(idAt(3), "l0.1");
    // An empty line is as high as a line of text; the missing line break's note stands below its line.
    EXPECT_EQ(rowHeight(3), rowHeight(2));
    EXPECT_GT(rowHeight(4), rowHeight(2));
    // A line too long for the row wraps onto more lines.
    list.setContent(listContent({hunkOf(1, 2, 1, 2,
                                        {lineOf(LineDiff::Kind::context, "short", 1, 1),
                                         lineOf(LineDiff::Kind::context, QString(600, u'w'), 2, 2)})}));
    // This content has no notes, so the header is row 0, the short line row 1 and the long one row
    // 2.
    EXPECT_GT(rowHeight(2), 3 * rowHeight(1));
    // The caller's words are spoken; a title that is empty still makes a header row.
    auto content = listContent({hunkOf(1, 1, 1, 1, {lineOf(LineDiff::Kind::removed, "x", 1, {})})});
    content.title = [](const LineDiff::Hunk&) { return QString(); };
    list.setContent(content);
    EXPECT_EQ(list.model()->rowCount(), 2);
    EXPECT_GT(rowHeight(0), 0);
    EXPECT_EQ(list.model()->index(1, 0).data(Qt::AccessibleTextRole).toString(), "said x");
}

// Plain ASCII is measured without shaping: its rows must be as high as those of a line of the same width
// that is shaped, on either side of the length at which lines start to wrap.
TEST_F(DiffHunkListView, AnAsciiLineWrapsWhereTheSameWidthShapedWraps) {
    list.resize(400, 300);
    list.show();
    int wrapped = 0;
    for (int length = 10; length <= 120; ++length) {
        SCOPED_TRACE(length);
        // Both lines have the same number of characters, but the second ends in é, which is not
        // ASCII, so it cannot take the unshaped path.
        list.setContent(listContent(
            {hunkOf(1, 2, 1, 2,
                    {lineOf(LineDiff::Kind::context, QString(length, u'a'), 1, 1),
                     lineOf(LineDiff::Kind::context, QString(length - 1, u'a') + QChar(0xe9), 2, 2)})}));
        EXPECT_EQ(rowHeight(1), rowHeight(2));
        // Adds 1 when the line's row is more than one and a half times as high as the header's,
        // which counts as wrapped.
        wrapped += rowHeight(1) > rowHeight(0) * 1.5;
    }
    // The lengths tried reach past the row's width.
    EXPECT_GT(wrapped, 0);
    // Lengths 10 to 120 make 111 tries. Fewer wrapped rows than that means some lines still
    // fitted, so both sides of the wrapping point were covered.
    EXPECT_LT(wrapped, 111);
}

TEST_F(DiffHunkListView, CopyTakesTheSelectedLinesAndOtherKeysGoToThePage) {
    list.setContent(listContent({hunkOf(4, 2, 4, 2,
                                        {lineOf(LineDiff::Kind::context, "keep", 4, 4),
                                         lineOf(LineDiff::Kind::removed, "gone", 5, {}),
                                         lineOf(LineDiff::Kind::added, "<b>new</b>", {}, 5)})}));
    list.resize(500, 300);
    list.show();
    // Selected from the bottom up, to show that the copy follows row order and not selection
    // order. Row 0 is the header, so rows 2 and 3 are the removed and the added line.
    list.selectionModel()->select(list.model()->index(3, 0), QItemSelectionModel::Select);
    list.selectionModel()->select(list.model()->index(2, 0), QItemSelectionModel::Select);
    QApplication::clipboard()->clear();
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "gone\n<b>new</b>");

    // Built by hand so that its accepted flag can be read after delivery. A key event left
    // unaccepted goes on to the parent widget, which is how a page around the list gets to handle
    // it.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&list, &down);
    EXPECT_FALSE(down.isAccepted());
}

} // namespace
} // namespace corvane
