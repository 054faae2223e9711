// What the menu snapshot reads of the window's files controller and its selected buffer, where find
// commands go once an editor holds the keyboard, and which history Edit › Undo reaches.
#include "AppModelRunnerSupport.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Editors/KeyboardWatch.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Menus/CorvaneCommands.h"
#include "CorvaneUI/Menus/FileActions.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "support/Coroutines.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QUndoCommand>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Files = MenuState::Files;

// Edits the document directly, with no view or focus involved. A new cursor stands at the start,
// so the text goes in front: "two " typed into "one\n" gives "two one\n".
void typeInto(EditorBuffer& buffer, const QString& text) {
    QTextCursor cursor(buffer.textStorage());
    cursor.insertText(text);
}

// A window whose file panel follows a real temporary folder, and a stand-in window whose focus the
// controller's keyboard watch follows: a terminal line and an editor text view.
class MenuStateFilesTest : public WindowWithRunnerTest {
protected:
    void SetUp() override {
        WindowWithRunnerTest::SetUp();
        // The temporary folder may be reached through a symbolic link; the canonical path keeps
        // the test's URLs equal to paths that have been resolved.
        base = QDir(folder.path()).canonicalPath();
        model = makeWithRunner();
        terminal = new QLineEdit(&window);
        editorView = new QPlainTextEdit(&window);
        // The role is what marks this plain text edit as an editor for the keyboard watch, so it
        // is set before the watch begins.
        markKeyboardRole(editorView, KeyboardRole::editor);
        files().keyboard().watch(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        // Comes after the window is shown and made active, since a widget gets the keyboard only
        // in an active window. Each test therefore starts with the keyboard in the terminal.
        terminal->setFocus();
    }
    void TearDown() override {
        // The model goes before the base fixture takes down what the model was built on.
        model.reset();
        WindowWithRunnerTest::TearDown();
    }

    WorkspaceFiles& files() const { return model->windowFiles().files(); }
    static void turn() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Turns the event loop first, because the snapshot is rebuilt later than the change that
    // causes it. The result refers to the model's own snapshot, so a test that wants to keep one
    // state takes a copy.
    const Files& shown() {
        turn();
        return model->menuState().files;
    }
    QUrl put(const QString& name, const QByteArray& bytes = "text\n") const {
        writeFile(base + u'/' + name, bytes);
        return QUrl::fromLocalFile(base + u'/' + name);
    }
    // Opens a file in a tab and waits until it has been read.
    WorkspaceFiles::Editor open(const QString& name, const QByteArray& bytes = "text\n") {
        files().open(put(name, bytes), std::nullopt, false);
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one. The wait needs both conditions: there may be no editor yet,
        // or one that is still loading.
        EXPECT_TRUE(runUntil([&] {
            return files().editor() &&
                   files().editor()->content.kind() != WorkspaceFiles::EditorContent::Kind::loading;
        }));
        return *files().editor();
    }
    void keyboardTo(QWidget* widget, bool editorHolds) {
        widget->setFocus();
        // Waits for the controller's view of the keyboard, not just for Qt's focus, since the
        // snapshot is built from the former.
        ASSERT_TRUE(runUntil([&] { return files().editorHasKeyboard() == editorHolds; }));
    }

    QTemporaryDir folder;
    QString base;
    std::unique_ptr<AppModel> model;
    QWidget window;
    QLineEdit* terminal = nullptr;
    QPlainTextEdit* editorView = nullptr;
};

TEST_F(MenuStateFilesTest, TheSnapshotFollowsTheFolderTheSelectedTabAndItsBuffer) {
    EXPECT_EQ(shown(), Files{}) << "no folder, no tab";

    files().followRoot(QUrl::fromLocalFile(base));
    // The folder is taken up asynchronously, so the flag is polled. It comes on while there is
    // still no tab, hence no editor.
    ASSERT_TRUE(runUntil([&] { return model->menuState().files.hasFolder; }));
    EXPECT_FALSE(shown().hasEditor);

    const auto notes = open("notes.md", "# Notes\n");
    Files text = shown();
    EXPECT_TRUE(text.hasEditor && text.hasText && text.canPreview && text.canSave);
    EXPECT_FALSE(text.isDirty || text.showsPreview || text.editorHasKeyboard);

    // The selected buffer's own changes rebuild the snapshot: an edit, a read-only reason and its end.
    typeInto(*notes.buffer(), "more ");
    EXPECT_TRUE(shown().isDirty);
    notes.buffer()->setProtectedReason(QStringLiteral("kept"));
    EXPECT_FALSE(shown().canSave);
    notes.buffer()->setProtectedReason(std::nullopt);
    EXPECT_TRUE(shown().canSave);

    files().togglePreview();
    EXPECT_TRUE(shown().showsPreview);
    files().setPanelVisible(true);
    files().togglePlacement();
    files().setShowsHiddenFiles(false);
    EXPECT_TRUE(shown().panelVisible);
    EXPECT_EQ(shown().placement, MenuState::Placement::beside);
    EXPECT_FALSE(shown().showsHiddenFiles);

    // A card: an editor, no text. The dirty buffer left behind no longer counts, nor do its changes.
    open("picture.png", QByteArray("\x89PNG\r\n\x1a\n", 8));
    Files card = shown();
    EXPECT_TRUE(card.hasEditor);
    EXPECT_FALSE(card.hasText || card.canSave || card.isDirty || card.canPreview || card.showsPreview);
    // Taken after `shown()` has turned the event loop, so rebuilds already due are in the count.
    // The edit below goes to the notes buffer, which this test still holds though its tab is
    // behind.
    const int builds = model->menuStateBuilds();
    typeInto(*notes.buffer(), "again ");
    turn();
    EXPECT_EQ(model->menuStateBuilds(), builds) << "a buffer not in front is not watched";
    EXPECT_FALSE(model->menuState().files.isDirty);
}

TEST_F(MenuStateFilesTest, TheEditorHoldsTheKeyboardWithItsTextOrItsGoToLineField) {
    files().followRoot(QUrl::fromLocalFile(base));
    keyboardTo(editorView, true);
    // The watch reports an editor widget with the keyboard, yet the snapshot says false, because
    // it also needs a selected tab.
    EXPECT_FALSE(shown().editorHasKeyboard) << "no tab: the key is not the editor's";

    open("a.txt");
    // The focus hasn't moved since the last check; opening the tab is enough to change the answer.
    EXPECT_TRUE(shown().editorHasKeyboard);
    keyboardTo(terminal, false);
    EXPECT_FALSE(shown().editorHasKeyboard);
    files().showGoToLine();
    // The keyboard is still in the terminal here, so the open field alone makes this true, and
    // cancelling it makes it false again.
    EXPECT_TRUE(shown().editorHasKeyboard) << "the Go to Line field counts as the editor's";
    files().cancelGoToLine();
    EXPECT_FALSE(shown().editorHasKeyboard);
}

TEST_F(MenuStateFilesTest, FindGoesToTheEditorWhileItHoldsTheKeyboardElseToTheConversation) {
    using Action = WindowFind::FindAction;
    const SessionSummary front = runner::listed("claude:find");
    model->tabs().setOpenSession(front);
    files().followRoot(QUrl::fromLocalFile(base));
    open("a.txt");
    model->finding().find().show(front.key());
    // An open file tab isn't enough to draw find to the editor: the keyboard is in the terminal,
    // so the conversation gets it.
    ASSERT_EQ(model->finding().findTarget(Action::nextMatch), WindowFind::FindTarget::session);
    EXPECT_EQ(model->finding().findTarget(Action::showReplace), WindowFind::FindTarget::editor)
        << "replace and use-selection never go to the conversation";

    keyboardTo(editorView, true);
    for (const Action action : {Action::showFind, Action::nextMatch, Action::previousMatch,
                                Action::useSelection, Action::showReplace})
        EXPECT_EQ(model->finding().findTarget(action), WindowFind::FindTarget::editor) << int(action);
    model->finding().performFind(Action::nextMatch);
    ASSERT_TRUE(files().findRequest());
    EXPECT_EQ(files().findRequest()->action, WorkspaceFiles::FindAction::nextMatch);
    // The serial counts requests, so a command that is refused can be told from one that repeats
    // the same action.
    EXPECT_EQ(files().findRequest()->serial, 1);
    EXPECT_TRUE(shown().editorHasKeyboard);
    EXPECT_TRUE(model->menuState().find.canFind && model->menuState().find.canFindAgain);

    // A card holding the editor's place takes no find command, and the conversation none either.
    open("picture.png", QByteArray("\x89PNG\r\n\x1a\n", 8));
    ASSERT_TRUE(files().editorHoldsKeyboard());
    // No target at all, not a fall back to the conversation: the card stands where the editor was
    // and still holds the keyboard.
    EXPECT_EQ(model->finding().findTarget(Action::showFind), std::nullopt);
    model->finding().performFind(Action::showFind);
    // Still 1, so the command was dropped without making a request.
    EXPECT_EQ(files().findRequest()->serial, 1);

    keyboardTo(terminal, false);
    EXPECT_EQ(model->finding().findTarget(Action::showFind), WindowFind::FindTarget::session);
}

TEST_F(MenuStateFilesTest, UndoReachesTheEditorsHistoryOnlyWhileItHoldsTheKeyboard) {
    CorvaneCommands commands(
        {.undoTarget = [](const MenuParts& model) { return FileActions::undoTarget(model.windowFiles); }});
    commands.setModel(model.get());
    // Builds the Edit menu afresh from the current snapshot on each call. The item returned is a
    // copy whose `enabled` shows the state at that moment, so it has to be fetched again after a
    // change.
    const auto undo = [&] {
        const CommandMenu edit = commands.editMenu(model->menuState());
        return *findItem(edit.items, QStringLiteral("Undo"));
    };
    files().followRoot(QUrl::fromLocalFile(base));
    const auto tab = open("a.txt", "one\n");
    typeInto(*tab.buffer(), "two ");
    ASSERT_TRUE(tab.buffer()->undoManager()->canUndo());

    // Gives the window a history of its own next to the buffer's. The keyboard is in the terminal,
    // so Undo means this one.
    model->undoStack().push(new QUndoCommand(QStringLiteral("Arrangement")));
    EXPECT_TRUE(undo().enabled) << "the window's own history";
    // The editor's own text view over the buffer.
    auto* text = new EditorTextView(&window);
    text->setBuffer(tab.buffer().get());
    markKeyboardRole(text, KeyboardRole::editor);
    text->show();
    keyboardTo(text, true);
    CommandItem item = undo();
    ASSERT_TRUE(item.enabled);
    item.action();
    // "two one\n" is back to "one\n". The window's command is still on its stack, which the end of
    // the test relies on.
    EXPECT_EQ(tab.buffer()->textStorage()->toPlainText(), QStringLiteral("one\n"));
    EXPECT_TRUE(tab.buffer()->undoManager()->canRedo());

    // A text that may not be edited keeps its history out of reach, in the view and without one.
    typeInto(*tab.buffer(), "three ");
    tab.buffer()->setProtectedReason(QStringLiteral("kept"));
    turn();
    item = undo();
    // Undo is disabled, not passed on to the window, although "Arrangement" could still be undone
    // there.
    EXPECT_FALSE(item.enabled);
    // Runs the action in spite of the disabled state, to show that the text stays "three one\n"
    // even then.
    item.action();
    EXPECT_EQ(tab.buffer()->textStorage()->toPlainText(), QStringLiteral("three one\n"));
    // This widget has the editor role but isn't a view over the buffer, so the answer has to come
    // from the buffer itself.
    keyboardTo(editorView, true);
    EXPECT_FALSE(undo().enabled);
    tab.buffer()->setProtectedReason(std::nullopt);
    // Protection only hid the history; the edit that added "three " can be undone again once it
    // ends.
    EXPECT_TRUE(undo().enabled);

    // The preview holds no history.
    open("b.md", "# B\n");
    files().togglePreview();
    ASSERT_TRUE(files().showsPreview());
    EXPECT_FALSE(undo().enabled) << "not the window's history either";
    keyboardTo(terminal, false);
    item = undo();
    ASSERT_TRUE(item.enabled);
    item.action();
    // "Arrangement" was the only command pushed, so undoing it leaves the window nothing more to
    // undo. The a.txt buffer keeps its own history, as the next check shows.
    EXPECT_FALSE(model->undoStack().canUndo()) << "the window's own history again";
    EXPECT_TRUE(tab.buffer()->undoManager()->canUndo());
}

} // namespace
} // namespace corvane::test
