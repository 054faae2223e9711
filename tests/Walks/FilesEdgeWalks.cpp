// The file panel and the editor at their edges, as a person meets them: a file made read-only outside while
// it is open, the panel's keys after a second click on the row of the file just opened, and a row dragged
// onto a folder.
#include "Walks/support/Walk.h"

#include "support/TestSupport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTreeView>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

int modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return -1;
    return int(status.st_mode & 07777);
}

constexpr uid_t nobody = 65534;

class FilesEdge : public Walk {
protected:
    void TearDown() override {
        regainRoot();
        Walk::TearDown();
    }

    // Root may write any file: a walk of a refused permission runs as another user. The saved user stays
    // root so that the walk's end, and the walks after it in this process, are root again.
    bool becomeAnotherUser() {
        if (::geteuid() != 0) return true;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, 0) != 0 ||
            ::setresuid(nobody, nobody, 0) != 0)
            return false;
        // A changed user leaves the process undumpable: its own /proc entries would become root's.
        ::prctl(PR_SET_DUMPABLE, 1);
        m_changedUser = true;
        return true;
    }
    void regainRoot() {
        if (!m_changedUser) return;
        m_changedUser = false;
        ASSERT_EQ(::setresuid(0, 0, 0), 0);
        ASSERT_EQ(::setresgid(0, 0, 0), 0);
        ::prctl(PR_SET_DUMPABLE, 1);
    }

    // The orchard folder as a git repository with two files committed.
    void makeRepository() {
        const QString root = home().orchardRepository();
        ASSERT_FALSE(root.isEmpty()) << "git did not make the orchard repository";
        m_root = root;
    }

    static QPoint onRow(const QString& name) {
        QTreeView* tree = fileOutline();
        return tree ? tree->viewport()->mapToGlobal(tree->visualRect(fileOutlineRow(name)).center()) : QPoint();
    }
    static QPlainTextEdit* editor() {
        for (QWidget* widget : visibleWidgets())
            if (auto* text = qobject_cast<QPlainTextEdit*>(widget);
                text && QString::fromLatin1(text->metaObject()->className()).endsWith(u"EditorTextView"))
                return text;
        return nullptr;
    }
    static QString editorText() {
        QPlainTextEdit* text = editor();
        return text ? text->document()->toPlainText() : QString();
    }

    // Shows the orchard session's folder in the file panel and opens README.md from it with one click.
    void openReadmeFromThePanel() {
        makeHome(WalkHome::Agents::both).placeTranscripts();
        makeRepository();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(startProgram());
        ASSERT_TRUE(selectByMouse(QStringLiteral("Work on the parser: tokens")));
        QWidget* toggle = named(QStringLiteral("Toggle the file panel"));
        ASSERT_TRUE(toggle) << visibleText().toStdString();
        person.click(toggle);
        ASSERT_TRUE(waitFor([] { return fileOutlineRow(QStringLiteral("README.md")).isValid(); }))
            << "no file panel with README.md: " << visibleText().toStdString();
        m_firstClick.start();
        person.click(onRow(QStringLiteral("README.md")));
        ASSERT_TRUE(waitFor([] { return editorText().startsWith(QStringLiteral("# Orchard")); }))
            << "the editor does not show README.md: " << visibleText().toStdString();
    }

    QString m_root;
    bool m_changedUser = false;
    QElapsedTimer m_firstClick;
};

TEST_F(FilesEdge, AFileMadeReadOnlyOutsideIsNotReplacedBySaving) {
    ASSERT_TRUE(becomeAnotherUser()) << "could not run as another user";
    openReadmeFromThePanel();
    if (HasFatalFailure()) return;
    const QString readme = m_root + QStringLiteral("/README.md");
    const QByteArray before = fileContents(readme);

    // Made read-only by another program while it is open: the editor says so.
    ASSERT_EQ(::chmod(QFile::encodeName(readme).constData(), 0444), 0);
    EXPECT_TRUE(waitFor([] { return visibleText().contains(QStringLiteral("This file is read-only on disk.")); }))
        << "no word of the file being read-only: " << visibleText().toStdString();
    look(QStringLiteral("read-only"));

    // Typing and saving leave the file as it is.
    QPlainTextEdit* text = editor();
    ASSERT_TRUE(text);
    person.click(text->viewport()->mapToGlobal(text->viewport()->rect().bottomRight() - QPoint(20, 20)));
    person.press(QStringLiteral("ctrl+End"));
    person.type(QStringLiteral("More."));
    person.press(QStringLiteral("ctrl+s"));
    EXPECT_FALSE(waitFor([&] { return fileContents(readme) != before; }, std::chrono::seconds(3)));
    EXPECT_EQ(fileContents(readme), before);
    EXPECT_EQ(modeOf(readme), 0444);
    EXPECT_FALSE(editorText().endsWith(QStringLiteral("More."))) << "the read-only file took the typing";
}

TEST_F(FilesEdge, DeleteAfterASecondClickOnTheOpenedFilesRowMovesItToTheTrash) {
    openReadmeFromThePanel();
    if (HasFatalFailure()) return;
    const QString readme = m_root + QStringLiteral("/README.md");
    const QByteArray before = fileContents(readme);

    // The row is clicked again as soon as the file shows (no sooner than a double-click would be: that
    // gives the editor the keyboard); the keyboard stays in the panel.
    const qint64 sinceFirst = m_firstClick.elapsed();
    pause(std::chrono::milliseconds(std::max<qint64>(0, QApplication::doubleClickInterval() + 50 - sinceFirst)));
    person.click(onRow(QStringLiteral("README.md")));
    person.press(QStringLiteral("Delete"));
    const QString trashed = home().filePath(QStringLiteral("data/Trash/files/README.md"));
    EXPECT_TRUE(waitFor([&] { return QFile::exists(trashed); }))
        << "README.md is not in the Trash: " << visibleText().toStdString();
    EXPECT_EQ(fileContents(trashed), before);
    EXPECT_FALSE(QFile::exists(readme));
    EXPECT_FALSE(editorText().startsWith(QStringLiteral(" Orchard"))) << "Delete reached the editor";
    look(QStringLiteral("after delete"));
}

TEST_F(FilesEdge, ARowDraggedOntoAFolderOfThePanelMovesThere) {
    openReadmeFromThePanel();
    if (HasFatalFailure()) return;
    const QString readme = m_root + QStringLiteral("/README.md");
    const QByteArray before = fileContents(readme);

    // Pressed on the README.md row, carried onto the src row and let go there, through the X server.
    person.drag(onRow(QStringLiteral("README.md")), onRow(QStringLiteral("src")));
    EXPECT_TRUE(waitFor([&] { return QFile::exists(m_root + QStringLiteral("/src/README.md")); }))
        << "nothing moved into src: " << visibleText().toStdString();
    EXPECT_EQ(fileContents(m_root + QStringLiteral("/src/README.md")), before);
    EXPECT_FALSE(QFile::exists(readme));
    look(QStringLiteral("after the drag"));
}

} // namespace
} // namespace corvane::test
