// Walks on a hostile computer (support/HostileAccount.h): its login shell prints a banner, a line of 1 MiB, NUL
// bytes, bytes that are not UTF-8, a stray start mark and a prompt before and after every command, and its
// tmux, git, awk and mawk may answer garbage, nothing, or hang.

#include "Walks/support/RemoteWalk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneUI/Look/EmptyStatePanel.h"
#include "CorvaneUI/Machines/AddMachineSheet.h"
#include "CorvaneUI/Machines/DestinationField.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "support/HostileAccount.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

#include <iostream>
#include <limits>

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

// The processes there: those of the sessions sshd started for this computer's connections, but sshd's own.
int processesThere(pid_t sshd) {
    QHash<pid_t, pid_t> parents;
    QHash<pid_t, QByteArray> names;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields[0] == "Z") continue;
        parents.insert(pid, fields[1].toInt());
        names.insert(pid, line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1));
    }
    int count = 0;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        if (names.value(it.key()).startsWith("sshd")) continue;
        for (pid_t up = it.value(), steps = 0; up > 1 && steps < 64; up = parents.value(up, 0), ++steps) {
            if (up == sshd) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The line under the session list that tells of the copy of that computer's sessions.
QString copyingLine() {
    for (QWidget* widget : Walk::visibleWidgets())
        if (widget->objectName() == u"copyingLine") return widget->accessibleName();
    return {};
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
// which computer answered what, and what to put there; the computer is added and connects all the same, the copy
// of its sessions says which awk stops it, and once the program has quit nothing of its own runs there.
class HostileTools : public HostileComputer {
protected:
    void checkNames(Answer answer) {
        for (const Tool tool : HostileAccount::allTools) hostile.answer(tool, answer);
        makeHome(WalkHome::Agents::both);
        ASSERT_TRUE(makeHostileComputer());
        EXPECT_EQ(processesThere(sshd().pid()), 0);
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
        // awk, the one the watch loop would run first, and what it answered.
        const QString mawk = QStringLiteral("Corvane can't use the awk there: ") + hostile.standIns() +
                             QStringLiteral("/mawk") +
                             (answer == Answer::garbage   ? QStringLiteral(" answered \u201C")
                              : answer == Answer::nothing ? QStringLiteral(" said nothing when asked its version")
                                                          : QStringLiteral(" did not answer within 5 s"));
        EXPECT_TRUE(checklist.contains(mawk)) << checklist.toStdString();
        EXPECT_TRUE(checklist.contains(QStringLiteral("Put mawk or gawk first on the login shell's PATH on ") +
                                       LocalSshd::host()))
            << checklist.toStdString();
        EXPECT_FALSE(checklist.contains(u'\x1b')) << checklist.toStdString();
        EXPECT_FALSE(checklist.contains(u'\x07')) << checklist.toStdString();
        EXPECT_FALSE(showsNoise(checklist)) << checklist.toStdString();

        // Added, it connects, tools or none: they are no unreachable computer.
        ASSERT_TRUE(sheet->defaultButton()->isEnabled()) << checklist.toStdString();
        person.press(QStringLiteral("Return"));
        ASSERT_TRUE(waitFor([this] { return page()->addSheet() == nullptr; }, 30s));
        ASSERT_TRUE(waitFor([this] { return stateLine().startsWith(QStringLiteral("Connected")); }, 120s))
            << stateLine().toStdString();
        settings()->close();
        // The copy names the awk that stops it, where the copy is told.
        ASSERT_TRUE(waitFor([] { return copyingLine().contains(QStringLiteral("stopped")); }, 60s))
            << copyingLine().toStdString();
        look(QStringLiteral("copy-stopped"));
        EXPECT_TRUE(copyingLine().contains(mawk)) << copyingLine().toStdString();
        EXPECT_FALSE(copyingLine().contains(QStringLiteral("unreachable"))) << copyingLine().toStdString();
        // Whatever waits there, nothing of the program's piles up while it stays connected: the fewest processes
        // seen there over 20 s are those of a run or two.
        EXPECT_LE(fewestProcessesThere(10), 8) << "while connected";

        ASSERT_NO_FATAL_FAILURE(quitLeavingNothingThere());
    }

    // The fewest processes of the account there over `looks` looks two seconds apart: what stays, not what
    // a run under way adds for a moment.
    int fewestProcessesThere(int looks) {
        int fewest = std::numeric_limits<int>::max();
        for (int look = 0; look < looks; ++look) {
            pause(2s);
            fewest = std::min(fewest, processesThere(sshd().pid()));
        }
        return fewest;
    }

    // Ctrl+Q quits: nothing of the program's is left there, whatever its tools do.
    void quitLeavingNothingThere() {
        pressThenPick(QStringLiteral("ctrl+q"), QStringLiteral("Quit"), false);
        ASSERT_TRUE(waitFor([this] { return hasQuit(); })) << "Ctrl+Q quits";
        endProgram();
        EXPECT_TRUE(waitFor([this] { return processesThere(sshd().pid()) == 0; }, 40s))
            << processesThere(sshd().pid()) << " left there";
        EXPECT_EQ(processesNaming(hostile.folder() + QStringLiteral("/hang")), 0);
    }
};

// A git there that never answers: each look at the session's folder is given up here within its limit and said
// so, and ended there, so that nothing piles up while the window shows it; after Quit nothing is left there.
TEST_F(HostileTools, aGitThatNeverAnswersIsGivenUpThereToo) {
    hostile.answer(Tool::git, Answer::hang);
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeHostileComputer());
    ASSERT_TRUE(pearsRepositoryThere());
    ASSERT_TRUE(startProgram());
    QPointer<AddMachineSheet> sheet = checkInAddSheet(60s);
    ASSERT_TRUE(sheet);
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([this] { return page()->addSheet() == nullptr; }, 30s));
    ASSERT_TRUE(waitFor([this] { return stateLine().startsWith(QStringLiteral("Connected")); }, 120s))
        << stateLine().toStdString();
    settings()->close();
    ASSERT_TRUE(showInFolder(QStringLiteral("pears"), pearsTitle, 120s)) << visibleText().toStdString();
    ASSERT_TRUE(selectByMouse(pearsTitle));
    // The file panel's changes say why git shows nothing.
    QWidget* toggle = named(QStringLiteral("Toggle the file panel"));
    ASSERT_TRUE(toggle);
    person.click(toggle);
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Git did not answer within"), true) != nullptr; }, 60s))
        << visibleText().toStdString();
    look(QStringLiteral("git-unanswered"));
    // The watch channel's loop and a look at git under way, at most.
    EXPECT_LE(fewestProcessesThere(15), 12) << "while the folder shows";
    EXPECT_LE(processesNaming(hostile.folder() + QStringLiteral("/hang")), 1);

    ASSERT_TRUE(clickListLine(pearsTitle));
    quitLeavingNothingThere();
}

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
