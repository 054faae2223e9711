// Walk 10: the switcher, a new session and stopping and resuming, with the keyboard alone.
#include "Walks/support/Walk.h"

#include <QApplication>
#include <QMainWindow>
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

    // The switcher finds it and Return opens it; Return again resumes it.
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
    // Its screen is drawn as tmux holds it.
    EXPECT_TRUE(terminalShowsPane(ledger, QStringLiteral("resumed")));

    // From the terminal, the menu bar by F10 (Alt with a letter is the terminal's): Stop Process…, answered
    // with the keys.
    ASSERT_TRUE(waitFor([] { return terminal() && terminal()->hasFocus(); }, std::chrono::seconds(2)))
        << "the resumed session's terminal holds the keyboard, not "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("Stop Process…")));
    ASSERT_TRUE(waitFor([] { return button(QStringLiteral("Stop Process")) != nullptr; }));
    // Cancel is the question's default, so a stray Return stops nothing: Tab to Stop Process, then Return.
    for (int i = 0; i < 4 && QApplication::focusWidget() != button(QStringLiteral("Stop Process")); ++i)
        person.press(QStringLiteral("Tab"));
    ASSERT_EQ(QApplication::focusWidget(), button(QStringLiteral("Stop Process")));
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return home().capturePane(ledger).isEmpty(); }, std::chrono::seconds(10)));
    // Return on the stopped session resumes it.
    person.press(QStringLiteral("ctrl+shift+k"));
    person.type(QStringLiteral("quinceberry"));
    ASSERT_TRUE(waitFor([&] { return switcherRows().value(0) == name; }, std::chrono::seconds(2)));
    person.press(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor([&] { return home().capturePane(ledger, false).contains(QStringLiteral("resumed")); },
                        std::chrono::seconds(20)));

    // A new session: Ctrl+Shift+N, the folder and the agent chosen with keys, Return starts it.
    person.press(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(waitFor([this] { return sheet() != nullptr; }));
    const QString orchard = home().folder(QStringLiteral("work/orchard"));
    // The folder menu has the keyboard and starts at the selected session's folder: Up, then Down, through
    // its folders until the line beneath it names orchard.
    const QString chosen = QStringLiteral("~/work/orchard");
    for (const QString& key : {QStringLiteral("Up"), QStringLiteral("Down")})
        for (int i = 0; i < 8 && !showing(chosen); ++i)
            person.press(key);
    ASSERT_TRUE(showing(chosen)) << visibleText().toStdString();
    // Tab to the agents, then an arrow to Codex.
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
    // The new session's terminal draws its first screen as tmux holds it.
    EXPECT_TRUE(terminalShowsPane(orchard, QStringLiteral("new-session")));
}

} // namespace
} // namespace corvane::test
