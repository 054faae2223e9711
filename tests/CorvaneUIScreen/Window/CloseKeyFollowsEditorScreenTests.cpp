// Ctrl+Shift+W in a real window whose model follows its keyboard: the file closes while the editor holds the
// keyboard, the session view otherwise, and never both for one press.
#include "CorvaneUI/Editors/KeyboardWatch.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace MenuShortcuts;

// Adds nothing to the model fixture; it gives these tests a suite name of their own.
class CloseKeyScreen : public WindowModelTest {};

TEST_F(CloseKeyScreen, TheFileClosesWhileTheEditorHoldsTheKeyboardAndTheSessionViewOtherwise) {
    QTemporaryDir project;
    // Symbolic links are resolved once, so the session's folder and the file's URL share the same
    // real path.
    const QString root = QDir(project.path()).canonicalPath();
    writeFile(root + "/a.txt", "text\n");
    auto model = make();
    model->tabs().setOpenSession(
        summary(SummaryRow{.key = "claude:close-key", .project = corvane::test::folder(root)}));
    model->windowFiles().files().open(QUrl::fromLocalFile(root + "/a.txt"), std::nullopt, false);
    // The file may still be loading after open returns. The editor is tested for null before its
    // content is asked for its kind.
    ASSERT_TRUE(runUntil([&] {
        const auto editor = model->windowFiles().files().editor();
        return editor && editor->content.kind() == WorkspaceFiles::EditorContent::Kind::text;
    }));
    // The placement is reached without a model or window, so it is not tied to this test's
    // objects. It is set to a known start here and set back at the end.
    placeClose(false);

    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu("File");
    QAction* sessionView = file->addAction(closeSessionViewTitle);
    QAction* fileItem = file->addAction(closeFileTitle);
    QAction* closeWindow = file->addAction("Close Window");
    closeWindow->setProperty(closesWindowProperty, true);
    closeWindow->setShortcut(closeWindowKey());
    QStringList fired;
    // The window's own item is recorded too, so a press that also reached it would add an entry.
    for (QAction* action : {sessionView, fileItem, closeWindow})
        QObject::connect(action, &QAction::triggered, [&fired, action] { fired.append(action->text()); });
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* editor = new QPlainTextEdit;
    // The role mark tells the editor from the line edit, which carries none.
    markKeyboardRole(editor, KeyboardRole::editor);
    auto* field = new QLineEdit;
    layout->addWidget(editor);
    layout->addWidget(field);
    window.setCentralWidget(content);
    window.resize(500, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The items and the keyboard roles are in place before the key is claimed and the model starts
    // to watch the window.
    claimCloseShortcut(window.menuBar());
    model->windowFiles().watchKeyboard(&window);

    // Returns the titles triggered by one press, in order. The 20 ms let a late second trigger
    // arrive, and comparing the whole list makes two items for one press a failure.
    const auto press = [&] {
        fired.clear();
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::qWait(20);
        return fired;
    };

    field->setFocus();
    ASSERT_TRUE(runUntil([&] { return !model->windowFiles().files().editorHasKeyboard(); }));
    EXPECT_EQ(press(), QStringList{closeSessionViewTitle});

    editor->setFocus();
    // Waits for the placement and not merely for the focus: the key moves to the file item only
    // after the model has noticed the change.
    ASSERT_TRUE(runUntil([] { return closesFile(); })) << "the rebuild after the keyboard moved";
    EXPECT_EQ(press(), QStringList{closeFileTitle});

    field->setFocus();
    // The way back is tested as well, so an editor that once held the keyboard must not keep the
    // key.
    ASSERT_TRUE(runUntil([] { return !closesFile(); }));
    EXPECT_EQ(press(), QStringList{closeSessionViewTitle});
    placeClose(false);
}

} // namespace
} // namespace corvane::test
