/*
 * Checks replacing from the find bar against a real editor buffer, so text, undo steps and the
 * dirty state are seen together. Editor opens a file, shows a view over it and passes find
 * requests in through the view's inputs, as a window would. The tests then use the bar's fields
 * and buttons or call replace() and replaceAll() directly. Beeps are counted through a player that
 * is swapped in for the life of an Editor. Whether the replace row shows depends on the last
 * request and on whether the buffer may be edited, which the view takes up when its inputs are
 * set.
 */
#include "../Editors/BufferFixture.h"

#include "CorvaneUI/FileViews/EditorPage.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/EditorView.h"
#include "CorvaneUI/FileViews/TextFindBar.h"
#include "CorvaneUI/Files/EditorPages.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using FindAction = WorkspaceFiles::FindAction;

// An editor view over one real buffer, asked for the find bar as the window's Edit › Find does.
struct Editor {
    // The file must exist before it is opened, and the buffer before inputs() is first called for
    // the view.
    explicit Editor(const QByteArray& text, bool writable = true) {
        files.write(QStringLiteral("a.txt"), text);
        buffer = files.open(QStringLiteral("a.txt"), writable);
        window.resize(500, 400);
        view = std::make_unique<EditorView>(inputs(), &window);
        view->setGeometry(0, 0, 500, 400);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // setPlayer() returns the player it replaces, which is kept for the destructor to put
        // back.
        previousBeep = beep::setPlayer([this] { ++beeps; });
    }
    // The order matters. The player goes first because it points at this object, then the view,
    // then the pages it used. Deletions put off until the event loop are run here, while the
    // buffer and the window still exist.
    ~Editor() {
        beep::setPlayer(previousBeep);
        view.reset();
        pages.dropAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Built afresh from the current members, so a change to request reaches the view only through
    // another setInputs().
    EditorView::Inputs inputs() {
        EditorView::Inputs made;
        made.buffer = buffer;
        made.tab = tab;
        made.pages = &pages;
        made.findRequest = request;
        return made;
    }
    // Each request gets the next serial, 1, 2, 3, so asking for the same action twice still counts
    // as a new request.
    void find(FindAction action) {
        request = WorkspaceFiles::FindRequest{action, request ? request->serial + 1 : 1};
        view->setInputs(inputs());
    }
    TextFindBar& bar() const { return *view->findChild<TextFindBar*>(); }
    EditorTextView& text() const { return *view->textView(); }
    int selected() const { return text().textCursor().selectionStart(); }
    int steps() const { return buffer->undoManager()->count(); }
    // Opens the replace row and fills its two fields as the person would.
    void fill(const QString& needle, const QString& replacement) {
        // The row has to be open before its fields are filled. The needle is typed key by key, so
        // the bar searches as it would for a person, while the replacement is just set.
        find(FindAction::showReplaceInterface);
        QTest::keyClicks(&bar().field(), needle);
        bar().replacementField().setText(replacement);
    }
    // Looks a button up by its visible text and gives null if none has it.
    QToolButton* button(const QString& name) const {
        for (QToolButton* button : bar().findChildren<QToolButton*>())
            if (button->text() == name) return button;
        return nullptr;
    }

    test::BufferFixture files;
    std::shared_ptr<EditorBuffer> buffer;
    QUuid tab = QUuid::createUuid();
    QWidget window;
    EditorPages pages;
    std::unique_ptr<EditorView> view;
    // Empty until the first find(). It is kept afterwards, so a plain update passes the same
    // serial again and asks for nothing new.
    std::optional<WorkspaceFiles::FindRequest> request;
    int beeps = 0;
    std::function<void()> previousBeep;
};

TEST(TextFindBarReplace, ReplacesTheMatchThenSelectsTheNextThroughTheBuffer) {
    Editor editor("one two One\nthree one\n");
    editor.fill(QStringLiteral("one"), QStringLiteral("1"));
    ASSERT_TRUE(editor.bar().isReplacing());
    EXPECT_EQ(editor.selected(), 0);
    // Taken after the fields are filled, so only what Replace itself adds is counted.
    const int steps = editor.steps();

    QTest::mouseClick(editor.button(QStringLiteral("Replace")), Qt::LeftButton);
    EXPECT_EQ(editor.buffer->text(), QStringLiteral("1 two One\nthree one\n"));
    // "One" stood at 8; replacing "one" by "1" shortened the text by two, so it is now at 6.
    EXPECT_EQ(editor.selected(), 6) << "the next match, case aside";
    EXPECT_TRUE(editor.buffer->isDirty());
    EXPECT_EQ(editor.steps(), steps + 1);
    EXPECT_EQ(editor.buffer->undoManager()->undoText(), QStringLiteral("Replace"));

    // Return in the replacement field replaces too; the last one leaves nothing to find, silently.
    QTest::keyClick(&editor.bar().replacementField(), Qt::Key_Return);
    // The first Return replaces "One", the second the "one" on the next line, which was the last
    // match.
    QTest::keyClick(&editor.bar().replacementField(), Qt::Key_Return);
    EXPECT_EQ(editor.buffer->text(), QStringLiteral("1 two 1\nthree 1\n"));
    EXPECT_EQ(editor.beeps, 0);
    // Nothing left: Replace only looks, and beeps.
    EXPECT_FALSE(editor.bar().replace());
    EXPECT_EQ(editor.beeps, 1);

    // Takes back only the latest of the three replacements, as each one was its own step.
    editor.buffer->undoManager()->undo();
    EXPECT_EQ(editor.buffer->text(), QStringLiteral("1 two 1\nthree one\n"));
}

TEST(TextFindBarReplace, ASelectionThatIsNoMatchIsOnlyStepped) {
    Editor editor("alpha beta alpha\n");
    editor.fill(QStringLiteral("alpha"), QStringLiteral("x"));
    QTextCursor cursor = editor.text().textCursor();
    // Selects "beta", characters 6 to 10, which is not a match for "alpha".
    cursor.setPosition(6);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    editor.text().setTextCursor(cursor);
    // True because there was a match to go to: the selection moves on to the "alpha" at 11, and
    // the text is left as it is.
    EXPECT_TRUE(editor.bar().replace());
    EXPECT_EQ(editor.buffer->text(), QStringLiteral("alpha beta alpha\n"));
    EXPECT_EQ(editor.selected(), 11);
    EXPECT_FALSE(editor.buffer->isDirty());
}

TEST(TextFindBarReplace, ReplaceAllIsOneUndoStep) {
    struct Case {
        const char* text;
        const char* needle;
        const char* replacement;
        int count;
        const char* after;
    };
    // In the first case three matches become "aa". Matches found again inside the replaced text
    // would raise the count or never end.
    const Case cases[] = {
        {"a b A\nb a\n", "a", "aa", 3, "aa b aa\nb aa\n"}, // the replacement holds the needle
        {"x, y, z\n", ", ", "", 2, "xyz\n"},
        {"keep\nthis\n", "ee", "E", 1, "kEp\nthis\n"},
    };
    for (const Case& c : cases) {
        Editor editor(c.text);
        editor.fill(QString::fromUtf8(c.needle), QString::fromUtf8(c.replacement));
        const int steps = editor.steps();
        EXPECT_EQ(editor.bar().replaceAll(), c.count) << c.text;
        EXPECT_EQ(editor.buffer->text(), QString::fromUtf8(c.after)) << c.text;
        // The document has one block more than the text has line breaks: "keep\nthis\n" has two
        // breaks and so three blocks.
        EXPECT_EQ(editor.text().document()->blockCount(), editor.buffer->text().count(u'\n') + 1)
            << "lines stay lines: " << c.text;
        EXPECT_EQ(editor.steps(), steps + 1) << c.text;
        EXPECT_EQ(editor.buffer->undoManager()->undoText(), QStringLiteral("Replace All"));
        EXPECT_TRUE(editor.buffer->isDirty());
        // A single undo must bring back the whole text and also the unchanged state.
        editor.buffer->undoManager()->undo();
        EXPECT_EQ(editor.buffer->text(), QString::fromUtf8(c.text)) << c.text;
        EXPECT_FALSE(editor.buffer->isDirty()) << c.text;
    }
}

TEST(TextFindBarReplace, ReplaceAllWithoutAMatchBeepsAndChangesNothing) {
    Editor editor("nothing here\n");
    editor.fill(QStringLiteral("zzz"), QStringLiteral("y"));
    // Read after the fields are filled, so a beep caused by typing a needle without a match is not
    // counted.
    const int beeps = editor.beeps;
    const int steps = editor.steps();
    QTest::mouseClick(editor.button(QStringLiteral("Replace All")), Qt::LeftButton);
    EXPECT_EQ(editor.beeps, beeps + 1);
    EXPECT_EQ(editor.buffer->text(), QStringLiteral("nothing here\n"));
    EXPECT_EQ(editor.steps(), steps);
    EXPECT_FALSE(editor.buffer->isDirty());
}

TEST(TextFindBarReplace, TheRowIsForEditableTextOnly) {
    Editor editor("one one\n");
    editor.buffer->setProtectedReason(EditorBuffer::protectedHere());
    // The buffer's protection reaches the bar through this update, before the replace row is asked
    // for.
    editor.view->setInputs(editor.inputs());
    editor.fill(QStringLiteral("one"), QStringLiteral("1"));
    EXPECT_TRUE(editor.bar().isVisible()) << "a read-only text still finds";
    EXPECT_FALSE(editor.bar().isReplacing());
    EXPECT_FALSE(editor.bar().replace());
    EXPECT_EQ(editor.bar().replaceAll(), 0);
    EXPECT_EQ(editor.buffer->text(), QStringLiteral("one one\n"));

    // The row follows the text at the view's next update, both ways.
    editor.buffer->setProtectedReason(std::nullopt);
    editor.view->setInputs(editor.inputs());
    // No new request was made: the earlier wish to replace is remembered and takes effect once the
    // text can be edited.
    EXPECT_TRUE(editor.bar().isReplacing());
    // Puts the keyboard in the field that is about to disappear, where it would otherwise be lost.
    editor.bar().replacementField().setFocus();
    editor.buffer->setProtectedReason(EditorBuffer::protectedHere());
    editor.view->setInputs(editor.inputs());
    EXPECT_FALSE(editor.bar().isReplacing());
    EXPECT_TRUE(editor.bar().field().hasFocus()) << "the keyboard stays in the bar";

    // A buffer turned read-only before the view followed it is still not edited.
    editor.buffer->setProtectedReason(std::nullopt);
    editor.view->setInputs(editor.inputs());
    ASSERT_TRUE(editor.bar().isReplacing());
    editor.buffer->setProtectedReason(EditorBuffer::protectedHere());
    // There was no setInputs() since the protection came back, so the row is still open and
    // replacing has to ask the buffer itself.
    EXPECT_EQ(editor.bar().replaceAll(), 0);
    EXPECT_FALSE(editor.bar().replace());
    EXPECT_EQ(editor.buffer->text(), QStringLiteral("one one\n"));

    // Find alone closes the row again.
    editor.buffer->setProtectedReason(std::nullopt);
    // The text is editable again here, so the row closes because of the request and not because of
    // protection.
    editor.find(FindAction::showFindInterface);
    EXPECT_FALSE(editor.bar().isReplacing());
}

TEST(TextFindBarReplace, ABarWithoutAWayToReplaceNeverShowsTheRow) {
    // As in the Markdown preview: an editable text, but nothing to replace through.
    QWidget window;
    auto* text = new QTextEdit(QStringLiteral("one"), &window);
    // Given a text and a parent but no means to replace, which is what keeps the row shut.
    auto* bar = new TextFindBar(*text, &window);
    window.show();
    bar->perform(TextFindAction::showReplaceInterface);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->isReplacing());
    bar->field().setText(QStringLiteral("one"));
    // The needle is in the text, so 0 shows that the replacement was refused and not that nothing
    // was found.
    EXPECT_EQ(bar->replaceAll(), 0);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("one"));
}

} // namespace
} // namespace corvane
