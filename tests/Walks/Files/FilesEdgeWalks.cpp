// The file panel and the editor at their edges, as a person meets them: a file made read-only outside while
// it is open, the panel's keys after a second click on the row of the file just opened, a row dragged onto a
// folder, and names that are not UTF-8 in the panel and in Stage All.
#include "Walks/support/PaintedText.h"
#include "Walks/support/Walk.h"

#include "CorvaneUI/Changes/ChangesList.h"

#include "support/GitRun.h"
#include "support/TestSupport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextDocument>
#include <QTreeView>

#include <fcntl.h>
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

// The changes list the window shows.
ChangesList* changesList() {
    for (QWidget* widget : Walk::visibleWidgets())
        if (auto* list = qobject_cast<ChangesList*>(widget)) return list;
    return nullptr;
}

// The line of the list's header of the group.
std::optional<int> headerLine(const ChangesList& list, ChangesGroup group) {
    for (int at = 0; at < list.lines().rowCount(); ++at)
        if (list.lines().entry(at).kind == ChangesListModel::Entry::Kind::header &&
            list.lines().section(list.lines().entry(at)).group == group)
            return at;
    return std::nullopt;
}

// Two files whose names are not UTF-8 beside a changed one: the panel names both, escaped as `ls -b` writes
// them, under the folder's notice; Stage All says beforehand that it leaves them and why, stages the changed
// file and then names them again.
TEST_F(FilesEdge, NamesThatAreNotUtf8AreNamedInThePanelAndByStageAll) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    makeRepository();
    if (HasFatalFailure()) return;
    writeFile(m_root + QStringLiteral("/src/main.c"), "int main(void) { return 1; }\n");
    const QList<QByteArray> raw{QFile::encodeName(m_root) + "/caf\xe9.txt",
                                QFile::encodeName(m_root) + "/\xff\xfe.md"};
    // The home's removal goes through decoded names, which cannot reach these.
    const auto removeRaw = qScopeGuard([&] {
        for (const QByteArray& path : raw)
            ::unlink(path.constData());
    });
    for (const QByteArray& path : raw) {
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0);
        ::close(descriptor);
    }
    const QString cafe = QStringLiteral("caf\\351.txt");
    const QString bytes = QStringLiteral("\\377\\376.md");
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(selectByMouse(QStringLiteral("Work on the parser: tokens")));
    QWidget* toggle = named(QStringLiteral("Toggle the file panel"));
    ASSERT_TRUE(toggle) << visibleText().toStdString();
    person.click(toggle);

    // The panel's notice under the folder names both.
    const auto notice = []() -> QString {
        QTreeView* tree = fileOutline();
        if (!tree) return {};
        for (int row = 0; row < tree->model()->rowCount(); ++row) {
            const QString text = tree->model()->index(row, 0).data(Qt::ToolTipRole).toString();
            if (text.startsWith(QStringLiteral("2 names can't be shown"))) return text;
        }
        return {};
    };
    ASSERT_TRUE(waitFor([&] { return !notice().isEmpty(); })) << visibleText().toStdString();
    EXPECT_TRUE(notice().contains(cafe) && notice().contains(bytes)) << notice().toStdString();
    const QString painted = paintedTexts(fileOutline()->viewport()).join(u' ');
    EXPECT_TRUE(painted.contains(QStringLiteral("2 names can't be shown: "))) << painted.toStdString();
    look(QStringLiteral("names not utf-8 in the panel"));

    // Listed among the changes with their names escaped; Stage All's help says it leaves them and why.
    ASSERT_TRUE(waitFor(
        [&] {
            ChangesList* list = changesList();
            if (!list) return false;
            QStringList lines;
            for (int at = 0; at < list->lines().rowCount(); ++at)
                lines << list->lines().data(list->lines().index(at), Qt::DisplayRole).toString();
            const QString all = lines.join(u'|');
            return all.contains(QStringLiteral("main.c")) && all.contains(cafe) && all.contains(bytes);
        },
        std::chrono::seconds(15)));
    ChangesList* list = changesList();
    const std::optional<int> header = headerLine(*list, ChangesGroup::unstaged);
    ASSERT_TRUE(header);
    const QRect line = list->visualRect(list->lines().index(*header));
    person.moveTo(list->viewport()->mapToGlobal(line.center()));
    ASSERT_TRUE(waitFor([&] { return !list->delegate().buttonsShown(*header).isEmpty(); }));
    const QList<ChangeButton> shown = list->delegate().buttonsShown(*header);
    const QList<QRect> boxes = list->delegate().buttonBoxes(*header, line, shown.size());
    std::optional<QPoint> stageAll;
    for (qsizetype at = 0; at < shown.size() && at < boxes.size(); ++at)
        if (shown[at].label == u"Stage All") stageAll = list->viewport()->mapToGlobal(boxes[at].center());
    ASSERT_TRUE(stageAll) << "no Stage All on the header";
    person.moveTo(*stageAll);
    ASSERT_TRUE(waitFor([&] { return tooltip().contains(cafe) && tooltip().contains(bytes); }))
        << tooltip().toStdString();
    EXPECT_TRUE(tooltip().contains(QStringLiteral("valid UTF-8"))) << tooltip().toStdString();
    look(QStringLiteral("stage all says what it leaves"));

    person.click(*stageAll);
    ASSERT_TRUE(waitFor([&] { return visibleText().contains(QStringLiteral("2 files were not staged")); },
                        std::chrono::seconds(15)))
        << visibleText().toStdString();
    const QString said = visibleText();
    EXPECT_TRUE(said.contains(cafe) && said.contains(bytes) &&
                said.contains(QStringLiteral("Everything else was staged.")))
        << said.toStdString();
    EXPECT_EQ(
        runGit(m_root, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}),
        "src/main.c\n");
    look(QStringLiteral("stage all said what it left"));
}

} // namespace
} // namespace corvane::test
