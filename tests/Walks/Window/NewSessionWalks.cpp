// Walk 5: a new session from each of the sheet's doors, each claim with what shows it:
// - each door opens the sheet and Escape closes it (the sheet's window shows, holds the keyboard, goes);
// - the agent's first screen is drawn as tmux holds it (the view's grab against `capture-pane -e`, every
//   visible cell);
// - a Codex tab takes its session's key (the window's title leaves "starting");
// - a typed line reaches the agent (the pane shows its answer);
// - the transcript lists the session under its folder (the drawn line, below its folder's header);
// - the sheet opens and closes ten times with a session selected (it shows and goes each time);
// - each agent's choice is a button with its mark and name on its face, the chosen one pressed: no mark
//   (Codex's is a ring) stands beside a radio's circle to read as a second one.
#include "Walks/support/Walk.h"

#include "support/screen/Screenshots.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMainWindow>
#include <QMap>
#include <QMenuBar>
#include <QRadioButton>

#include <algorithm>

namespace corvane::test {
namespace {

class NewSession : public Walk {
public:
    // The folder whose header is the nearest above the list's line that holds `text`; empty when none holds
    // it.
    static QString folderAbove(const QString& text) {
        static const QStringList folders{QStringLiteral("orchard-api"), QStringLiteral("orchard"),
                                         QStringLiteral("ledger"), QStringLiteral("notes")};
        const QList<ListLine> lines = listLines();
        for (qsizetype at = 0; at < lines.size(); ++at) {
            if (!lines[at].text.contains(text)) continue;
            for (qsizetype up = at - 1; up >= 0; --up)
                if (folders.contains(lines[up].text)) return lines[up].text;
        }
        return {};
    }

