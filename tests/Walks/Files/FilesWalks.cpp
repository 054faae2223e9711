// Walk 11: a session's folder in the file panel, a file opened, edited and saved in the editor, another found
// with Open File, and the folder's git changes listed beside them, the parts divided by faint thin lines.
// In the editor, Return starts a line where the line above starts, and Tab and Shift+Tab move the selected
// lines a step in and out (where each line's first letter is drawn, in the window's grab).
#include "Walks/support/Walk.h"

#include "support/TestSupport.h"
#include "support/screen/Screenshots.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QListView>
#include <QMainWindow>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeView>

namespace corvane::test {
namespace {

class Files : public Walk {
protected:
    // The orchard folder as a git repository with two files committed and one of them changed since.
    void makeRepository() {
        const QString root = home().orchardRepository();
        ASSERT_FALSE(root.isEmpty()) << "git did not make the orchard repository";
        writeFile(root + QStringLiteral("/src/main.c"), "int main(void) { return 1; }\n");
        m_root = root;
    }

    // The visible editor text views.
    static QList<QPlainTextEdit*> editors() {
        QList<QPlainTextEdit*> found;
        for (QWidget* widget : visibleWidgets())
            if (auto* text = qobject_cast<QPlainTextEdit*>(widget);
                text && QString::fromLatin1(text->metaObject()->className()).endsWith(u"EditorTextView"))
                found.append(text);
        return found;
    }
    // The lines of the visible lists inside widgets of that class, as their models give them.
    static QStringList listedIn(const char* className) {
        QStringList found;
        for (QWidget* widget : visibleWidgets()) {
            const QString name = QString::fromLatin1(widget->metaObject()->className());
            if (!name.endsWith(QLatin1String(className))) continue;
            QList<QListView*> lists = widget->findChildren<QListView*>();
            if (auto* self = qobject_cast<QListView*>(widget)) lists.prepend(self);
            for (const QListView* list : lists)
                if (list->isVisible())
                    for (int row = 0; row < list->model()->rowCount(); ++row)
                        found.append(list->model()->index(row, 0).data().toString());
        }
        return found;
    }
    // The Open File card's results.
    static QStringList finderResults() { return listedIn("OpenFileView"); }
    static bool editorShows(const QString& start) {
        for (QPlainTextEdit* editor : editors())
            if (editor->document()->toPlainText().startsWith(start)) return true;
        return false;
    }

    // Shows the orchard session's folder in the file panel and opens README.md from it in the editor.
    void openReadmeFromThePanel() {
        makeHome(WalkHome::Agents::both).placeTranscripts();
        makeRepository();
        ASSERT_TRUE(startProgram());
        ASSERT_TRUE(selectByMouse(QStringLiteral("Work on the parser: tokens")));

        // The toolbar's folder button shows the session's folder in the file panel.
        QWidget* toggle = named(QStringLiteral("Toggle the file panel"));
        ASSERT_TRUE(toggle) << visibleText().toStdString();
        person.click(toggle);
        ASSERT_TRUE(waitFor([] { return fileOutlineRow(QStringLiteral("README.md")).isValid(); }))
            << "no file panel with README.md: " << visibleText().toStdString();
        EXPECT_TRUE(fileOutlineRow(QStringLiteral("src")).isValid());
        look(QStringLiteral("file panel"));

        // A click on a file opens it in the editor.
        QTreeView* tree = fileOutline();
        const QRect row = tree->visualRect(fileOutlineRow(QStringLiteral("README.md")));
        person.click(tree->viewport()->mapToGlobal(row.center()));
        ASSERT_TRUE(waitFor([] { return editorShows(QStringLiteral("# Orchard")); }))
            << "the editor does not show README.md: " << visibleText().toStdString();
        look(QStringLiteral("editor"));
    }

    // Types at the end of the editor's text.
    QPlainTextEdit* typeAtTheEnd(const QString& text) {
        QPlainTextEdit* editor = editors().value(0);
        if (!editor) return nullptr;
        person.click(
            editor->viewport()->mapToGlobal(editor->viewport()->rect().bottomRight() - QPoint(20, 20)));
        person.press(QStringLiteral("ctrl+End"));
        person.type(text);
        return waitFor([&] { return editor->document()->toPlainText().endsWith(text); }) ? editor : nullptr;
    }

