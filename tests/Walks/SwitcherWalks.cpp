// Walk 4: the switcher finds a session by a word of one of its prompts, opens it, and never shows an answer to
// words the person has typed past.
#include "Walks/support/Walk.h"

#include <QMainWindow>

namespace corvane::test {
namespace {

class Switcher : public Walk {};

TEST_F(Switcher, FindsByAWordAndOpens) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString bank = QStringLiteral("Import the bank files");
    // The index has read the transcripts once their folders are listed (folded or not): ledger's line is
    // listed and holds still.
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("ledger")));

    // A word that only one prompt holds brings its session first within a second: the switcher's first row
    // names it.
    person.press(QStringLiteral("ctrl+shift+k"));
    ASSERT_TRUE(waitFor([this] { return window()->findChild<QWidget*>() && !switcherRows().isEmpty(); }))
        << visibleText().toStdString();
    look(QStringLiteral("switcher"));
    person.type(QStringLiteral("quinceberry"));
    EXPECT_TRUE(waitFor([&] { return switcherRows().value(0) == bank; }, std::chrono::seconds(1)))
        << switcherRows().join(u'|').toStdString();
    look(QStringLiteral("found"));

    // Typed faster than the answers come: once the last word is typed, no row of an earlier one shows first.
    // Every first row seen in the 1.5 s after the last key is the bank session's.
    for (int i = 0; i < 11; ++i) person.press(QStringLiteral("BackSpace"));
    person.type(QStringLiteral("orders"));
    for (int i = 0; i < 6; ++i) person.press(QStringLiteral("BackSpace"));
    person.type(QStringLiteral("quinceberry"));
    QStringList firsts;
    waitFor([&] {
        const QString first = switcherRows().value(0);
        if (!first.isEmpty() && (firsts.isEmpty() || firsts.last() != first)) firsts << first;
        return false;
    }, std::chrono::milliseconds(1500));
    EXPECT_EQ(firsts, QStringList{bank}) << "every first row after the last key";

    // Return opens it: the switcher goes (no rows show) and the window's title names the session; the
    // stopped session is resumed in its folder, in the terminal (a terminal shows, and the pane in ledger's
    // folder says "resumed").
    person.press(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor([&] { return switcherRows().isEmpty() && window()->windowTitle().contains(bank); }))
        << window()->windowTitle().toStdString();
    EXPECT_TRUE(waitFor([this] {
        return terminal() && home().capturePane(home().folder(QStringLiteral("work/ledger")), false).contains(QStringLiteral("resumed"));
    }, std::chrono::seconds(10))) << "the session runs again in the terminal";
    // And the terminal draws its screen as tmux holds it: every cell of the view's grab against
    // `tmux capture-pane -e` of that pane.
    EXPECT_TRUE(terminalShowsPane(home().folder(QStringLiteral("work/ledger")), QStringLiteral("opened")));
}

} // namespace
} // namespace corvane::test
