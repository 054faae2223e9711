/*
 * Checks the question asked before quitting: whether there is one, its wording, its buttons, and
 * whether an update may quit without it. Small helpers build sessions that survive the quit, end
 * with it or cannot be reached, and a table pairs them with terminals and busy programs and gives
 * the whole expected prompt. Further tests cover the note on unreachable sessions, the answer
 * given without asking, and the sentence naming busy programs. The texts are compared exactly, so
 * a change of wording has to be made here as well.
 */
#include "CorvaneUI/Lists/QuitPrompt.h"
#include "CorvaneUI/Shells/ShellClosing.h"
#include "ListsModelSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Choice = QuitPrompt::Choice;
using Session = QuitPrompt::Session;

Session held(const QString& name) {
    return {.name = name, .outlivesTheApp = true};
}
// Leaves outlivesTheApp at its default, which the expected texts treat as a session that ends with
// the app. The flag only changes the wording, to "here and anywhere else it's open".
Session ending(const QString& name, bool reachableElsewhere = false) {
    return {.name = name, .isReachableElsewhere = reachableElsewhere};
}
// Such a session also outlives the app: quitting leaves it running, but it cannot be told to stop.
// Without a machine name the note speaks of "another computer".
Session unreachable(const QString& name, std::optional<QString> machine) {
    return {.name = name, .outlivesTheApp = true, .machine = std::move(machine), .isUnreachable = true};
}

// The fields before the last are the arguments of QuitPrompt::make in their order.
struct PromptCase {
    const char* name;
    QList<Session> sessions;
    std::optional<QString> notice;
    // Counts idle terminals as well, while the programs name only what is busy. Two terminals with
    // only "vim" listed means that one of them is idle.
    int terminals = 0;
    QStringList programs;
    // Absent: no question.
    std::optional<QuitPrompt> expected;
};

// The wording for exactly one surviving session, shared by the cases that differ only in what
// follows it.
QString keepsParagraph() {
    return QStringLiteral("It keeps running after Corvane quits, and will be here when Corvane opens again.");
}

