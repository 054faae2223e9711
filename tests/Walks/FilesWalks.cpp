// Walk 11: a session's folder in the file panel, a file opened, edited and saved in the editor, another found
// with Open File, and the folder's git changes listed beside them, the parts divided by faint thin lines.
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
