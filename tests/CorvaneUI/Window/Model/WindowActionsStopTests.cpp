/*
 * Checks how a window stops a session's process, from the question it asks first to the tabs,
 * notices and shells left afterwards. askToStop raises the question, stopMessage words it and
 * answerStopQuestion closes it, while stopProcess does the stopping without asking. The tests play
 * the process by putting entries into the scripted world: an entry with an exit status is an ended
 * process, and one without is live. What follows depends on which of the two the stop meets, so
 * the order of put and stopProcess decides the outcome in each test.
 */
#include "CorvaneUI/Window/AppModelRunnerSupport.h"

#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::test;

namespace stop_process_tests {

class StopProcessTest : public ScriptedRunnerWindowTest {
protected:
    // Builds the window with the fixture's stopFlag and finishes restoring its record before
    // handing it over, so no test acts on a half-restored window.
    std::unique_ptr<AppModel> window() {
        // The question's flag is the fixture's own, read from a file.
        auto model = std::make_unique<AppModel>(AppModel::Services{
            .store = *failing,
            .clock = *clock,
            .windowID = WindowID::primary(),
            .openSessions = open,
            .indexStatus = index,
            .welcome = welcome,
            .firstStop = stopFlag,
            .runner = world->runner.get(),
        });
        runTask(model->record().restore());
        return model;
    }
    static SessionSummary tab(const QString& key) { return runner::listed(key); }
    void openTabs(AppModel& model, const QList<SessionSummary>& tabs) {
        // Each session joins the shared open list before its tab is opened in the window, so the
        // window never shows a tab that the list does not know.
        for (const SessionSummary& each : tabs) {
            open.add(each);
            model.tabs().open(each, false);
        }
    }
    // Works on its own copy, so the caller's entry stays live and can still be used.
    static RunningSession ended(RunningSession made) {
        made.execution.exit = ExitStatus::exited(0);
        return made;
    }

    // Remembered in a file, so that the first question still explains.
    QTemporaryDir defaultsDir;
    UserDefaults defaults{defaultsDir.filePath(QStringLiteral("defaults.json"))};
    // The flag points at defaults, which keeps its file in defaultsDir. Members are built in this
    // order and destroyed in reverse, so the order of the three must stay as it is.
    FirstStop stopFlag{&defaults};
};

TEST_F(StopProcessTest, TheQuestionsMessage) {
    insert({.key = "claude:site", .projectID = insertProject("/work/Site", "Site")});
    auto model = window();
    runner().setAvailability(
        {{runner::claudeHere(),
          ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume)}});
    const SessionSummary site = summaryOf("claude:site");
    const QString explanation = "This ends the agent's process, not just its current reply.";
    const QString kept =
        " The conversation stays under Site in Recent Folders, and Resume picks it up again.";
    // This sentence is expected when the agent is working and also when nothing was reported,
    // since it may then be working too. Waiting for input and idle leave it out.
    const QString lost = " What the agent is in the middle of is lost.";
    const QString busy =
        " \u201Cvim\u201D, \u201Cmake\u201D and \u201Cnpm\u201D are running in its terminal, and "
        "stopping ends it too.";

