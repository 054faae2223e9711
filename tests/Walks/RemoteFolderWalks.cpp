// Walks through the folder chooser of another computer (the fixture in support/RemoteWalk.h):
// - New Session on that computer: the chooser opens on it; a path typed that is not there is made with the
//   keys, found and chosen with Return; the session then starts in it there.
// - A listed session there whose folder was moved: "Locate Folder…" from its menu, the new path typed and
//   found, Locate: the session counts under the new folder; Escape in another locate sheet changes nothing.

#include "Walks/support/RemoteWalk.h"

#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class RemoteFolders : public RemoteWalk {
protected:
    // Picks `item` in the drop-down list of the menu of that accessible name, with the mouse; while the list
    // does not offer it yet, closes it and looks again a moment later, as a person would.
    bool pickInMenu(const QString& menuName, const QString& item, std::chrono::milliseconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            QWidget* menu = named(menuName);
            if (!menu) return false;
            person.click(menu);
            QAbstractItemView* popup = nullptr;
            waitFor([&] {
                for (QWidget* widget : visibleWidgets())
                    if (auto* view = qobject_cast<QAbstractItemView*>(widget);
                        view && view->window() != menu->window() && !qobject_cast<QMainWindow*>(view->window()))
                        popup = view;
                return popup != nullptr;
            });
            if (!popup) return false;
            QStringList offered;
            for (int row = 0; row < popup->model()->rowCount(); ++row) {
                const QModelIndex index = popup->model()->index(row, 0);
                offered << index.data().toString() + (index.flags() & Qt::ItemIsEnabled ? "" : " (off)");
                if (!index.data().toString().contains(item) || !(index.flags() & Qt::ItemIsEnabled)) continue;
                person.click(popup->viewport()->mapToGlobal(popup->visualRect(index).center()));
                // What the menu shows once it closed.
                auto* shown = qobject_cast<QComboBox*>(menu);
                return waitFor([&] { return shown && !popup->isVisible() && shown->currentText().contains(item); });
            }
            lastOffered = offered;
            person.press(QStringLiteral("Escape"));
            pause(2s);
        }
        ADD_FAILURE() << "the menu offered: " << lastOffered.join(" | ").toStdString();
        return false;
    }
    QStringList lastOffered;
    // In a started program: New Session on the computer, Choose…, a folder that is not there typed, made with
    // the keys, found and chosen with Return; the sheet then shows it.
    void chooseNewFolderThere() {
        const QString folder = QDir(sshd().home()).canonicalPath() + QStringLiteral("/new/app");
        person.press(QStringLiteral("ctrl+shift+n"));
        ASSERT_TRUE(waitFor([this] { return sheet() != nullptr; })) << "the New Session sheet opens";
        ASSERT_TRUE(pickInMenu(QStringLiteral("Run on"), remoteComputerName)) << visibleText().toStdString();
        ASSERT_TRUE(waitFor([] {
            QWidget* choose = button(QStringLiteral("Choose…"));
            return choose && choose->isEnabled();
        }, 60s)) << "Choose… waits for the computer: " << visibleText().toStdString();
        look(QStringLiteral("computer-picked"), sheet());
        person.click(button(QStringLiteral("Choose…")));
        ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Folder on ") + remoteComputerName) != nullptr; }))
            << visibleText().toStdString();
        ASSERT_TRUE(waitFor([] { return chooserField() && chooserField()->hasFocus(); }));

        typeInChooser(QStringLiteral("~/new/app"));
        ASSERT_TRUE(waitFor(
            [] { return showing(QStringLiteral("No folder at that path on ") + remoteComputerName + u'.'); }, 30s))
            << visibleText().toStdString();
        look(QStringLiteral("not-there"), chooserField()->window());
        EXPECT_FALSE(QDir(folder).exists());
        person.press(QStringLiteral("ctrl+shift+n"));
        ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Found")) != nullptr; }, 30s))
            << "the mark turns to found: " << visibleText().toStdString();
        look(QStringLiteral("made-and-found"), chooserField()->window());
        EXPECT_TRUE(QDir(folder).exists());

        person.press(QStringLiteral("Return"));
        ASSERT_TRUE(waitFor([] { return chooserField() == nullptr; })) << "Return chooses the folder";
        // The sheet names it by its place in the computer's home.
        ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("~/new/app")) != nullptr; }))
            << visibleText().toStdString();
        look(QStringLiteral("folder-chosen"), sheet());
    }
    // The path field of the chooser that shows, if any.
    static QLineEdit* chooserField() {
        for (QWidget* widget : visibleWidgets())
            if (widget->objectName() == u"remoteFolderPath") return qobject_cast<QLineEdit*>(widget);
        return nullptr;
    }
    // Replaces what the chooser's field holds with `text`, with the keys.
    void typeInChooser(const QString& text) {
        person.press(QStringLiteral("ctrl+a"));
        person.press(QStringLiteral("BackSpace"));
        person.type(text);
    }
    // A conversation there that worked in `folder`, written where the agent keeps it.
    void transcriptThere(const QString& folder, const QString& id, const QString& prompt) {
        const QString kept = folderThere(QStringLiteral(".claude/projects/") +
                                         QString(folder).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                                                 QStringLiteral("-")));
        QFile file(kept + u'/' + id + QStringLiteral(".jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int turn = 0; turn < 2; ++turn) {
            const QString role = turn == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
            const QString content = turn == 0 ? u'"' + prompt + u'"'
                                              : QStringLiteral("[{\"type\":\"text\",\"text\":\"Done.\"}]");
            file.write(QStringLiteral("{\"type\":\"%1\",\"message\":{\"role\":\"%1\",\"content\":%2},"
                                      "\"timestamp\":\"2026-12-28T09:0%3:00Z\",\"cwd\":\"%4\",\"sessionId\":\"%5\"}\n")
                           .arg(role, content)
                           .arg(turn)
                           .arg(folder, id)
                           .toUtf8());
        }
    }
};

