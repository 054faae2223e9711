// Walk 10: the switcher, a new session and stopping and resuming, with the keyboard alone.
#include "Walks/support/Walk.h"

#include <QApplication>
#include <QMainWindow>

namespace corvane::test {
namespace {

class KeyboardOnly : public Walk {};

TEST_F(KeyboardOnly, SwitcherNewSessionStopAndResume) {
    WALK_UNTIL("Repairs IV: crashes, hangs and lost data; Repairs IV: the workspace, sheets, menus and `make run` as a "
               "person meets them",
               "with a terminal focused neither F10 nor Alt+S opens the Session menu; then the New Session sheet's "
               "Start Session is never enabled");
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
    ASSERT_TRUE(waitFor([&] { return terminal() && home().capturePane(ledger, false).contains(QStringLiteral("Scripted")); },
                        std::chrono::seconds(20)))
        << "Return resumes the chosen session";

    // From the terminal, the Session menu by its key: Stop Process…, answered with Return.
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("Stop Process…")) ||
                pickByKeys(QStringLiteral("alt+s"), QStringLiteral("Stop Process…")));
    ASSERT_TRUE(waitFor([] { return button(QStringLiteral("Stop Process")) != nullptr; }));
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
    for (int i = 0; i < 12 && !visibleText().contains(orchard.section(u'/', -2)); ++i) person.press(QStringLiteral("Down"));
    person.press(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor([&] { return home().capturePane(orchard, false).contains(QStringLiteral("Scripted")); },
                        std::chrono::seconds(20)))
        << visibleText().toStdString();
}

} // namespace
} // namespace corvane::test
