// Walks on a hostile computer (support/HostileAccount.h): its login shell prints a banner, a line of 1 MiB, NUL
// bytes, bytes that are not UTF-8, a stray start mark and a prompt before and after every command, and its
// tmux, git and awk may answer garbage, nothing, or hang.

#include "Walks/support/RemoteWalk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneUI/Look/EmptyStatePanel.h"
#include "CorvaneUI/Machines/AddMachineSheet.h"
#include "CorvaneUI/Machines/DestinationField.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "support/HostileAccount.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

#include <iostream>

// A namespace of its own: the walks are compiled in batches, where another file's helpers may share a name.
namespace corvane::test::hostile {
namespace {

using namespace std::chrono_literals;
using Tool = HostileAccount::Tool;
using Answer = HostileAccount::Answer;

QString labelsIn(const QWidget* widget) {
    QStringList words;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) words.append(label->text());
    return words.join(u'\n');
}

QList<QPlainTextEdit*> editors() {
    QList<QPlainTextEdit*> found;
    for (QWidget* widget : Walk::visibleWidgets())
        if (auto* text = qobject_cast<QPlainTextEdit*>(widget);
            text && QString::fromLatin1(text->metaObject()->className()).endsWith(u"EditorTextView"))
            found.append(text);
    return found;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and folder under `folder` but git's own, with its size: what a walk may not change unasked.
QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        if (relative == u".git" || relative.startsWith(u".git/")) continue;
        files.append(relative + u' ' + QString::number(it.fileInfo().size()));
    }
    files.sort();
    return files;
}

// What the hostile shell prints that the window must never show as if the computer had said it.
bool showsNoise(const QString& text) {
    return text.contains(u"Welcome to the orchard") || text.contains(u"orchard$") ||
           text.contains(u"CORVANE_0123456789abcdef") || text.contains(u"xxxxxxxxxxxxxxxx");
}

class HostileComputer : public RemoteWalk {
protected:
    bool makeHostileComputer() {
        if (!hostile.isReady()) {
            ADD_FAILURE() << "no hostile account";
            return false;
        }
        computersMachineId = otherMachineId;
        computersLoginShell = hostile.loginShell();
        computersPathFirst = hostile.standIns();
        return makeComputer();
    }

    // Opens the add sheet, types the computer's address and presses Return; the sheet once its check has
    // ended (its button reads "Add" again), within `limit`, or null.
    QPointer<AddMachineSheet> checkInAddSheet(std::chrono::milliseconds limit) {
        if (!openTab()) return nullptr;
        person.click(page()->emptyState()->buttons().first());
        if (!waitFor([this] { return page()->addSheet() && page()->addSheet()->isVisible(); })) return nullptr;
        QPointer<AddMachineSheet> sheet = page()->addSheet();
        person.click(sheet->destinationField()->lineEdit());
        person.type(LocalSshd::host());
        if (!waitFor([&] { return sheet->defaultButton()->isEnabled(); })) return nullptr;
        person.press(QStringLiteral("Return"));
        // The button leaves "Add" while the check runs.
        waitFor([&] { return !sheet || sheet->defaultButton()->text() != u"Add"; }, 5s);
        if (!waitFor([&] { return sheet && sheet->defaultButton()->text() == u"Add"; }, limit)) {
            ADD_FAILURE() << "the check did not end within its limit:\n" << labelsIn(sheet).toStdString();
            return nullptr;
        }
        return sheet;
    }

    HostileAccount hostile;
};