    // Where the first ink of the editor's line `line` (from 0) is drawn in `grab`, in the grab's pixels, from
    // the left of the text area; -1 for a line that draws nothing.
    int inkStart(const QImage& grab, QPlainTextEdit* editor, int line) const {
        const QTextBlock block = editor->document()->findBlockByNumber(line);
        const QRect caret = editor->cursorRect(QTextCursor(block));
        QWidget* area = editor->viewport();
        const QRect band =
            inWindow(QRect(area->mapToGlobal(QPoint(0, caret.top())), QSize(area->width(), caret.height())));
        const QColor ground = colorAt(grab, QPoint(band.right() - 2, band.center().y()));
        const QRect ink = drawnBox(grab.copy(band), ground, 40);
        return ink.isEmpty() ? -1 : ink.left();
    }

    QString m_root;
};

TEST_F(Files, PanelAndEditor) {
    openReadmeFromThePanel();
    if (HasFatalFailure()) return;
    QPlainTextEdit* editor = typeAtTheEnd(QStringLiteral("More."));
    ASSERT_TRUE(editor) << "typing did not reach the editor";
    EXPECT_TRUE(editor->document()->isModified());
}

TEST_F(Files, SaveOpenFileAndChanges) {
    openReadmeFromThePanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(typeAtTheEnd(QStringLiteral("More.")));

    // Typed text is saved with Ctrl+S.
    person.press(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitFor([&] { return fileContents(m_root + QStringLiteral("/README.md")).endsWith("More."); }))
        << fileContents(m_root + QStringLiteral("/README.md")).toStdString();

    // Open File finds a file by part of its name; Return opens it.
    person.press(QStringLiteral("ctrl+shift+p"));
    pause(std::chrono::milliseconds(300));
    person.type(QStringLiteral("main"));
    ASSERT_TRUE(waitFor([] { return finderResults().join(u'|').contains(QStringLiteral("main.c")); }))
        << "no result for main: " << finderResults().join(u'|').toStdString();
    look(QStringLiteral("open file"));
    person.press(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor([] { return editorShows(QStringLiteral("int main")); }))
        << "the finder's result did not open: " << visibleText().toStdString();

    // The changed file is listed among the folder's git changes.
    const auto changes = [] { return listedIn("ChangesList").join(u'|'); };
    EXPECT_TRUE(
        waitFor([&] { return changes().contains(QStringLiteral("main.c")); }, std::chrono::seconds(15)))
        << changes().toStdString();
    EXPECT_TRUE(
        waitFor([&] { return changes().contains(QStringLiteral("README.md")); }, std::chrono::seconds(15)))
        << "the saved file is not listed: " << changes().toStdString();
    // Between the sidebar, the panel, its parts and the editor, every divider is a faint thin line.
    pause(std::chrono::milliseconds(300));
    EXPECT_TRUE(dividersLook(look(QStringLiteral("changes")), window()));
}

TEST_F(Files, TheEditorIndentsAsTheLineAboveAndTabMovesLines) {
    openReadmeFromThePanel();
    if (HasFatalFailure()) return;
    writeFile(m_root + QStringLiteral("/src/grow.py"), "def grow():\n    leaves = 1");
    person.press(QStringLiteral("ctrl+shift+p"));
    ASSERT_TRUE(waitFor(
        [] { return QApplication::focusWidget() && QApplication::focusWidget()->inherits("QLineEdit"); }));
    person.type(QStringLiteral("grow"));
    ASSERT_TRUE(waitFor([] { return finderResults().join(u'|').contains(QStringLiteral("grow.py")); }))
        << finderResults().join(u'|').toStdString();
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([] { return editorShows(QStringLiteral("def grow")); }))
        << visibleText().toStdString();

