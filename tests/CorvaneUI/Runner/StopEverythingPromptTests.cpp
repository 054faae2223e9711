/*
 * Checks the body, title and buttons of the question asked before stopping everything.
 * StopEverythingPrompt::make gets the sessions, the counts and the console flags, and its body is
 * compared whole. That body keeps a fixed order: bullets for what stops, then what becomes of it,
 * then notes on sessions that are unreachable or keep running. Grouping by computer is tested
 * apart, through byMachine.
 */
#include "CorvaneUI/Runner/StopEverythingPrompt.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace stop_everything_tests {

using Session = QuitPrompt::Session;

// A session without a machine is on this computer in the prompt's body. Designated initialisers
// have to follow the field order of QuitPrompt::Session.
Session here(bool reachableElsewhere = false) {
    return {.name = QStringLiteral("s"), .isReachableElsewhere = reachableElsewhere, .outlivesTheApp = true};
}
Session on(const QString& machine) {
    return {.name = QStringLiteral("r"), .outlivesTheApp = true, .machine = machine};
}
// Such a session gets no bullet: with here() beside it the body still says one session on this
// computer.
Session unreachableOn(const QString& machine) {
    return {.name = QStringLiteral("u"), .outlivesTheApp = true, .machine = machine, .isUnreachable = true};
}

const QString nothing = QStringLiteral("Nothing is running that Corvane can stop.");
const QString kept = QStringLiteral("The conversation is kept and can be resumed.");
const QString keptAll = QStringLiteral("Their conversations are kept and can be resumed.");
// Expected only when the console is running and set to come back; with the second flag off, the
// body ends at the console's bullet.
const QString comesBack = QStringLiteral("The console comes back the next time Corvane opens.");

TEST(StopEverythingQuestion, WordsWhatStopsAndWhatBecomesOfIt) {
    // The note is taken from QuitPrompt, so its wording is not fixed here, only that the body
    // repeats it. The dereference relies on the list holding an unreachable session.
    const QString unreachableNote = *QuitPrompt::unreachableNote({unreachableOn("attic")});
    // Reachable sessions set the grammar. One with 2 terminals gives "beside it" and the singular
    // sentence on what is kept; three over two computers give "beside them" and the plural; with
    // none, 3 terminals are named without "beside".
    struct Case {
        const char* name;
        QList<Session> sessions;
        int terminals = 0;
        bool console = false;
        bool consoleComesBack = false;
        int ownTmuxViews = 0;
        QString body;
    };
    const QList<Case> cases{
        {"nothing at all", {}, 0, false, false, 0, nothing},
        {"only a view of the person's tmux",
         {},
         0,
         false,
         false,
         1,
         nothing + "\n\nThe session in your own tmux keeps running."},
        {"three views of the person's tmux",
         {},
         0,
         false,
         false,
         3,
         nothing + "\n\nThe 3 sessions in your own tmux keep running."},
        {"the four-line example",
         {here(), here(), on("studio")},
         2,
         true,
         true,
         0,
         "• 2 sessions on this computer\n• One session on studio\n• 2 terminals beside them\n"
         "• Corvane's console in the Claude app\n\n" +
             keptAll + " " + comesBack},
        {"one session, two terminals beside it",
         {here()},
         2,
         false,
         false,
         0,
         "• One session on this computer\n• 2 terminals beside it\n\n" + kept},
        {"terminals without a reachable session",
         {unreachableOn("attic")},
         3,
         false,
         false,
         0,
         "• 3 terminals\n\n" + unreachableNote},
        {"one terminal alone", {}, 1, false, false, 0, "• One terminal"},
        {"an unreachable session is only in the note",
         {here(), unreachableOn("attic")},
         0,
         false,
         false,
         2,
         "• One session on this computer\n\n" + kept + "\n\n" + unreachableNote +
             " The 2 sessions in your own tmux keep running."},
        {"the console switched off for next time",
         {},
         0,
         true,
         false,
         0,
         "• Corvane's console in the Claude app"},
        {"a computer without a name",
         {on("another computer"), on("studio"), on("another computer")},
         0,
         false,
         false,
         0,
         "• 2 sessions on another computer\n• One session on studio\n\n" + keptAll},
        {"one session reachable elsewhere",
         {here(true)},
         0,
         false,
         false,
         0,
         "• One session on this computer\n\nThe session stops here and anywhere else it's open. " + kept},
        {"several, one reachable elsewhere",
         {here(), here(true)},
         0,
         false,
         false,
         0,
         "• 2 sessions on this computer\n\nThe sessions stop here and anywhere else they're open. " +
             keptAll},
    };
    for (const auto& c : cases) {
        const auto prompt = StopEverythingPrompt::make(c.sessions, c.terminals, c.console, c.consoleComesBack,
                                                       c.ownTmuxViews);
        EXPECT_EQ(prompt.body, c.body) << c.name;
        EXPECT_EQ(prompt.title, QStringLiteral("Stop everything and quit?")) << c.name;
        // The buttons do not depend on the counts: even with nothing to stop, both are expected.
        const QList<QuitPrompt::Button> buttons{
            {.title = QStringLiteral("Stop Everything and Quit"),
             .choice = QuitPrompt::Choice::stopEverythingAndQuit},
            {.title = QStringLiteral("Cancel"), .choice = QuitPrompt::Choice::cancel}};
        EXPECT_EQ(prompt.buttons, buttons) << c.name;
    }
}

// The result is a list of pairs because order matters: b stays first with a count of 2 although
// its second session comes last. The session without a machine is labelled "another computer", so
// byMachine does not single out this one.
TEST(StopEverythingQuestion, CountsSessionsPerComputerInOrderOfFirstAppearance) {
    Session plain = here();
    const auto pairs = StopEverythingPrompt::byMachine({on("b"), plain, on("a"), on("b")});
    const QList<QPair<QString, int>> expected{{"b", 2}, {"another computer", 1}, {"a", 1}};
    EXPECT_EQ(pairs, expected);
}

} // namespace stop_everything_tests
