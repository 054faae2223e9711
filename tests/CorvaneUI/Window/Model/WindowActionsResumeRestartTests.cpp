/*
 * Drives resumes and restarts through a whole window whose launches are scripted, then checks what
 * was launched, which tab is in front and which prompt is up. A resume comes from the window's
 * actions or from a gesture on its tabs, and it either launches and opens the tab or, after a
 * survey of sessions outside, leaves a prompt to be answered. The work goes on after the call
 * returns, so the tests turn the event loop until resumeRequested or restarting is empty, or a
 * prompt appears, before they read the results. The fixture's lists collect the launch arguments,
 * and the shared open list tells an open tab from a session that is merely shown.
 */
#include "CorvaneUI/Window/AppModelRunnerSupport.h"

#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"

#include <QDir>

using namespace corvane;
using namespace corvane::test;

namespace resume_restart_tests {

using Action = ExternalSessionPrompt::Action;

class ResumeRestartTest : public ScriptedRunnerWindowTest {
protected:
    void SetUp() override {
        ScriptedRunnerWindowTest::SetUp();
        // The parameters are taken by value because a coroutine keeps its own copies of them. The
        // captures stay in the lambda object, which the launcher holds for as long as it may call
        // it.
        world->launcher.resume =
            [this](SessionSummary summary, std::optional<QString> folder,
                   SessionLauncher::RemoteControlPolicy policy) -> QCoro::Task<SessionLauncher::Launch> {
            // A dash stands for no folder given, so {"claude:calm", "-"} is a resume in the
            // session's own folder and {"claude:busy", "/work/other"} one in a folder the caller
            // chose.
            resumed.append({summary.key().rawValue(), folder.value_or(QStringLiteral("-"))});
            policies.append(policy);
            co_return SessionLauncher::Launch{runner::execution(500), summary.key()};
        };
        world->launcher.startSession =
            [this](QString folder, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
            startedIn.append(folder);
            co_return SessionLauncher::Launch{runner::execution(600),
                                              SessionKey::launch(ExecutionID(), instance.machine)};
        };
    }
    // A survey that finds the conversation running outside, held by an agent.
    void runsElsewhere(const SessionSummary& summary) {
        // The survey gives the same single match whichever session it is asked about, with a
        // process that started at Date(10), before the survey was taken at Date(20).
        runner().setOutsideCalls(
            {.externalSessions = [summary](SessionSummary) -> QCoro::Task<ExternalSessionSurvey> {
                LiveSessionRecord record{.pid = 4242, .processStartedAt = Date(10)};
                co_return ExternalSessionSurvey{
                    .matches = {ExternalSession{.instance = runner::claudeHere(), .session = record}},
                    .takenAt = Date(20)};
            }});
    }

    QList<std::pair<QString, QString>> resumed;
    QList<SessionLauncher::RemoteControlPolicy> policies;
    QStringList startedIn;
};

TEST_F(ResumeRestartTest, AClearVerdictResumesAndOpensTheTab) {
    insert({.key = "claude:calm"});
    auto model = window();
    const SessionSummary calm = summaryOf("claude:calm");

    bool seenStarting = false;
    // The starting state has passed by the time resumeRequested is empty, so it is sampled at each
    // change and kept once seen. Passing the model as context ends the connection with the window.
    QObject::connect(&model.get()->actions(), &WindowActions::resumeRequestedChanged, model.get(),
                     [&] { seenStarting = seenStarting || model->actions().isStarting(calm.key()); });
    model->actions().resume(calm);
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }));
    EXPECT_EQ(resumed, (QList<std::pair<QString, QString>>{{"claude:calm", "-"}}));
    EXPECT_EQ(model->tabs().openSession()->key(), calm.key());
    EXPECT_TRUE(seenStarting);

    // Live here already: only the tab opens, nothing launches again.
    model->actions().resume(calm);
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }));
    // Still the one entry from the first resume, since a second launch would have appended
    // another.
    EXPECT_EQ(resumed.size(), 1);
}

