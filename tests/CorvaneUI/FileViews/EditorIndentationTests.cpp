// The editor's indentation: Return keeps the indentation of the line above, Tab and Shift+Tab move lines by
// one step of the text's own indentation.
#include "../Editors/BufferFixture.h"

#include "CorvaneUI/FileViews/EditorIndentation.h"
#include "CorvaneUI/FileViews/EditorTextView.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::BufferFixture;
using Unit = EditorIndentation::Unit;

TEST(EditorIndentation, TellsHowATextIndents) {
    struct Case {
        const char* name;
        QStringList lines;
        Unit unit;
    };
    // It is the step between lines that counts, not the depth: the second row goes 0, 4, 8, 4
    // columns and gives 4, the third 0, 2, 4, 2 and gives 2. A text without indentation falls back
    // to four spaces.
    const Case cases[] = {
        {"nothing indented", {"a", "b"}, {false, 4}},
        {"four spaces", {"def f():", "    if x:", "        y", "    z"}, {false, 4}},
        {"two spaces", {"a:", "  b:", "    c", "  d"}, {false, 2}},
        {"tabs", {"func f() {", "\tif x {", "\t\ty", "\t}", "}"}, {true, EditorIndentation::tabWidth}},
        {"more tabs than spaces", {"a", "\tb", "\tc", "  d"}, {true, EditorIndentation::tabWidth}},
        {"a comment's stars are no step", {"/**", " * a", " * b", " */", "x"}, {false, 4}},
        {"blank lines between say nothing", {"a", "", "   ", "  b", "", "  c"}, {false, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorIndentation::detect(c.lines), c.unit) << c.name;
}

// shifted returns the new indentation alone, without the rest of the line.
TEST(EditorIndentation, ShiftsALinesIndentationByWholeSteps) {
    const Unit four{false, 4};
    const Unit tabs{true, EditorIndentation::tabWidth};
    struct Case {
        QString line;
        int steps;
        Unit unit;
        QString indentation;
    };
    // The move is counted in columns, with a tab reaching to the next multiple of four. "\t  x"
    // stands at column 6, so one step in gives 8 spaces; "  \tx" stands at column 4, so one step
    // out gives none.
    const Case cases[] = {
        {"x", 1, four, "    "},
        {"    x", 1, four, "        "},
        {"    x", -1, four, ""},
        {"x", -1, four, ""},
        // Between steps: to the next one in the direction of the move.
        {"      x", 1, four, "        "},
        {"      x", -1, four, "    "},
        {"\tx", 1, tabs, "\t\t"},
        {"\t\tx", -1, tabs, "\t"},
        // Spaces become tabs in a text of tabs, and tabs spaces in a text of spaces.
        {"    x", 1, tabs, "\t\t"},
        {"  \tx", -1, four, ""},
        {"\t  x", 1, four, "        "},
        {"   ", 1, four, "    "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorIndentation::shifted(c.line, c.steps, c.unit), c.indentation)
            << c.line.toStdString() << " by " << c.steps;
}

// A text with its selection marked: "|" a caret, or "«" where the selection starts (its anchor) and "»" where
// it ends (the caret).
struct Marked {
    // The text without its marks; both offsets below count in this text.
    QString text;
    int anchor = 0;
    int position = 0;

    // Expects either one "|" or both "«" and "»". The bar is looked for first, so a test text
    // cannot contain one of its own.
    static Marked read(QString marked) {
        Marked read;
        const qsizetype caret = marked.indexOf(u'|');
        if (caret >= 0) {
            marked.remove(caret, 1);
            read.anchor = read.position = int(caret);
        } else {
            // Both positions are found with the marks still in place, so the later one is too high
            // by one. In "ab«cd»ef" they are 2 and 5, and the end becomes 4. The comparison is
            // needed because the caret may come before the anchor.
            qsizetype from = marked.indexOf(u'«');
            qsizetype to = marked.indexOf(u'»');
            // Each mark counts without the other.
            (from < to ? to : from) -= 1;
            marked.remove(u'«').remove(u'»');
            read.anchor = int(from);
            read.position = int(to);
        }
        read.text = marked;
        return read;
    }
    // The reverse of read, so that one string comparison checks the text, the selection and its
    // direction.
    QString written() const {
        QString out = text;
        if (anchor == position) return out.insert(position, u'|');
        // The later mark first, so that the earlier one stays where it is.
        if (anchor > position) return out.insert(anchor, u'«').insert(position, u'»');
        return out.insert(position, u'»').insert(anchor, u'«');
    }
};

// A view of a buffer holding `text`, the keyboard in it.
struct Editing {
    explicit Editing(const QString& marked) {
        const Marked given = Marked::read(marked);
        files.write("a.txt", given.text.toUtf8());
        buffer = files.open("a.txt");
        view.resize(400, 300);
        view.setBuffer(buffer.get());
        view.show();
        QTextCursor cursor = view.textCursor();
        // The first call moves anchor and caret together, the second moves the caret alone. That
        // order keeps a selection made backwards backwards.
        cursor.setPosition(given.anchor);
        cursor.setPosition(given.position, QTextCursor::KeepAnchor);
        // textCursor returned a copy, so the selection reaches the view only here.
        view.setTextCursor(cursor);
    }
    // sendEvent delivers the event before it returns, so the result can be read straight after.
    // `text` is what the key would type.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&view, &event);
    }
    // The text comes from the buffer and the selection from the view, so an edit that did not
    // reach the buffer shows up as a difference.
    QString shown() const {
        const QTextCursor cursor = view.textCursor();
        return Marked{buffer->text(), cursor.anchor(), cursor.position()}.written();
    }

    // Members are destroyed from last to first: the view goes before the buffer it shows, and the
    // buffer before the fixture it was opened from.
    BufferFixture files;
    std::unique_ptr<EditorBuffer> buffer;
    EditorTextView view;
};

TEST(EditorIndentation, ReturnKeepsTheIndentationOfTheLineAbove) {
    struct Case {
        const char* name;
        QString before;
        QString after;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    // Only the indentation before the caret is carried over: "  |  b" keeps two columns, and the
    // two spaces after the caret are dropped. On an empty line the indentation comes from the line
    // above, and the empty line itself gets no spaces.
    const Case cases[] = {
        {"in a line", "    foo|bar\n", "    foo\n    |bar\n"},
        {"at its end", "\tif (x) {|\n", "\tif (x) {\n\t|\n"},
        {"unindented", "a|\n", "a\n|\n"},
        {"an empty line takes the one above it", "  a\n|\n", "  a\n\n  |\n"},
        {"the rest of the line loses its own", "  a|    b\n", "  a\n  |b\n"},
        {"inside the indentation", "  |  b\n", "  \n  |b\n"},
        {"a selection goes", "  ab«cd»ef\n", "  ab\n  |ef\n"},
        {"Shift+Return alike", "    x|\n", "    x\n    |\n", Qt::ShiftModifier},
        {"Enter on the keypad alike", "    x|\n", "    x\n    |\n", Qt::KeypadModifier},
    };
    for (const Case& c : cases) {
        Editing editing(c.before);
        const bool keypad = c.modifiers & Qt::KeypadModifier;
        // Qt reports the keypad's key as Key_Enter and the main one as Key_Return, so both codes
        // have to be handled.
        editing.press(keypad ? Qt::Key_Enter : Qt::Key_Return, c.modifiers, QStringLiteral("\r"));
        EXPECT_EQ(editing.shown(), c.after) << c.name;
        // Qt's text editors insert a line separator, U+2028, on Shift+Return by default; that
        // character must not end up in the file's text.
        EXPECT_FALSE(editing.buffer->text().contains(QChar::LineSeparator)) << c.name;
    }

    // One step of the history takes it back.
    Editing editing("    foo|\n");
    editing.press(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // The line break and the indentation after it have to be one command, or a single undo would
    // leave half of the edit.
    EXPECT_EQ(editing.buffer->undoManager()->count(), 1);
    editing.buffer->undoManager()->undo();
    EXPECT_EQ(editing.buffer->text(), QStringLiteral("    foo\n"));
    // Undoing back to the text as opened makes the buffer clean again.
    EXPECT_FALSE(editing.buffer->isDirty());
}

TEST(EditorIndentation, TabAndShiftTabMoveTheSelectedLines) {
    struct Case {
        const char* name;
        QString before;
        bool back;
        QString after;
    };
    // A selection that ends at the very start of a line leaves that line alone, as with c in the
    // first row. A mark at column 0 stays in front of the new indentation, while one further in
    // moves with its text. Empty lines are skipped beside lines with text but are indented when
    // nothing else is selected.
    const Case cases[] = {
        {"whole lines in", "«a\nb\n»c\n", false, "«    a\n    b\n»c\n"},
        {"and out again", "«    a\n    b\n»c\n", true, "«a\nb\n»c\n"},
        {"from inside lines, either way", "  x\n  a»b\n  c«d\n", false, "  x\n    a»b\n    c«d\n"},
        {"an empty line stays empty", "«a\n\nb»\n", false, "«    a\n\n    b»\n"},
        {"empty lines alone move", "«\n\n»x\n", false, "«    \n    \n»x\n"},
        {"between steps to the next", "«      a\n  b»\n", false, "«        a\n    b»\n"},
        {"out past the margin stays there", "«a\n  b»\n", true, "«a\nb»\n"},
        {"by two in a text that steps by two", "x:\n  y:\n    «z\n  w»\n", false,
         "x:\n  y:\n      «z\n    w»\n"},
        {"by a tab in a text of tabs", "f {\n\t«a\n\tb»\n}\n", false, "f {\n\t\t«a\n\t\tb»\n}\n"},
        {"Shift+Tab moves the caret's line", "    a|b\n", true, "a|b\n"},
        {"Tab within a line types as ever", "a|b\n", false, "a\t|b\n"},
    };
    for (const Case& c : cases) {
        Editing editing(c.before);
        if (c.back)
            editing.press(Qt::Key_Backtab, Qt::ShiftModifier);
        else
            editing.press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        EXPECT_EQ(editing.shown(), c.after) << c.name;
    }

    // One step of the history takes the move back; read-only text does not move.
    Editing editing("«a\nb»\n");
    editing.press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    // Both lines move in one command, however many are selected.
    EXPECT_EQ(editing.buffer->undoManager()->count(), 1);
    editing.buffer->undoManager()->undo();
    EXPECT_EQ(editing.buffer->text(), QStringLiteral("a\nb\n"));
    editing.buffer->setProtectedReason(EditorBuffer::protectedHere());
    // Stops the test here if the view is still writable, since the key presses below would then
    // prove nothing about read-only text.
    ASSERT_TRUE(editing.view.isReadOnly());
    QTextCursor all = editing.view.textCursor();
    // With everything selected, a Return that got through would replace the whole text and could
    // not go unnoticed.
    all.select(QTextCursor::Document);
    editing.view.setTextCursor(all);
    editing.press(Qt::Key_Backtab, Qt::ShiftModifier);
    editing.press(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(editing.buffer->text(), QStringLiteral("a\nb\n"));
}

} // namespace
} // namespace corvane
