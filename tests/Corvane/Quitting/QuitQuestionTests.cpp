// What a plain quit asks when the phone console runs: it says what stays running, and offers to end it.
#include "Corvane/Quitting/QuitQuestion.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Choice = QuitPrompt::Choice;
using Button = QuitQuestion::Button;

QuitPrompt::Session held(const QString& name) {
    return {.name = name, .outlivesTheApp = true};
}

TEST(QuitQuestion, TheConsoleIsNamedAndEndsOnlyAsThePersonChooses) {
    // Nothing else to ask about: no question without the console, one of its own with it.
    EXPECT_EQ(QuitQuestion::make(std::nullopt, false), std::nullopt);
    const std::optional<QuitQuestion> alone = QuitQuestion::make(std::nullopt, true);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->title, QuitQuestion::consoleTitle);
    EXPECT_EQ(alone->title, "Corvane's console in the Claude app is still running.");
    EXPECT_TRUE(alone->body.contains(u"keep running after Corvane quits")) << alone->body.toStdString();
    EXPECT_TRUE(alone->body.contains(u"it answers that Corvane isn't answering"))
        << alone->body.toStdString();
    EXPECT_EQ(alone->buttons, (QList<Button>{{"Quit", Choice::quit, false},
                                             {"Stop It and Quit", Choice::quit, true},
                                             {"Cancel", Choice::cancel, false}}));

    // Held sessions: the button that stops them stops the console too; Quit leaves both.
    const std::optional<QuitPrompt> sessions =
        QuitPrompt::make({held(QStringLiteral("alpha")), held(QStringLiteral("beta"))}, std::nullopt, 0, {});
    ASSERT_TRUE(sessions);
    EXPECT_EQ(QuitQuestion::make(sessions, false)->body, sessions->body)
        << "no console: the question as it was";
    const std::optional<QuitQuestion> both = QuitQuestion::make(sessions, true);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->title, sessions->title);
    EXPECT_TRUE(both->body.startsWith(sessions->body));
    EXPECT_TRUE(both->body.endsWith(
        u"\n\nCorvane's console in the Claude app keeps running after Quit, but can't list, start or resume "
        u"your sessions until Corvane opens again. Stop All and Quit stops it too."))
        << both->body.toStdString();
    EXPECT_EQ(both->buttons, (QList<Button>{{"Quit", Choice::quit, false},
                                            {"Stop All and Quit", Choice::stopAllAndQuit, true},
                                            {"Cancel", Choice::cancel, false}}));

    // A question with nothing that stops sessions (a program in a terminal) gains a button that ends it.
    const std::optional<QuitPrompt> terminal = QuitPrompt::make({}, std::nullopt, 0, {QStringLiteral("vim")});
    ASSERT_TRUE(terminal);
    const std::optional<QuitQuestion> withTerminal = QuitQuestion::make(terminal, true);
    ASSERT_TRUE(withTerminal);
    EXPECT_EQ(withTerminal->buttons, (QList<Button>{{"Quit Anyway", Choice::quit, false},
                                                    {"Quit and Stop the Console", Choice::quit, true},
                                                    {"Cancel", Choice::cancel, false}}));
    EXPECT_TRUE(withTerminal->body.endsWith(u"Quit and Stop the Console stops it."))
        << withTerminal->body.toStdString();

    EXPECT_EQ(alone->pressed(1), (Button{"Stop It and Quit", Choice::quit, true}));
    EXPECT_EQ(alone->pressed(std::nullopt), std::nullopt);
    EXPECT_EQ(alone->pressed(3), std::nullopt);
}

} // namespace
} // namespace corvane