    struct Case {
        const char* name;
        std::optional<SessionState> reported;
        QStringList programs;
        QString expected;
    };
    const QList<Case> cases{
        {"nothing reported", std::nullopt, {}, explanation + kept + lost},
        {"working", SessionState::running(), {}, explanation + kept + lost},
        {"waiting for input", SessionState::waitingForInput(), {}, explanation + kept},
        {"idle, three busy programs",
         SessionState::idle(),
         {"vim", "make", "npm"},
         explanation + kept + busy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningSession entry = runner::entry(QStringLiteral("claude:site"));
        // Left unset for the first case, which is how an agent that has reported nothing looks.
        if (c.reported) entry.activity = ReportedActivity{.state = *c.reported};
        world->put(entry);
        model->actions().askToStop(site, c.programs);
        // The conversation's details arrive after askToStop returns, and the message read below
        // names the folder it is kept under, so it must not be read earlier.
        ASSERT_TRUE(runUntil([&] { return model->actions().stoppingConversation().has_value(); }));
        EXPECT_EQ(model->actions().stoppingShellPrograms(), c.programs) << "exactly the programs given";
        EXPECT_EQ(model->actions().stopMessage(site), c.expected);
        // Takes the question away without answering it. An answer would count the explanation as
        // given, and the next case would then get the short text in place of its expected one.
        model->actions().setStoppingSession(std::nullopt);
    }

    // Cancelling the first question still counts the explanation as given; the next one is short.
    model->actions().askToStop(site, {});
    model->actions().answerStopQuestion(false);
    EXPECT_FALSE(model->actions().stoppingSession());
    EXPECT_TRUE(stopFlag.hasExplained());
    model->actions().askToStop(site, {});
    // The entry is still the idle one of the last case, yet the short text speaks of work part-way
    // through: it does not follow the reported state as the long one does.
    EXPECT_EQ(model->actions().stopMessage(site),
              QStringLiteral(
                  "The conversation is kept and can be resumed. What the agent is part-way through is not."));
}

TEST_F(StopProcessTest, AnEndedProcessClosesItsTabsWithoutANotice) {
    auto model = window();
    const SessionSummary done = tab(QStringLiteral("claude:done"));
    const SessionSummary pinned = tab(QStringLiteral("claude:pinned")).with(std::nullopt, true, std::nullopt);
    world->put(ended(runner::entry(QStringLiteral("claude:done"))));
    world->put(ended(runner::entry(QStringLiteral("claude:pinned"))));
    openTabs(*model, {pinned, done});

    model->actions().stopProcess(done);
    // The tab and the execution go at different moments, so each has its own wait.
    ASSERT_TRUE(runUntil([&] { return !open.contains(done.key()); }));
    ASSERT_TRUE(runUntil([&] { return !runner().running(done.key()); }))
        << "the ended execution is forgotten";
    EXPECT_FALSE(model->actions().stopNotices().latest()) << "nothing was live, so nothing is announced";

    model->actions().stopProcess(pinned);
    // The pinned tab stays in the open list, so the forgotten execution is the sign that the stop
    // is over. Leaving useOrder is what sets the tab apart from one still in use.
    ASSERT_TRUE(runUntil([&] { return !runner().running(pinned.key()); }));
    EXPECT_TRUE(open.contains(pinned.key())) << "a pinned tab is put away";
    EXPECT_FALSE(model->tabs().useOrder().contains(pinned.key()));
    EXPECT_EQ(beeps, 0);
}

TEST_F(StopProcessTest, AProcessThatOutlivesTheWaitKeepsEverything) {
    auto model = window();
    const SessionSummary live = tab(QStringLiteral("claude:live"));
    // A process the manager never started cannot be seen to end.
    const RunningSession entry = runner::entry(QStringLiteral("claude:live"));
    world->put(entry);
    openTabs(*model, {live});
    // Stands in for a question already on screen, so that the stop can be seen to close it.
    model->actions().setStoppingSession(live);

    model->actions().stopProcess(live);
    EXPECT_FALSE(model->actions().stoppingSession()) << "the question closes at once";
    // Moves the clock a fixed 500 ms instead of waiting for a condition, because the expected
    // outcome is that the tab and the process stay as they are.
    for (int i = 0; i < 10; ++i)
        world->advance(std::chrono::milliseconds(50));
    EXPECT_TRUE(runner().hangingUp().contains(entry.id())) << "the hang-up went out";
    EXPECT_TRUE(open.contains(live.key()));
    EXPECT_TRUE(runner().running(live.key()));
    EXPECT_FALSE(model->actions().stopNotices().latest());
}

TEST_F(StopProcessTest, EndingShellsWithoutAnyAnswersAtOnce) {
    auto model = window();
    // Having no shells counts as success: endShells answers true and the list of busy programs is
    // empty, so a caller need not look for shells first.
    EXPECT_TRUE(runTask(model->windowShells().endShells(runner::key(QStringLiteral("claude:none")))));
    EXPECT_TRUE(
        runTask(model->windowShells().busyShellProgramsAsking(tab(QStringLiteral("claude:none")))).isEmpty());
}

TEST_F(StopProcessTest, ClosingWithoutShellsIsAPlainClose) {
    auto model = window();
    const SessionSummary done = tab(QStringLiteral("claude:done"));
    openTabs(*model, {done});
    model->windowShells().closeWithShells(done);
    // Checked with no event loop turn in between, so without shells the tab closes within the call
    // itself.
    EXPECT_FALSE(open.contains(done.key()));
    EXPECT_FALSE(model->windowShells().closingShells());
}

} // namespace stop_process_tests