// Through a login shell that prints around every command, on both outputs, the computer is added, its
// conversation listed and shown, its folder's file read and saved, and nothing the shell printed reaches a
// word of the window or a byte of the file.
TEST_F(HostileComputer, aShellThatPrintsAroundEveryCommandIsNoPartOfWhatTheComputerSays) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeHostileComputer());
    ASSERT_TRUE(pearsRepositoryThere());
    const QString pears = folderThere(QStringLiteral("work/pears"));
    const QString readme = pears + QStringLiteral("/README.md");
    const QByteArray before = contents(readme);
    const QStringList filesBefore = filesUnder(pears);
    ASSERT_TRUE(startProgram());

    QPointer<AddMachineSheet> sheet = checkInAddSheet(60s);
    ASSERT_TRUE(sheet);
    look(QStringLiteral("checked"), sheet);
    const QString checklist = labelsIn(sheet);
    EXPECT_FALSE(showsNoise(checklist)) << checklist.toStdString();
    ASSERT_TRUE(sheet->defaultButton()->isEnabled()) << checklist.toStdString();
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([this] { return page()->addSheet() == nullptr; }, 30s));
    ASSERT_TRUE(waitFor([this] { return stateLine().startsWith(QStringLiteral("Connected")); }, 120s))
        << stateLine().toStdString();
    look(QStringLiteral("added"), settings());
    EXPECT_FALSE(showsNoise(visibleText() + labelsIn(settings()))) << labelsIn(settings()).toStdString();
    settings()->close();

    ASSERT_TRUE(showInFolder(QStringLiteral("pears"), pearsTitle, 120s)) << visibleText().toStdString();
    ASSERT_TRUE(selectByMouse(pearsTitle));
    EXPECT_TRUE(waitFor([] { return conversationLines().size() >= 4; }, 60s)) << visibleText().toStdString();
    look(QStringLiteral("preview"));

    QWidget* toggle = named(QStringLiteral("Toggle the file panel"));
    ASSERT_TRUE(toggle);
    person.click(toggle);
    ASSERT_TRUE(waitFor([] { return fileOutlineRow(QStringLiteral("README.md")).isValid(); }, 60s))
        << visibleText().toStdString();
    QTreeView* tree = fileOutline();
    person.click(tree->viewport()->mapToGlobal(tree->visualRect(fileOutlineRow(QStringLiteral("README.md"))).center()));
    ASSERT_TRUE(waitFor([] {
        for (QPlainTextEdit* editor : editors())
            if (editor->document()->toPlainText().startsWith(QStringLiteral("# Pears"))) return true;
        return false;
    }, 60s)) << visibleText().toStdString();
    QPlainTextEdit* editor = editors().value(0);
    // The file shows as it is there: no word of the shell's before or after it.
    EXPECT_EQ(editor->document()->toPlainText().toUtf8(), before);
    EXPECT_FALSE(showsNoise(visibleText())) << visibleText().toStdString();
    look(QStringLiteral("file"));

    person.click(editor->viewport()->mapToGlobal(editor->viewport()->rect().bottomRight() - QPoint(20, 20)));
    person.press(QStringLiteral("ctrl+End"));
    person.type(QStringLiteral("Rest the ground."));
    person.press(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitFor([&] { return contents(readme) == before + "Rest the ground."; }, 60s))
        << contents(readme).left(400).toStdString();
    pause(2s);
    look(QStringLiteral("saved"));
    EXPECT_FALSE(showsNoise(visibleText())) << visibleText().toStdString();
    // Nothing but the saved file changed in the folder there.
    QStringList expected = filesBefore;
    expected.replaceInStrings(QStringLiteral("README.md %1").arg(before.size()),
                              QStringLiteral("README.md %1").arg(before.size() + 16));
    EXPECT_EQ(filesUnder(pears), expected);
}

// Tools there that answer garbage, nothing, or never: the check ends by its limit and says which program on
// which computer answered what, and what to put there.
class HostileTools : public HostileComputer {
protected:
    void checkNames(Answer answer) {
        for (const Tool tool : {Tool::tmux, Tool::git, Tool::awk}) hostile.answer(tool, answer);
        makeHome(WalkHome::Agents::both);
        ASSERT_TRUE(makeHostileComputer());
        ASSERT_TRUE(startProgram());
        const QString tmux = QStringLiteral("Corvane can't tell which tmux this is: ") + hostile.standIns() +
                             QStringLiteral("/tmux");
        const QString says = answer == Answer::garbage ? tmux + QStringLiteral(" answered \u201C")
                             : answer == Answer::nothing
                                 ? tmux + QStringLiteral(" said nothing when asked its version")
                                 : tmux + QStringLiteral(" said nothing when asked its version (tmux did not answer "
                                                         "within 5 s)");
        QPointer<AddMachineSheet> sheet = checkInAddSheet(60s);
        ASSERT_TRUE(sheet);
        look(QStringLiteral("checked"), sheet);
        const QString checklist = labelsIn(sheet);
        EXPECT_TRUE(checklist.contains(says)) << checklist.toStdString();
        EXPECT_TRUE(checklist.contains(QStringLiteral("first on the login shell's PATH on ") + LocalSshd::host()))
            << checklist.toStdString();
        EXPECT_FALSE(checklist.contains(u'\x1b')) << checklist.toStdString();
        EXPECT_FALSE(checklist.contains(u'\x07')) << checklist.toStdString();
        EXPECT_FALSE(showsNoise(checklist)) << checklist.toStdString();
    }
};

TEST_F(HostileTools, garbageIsNamedInTheCheckWithWhatItAnswered) {
    checkNames(Answer::garbage);
}

TEST_F(HostileTools, nothingIsNamedInTheCheck) {
    checkNames(Answer::nothing);
}

TEST_F(HostileTools, aToolThatNeverAnswersIsNamedInTheCheckOnceItsLimitHasPassed) {
    checkNames(Answer::hang);
}

} // namespace
} // namespace corvane::test::hostile
