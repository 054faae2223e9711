// Walks through the folder chooser of another computer (the fixture in support/RemoteWalk.h):
// - New Session on that computer: the chooser opens on it; a path typed that is not there is made with the
//   keys, found and chosen with Return; the session then starts in it there.
// - Open sessions there whose folders moved leave the list; "Locate Folder…" from the resume bar, the new
//   path typed and found, Locate: the session counts and is listed under the new folder; Escape in another
//   locate sheet changes nothing.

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
    // Presses the front session's "Locate Folder…" in its resume bar once it offers it; the locate sheet
    // then shows.
    void locateFromTheResumeBar() {
        ASSERT_TRUE(waitFor([] {
            QWidget* locate = button(QStringLiteral("Locate Folder…"));
            return locate && locate->isEnabled();
        }, 30s)) << "the moved folder's session offers Locate Folder…: " << visibleText().toStdString();
        look(QStringLiteral("resume-bar"));
        person.click(button(QStringLiteral("Locate Folder…")));
        ASSERT_TRUE(waitFor([] { return chooserField() != nullptr; })) << visibleText().toStdString();
    }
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
    // The file where the agent keeps the conversation `id` that worked in `folder`.
    QString keptThere(const QString& folder, const QString& id) {
        return folderThere(QStringLiteral(".claude/projects/") +
                           QString(folder).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                                   QStringLiteral("-"))) +
               u'/' + id + QStringLiteral(".jsonl");
    }
    // One more prompt in that conversation, in the folder it started in.
    void appendThere(const QString& folder, const QString& id) {
        QFile file(keptThere(folder, id));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":"
                                  "\"And next?\"},\"timestamp\":\"2026-12-28T09:05:00Z\",\"cwd\":\"%1\","
                                  "\"sessionId\":\"%2\"}\n")
                       .arg(folder, id)
                       .toUtf8());
    }
    // A conversation there that worked in `folder`, written where the agent keeps it.
    void transcriptThere(const QString& folder, const QString& id, const QString& prompt) {
        QFile file(keptThere(folder, id));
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
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    const QString there = QDir(sshd().home()).canonicalPath();
    const QString before = folderThere(QStringLiteral("work/figs"));
    const QString other = folderThere(QStringLiteral("work/dates"));
    const QString figsID = QStringLiteral("c3000000-0000-4000-8000-000000000001");
    const QString datesID = QStringLiteral("c3000000-0000-4000-8000-000000000002");
    transcriptThere(before, figsID, QStringLiteral("Net the fig tree against birds"));
    transcriptThere(other, datesID, QStringLiteral("Water the date palms"));
    ASSERT_TRUE(addedInAnEarlierRun());
    const QString figs = QStringLiteral("Net the fig tree against birds");
    const QString dates = QStringLiteral("Water the date palms");

    // An earlier run listed both (nothing ran there lately, so each folder starts folded), and the person
    // looked at the fig session last.
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(showInFolder(QStringLiteral("figs"), figs)) << visibleText().toStdString();
    ASSERT_TRUE(showInFolder(QStringLiteral("dates"), dates)) << visibleText().toStdString();
    ASSERT_TRUE(selectByMouse(figs));
    look(QStringLiteral("listed-there"));
    endProgram();
    // Then both folders moved there, and each agent, still at work under its old folder, wrote one more line.
    ASSERT_TRUE(QDir().rename(before, there + QStringLiteral("/work/figs-moved")));
    ASSERT_TRUE(QDir().rename(other, there + QStringLiteral("/work/dates-moved")));
    ASSERT_NO_FATAL_FAILURE(appendThere(before, figsID));
    ASSERT_NO_FATAL_FAILURE(appendThere(other, datesID));

    // Started again, the program reads the new lines, finds the folders gone and leaves the sessions out of
    // the list, saying so under the empty list's title.
    ASSERT_TRUE(startProgram());
    const QString twoMoved = QStringLiteral("2 sessions were found whose folders have moved, so they are not listed. "
                                            "A session is listed again once its folder is back where it was, or once "
                                            "you locate its new folder.");
    ASSERT_TRUE(waitFor([&] { return showing(twoMoved, true) != nullptr; }, 90s)) << visibleText().toStdString();
    look(QStringLiteral("moved-away"));

    // The fig session, shown again, offers Locate Folder… in its resume bar; the sheet opens on the folder
    // the session knew, unchecked until the person edits it.
    ASSERT_TRUE(waitFor([&] { return window()->windowTitle().contains(figs); }))
        << window()->windowTitle().toStdString();
    ASSERT_NO_FATAL_FAILURE(locateFromTheResumeBar());
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Folder on ") + remoteComputerName) != nullptr; }))
        << visibleText().toStdString();
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Locate")) != nullptr; }));
    EXPECT_EQ(chooserField()->text(), before);
    EXPECT_FALSE(showing(QStringLiteral("Locate"))->isEnabled());
    EXPECT_TRUE(showing(QStringLiteral("Where “") + figs + QStringLiteral("” ran, now that its folder has moved.")))
        << visibleText().toStdString();
    EXPECT_EQ(button(QStringLiteral("Make Folder")), nullptr);
    look(QStringLiteral("locate-open"), chooserField()->window());

    // The new place typed and found, Escape closes the sheet and records nothing.
    typeInChooser(QStringLiteral("~/work/figs-moved"));
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Found")) != nullptr; }, 30s))
        << "the mark turns to found: " << visibleText().toStdString();
    look(QStringLiteral("locate-found"), chooserField()->window());
    person.press(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([] { return chooserField() == nullptr; })) << "Escape closes the sheet";
    const QString overrides =
        QStringLiteral("SELECT COALESCE(group_concat(session_key || ' ' || project_override, '|'), '') FROM "
                       "session_user WHERE project_override IS NOT NULL");
    pause(1s);
    EXPECT_EQ(home().query(overrides), QString());
    EXPECT_TRUE(showing(twoMoved, true)) << "the list still leaves both out: " << visibleText().toStdString();
    look(QStringLiteral("escaped"));

    // In another locate sheet, Locate: the session counts under the new folder and is listed there.
    ASSERT_NO_FATAL_FAILURE(locateFromTheResumeBar());
    typeInChooser(QStringLiteral("~/work/figs-moved"));
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Found")) != nullptr; }, 30s)) << visibleText().toStdString();
    person.click(showing(QStringLiteral("Locate")));
    ASSERT_TRUE(waitFor([] { return chooserField() == nullptr; }));
    const QString located = QStringLiteral("claude:") + figsID + u'@';
    EXPECT_TRUE(waitFor([&] { return home().query(overrides).startsWith(located); }, 20s))
        << home().query(overrides).toStdString();
    // Kept with the computer it is on.
    EXPECT_TRUE(home().query(overrides).endsWith(u':' + there + QStringLiteral("/work/figs-moved")))
        << home().query(overrides).toStdString();
    EXPECT_TRUE(showInFolder(QStringLiteral("figs-moved"), figs)) << visibleText().toStdString();
    // The date session, never located, stays out of the list.
    EXPECT_FALSE(listLine(dates).has_value()) << visibleText().toStdString();
    EXPECT_EQ(home().query(QStringLiteral("SELECT availability FROM sessions WHERE session_key LIKE 'claude:") +
                           datesID + QStringLiteral("@%'")),
              QStringLiteral("folder_missing"));
    look(QStringLiteral("located"));
}

} // namespace
} // namespace corvane::test