    // From the sheet: the folder and the agent chosen, started; then the screen, a typed line and the
    // listing.
    void startAndUse(const QString& folderName, const QString& agent, const QString& line) {
        const QString folder = home().folder(QStringLiteral("work/") + folderName);
        ASSERT_TRUE(startFromSheet(folderName, agent));
        ASSERT_TRUE(waitFor(
            [&] {
                return terminal() && home().capturePane(folder, false).contains(QStringLiteral("Scripted"));
            },
            std::chrono::seconds(20)));
        // Its first screen is drawn cell for cell as tmux holds it: the orange title, the folder on blue.
        EXPECT_TRUE(terminalShowsPane(folder, QStringLiteral("screen-") + agent));
        // A Codex tab takes its session's key once the program finds the thread it writes (Claude Code's is
        // started with its own), and the workspace is rebuilt then; the line is typed after that, for keys
        // typed into a terminal that is being moved are lost today (the terminal's own walk covers them).
        EXPECT_TRUE(waitFor([this] { return !window()->windowTitle().contains(QStringLiteral("starting")); },
                            std::chrono::seconds(15)))
            << "the tab never took its session's key: " << window()->windowTitle().toStdString();
        person.click(terminal());
        person.type(line + u'\n');
        EXPECT_TRUE(waitFor(
            [&] { return home().capturePane(folder, false).contains(QStringLiteral("said: ") + line); },
            std::chrono::seconds(5)))
            << home().capturePane(folder, false).toStdString();
        // Its transcript lists it under its folder, drawn (folderAbove reads the drawn lines). With a session
        // open the window folds the list of folders; a person unfolds it to look. The folder's group opens
        // once the row is known as the running tab's: at once for Claude Code, started with its session's
        // identifier; for Codex, which picks its own, after the index has read the rollout and the runner's
        // next look at what the agent writes (every 2 s) has tied the two. Until then the row is counted
        // in a folded group.
        if (!sessionList()) {
            QWidget* fold = button(QStringLiteral("Recent Folders"));
            ASSERT_TRUE(fold) << visibleText().toStdString();
            person.click(fold);
        }
        EXPECT_TRUE(waitFor([&] { return folderAbove(line) == folderName; }, std::chrono::seconds(15)))
            << "not drawn under " << folderName.toStdString() << " in 15 s; the list shows: " << [] {
                   QStringList shown;
                   for (const ListLine& line : listLines())
                       shown << line.text;
                   return shown.join(u'|').toStdString();
               }();
    }
};

TEST_F(NewSession, FromEveryDoorAndRunning) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    home().letCodexBeFound();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("orchard")));

    // Each door opens the sheet; Escape closes it.
    struct Door {
        const char* name;
        std::function<void()> open;
    };
    const QList<Door> doors{
        {"the File menu",
         [&] {
             QMenuBar* bar = window()->menuBar();
             for (QAction* menu : bar->actions())
                 if (menu->text().remove(u'&') == u"File")
                     pickFromMenu(bar->mapToGlobal(bar->actionGeometry(menu).center()),
                                  QStringLiteral("New Session…"), 1);
         }},
        {"Ctrl+Shift+N", [&] { person.press(QStringLiteral("ctrl+shift+n")); }},
        {"the welcome's button",
         [&] {
             QWidget* shown = nullptr;
             waitFor([&] { return (shown = button(QStringLiteral("New Session…"))) != nullptr; });
             if (shown)
                 person.click(shown);
             else
                 ADD_FAILURE() << "no New Session… button: " << visibleText().toStdString();
         }},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        door.open();
        // Escape reaches the sheet once it holds the keyboard, which comes a moment after it shows.
        ASSERT_TRUE(waitFor([this] {
            return sheet() && button(QStringLiteral("Start Session")) && sheet()->isActiveWindow();
        }));
        person.press(QStringLiteral("Escape"));
        ASSERT_TRUE(waitFor([this] { return sheet() == nullptr; }));
    }

    person.press(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(waitFor([this] { return sheet() != nullptr; }));
    startAndUse(QStringLiteral("orchard"), QStringLiteral("Claude Code"),
                QStringLiteral("hello from the walk"));
    person.press(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(waitFor([this] { return sheet() != nullptr; }));
    startAndUse(QStringLiteral("ledger"), QStringLiteral("Codex"), QStringLiteral("hello codex"));
}

TEST_F(NewSession, OpenedAndClosedTenTimesWithASessionSelected) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("Work on the parser: tokens")));
    person.click(listLine(QStringLiteral("Work on the parser: tokens"))->screen.center());

    // The agents' choices: Claude Code's, then Codex's, each a button framed apart, the chosen one's face
    // pressed; the space between them is the sheet's ground alone.
    person.press(QStringLiteral("ctrl+shift+n"));
    const auto choice = [this](const QString& name) -> QRadioButton* {
        if (!sheet()) return nullptr;
        for (QRadioButton* radio : sheet()->findChildren<QRadioButton*>())
            if (radio->isVisible() && radio->text() == name) return radio;
        return nullptr;
    };
    ASSERT_TRUE(
        waitFor([&] { return sheet() && sheet()->isActiveWindow() && choice(QStringLiteral("Codex")); }));
    pause(std::chrono::milliseconds(300));
    const QImage drawn = look(QStringLiteral("sheet-agents"), sheet());
    const auto box = [&](const QString& name) {
        QRadioButton* radio = choice(name);
        return QRect(radio->mapTo(sheet(), QPoint(0, 0)), radio->size());
    };
    const QRect claude = box(QStringLiteral("Claude Code"));
    const QRect codex = box(QStringLiteral("Codex"));
    ASSERT_LT(claude.right(), codex.left());
    const QRect between(claude.right() + 1, codex.top(), codex.left() - claude.right() - 1, codex.height());
    const QColor ground = colorAt(drawn, QPoint(between.center().x(), between.top()));
    EXPECT_TRUE(drawnBox(drawn.copy(between), ground, 40).isEmpty())
        << "something is drawn between the two choices";
    // The colour most of a face is drawn in.
    const auto face = [&](const QRect& shown) {
        QMap<QRgb, int> counts;
        for (int y = shown.top() + 3; y < shown.bottom() - 2; ++y)
            for (int x = shown.left() + 3; x < shown.right() - 2; ++x)
                ++counts[drawn.pixel(x, y)];
        const auto most = std::max_element(counts.cbegin(), counts.cend());
        return QColor::fromRgb(most.key());
    };
    const QRect& chosen = choice(QStringLiteral("Claude Code"))->isChecked() ? claude : codex;
    const QRect& other = &chosen == &claude ? codex : claude;
    for (const QRect& shown : {claude, codex})
        EXPECT_TRUE(framed(drawn, shown.adjusted(1, 1, -1, -1)) || framed(drawn, shown))
            << "a choice is a button of its own";
    EXPECT_FALSE(sameColor(face(chosen), face(other), 3)) << "the chosen button is pressed";
    person.press(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([this] { return sheet() == nullptr; }));

    for (int i = 0; i < 10; ++i) {
        person.press(QStringLiteral("ctrl+shift+n"));
        ASSERT_TRUE(waitFor([this] { return sheet() && sheet()->isActiveWindow(); })) << "opening " << i + 1;
        person.press(QStringLiteral("Escape"));
        ASSERT_TRUE(waitFor([this] { return sheet() == nullptr; })) << "closing " << i + 1;
    }
}

} // namespace
} // namespace corvane::test