    // Return at the end of the indented line: the next one starts under its first letter.
    QPlainTextEdit* editor = editors().value(0);
    ASSERT_TRUE(editor);
    person.click(editor->viewport()->mapToGlobal(editor->viewport()->rect().bottomRight() - QPoint(20, 20)));
    person.press(QStringLiteral("ctrl+End"));
    person.press(QStringLiteral("Return"));
    person.type(QStringLiteral("return leaves"));
    const QString typed = QStringLiteral("def grow():\n    leaves = 1\n    return leaves");
    ASSERT_TRUE(waitFor([&] { return editor->document()->toPlainText() == typed; }))
        << editor->document()->toPlainText().toStdString();
    // Where lines 1 to 3 start, as the window draws them now.
    const auto starts = [&] {
        const QImage grab = grabWindow(window());
        return QList<int>{inkStart(grab, editor, 0), inkStart(grab, editor, 1), inkStart(grab, editor, 2)};
    };
    QList<int> drawn;
    EXPECT_TRUE(waitFor([&] {
        drawn = starts();
        return drawn[0] >= 0 && drawn[1] > drawn[0] && drawn[2] == drawn[1];
    })) << "the lines start at "
        << drawn[0] << ", " << drawn[1] << " and " << drawn[2];
    look(QStringLiteral("returned"));
    const QList<int> before = drawn;

    // Every line selected, Tab moves each a step in; Shift+Tab takes them back out.
    person.press(QStringLiteral("ctrl+a"));
    person.press(QStringLiteral("Tab"));
    ASSERT_TRUE(waitFor([&] {
        return editor->document()->toPlainText() ==
               QStringLiteral("    def grow():\n        leaves = 1\n        return leaves");
    })) << editor->document()->toPlainText().toStdString();
    // The selection goes with a move of the caret, so that only the letters are drawn.
    person.press(QStringLiteral("ctrl+End"));
    EXPECT_TRUE(waitFor([&] {
        drawn = starts();
        const int step = drawn[0] - before[0];
        return step > 0 && drawn[1] == before[1] + step && drawn[2] == before[2] + step;
    })) << "the lines start at "
        << drawn[0] << ", " << drawn[1] << " and " << drawn[2];
    look(QStringLiteral("moved-in"));
    person.press(QStringLiteral("ctrl+a"));
    person.press(QStringLiteral("shift+Tab"));
    EXPECT_TRUE(waitFor([&] { return editor->document()->toPlainText() == typed; }))
        << editor->document()->toPlainText().toStdString();
}

TEST_F(Files, FilesDroppedOntoAFolderOfThePanel) {
    openReadmeFromThePanel();
    if (HasFatalFailure()) return;
    const QString outside = home().folder(QStringLiteral("Downloads"), true);
    writeFile(outside + QStringLiteral("/notes.txt"), "dropped\n");
    writeFile(m_root + QStringLiteral("/src/notes.txt"), "already here\n");

    // Files from another program dropped onto the src row are copied into src; a taken name asks first.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(outside + QStringLiteral("/notes.txt"))});
    QTreeView* tree = fileOutline();
    ASSERT_TRUE(tree);
    const QPoint onSrc = tree->visualRect(fileOutlineRow(QStringLiteral("src"))).center();
    QDragEnterEvent enter(onSrc, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(onSrc), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(waitFor([] { return visibleText().contains(QStringLiteral("Keep Both")); }))
        << "no question about the taken name: " << visibleText().toStdString();
    look(QStringLiteral("drop question"));
    QWidget* keepBoth = nullptr;
    for (QWidget* widget : visibleWidgets())
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->text() == u"Keep Both")
            keepBoth = button;
    ASSERT_TRUE(keepBoth) << visibleText().toStdString();
    person.click(keepBoth);
    EXPECT_TRUE(waitFor([&] { return fileContents(m_root + QStringLiteral("/src/notes 2.txt")) == "dropped\n"; }))
        << visibleText().toStdString();
    EXPECT_EQ(fileContents(m_root + QStringLiteral("/src/notes.txt")), "already here\n");
    EXPECT_EQ(fileContents(outside + QStringLiteral("/notes.txt")), "dropped\n");
}

} // namespace
} // namespace corvane::test