TEST_F(ResumeRestartTest, ADoubleClickReturnOnTheListAndTheSwitchersReturnResumeAStoppedSession) {
    for (const char* name : {"claude:clicked", "claude:entered", "claude:chosen"})
        insert({.key = name});
    auto model = window();
    // One way for the user to ask for a resume. The act is stored and not run, so that each takes
    // its turn in the loop below and is judged by its own launch.
    struct Road {
        const char* name;
        QString session;
        std::function<void()> act;
    };
    const QList<Road> roads{
        {"a double click on its row", "claude:clicked", [&] { model->tabs().openAndResume(summaryOf("claude:clicked")); }},
        {"Return on the list",
         "claude:entered",
         [&] {
             // A click selects the row, then Return.
             model->tabs().revealByClick(summaryOf("claude:entered"));
             // enterSelection works on the selected row and is given no session, so the click
             // above has to come first.
             EXPECT_TRUE(model->tabs().enterSelection());
         }},
        {"Return in the switcher", "claude:chosen", [&] { model->tabs().choose(summaryOf("claude:chosen"), true); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // The three roads share the list, and clearing it lets each expect exactly one launch of
        // its own session.
        resumed.clear();
        road.act();
        ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }));
        EXPECT_EQ(resumed, (QList<std::pair<QString, QString>>{{road.session, "-"}})) << "in its own folder";
        EXPECT_EQ(model->tabs().openSession()->key(), key(road.session));
        EXPECT_TRUE(open.contains(key(road.session)));
    }
}

TEST_F(ResumeRestartTest, ASessionWhoseFolderIsGoneWithNowhereElseToGoIsShownNotResumed) {
    QTemporaryDir disk;
    // filePath only builds the path. Nothing creates the folder until mkpath below, so the
    // session's working folder and project folder are both absent from the disk.
    const QString folder = disk.filePath(QStringLiteral("project"));
    insert({.key = "claude:moved", .availability = "folder_missing", .cwd = folder, .projectDir = folder});
    auto model = window();
    const SessionSummary moved = summaryOf("claude:moved");

    model->tabs().openAndResume(moved);
    // No launch is expected and so there is no condition to wait for; settling gives a wrongly
    // started resume the chance to show itself.
    settle();
    EXPECT_TRUE(resumed.isEmpty());
    EXPECT_EQ(model->tabs().openSession()->key(), moved.key()) << "revealed in the list";
    // Being shown in front and being open are separate: openSession names the session here
    // although the open list does not hold it.
    EXPECT_FALSE(open.contains(moved.key()));

    // The folder is back: the same gesture resumes it there.
    ASSERT_TRUE(QDir().mkpath(folder));
    // The summary is the one read before the folder existed and still carries folder_missing, so
    // the resume has to go by the disk and not by the recorded availability.
    model->tabs().openAndResume(moved);
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }));
    EXPECT_EQ(resumed, (QList<std::pair<QString, QString>>{{"claude:moved", "-"}}));
}

TEST_F(ResumeRestartTest, AConversationRunningElsewhereAsksAndEachAnswerClearsThePromptFirst) {
    insert({.key = "claude:busy"});
    auto model = window();
    const SessionSummary busy = summaryOf("claude:busy");
    runsElsewhere(busy);
    QList<QUrl> opened;
    model->openLink = [&](const QUrl& url) { opened.append(url); };

    model->actions().resume(busy, QStringLiteral("/work/other"));
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }));
    ASSERT_TRUE(model->actions().externalPrompt());
    // Copied, because each answer clears the model's own prompt, and the copy is put back below to
    // try the next answer.
    const ExternalSessionPrompt prompt = *model->actions().externalPrompt();
    EXPECT_EQ(prompt.directory, QStringLiteral("/work/other"));
    EXPECT_TRUE(resumed.isEmpty()) << "nothing starts beside the running conversation";
    EXPECT_FALSE(model->tabs().openSession());

    model->actions().openExternalOnWeb(QUrl(QStringLiteral("http://claude.ai/code/x")));
    // The prompt goes even though the link is refused, so a refused answer needs the prompt set
    // again before the next one.
    EXPECT_FALSE(model->actions().externalPrompt());
    EXPECT_EQ(beeps, 1) << "not https";
    model->actions().setExternalPrompt(prompt);
    // This host begins with claude.ai but belongs to example.com, so the check has to compare the
    // whole host; a test of how it starts would let it through.
    model->actions().openExternalOnWeb(QUrl(QStringLiteral("https://claude.ai.example.com/code/x")));
    EXPECT_EQ(beeps, 2) << "not the vendor's host";
    model->actions().openExternalOnWeb(QUrl(QStringLiteral("https://claude.ai/code/x")));
    // The list holds the last address alone, which shows that the two refused ones never reached
    // openLink.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://claude.ai/code/x"))});

    model->actions().setExternalPrompt(prompt);
    model->actions().resumeAlongsideExternal(prompt);
    EXPECT_FALSE(model->actions().externalPrompt());
    // resumeRequested may be empty before the resume is taken up as well as after it. No tab was
    // open until now, so waiting for one as well shows that the resume really finished.
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty() && model->tabs().openSession(); }));
    // One policy in all: the first resume stopped at the prompt without launching, and the answer
    // launches with deference to the session already running.
    EXPECT_EQ(policies, QList{SessionLauncher::RemoteControlPolicy::deferToExisting});
    EXPECT_EQ(resumed, (QList<std::pair<QString, QString>>{{"claude:busy", "/work/other"}}));
}