TEST(QuitQuestion, WordsTheQuestionForWhatRuns) {
    // Written without a full stop; the expected bodies add it, as the prompt does when it places
    // the notice last.
    const QString tmuxMissing = QStringLiteral("tmux is not installed, so sessions end when Corvane quits");
    // Eleven are more than the prompt lists by name, which the checks after the table use.
    QList<Session> eleven;
    for (int i = 1; i <= 11; ++i)
        eleven.append(held(QStringLiteral("s%1").arg(i)));

    // The buttons follow from what quitting would end. If some session survives, "Quit" leaves it
    // running, and a stop button is added unless the survivors cannot be reached. If every session
    // ends anyway, one "Quit Anyway" stands for stopAllAndQuit. With busy programs but no sessions
    // the same label stands for plain quit, so label and choice must be checked together. Idle
    // terminals alone raise no question, and beside a surviving session they leave quitEndsNothing
    // true.
    const QList<PromptCase> cases = {
        {"nothing running", {}, std::nullopt, 0, {}, std::nullopt},
        {"nothing running, terminals idle", {}, std::nullopt, 2, {}, std::nullopt},
        {"one session held in tmux",
         {held("Fix the build")},
         std::nullopt,
         0,
         {},
         QuitPrompt{.title = "One session is still running.",
                    .body = "\u2022 Fix the build\n\n" + keepsParagraph(),
                    .buttons = {{"Quit", Choice::quit},
                                {"Stop It and Quit", Choice::stopAllAndQuit},
                                {"Cancel", Choice::cancel}},
                    .quitEndsNothing = true}},
        {"two held, one on a pseudo-terminal",
         {held("a"), ending("b"), held("c")},
         std::nullopt,
         0,
         {},
         QuitPrompt{
             .title = "3 sessions are still running.",
             .body = "\u2022 a\n\u2022 b (not kept running)\n\u2022 c\n\n2 keep running after Corvane quits. "
                     "Quitting stops it. The conversation is kept and can be resumed.",
             .buttons = {{"Quit", Choice::quit},
                         {"Stop All and Quit", Choice::stopAllAndQuit},
                         {"Cancel", Choice::cancel}}}},
        {"two on pseudo-terminals because tmux is missing",
         {ending("a"), ending("b")},
         tmuxMissing,
         0,
         {},
         QuitPrompt{.title = "2 sessions are still running.",
                    .body =
                        "\u2022 a\n\u2022 b\n\nQuitting stops them. Their conversations are kept and can be "
                        "resumed.\n\n" +
                        tmuxMissing + ".",
                    .buttons = {{"Quit Anyway", Choice::stopAllAndQuit}, {"Cancel", Choice::cancel}}}},
        {"one ending session reachable elsewhere",
         {ending("a", true)},
         std::nullopt,
         0,
         {},
         QuitPrompt{.title = "One session is still running.",
                    .body =
                        "\u2022 a\n\nQuitting stops it here and anywhere else it's open. The conversation is "
                        "kept and can be resumed.",
                    .buttons = {{"Quit Anyway", Choice::stopAllAndQuit}, {"Cancel", Choice::cancel}}}},
        {"the only held session is on a computer that cannot be reached",
         {unreachable("a", QStringLiteral("builder"))},
         std::nullopt,
         0,
         {},
         QuitPrompt{.title = "One session is still running.",
                    .body = "\u2022 a on builder\n\n" + keepsParagraph() +
                            "\n\nOne session on builder can't be reached, and keeps running.",
                    .buttons = {{"Quit", Choice::quit}, {"Cancel", Choice::cancel}},
                    .quitEndsNothing = true}},
        {"two pseudo-terminal sessions and two terminals, one busy",
         {ending("a"), ending("b")},
         std::nullopt,
         2,
         {"vim"},
         QuitPrompt{
             .title = "2 sessions are still running.",
             .body = "\u2022 a\n\u2022 b\n\nQuitting stops them. Their conversations are kept and can be "
                     "resumed.\n\nThe 2 terminals beside them go the same way. \u201Cvim\u201D is running in "
                     "one, and quitting ends it.",
             .buttons = {{"Quit Anyway", Choice::stopAllAndQuit}, {"Cancel", Choice::cancel}}}},
        {"one held session and one idle terminal",
         {held("a")},
         std::nullopt,
         1,
         {},
         QuitPrompt{.title = "One session is still running.",
                    .body =
                        "\u2022 a\n\n" + keepsParagraph() + "\n\nThe terminal beside it goes the same way.",
                    .buttons = {{"Quit", Choice::quit},
                                {"Stop It and Quit", Choice::stopAllAndQuit},
                                {"Cancel", Choice::cancel}},
                    .quitEndsNothing = true}},
        {"one held session and two idle terminals",
         {held("a")},
         std::nullopt,
         2,
         {},
         QuitPrompt{.title = "One session is still running.",
                    .body = "\u2022 a\n\n" + keepsParagraph() + "\n\nThe 2 terminals beside it go the same way.",
                    .buttons = {{"Quit", Choice::quit},
                                {"Stop It and Quit", Choice::stopAllAndQuit},
                                {"Cancel", Choice::cancel}},
                    .quitEndsNothing = true}},
        {"no sessions, two busy programs",
         {},
         tmuxMissing,
         2,
         {"make", "npm"},
         QuitPrompt{
             .title = "2 terminals are still running something.",
             .body = "\u201Cmake\u201D and \u201Cnpm\u201D are running in a terminal beside a session, and "
                     "quitting ends it.\n\n" +
                     tmuxMissing + ".",
             .buttons = {{"Quit Anyway", Choice::quit}, {"Cancel", Choice::cancel}}}},
        {"no sessions, one busy program",
         {},
         std::nullopt,
         1,
         {"top"},
         QuitPrompt{.title = "A terminal is still running something.",
                    .body =
                        "\u201Ctop\u201D is running in a terminal beside a session, and quitting ends it.",
                    .buttons = {{"Quit Anyway", Choice::quit}, {"Cancel", Choice::cancel}}}},
    };
    for (const PromptCase& testCase : cases) {
        const std::optional<QuitPrompt> prompt =
            QuitPrompt::make(testCase.sessions, testCase.notice, testCase.terminals, testCase.programs);
        // Stops the test when only one side has a prompt, since the lines below read from both.
        ASSERT_EQ(prompt.has_value(), testCase.expected.has_value()) << testCase.name;
        if (!prompt) continue;
        // Compared part by part, so that a failure shows which part of the prompt differs instead
        // of two whole prompts.
        EXPECT_EQ(prompt->title, testCase.expected->title) << testCase.name;
        EXPECT_EQ(prompt->body, testCase.expected->body) << testCase.name;
        EXPECT_EQ(prompt->buttons, testCase.expected->buttons) << testCase.name;
        EXPECT_EQ(prompt->quitEndsNothing, testCase.expected->quitEndsNothing) << testCase.name;
    }

    // Checked apart from the table because only the end of the list matters here, not the whole
    // body.
    const std::optional<QuitPrompt> many = QuitPrompt::make(eleven, std::nullopt, 0, {});
    ASSERT_TRUE(many);
    const QStringList lines = many->body.split(u'\n');
    // Guards the two index reads below, which need nine lines.
    ASSERT_GE(lines.size(), 9);
    EXPECT_EQ(lines[7], "\u2022 s8");
    EXPECT_EQ(lines[8], "\u2022 and 3 more");
    // The title counts all sessions, including those the list only sums up.
    EXPECT_EQ(many->title, "11 sessions are still running.");
}

