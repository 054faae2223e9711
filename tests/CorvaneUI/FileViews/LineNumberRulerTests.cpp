/*
 * Checks the numbers beside an editor's text: where lines start, which labels are visible, how
 * wide the ruler is and what it repaints. Tests edit a real buffer shown in an EditorTextView and
 * compare the line starts the ruler keeps up to date with a full recount by lineStarts(). Starts
 * are offsets into the text, the first is 0, and both a line feed and U+2028 begin a new line. The
 * width can lag behind an edit, so the test of it calls refreshLines() before measuring again.
 */
#include "../Editors/BufferFixture.h"

#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/LineNumberRuler.h"

#include <QImage>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

using test::BufferFixture;

TEST(LineNumberRuler, StartsOfTexts) {
    // A start is the offset just after a break, and 0 is there even for empty text. "a\nb\n\nc"
    // has breaks at 1, 3 and 4, so its lines start at 0, 2, 4 and 5. A break at the very end still
    // opens a last, empty line.
    const struct {
        QString text;
        QList<qint64> starts;
    } cases[] = {
        {"", {0}},
        {"a", {0}},
        {"a\n", {0, 2}},
        {"a\nb\n\nc", {0, 2, 4, 5}},
        {"a\u2028b\u2028", {0, 2, 4}},
        // NEL is text, and so are the other separators the document never holds.
        {"a\u0085b", {0}},
        {"\n\n", {0, 1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineNumberRuler::lineStarts(c.text), c.starts) << c.text.toStdString();
}

TEST(LineNumberRuler, AnEditRecountsOnlyWhatItChanged) {
    // Each edit: the text before, where, how much is removed, what is inserted.
    const struct {
        QString before;
        qint64 at;
        qint64 removed;
        QString inserted;
    } cases[] = {
        {"ab", 1, 0, "\n"},           // typing a line feed
        {"a\nb", 1, 1, ""},           // deleting a break
        {"a\nb\nc", 0, 0, "x\n"},     // at the start
        {"a\nb\nc", 5, 0, "\n"},      // at the end
        {"a\nb\nc", 0, 5, ""},        // everything
        {"a\nbb\nc", 2, 2, "\u2028"}, // a line separator for a line's text
        {"a\nb", 1, 1, "\u0085"},     // NEL for a break
        {"x\n\n\ny", 1, 2, "\n\n\n\n"},
    };
    for (const auto& c : cases) {
        const QString after = QString(c.before).replace(c.at, c.removed, c.inserted);
        // The range lies in the text after the edit, so its length is that of the insertion; what
        // was removed shows only in d. Inserting "x\n" at 0 gives a range of length 2 and d = 2,
        // and the starts {0, 2, 4} become {0, 2, 4, 6}.
        const EditorRange edited{c.at, c.inserted.size()};
        const qint64 d = c.inserted.size() - c.removed;
        EXPECT_EQ(LineNumberRuler::lineStarts(LineNumberRuler::lineStarts(c.before), edited, d, after),
                  LineNumberRuler::lineStarts(after))
            << c.before.toStdString() << " → " << after.toStdString();
    }
}

// A buffer shown in an editor text view with its ruler.
struct RulerFixture {
    explicit RulerFixture(const QByteArray& text, qreal fontSize = 12) {
        files.write("a.txt", text);
        buffer = files.open("a.txt");
        buffer->setFontSize(fontSize);
        view.resize(400, 300);
        view.setBuffer(buffer.get());
        ruler = new LineNumberRuler(view, buffer->textFont());
        view.show();
    }
    void type(qint64 at, const QString& text) { test::typeInto(*buffer, at, text); }
    QList<qint64> recounted() const { return LineNumberRuler::lineStarts(buffer->text()); }

    // Destruction runs backwards through these members: the view goes before the buffer it shows,
    // and the buffer before the files it was opened from.
    BufferFixture files;
    std::unique_ptr<EditorBuffer> buffer;
    EditorTextView view;
    LineNumberRuler* ruler = nullptr;
};

TEST(LineNumberRuler, FollowsTheDocumentsEdits) {
    RulerFixture shown("one\ntwo\nthree\n");
    EXPECT_EQ(shown.ruler->starts(), (QList<qint64>{0, 4, 8, 14}));
    shown.type(2, QStringLiteral("\n"));
    shown.type(0, QStringLiteral("\u2028x"));
    // By now the text opens with U+2028 and "xon", so these three characters are the break after
    // "e" and the "tw" that follows it: an erasure that joins two lines.
    test::eraseFrom(*shown.buffer, 6, 3);
    shown.buffer->replaceAll(QStringLiteral("a\nb\u2028c\u0085d\n"), QStringLiteral("Replace"), true);
    EXPECT_FALSE(shown.ruler->linesAreStale());
    EXPECT_EQ(shown.ruler->starts(), shown.recounted());

    // A change of formats only leaves the starts as they are.
    const QList<qint64> before = shown.ruler->starts();
    QTextCursor cursor(shown.buffer->textStorage());
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Qt reports a format change through contentsChange too, with equal counts removed and added,
    // so that signal alone does not mean the text has changed.
    cursor.mergeCharFormat(bold);
    EXPECT_EQ(shown.ruler->starts(), before);
    EXPECT_EQ(shown.buffer->text(), QStringLiteral("a\nb\u2028c\u0085d\n"));
}

TEST(LineNumberRuler, KeysAlongOneLineThenEditsElsewhereKeepEveryLineNumber) {
    RulerFixture shown("one\ntwo\nthree\nfour\n");
    // Each edit: where, how much is erased, what is typed.
    const struct {
        // An offset in the text as the earlier edits left it: "x" at 5 is what puts the next key
        // at 6.
        qint64 at;
        qint64 erased;
        QString typed;
    } edits[] = {
        {5, 0, "x"},      {6, 0, "y"},  {7, 0, "z"}, // keys along the second line
        {6, 1, ""},                                  // one of them erased
        {1, 0, "a"},                                 // a key on the line above
        {13, 0, "b"},     {14, 0, "c"},              // keys on the third line
        {5, 0, "d"},                                 // at a line's start
        {8, 0, "\u2028"},                            // a line separator typed
        {9, 3, ""},                                  // erased over a break
        {2, 0, "\n"},                                // a break typed
        {20, 0, "e"},                                // and a key after it
    };
    for (const auto& edit : edits) {
        if (edit.erased > 0) test::eraseFrom(*shown.buffer, edit.at, edit.erased);
        if (!edit.typed.isEmpty()) shown.type(edit.at, edit.typed);
        const QString text = shown.buffer->text();
        const QList<qint64> starts = shown.recounted();
        for (qint64 offset = 0; offset <= text.size(); ++offset) {
            // upper_bound finds the first start past the offset, so the line, counted from 0, is
            // the one before it. After the first edit the starts are 0, 4, 9, 15 and 20, and
            // offset 8, the second line's break, gives 2 - 1 = 1.
            const qint64 expected =
                std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin() - 1;
            EXPECT_EQ(shown.ruler->line(offset), expected) << text.toStdString() << " at " << offset;
        }
    }
    EXPECT_EQ(shown.ruler->starts(), shown.recounted());
}

TEST(LineNumberRuler, WidensAtTheNextPaintOnlyPastThreeDigits) {
    QByteArray lines;
    // 998 breaks make 999 lines, the last one empty: the most that three digits can number.
    for (int i = 0; i < 998; ++i)
        lines += "x\n";
    RulerFixture shown(lines);
    EXPECT_EQ(shown.ruler->starts().size(), 999);
    const int three = shown.ruler->thickness();
    EXPECT_EQ((shown.view.viewport()->x() - shown.view.contentsRect().left()), three);

    shown.type(0, QStringLiteral("\n"));
    EXPECT_TRUE(shown.ruler->linesAreStale());
    // The thousandth line needs a fourth digit, but the edit only marks the ruler stale. The
    // width, and with it the viewport's left margin, changes in refreshLines().
    EXPECT_EQ(shown.ruler->thickness(), three);
    shown.ruler->refreshLines();
    EXPECT_GT(shown.ruler->thickness(), three);
    EXPECT_EQ((shown.view.viewport()->x() - shown.view.contentsRect().left()), shown.ruler->thickness());
    EXPECT_EQ(shown.ruler->starts(), shown.recounted());

    RulerFixture small("1\n2\n3\n4\n5\n6\n7\n8\n9");
    // Going from nine lines to ten adds a digit, yet the width already allows for three, so
    // nothing becomes stale.
    const int before = small.ruler->thickness();
    small.type(0, QStringLiteral("\n"));
    EXPECT_FALSE(small.ruler->linesAreStale());
    small.ruler->refreshLines();
    EXPECT_EQ(small.ruler->thickness(), before);
}

TEST(LineNumberRuler, NumbersAreTwoPointsSmallerAndAtLeastNine) {
    // Text at 10 would give 8 and is raised to 9; text at 11 gives 9 by the subtraction alone.
    const struct {
        qreal text;
        qreal label;
    } cases[] = {{13, 11}, {11, 9}, {10, 9}, {20, 18}};
    for (const auto& c : cases) {
        RulerFixture shown("a\n", c.text);
        EXPECT_EQ(shown.ruler->labelFont().pointSizeF(), c.label) << c.text;
    }
    // A new font counts again at once.
    RulerFixture shown("a\n", 12);
    shown.ruler->setTextFont(EditorBuffer::font(24));
    EXPECT_EQ(shown.ruler->labelFont().pointSizeF(), 22);
    EXPECT_GT(shown.ruler->thickness(), 40);
}

TEST(LineNumberRuler, LabelsSitOnTheLinesThePersonSees) {
    // A LINE SEPARATOR starts a numbered line inside a block; NEL and a wrapped line do not.
    RulerFixture shown("one\ntwo\u2028three\u0085four\n" + QByteArray(300, 'w') + "\nlast");
    // The five lines are "one", "two", "three" and "four" joined by NEL, the run of w, and "last".
    // The run is too long for a view 400 wide, so it wraps and pushes the fifth label down.
    const QList<LineNumberRuler::Label> labels = shown.ruler->visibleLabels();
    ASSERT_EQ(labels.size(), 5);
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_EQ(labels[i].number, i + 1);
    for (int i = 1; i < labels.size(); ++i)
        EXPECT_GT(labels[i].y, labels[i - 1].y);
    // The long line wraps: the next number is more than one text line further down.
    const qreal lineHeight = labels[1].y - labels[0].y;
    EXPECT_GT(labels[4].y - labels[3].y, 1.5 * lineHeight);

    RulerFixture empty("");
    ASSERT_EQ(empty.ruler->visibleLabels().size(), 1);
    EXPECT_EQ(empty.ruler->visibleLabels().first().number, 1);
}

TEST(LineNumberRuler, TheCaretsLineInTheForegroundTheOthersMuted) {
    RulerFixture shown("1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    EditorPalette palette(TerminalTheme::corvaneLight());
    palette.foreground = {200, 0, 0};
    palette.muted = {0, 0, 200};
    shown.ruler->setPalette(palette);
    QTextCursor caret(shown.buffer->textStorage());
    // The seventh line starts at 12, so the caret stands at 13, just behind its digit.
    caret.setPosition(static_cast<int>(shown.ruler->starts()[6]) + 1);
    shown.view.setTextCursor(caret);

    const QImage image = shown.ruler->grab().toImage();
    const auto inks = [&](const LineNumberRuler::Label& label) {
        int red = 0;
        int blue = 0;
        for (int y = static_cast<int>(label.y); y < label.y + label.height; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // One channel has to be strong and the other weak, so a pixel counts for at most
                // one colour, and a pale or grey one for neither.
                if (c.red() > 120 && c.blue() < 80) ++red;
                if (c.blue() > 120 && c.red() < 80) ++blue;
            }
        return std::pair(red, blue);
    };
    for (const LineNumberRuler::Label& label : shown.ruler->visibleLabels()) {
        const auto [red, blue] = inks(label);
        if (label.number == 7) {
            EXPECT_GT(red, 0);
            EXPECT_EQ(blue, 0);
        } else {
            EXPECT_EQ(red, 0) << label.number;
            EXPECT_GT(blue, 0) << label.number;
        }
    }
}

// The rectangles a widget was painted in.
struct Painted : QObject {
    explicit Painted(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) rects.append(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
    QList<QRect> rects;
};

TEST(LineNumberRuler, AnEditRedrawsItsOwnBandUnlessLinesComeOrGo) {
    RulerFixture shown("one\ntwo\nthree\nfour\nfive\n");
    // Clears the paints due from the first showing, which would otherwise end up in the first
    // record and look like a redraw of the whole ruler.
    QCoreApplication::processEvents();
    const auto whole = [&](const QList<QRect>& rects) {
        return std::any_of(rects.begin(), rects.end(),
                           [&](const QRect& rect) { return rect.contains(shown.ruler->rect()); });
    };
    const QRectF third = shown.view.shownGeometry(shown.buffer->textStorage()->findBlockByNumber(2));

    Painted typed(*shown.ruler);
    // Offset 9 lies inside "three", which starts at 8. A letter there changes neither the number
    // of lines nor the line's place, so the band measured before the edit still holds.
    shown.type(9, QStringLiteral("x"));
    QCoreApplication::processEvents();
    ASSERT_FALSE(typed.rects.isEmpty());
    EXPECT_FALSE(whole(typed.rects));
    // QRect::bottom() is the last row inside the rectangle, while QRectF's is the edge past it,
    // hence the 1 added.
    EXPECT_TRUE(std::any_of(typed.rects.begin(), typed.rects.end(), [&](const QRect& rect) {
        return rect.top() <= third.top() && rect.bottom() + 1 >= third.bottom();
    }));

    // A new line moves every number below it; the caret on another line recolours two.
    Painted broken(*shown.ruler);
    shown.type(0, QStringLiteral("\n"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(whole(broken.rects));
    // The earlier recorders stay installed, but each new one starts empty and holds only the
    // paints that come after it.
    Painted moved(*shown.ruler);
    QTextCursor caret(shown.buffer->textStorage());
    caret.setPosition(static_cast<int>(shown.ruler->starts()[4]));
    shown.view.setTextCursor(caret);
    QCoreApplication::processEvents();
    EXPECT_TRUE(whole(moved.rects));
    EXPECT_EQ(shown.ruler->starts(), shown.recounted());
}

TEST(EditorTextView, UndoInAReadOnlyEditorDoesNothingAndItsItemIsDisabled) {
    RulerFixture shown("text\n");
    shown.type(0, QStringLiteral("x"));
    EXPECT_EQ(shown.view.undoItem(false).enabled, true);
    EXPECT_TRUE(shown.view.undoItem(false).title.startsWith(QStringLiteral("Undo")));
    EXPECT_EQ(shown.view.undoItem(true), (EditorTextView::UndoItem{QStringLiteral("Redo"), false}));

    shown.buffer->setProtectedReason(EditorBuffer::protectedHere());
    EXPECT_FALSE(shown.view.undoItem(false).enabled);
    // Called although the item is disabled: undo() has to refuse by itself, which the unchanged
    // text and an undo index still at 1 confirm.
    shown.view.undo();
    EXPECT_EQ(shown.buffer->text(), QStringLiteral("xtext\n"));
    EXPECT_EQ(shown.buffer->undoManager()->index(), 1);
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(LineNumberRuler, TwoViewsOfOneBufferAtDifferentWidthsCutNoLine) {
    test::BufferFixture files;
    files.write("a.txt", "short\n" + QByteArray(400, 'w') + "\nend\n");
    auto buffer = files.open("a.txt");
    EditorTextView narrow;
    EditorTextView wide;
    for (EditorTextView* view : {&narrow, &wide}) {
        view->setBuffer(buffer.get());
        new LineNumberRuler(*view, buffer->textFont());
    }
    narrow.resize(300, 200);
    wide.resize(900, 200);
    narrow.show();
    wide.show();
    QCoreApplication::processEvents();
    // A QTextDocument has a single layout, so both views share these line breaks. The wide view is
    // shown last and must not stretch them past what the narrow one can display.
    const QTextBlock block = buffer->textStorage()->findBlockByNumber(1);
    ASSERT_GT(block.layout()->lineCount(), 1);
    for (int i = 0; i < block.layout()->lineCount(); ++i)
        EXPECT_LE(block.layout()->lineAt(i).naturalTextWidth(), narrow.viewport()->width());
    EXPECT_EQ(narrow.ruler()->visibleLabels().size(), wide.ruler()->visibleLabels().size());
}

TEST(LineNumberRuler, ALineOfAHundredThousandCharactersLaysOutAndScrolls) {
    test::BufferFixture files;
    files.write("a.txt", QByteArray(100000, 'x') + "\nnext\n");
    auto buffer = files.open("a.txt");
    EditorTextView view;
    view.setBuffer(buffer.get());
    auto* ruler = new LineNumberRuler(view, buffer->textFont());
    view.resize(500, 300);
    view.show();
    // 100,000 characters and their break put "next" at 100,001; its four letters and break put the
    // empty last line at 100,006.
    EXPECT_EQ(ruler->starts(), (QList<qint64>{0, 100001, 100006}));
    ASSERT_FALSE(ruler->visibleLabels().isEmpty());
    EXPECT_EQ(ruler->visibleLabels().first().number, 1);
    // At the far end of the scroll range the last label must belong to the empty third line, so
    // the range has to cover the full height of the wrapped first line.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(ruler->visibleLabels().last().number, 3);
}

} // namespace
} // namespace corvane