TEST_F(ResumeRestartTest, AComputerThatDidNotAnswerIsAskedAgain) {
    const QString raw = QStringLiteral("claude:far@") + runner::otherMachine().rawValue();
    const SessionSummary far = runner::listed(raw);
    int surveys = 0;
    // Each survey answers with a failure and no matches, so asking again must lead back to the
    // prompt and not to a launch.
    runner().setOutsideCalls({.externalSessions = [&](SessionSummary) -> QCoro::Task<ExternalSessionSurvey> {
        ++surveys;
        co_return ExternalSessionSurvey{.takenAt = Date(20),
                                        .machineDidNotAnswer = QStringLiteral("timed out")};
    }});
    auto model = window();
    model->actions().resume(far);
    ASSERT_TRUE(runUntil([&] { return model->actions().unansweredMachinePrompt().has_value(); }));
    const UnansweredMachinePrompt prompt = *model->actions().unansweredMachinePrompt();
    int cleared = 0;
    // Counts the changes that leave no prompt and ignores those that set one, so the prompt's
    // return after the second survey does not add to it.
    QObject::connect(&model.get()->actions(), &WindowActions::unansweredMachinePromptChanged, model.get(),
                     [&] { cleared += model->actions().unansweredMachinePrompt() ? 0 : 1; });
    model->actions().askMachineAgain(prompt);
    EXPECT_EQ(cleared, 1) << "cleared before it acts";
    // The prompt was just seen to be cleared, so one found here comes from the second survey and
    // is not left over from the first.
    ASSERT_TRUE(runUntil([&] { return model->actions().unansweredMachinePrompt().has_value(); }));
    EXPECT_EQ(surveys, 2);
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }));
}

TEST_F(ResumeRestartTest, ARestartOfAnEndedLaunchStartsANewSessionInItsFolder) {
    auto model = window();
    // Ended by the time the stop asks: the stop answers at once.
    RunningSession fresh = runner::entry(QStringLiteral("claude:placeholder"));
    // The key comes from the execution and names no conversation that could be resumed, which is
    // why the restart is expected in startedIn.
    fresh.session = SessionKey::launch(fresh.execution.id);
    world->put(fresh);
    const SessionSummary launched = runner::listed(fresh.session.rawValue());
    open.add(launched);
    model->tabs().open(launched, false);
    RunningSession endedNow = fresh;
    endedNow.execution.exit = ExitStatus::exited(0);

    model->actions().restart(launched);
    // Published straight after the restart, before the event loop turns: the restart was asked for
    // on a live process, and the exit then spares it the wait for the stop.
    world->put(endedNow);
    ASSERT_TRUE(passingTime([&] { return model->actions().restarting().isEmpty(); }));
    EXPECT_EQ(startedIn, QStringList{QStringLiteral("/work/app")});
    ASSERT_TRUE(model->tabs().openSession());
    // The scripted startSession makes its key from a new ExecutionID, so the replacement cannot
    // share the old key, and the old one has to leave the open list.
    EXPECT_NE(model->tabs().openSession()->key(), launched.key()) << "the tab now stands for the new session";
    EXPECT_FALSE(open.contains(launched.key()));
    EXPECT_TRUE(runner().launching().isEmpty());
}

} // namespace resume_restart_tests