TEST(QuitQuestion, GroupsUnreachableSessionsByComputer) {
    // Without an unreachable session there is no note at all, rather than an empty one.
    EXPECT_FALSE(QuitPrompt::unreachableNote({held("a"), ending("b")}));
    // The two on "builder" are counted together although a reachable session stands between them,
    // and the reachable one is left out. The session without a machine name gets its own sentence,
    // in the singular.
    EXPECT_EQ(
        QuitPrompt::unreachableNote({unreachable("a", QStringLiteral("builder")), held("x"),
                                     unreachable("b", QStringLiteral("builder")),
                                     unreachable("c", std::nullopt)}),
        "2 sessions on builder can't be reached, and keep running. One session on another computer can't be "
        "reached, and keeps running.");
}

TEST(QuitQuestion, AnUpdateQuitsWithoutAskingOnlyWhenQuittingEndsNothing) {
    // The prompt is dereferenced without a check because a running session always leads to a
    // question, as the table above establishes.
    const QuitPrompt heldOnly = *QuitPrompt::make({held("a")}, std::nullopt, 0, {});
    // The argument says that an update is quitting the app. Only then may the prompt answer for
    // the user, and only with plain quit.
    EXPECT_EQ(heldOnly.answer(true), Choice::quit);
    // When the user quits, the question is shown even though nothing would be lost.
    EXPECT_FALSE(heldOnly.answer(false));
    // The session would survive, but "vim" in the terminal would not, so even an update has to
    // ask.
    const QuitPrompt busy = *QuitPrompt::make({held("a")}, std::nullopt, 1, {"vim"});
    EXPECT_FALSE(busy.quitEndsNothing);
    EXPECT_FALSE(busy.answer(true));
    EXPECT_FALSE(QuitPrompt::make({ending("a")}, std::nullopt, 0, {})->answer(true));
}

// One program takes "is"; several take "are", with commas between them and "and" before the last.
// With no names known, the sentence still has to make sense, so it says "Something".
TEST(ShellClosingWords, NamesTheBusyPrograms) {
    const struct {
        QStringList programs;
        QString sentence;
    } cases[] = {
        {{}, "Something is running"},
        {{"vim"}, "\u201Cvim\u201D is running"},
        {{"vim", "make"}, "\u201Cvim\u201D and \u201Cmake\u201D are running"},
        {{"vim", "make", "npm"}, "\u201Cvim\u201D, \u201Cmake\u201D and \u201Cnpm\u201D are running"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(ShellClosing::running(testCase.programs), testCase.sentence);
    // The member function has to give the same sentence from the programs the object holds; the
    // scope is there only because a closing needs one.
    const ShellClosing closing{.scope = ShellClosing::Shell{ExecutionID()}, .programs = {"vim"}};
    EXPECT_EQ(closing.running(), "\u201Cvim\u201D is running");
}

} // namespace
