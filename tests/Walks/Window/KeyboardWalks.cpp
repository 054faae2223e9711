// Walk 10: the switcher, a new session and stopping and resuming, with the keyboard alone.
#include "Walks/support/Walk.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>

namespace corvane::test {
namespace {

class KeyboardOnly : public Walk {};

TEST_F(KeyboardOnly, SwitcherNewSessionStopAndResume) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString name = QStringLiteral("Import the bank files");
    const QString ledger = home().folder(QStringLiteral("work/ledger"));
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("ledger")));

    // The switcher finds it (its first row within 2 s) and Return opens it (the window's title names it);
    // Return again resumes it (a terminal shows and the pane in ledger's folder runs the scripted agent).
    person.press(QStringLiteral("ctrl+shift+k"));
    person.type(QStringLiteral("quinceberry"));
    ASSERT_TRUE(waitFor([&] { return switcherRows().value(0) == name; }, std::chrono::seconds(2)));
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return window()->windowTitle().contains(name); }));
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor(
        [&] { return terminal() && home().capturePane(ledger, false).contains(QStringLiteral("Scripted")); },
        std::chrono::seconds(20)))
        << "Return resumes the chosen session";
    // Its screen is drawn as tmux holds it: every cell of the view's grab against `tmux capture-pane -e`.
    EXPECT_TRUE(terminalShowsPane(ledger, QStringLiteral("resumed")));

    // From the terminal (it has the keyboard focus), the menu bar by F10 (Alt with a letter is the
    // terminal's): Stop Process…, whose question shows its Stop Process button, answered with the keys.
    ASSERT_TRUE(waitFor([] { return terminal() && terminal()->hasFocus(); }, std::chrono::seconds(2)))
        << "the resumed session's terminal holds the keyboard, not "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("Stop Process…")));
    ASSERT_TRUE(waitFor([] { return button(QStringLiteral("Stop Process")) != nullptr; }));
    // Cancel is the question's default, so a stray Return stops nothing (Cancel is drawn as the default
    // button): Tab until Stop Process has the focus, then Return; the agent ends (its pane is empty).
    const auto* cancel = qobject_cast<QPushButton*>(button(QStringLiteral("Cancel")));
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->isDefault());
    for (int i = 0; i < 4 && QApplication::focusWidget() != button(QStringLiteral("Stop Process")); ++i)
        person.press(QStringLiteral("Tab"));
    ASSERT_EQ(QApplication::focusWidget(), button(QStringLiteral("Stop Process")));
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return home().capturePane(ledger).isEmpty(); }, std::chrono::seconds(10)));
    // The person goes on once the window says so ("Stopped “name”" shows): the pane can be gone before the
    // program has taken in that it ended, and a switcher's Return then only opens the running session.
    ASSERT_TRUE(waitFor([&] { return showing(QStringLiteral("Stopped \u201c") + name + u'\u201d', true); }))
        << visibleText().toStdString();
    // Return on the stopped session, found again by the switcher, resumes it: the pane says "resumed", and
    // the view draws it.
    person.press(QStringLiteral("ctrl+shift+k"));
    person.type(QStringLiteral("quinceberry"));
    ASSERT_TRUE(waitFor([&] { return switcherRows().value(0) == name; }, std::chrono::seconds(2)));
    person.press(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor([&] { return home().capturePane(ledger, false).contains(QStringLiteral("resumed")); },
                        std::chrono::seconds(20)));
    EXPECT_TRUE(terminalShowsPane(ledger, QStringLiteral("resumed-again")));

    // A new session: Ctrl+Shift+N shows the sheet; the folder and the agent are chosen with keys, and Return
    // starts it (the pane in orchard's folder runs the scripted Codex).
    person.press(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(waitFor([this] { return sheet() != nullptr; }));
    const QString orchard = home().folder(QStringLiteral("work/orchard"));
    // The folder menu starts at the selected session's folder (the line beneath it names ledger's) and has
    // the keyboard: Up, then Down, through its folders until that line names orchard.
    const auto sheetShows = [this](const QString& words) {
        for (QWidget* widget : visibleWidgets())
            if (const auto* label = qobject_cast<const QLabel*>(widget);
                label && label->window() == sheet() && label->text() == words)
                return true;
        return false;
    };
    EXPECT_TRUE(sheetShows(QStringLiteral("~/work/ledger"))) << visibleText().toStdString();
    const QString chosen = QStringLiteral("~/work/orchard");
    for (const QString& key : {QStringLiteral("Up"), QStringLiteral("Down")})
        for (int i = 0; i < 8 && !sheetShows(chosen); ++i)
            person.press(key);
    ASSERT_TRUE(sheetShows(chosen)) << visibleText().toStdString();
    // Tab to the agents, then an arrow to Codex (the focused radio button reads Codex).
    const auto focusedAgent = [] {
        auto* focused = qobject_cast<QRadioButton*>(QApplication::focusWidget());
        return focused ? focused->text() : QString();
    };
    for (int i = 0; i < 6 && focusedAgent().isEmpty(); ++i)
        person.press(QStringLiteral("Tab"));
    for (int i = 0; i < 3 && focusedAgent() != u"Codex"; ++i)
        person.press(QStringLiteral("Right"));
    ASSERT_EQ(focusedAgent(), QStringLiteral("Codex"));
    ASSERT_TRUE(waitFor([] {
        QWidget* start = button(QStringLiteral("Start Session"));
        return start && start->isEnabled();
    })) << visibleText().toStdString();
    person.press(QStringLiteral("Return"));
    EXPECT_TRUE(
        waitFor([&] { return home().capturePane(orchard, false).contains(QStringLiteral("Scripted codex")); },
                std::chrono::seconds(20)))
        << visibleText().toStdString();
    // The new session's terminal draws its first screen as tmux holds it: every cell of the view's grab.
    EXPECT_TRUE(terminalShowsPane(orchard, QStringLiteral("new-session")));
}

} // namespace
} // namespace corvane::test