TEST_F(RemoteFolders, AFolderThereIsMadeAndChosenFromTheChooser) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(startProgram());
    ASSERT_NO_FATAL_FAILURE(chooseNewFolderThere());
}

TEST_F(RemoteFolders, ANewSessionThereStartsInTheFolderMadeFromTheChooser) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(startProgram());
    ASSERT_NO_FATAL_FAILURE(chooseNewFolderThere());
    person.click(button(QStringLiteral("Claude Code")));
    ASSERT_TRUE(waitFor([] {
        QWidget* start = button(QStringLiteral("Start Session"));
        return start && start->isEnabled();
    })) << visibleText().toStdString();
    person.click(button(QStringLiteral("Start Session")));
    const QString folder = QDir(sshd().home()).canonicalPath() + QStringLiteral("/new/app");
    ASSERT_TRUE(waitFor([&] { return programsScreen(folder).contains(QStringLiteral("Scripted claude")); }, 60s))
        << "the agent runs there in " << folder.toStdString();
    look(QStringLiteral("started-there"));
}

TEST_F(RemoteFolders, AMovedFolderIsLocatedThereAndEscapeChangesNothing) {
    WALK_UNTIL("the index of another computer's transcripts", "the computer's sessions are listed");
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    const QString there = QDir(sshd().home()).canonicalPath();
    const QString before = folderThere(QStringLiteral("work/figs"));
    const QString other = folderThere(QStringLiteral("work/dates"));
    transcriptThere(before, QStringLiteral("c3000000-0000-4000-8000-000000000001"),
                    QStringLiteral("Net the fig tree against birds"));
    transcriptThere(other, QStringLiteral("c3000000-0000-4000-8000-000000000002"),
                    QStringLiteral("Water the date palms"));
    ASSERT_TRUE(addedInAnEarlierRun());
    const QString figs = QStringLiteral("Net the fig tree against birds");
    const QString dates = QStringLiteral("Water the date palms");

    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([&] { return listLine(figs).has_value() && listLine(dates).has_value(); }, 90s))
        << "the computer's sessions are listed: " << visibleText().toStdString();
    endProgram();
    // Both folders move away there while the program is not running.
    ASSERT_TRUE(QDir().rename(before, there + QStringLiteral("/work/figs-moved")));
    ASSERT_TRUE(QDir().rename(other, there + QStringLiteral("/work/dates-moved")));

    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(figs, 90s)) << visibleText().toStdString();
    ASSERT_TRUE(pickFromMenu(listLine(figs)->screen.center(), QStringLiteral("Locate Folder…")))
        << "the moved folder's session offers Locate Folder…: " << visibleText().toStdString();
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Folder on ") + remoteComputerName) != nullptr; }))
        << visibleText().toStdString();
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Locate")) != nullptr; }));
    EXPECT_FALSE(showing(QStringLiteral("Locate"))->isEnabled());
    look(QStringLiteral("locate-open"), chooserField()->window());

    typeInChooser(QStringLiteral("~/work/figs-moved"));
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Found")) != nullptr; }, 30s))
        << "the mark turns to found: " << visibleText().toStdString();
    look(QStringLiteral("locate-found"), chooserField()->window());
    person.click(showing(QStringLiteral("Locate")));
    ASSERT_TRUE(waitFor([] { return chooserField() == nullptr; }));
    const QString key = home().query(
        QStringLiteral("SELECT session_key FROM sessions WHERE first_query = '") + figs + QStringLiteral("'"));
    ASSERT_FALSE(key.isEmpty());
    EXPECT_TRUE(waitFor([&] {
        return home().query(QStringLiteral("SELECT project_override FROM session_user WHERE session_key = '") + key +
                            QStringLiteral("'")) == there + QStringLiteral("/work/figs-moved");
    }, 20s)) << "the session counts under the new folder";

    // Escape in another locate sheet records nothing.
    ASSERT_TRUE(waitForSteadyLine(dates, 30s)) << visibleText().toStdString();
    ASSERT_TRUE(pickFromMenu(listLine(dates)->screen.center(), QStringLiteral("Locate Folder…")));
    ASSERT_TRUE(waitFor([] { return chooserField() != nullptr; }));
    typeInChooser(QStringLiteral("~/work/dates-moved"));
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Found")) != nullptr; }, 30s));
    person.press(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([] { return chooserField() == nullptr; })) << "Escape closes the sheet";
    look(QStringLiteral("escaped"));
    const QString dateKey = home().query(
        QStringLiteral("SELECT session_key FROM sessions WHERE first_query = '") + dates + QStringLiteral("'"));
    pause(1s);
    EXPECT_EQ(home().query(QStringLiteral("SELECT COALESCE(project_override, '') FROM session_user WHERE session_key = '") +
                           dateKey + QStringLiteral("'")),
              QString());
}

} // namespace
} // namespace corvane::test
