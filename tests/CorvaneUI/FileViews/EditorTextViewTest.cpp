/*
 * Checks how lines and columns map to offsets in a text, and how the text view and its buffer
 * share state. The first two tests call static helpers on plain strings and need no widget. The
 * others build a ShownBuffer, which writes a file, opens it as a buffer and puts that in a shown
 * view. They then act on the view or the buffer and compare selection, scrolling, history or
 * paints.
 */
#include "../Editors/BufferFixture.h"

#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/LineNumberRuler.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::BufferFixture;

// A line starts just after the break before it, so CR LF at 3 and 4 puts `c` at 5. U+2028 at 6
// starts a line at 7, while U+0085 at 8 starts none. A final break opens an empty line, here at
// 11, the text's length.
TEST(LineNumberRuler, LinesEndAtLineFeedsAndLineSeparatorsOnly) {
    EXPECT_EQ(LineNumberRuler::lineStarts(""), (QList<qint64>{0}));
    EXPECT_EQ(LineNumberRuler::lineStarts("a\nb\r\nc\u2028d\u0085e\n"), (QList<qint64>{0, 2, 5, 7, 11}));
}

TEST(EditorTextView, RangesOfALocation) {
    const QString text = QStringLiteral("one\r\ntwo\u2028thr\u0085ee\na\U0001F600e\u0301z\n");
    struct Case {
        TextLocation location;
        EditorRange selection;
        EditorRange line;
    };
    const Case cases[] = {
        // CR LF is one break, cut with the line.
        {TextLocation(1), {0, 3}, {0, 3}},
        {TextLocation(1, 1), {0, 0}, {0, 3}},
        // U+2028 ends a line; NEL does not.
        {TextLocation(2), {5, 3}, {5, 3}},
        {TextLocation(3), {9, 6}, {9, 6}},
        // An emoji and a letter with a combining mark count one column each.
        {TextLocation(4, 2), {17, 0}, {16, 6}},
        {TextLocation(4, 3), {19, 0}, {16, 6}},
        {TextLocation(4, 4), {21, 0}, {16, 6}},
        // Past the line's end, and past the last line.
        {TextLocation(4, 40), {22, 0}, {16, 6}},
        {TextLocation(9), {23, 0}, {23, 0}},
    };
    for (const Case& c : cases) {
        const auto [selection, line] = EditorTextView::ranges(c.location, text);
        EXPECT_EQ(selection, c.selection) << c.location.line() << ":" << c.location.column().value_or(0);
        EXPECT_EQ(line, c.line) << c.location.line();
    }
}

// A buffer of numbered lines in a shown view.
struct ShownBuffer {
    explicit ShownBuffer(int lines) {
        QByteArray text;
        for (int i = 1; i <= lines; ++i)
            text += "line " + QByteArray::number(i) + "\n";
        files.write("a.txt", text);
        buffer = files.open("a.txt");
        view.resize(400, 300);
        view.setBuffer(buffer.get());
        view.show();
    }
    // The first line number shown.
    int topLine() const { return view.cursorForPosition(QPoint(0, 0)).blockNumber() + 1; }

    // Members are destroyed from the last up, so the view goes before its buffer, and the buffer
    // before the fixture that opened it.
    BufferFixture files;
    std::unique_ptr<EditorBuffer> buffer;
    EditorTextView view;
};

TEST(EditorTextView, ShowingAFarLineBringsItToTheMiddle) {
    ShownBuffer shown(500);
    shown.view.show(TextLocation(300, 3));
    EXPECT_EQ(shown.view.textCursor().position(), shown.buffer->text().indexOf("line 300") + 2);
    const int visible = shown.view.viewport()->height() / shown.view.fontMetrics().lineSpacing();
    EXPECT_NEAR(shown.topLine(), 300 - visible / 2, 2);

    // A line already in view does not scroll.
    const int top = shown.topLine();
    shown.view.show(TextLocation(top + 1));
    EXPECT_EQ(shown.topLine(), top);
    EXPECT_EQ(shown.view.textCursor().selectedText(), QStringLiteral("line %1").arg(top + 1));
}

TEST(EditorTextView, APlaceComesBackAndClampsToAShorterText) {
    ShownBuffer shown(400);
    shown.view.show(TextLocation(200, 2));
    const EditorPlace place = shown.view.place();
    EXPECT_GT(place.top, 0);

    ShownBuffer other(400);
    other.view.restore(place);
    EXPECT_EQ(other.view.place(), place);

    ShownBuffer shorter(10);
    shorter.view.restore(EditorPlace{{place.selection.location, 5}, place.top});
    const qint64 length = shorter.buffer->length();
    EXPECT_EQ(shorter.view.place().selection, (EditorRange{length, 0}));
}

TEST(EditorTextView, UndoGoesToTheBuffersHistoryAndEditingFollowsTheReadOnlyReason) {
    ShownBuffer shown(3);
    shown.view.setFocus();
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QCoreApplication::sendEvent(&shown.view, &typed);
    EXPECT_TRUE(shown.buffer->isDirty());
    EXPECT_EQ(shown.buffer->undoManager()->count(), 1);
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::sendEvent(&shown.view, &undo);
    EXPECT_FALSE(shown.buffer->isDirty());
    // The typed step is still on the buffer's stack, now undone, so that stack took the key and
    // not a history of the view's own.
    EXPECT_TRUE(shown.buffer->undoManager()->canRedo());

    shown.buffer->setProtectedReason(EditorBuffer::protectedHere());
    EXPECT_TRUE(shown.view.isReadOnly());
    shown.view.setBuffer(nullptr);
    EXPECT_TRUE(shown.buffer->liveViews().isEmpty());
}

TEST(EditorTextView, AViewOutlivesItsBuffer) {
    ShownBuffer shown(3);
    shown.buffer.reset();
    EXPECT_EQ(shown.view.buffer(), nullptr);
    EXPECT_TRUE(shown.view.document()->isEmpty());
}

TEST(EditorTextView, AColouringHandedOverAgainUnchangedDrawsNothing) {
    ShownBuffer shown(20);
    QTextCharFormat red;
    red.setForeground(Qt::red);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Stretches that share a start, as a heading and its marker do.
    const QList<EditorTextView::Colour> colouring{{7, 14, red}, {7, 9, bold}, {21, 27, red}};
    shown.view.setColouring(colouring);
    // Drains the paints owed to showing the view and to the first colouring, so that the count
    // starts from a settled view.
    QCoreApplication::processEvents();
    int paints = 0;
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++*count;
            return false;
        }
    } counter;
    counter.count = &paints;
    // A scroll area draws its content in the viewport, so the filter sits there and not on the
    // view.
    shown.view.viewport()->installEventFilter(&counter);
    shown.view.setColouring(colouring);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints, 0);

    QList<EditorTextView::Colour> changed = colouring;
    // The offsets stay and only a format differs, so the check that skips a redraw has to compare
    // formats too.
    changed[2].format = bold;
    shown.view.setColouring(changed);
    QCoreApplication::processEvents();
    EXPECT_GT(paints, 0);
    EXPECT_EQ(shown.view.colouring(), changed);
}

} // namespace
} // namespace corvane