namespace stop_process_tests {

TEST_F(StopProcessTest, ALiveStopShowsItsNoticeWhoseResumeResumes) {
    insert({.key = "claude:site", .projectID = insertProject("/work/Site", "Site"), .title = "Fix tests"});
    auto model = window();
    runner().setAvailability(
        {{runner::claudeHere(),
          ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume)}});
    const SessionSummary site = summaryOf("claude:site");
    RunningSession entry = runner::entry(QStringLiteral("claude:site"));
    world->put(entry);
    openTabs(*model, {site});

    // The stop is asked for while the process is live and the exit is published after it. The
    // other way round nothing would be live, and no notice would be shown.
    model->actions().stopProcess(site);
    entry.execution.exit = ExitStatus::exited(0);
    world->put(entry);
    // Up to 40 steps of 50 ms, two seconds on the clock, ending early once the notice is there.
    for (int i = 0; i < 40 && !model->actions().stopNotices().latest(); ++i)
        world->advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(model->actions().stopNotices().latest());
    EXPECT_EQ(model->actions().stopNotices().latest()->text,
              QStringLiteral("Stopped \u201C") + site.displayName() +
                  QStringLiteral("\u201D. Its conversation is under Site in Recent Folders."));
    EXPECT_FALSE(open.contains(site.key()));
    ASSERT_TRUE(model->actions().stopNotices().latest()->resumable);

    // Carries a text and no session, so there is nothing to resume; the notice on show must
    // survive it.
    const StopNotices::Notice without{.text = "Stopped \u201Cx\u201D."};
    model->actions().resumeStopped(without);
    EXPECT_TRUE(model->actions().stopNotices().latest()) << "a notice without a session does nothing";
    EXPECT_TRUE(model->actions().resumeRequested().isEmpty());

    // As the notice's view does: it hands over the notice it shows, which the dismissal replaces.
    std::optional<StopNotices::Notice> shown = model->actions().stopNotices().latest();
    QObject::connect(&model->actions().stopNotices(), &StopNotices::latestChanged, model.get(),
                     [&] { shown = model->actions().stopNotices().latest(); });
    // The slot above empties shown as soon as the notice is dismissed, so a reference into it is
    // dead from then on. resumeStopped has to take what it needs from the notice before it
    // dismisses it.
    model->actions().resumeStopped(*shown);
    EXPECT_FALSE(model->actions().stopNotices().latest()) << "the shown notice is dismissed and read no more";
}

TEST_F(StopProcessTest, AWindowGoneWhileItsTasksWaitTouchesNothing) {
    insert({.key = "claude:site"});
    auto model = window();
    RunningSession entry = runner::entry(QStringLiteral("claude:site"));
    world->put(entry);
    const SessionSummary site = summaryOf("claude:site");
    openTabs(*model, {site});
    RunningSession restartable = runner::entry(QStringLiteral("claude:placeholder"), 200);
    restartable.session = SessionKey::launch(restartable.execution.id);
    world->put(restartable);

    // A stop, a restart and a reopening are all begun and left unfinished, so each may still be
    // waiting when the window is destroyed below.
    model->actions().stopProcess(site);
    model->actions().restart(runner::listed(restartable.session.rawValue()));
    model->tabs().reopenClosed(site.key());
    model.reset();
    entry.execution.exit = ExitStatus::exited(0);
    // The exit wakes the waiting stop after its window is gone. The runner and the open list
    // belong to the fixture and outlive the window, so a task may still use those but not the
    // window.
    world->put(entry);
    for (int i = 0; i < 10; ++i)
        world->advance(std::chrono::milliseconds(100));
    // The count is kept by the runner, so a restart that dropped it along with the window would
    // leave the runner launching for good.
    EXPECT_TRUE(runner().launching().isEmpty()) << "the restart still ended its counted launch";
}

} // namespace stop_process_tests
