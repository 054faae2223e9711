// A window's resume and stop over the real process manager, a private tmux server and the fixture agent:
// a copy of the conversation running outside (a plain background process) is found by the launch guard
// and stopped on its proof before the resume starts the agent here; the window's stop hangs up the agent
// and its two shells and closes its tabs. The virtual clock moves while a test waits, so that the
// manager's waits pass quickly.
#include "AppModelRunnerSupport.h"

#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace corvane::test {
namespace action_road_tests {

using namespace std::chrono_literals;
using Action = ExternalSessionPrompt::Action;

// The fixture agent started outside the program; init reaps it, so that its end shows in /proc at once.
struct OutsideAgent {
    // Returns only once /proc shows a start time for the new process. The survey leaves out an
    // agent without one, so a test that went on earlier could see fewer copies than it started.
    OutsideAgent() {
        QProcess::startDetached(fixturePath(QStringLiteral("agents/agent")), {QStringLiteral("wait")},
                                QString(), &pid);
        runUntil([&] { return started().has_value(); });
    }
    // An agent that a test has already stopped has no start time, so its old pid gets no signal.
    ~OutsideAgent() {
        if (started()) ::kill(qint32(pid), SIGKILL);
    }
    // Reads the start time afresh at each call. An empty result means that the process is gone,
    // which is how the tests tell that a stop took effect.
    std::optional<Date> started() const { return SystemProcessInspector().startTime(qint32(pid)); }
    qint64 pid = 0;
};

// True for a process that is gone, cannot be read or is a zombie. A zombie still answers signal 0
// until its parent reaps it, so the state letter has to be read as well. Pid 0 counts as ended
// too, because /proc/0/stat does not exist.
bool roadProcessEnded(qint32 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (::kill(pid, 0) != 0 || !stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The state letter stands two characters after the last ")", since the name in the brackets
    // may hold spaces and brackets itself. In "4312 (agent) Z 1" the bracket is at 11 and the
    // letter at 13.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The process manager, tmux and the signals are real here. The provider's availability, the
// command that a resume runs and the survey of outside copies are replaced.
class ActionRoadTest : public TmuxRunnerWindowTest {
protected:
    void SetUp() override {
        TmuxRunnerWindowTest::SetUp();
        world.runner->setAvailability(
            {{runner::claudeHere(),
              ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume)}});
        world.launcher.resume =
            [this](SessionSummary summary, std::optional<QString> folder,
                   SessionLauncher::RemoteControlPolicy) -> QCoro::Task<SessionLauncher::Launch> {
            // Counted before the launch, so that 0 proves that the launcher was never even called.
            // The execution is held under the summary's own key, by which pidOf() finds it again.
            ++resumes;
            const ExecutionID id;
            auto launching =
                world.processes->launch(LaunchSpec{.executable = fixturePath(QStringLiteral("agents/agent")),
                                                   .arguments = {QStringLiteral("wait")},
                                                   .workingDirectory = folder.value_or(work.path())},
                                        ProviderID::claudeCode, id, summary.key());
            const Execution execution = co_await std::move(launching);
            co_return SessionLauncher::Launch{execution, summary.key()};
        };
        // The survey sees each outside copy for as long as its process runs.
        world.runner->setOutsideCalls(
            {.externalSessions = [this](SessionSummary) -> QCoro::Task<ExternalSessionSurvey> {
                // An agent that has ended is left out, so the answer shrinks as the stops take
                // effect. The start times come from the real processes, while takenAt follows the
                // virtual clock.
                ExternalSessionSurvey survey{.takenAt = world.clock->now()};
                for (const OutsideAgent* agent : outside)
                    if (const std::optional<Date> started = agent->started())
                        survey.matches.append(
                            ExternalSession{.instance = runner::claudeHere(),
                                            .session = LiveSessionRecord{.pid = qint32(agent->pid),
                                                                         .processStartedAt = started}});
                co_return survey;
            }});
        world.runner->isHeld = [](const RunningSession&) { return true; };
        world.runner->start();
        // The manager's waits count on the virtual clock: 100 ms of it for every 40 ms of real time.
        QObject::connect(&m_ticking, &QTimer::timeout, [this] { world.clock->advance(100ms); });
        // A wait of 5 s in the manager thus takes about 2 s. The timer fires only while the event
        // loop runs, so the clock stands still between a test's waits.
        m_ticking.start(40);
    }
    // Ends agents that a test left running. The negative pid signals the agent's whole process
    // group. A pid of 0 would mean the test's own group, but roadProcessEnded(0) is true and keeps
    // it out.
    void TearDown() override {
        m_ticking.stop();
        for (const RunningSession& entry : world.runner->running())
            if (entry.execution.pid && !roadProcessEnded(entry.execution.pid->number()))
                ::kill(-entry.execution.pid->number(), SIGKILL);
        TmuxRunnerWindowTest::TearDown();
    }

    // The restore runs to its end before the window is handed out, so a test's first action meets
    // a settled record.
    std::unique_ptr<AppModel> roadWindow() {
        auto model = makeAdjusted([&](AppModel::Services& s) {
            s.runner = world.runner.get();
            s.machines = &machines.model;
        });
        runTask(model->record().restore());
        return model;
    }

    // The row goes through the real store and is read back from it. The title returns in the stop
    // notice, and the folder exists, so the agent can start in it.
    SessionSummary roadSession() {
        insert({.key = "claude:road", .cwd = work.path(), .title = "Fix tests"});
        return summaryOf("claude:road");
    }

    // Gives 0 when the runner holds no such session or knows no pid for it.
    qint32 pidOf(const SessionKey& key) const {
        const std::optional<RunningSession> entry = world.runner->running(key);
        return entry && entry->execution.pid ? entry->execution.pid->number() : 0;
    }

    // Returns a copy of the first such action, so the result does not depend on how long the
    // prompt lives.
    static std::optional<Action::StopAndResume> stopAction(const ExternalSessionPrompt& prompt) {
        for (const Action& action : prompt.actions)
            if (const auto* stopping = action.as<Action::StopAndResume>()) return *stopping;
        return std::nullopt;
    }

    // Borrowed pointers to agents that are locals of the test. They must be alive whenever the
    // survey is asked.
    QList<const OutsideAgent*> outside;
    int resumes = 0;

private:
    QTimer m_ticking;
};

TEST_F(ActionRoadTest, AnOutsideCopyStoppedOnItsProofLetsTheResumeStartTheConversationHere) {
    const SessionSummary road = roadSession();
    auto model = roadWindow();
    OutsideAgent first;
    OutsideAgent second;
    outside = {&first, &second};

    model->actions().resume(road);
    ASSERT_TRUE(runUntil([&] { return model->actions().externalPrompt().has_value(); }, 20s));
    // The prompt can show before the request has wound up. The next step waits for this set to
    // become empty again, so it has to start from empty.
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }));
    // Copied, because the model drops its own prompt as soon as a stop is chosen, and this one is
    // used for two attempts.
    const ExternalSessionPrompt prompt = *model->actions().externalPrompt();
    const std::optional<Action::StopAndResume> offered = stopAction(prompt);
    ASSERT_TRUE(offered);
    ASSERT_EQ(offered->processes.size(), 2);
    EXPECT_EQ(resumes, 0) << "nothing starts beside the running copies";

    // A proof whose start differs from the process's: that process is never signalled, nor the next.
    QList<Action::Stoppable> misproven = offered->processes;
    // Only the first proof is spoiled. With the ticks left in, it would still carry one value of
    // the real process. The second proof stays true, so the second copy's survival shows that the
    // stop gives up at the first failure.
    misproven.first().startedAt = misproven.first().startedAt.addingSeconds(10);
    misproven.first().startTicks = std::nullopt;
    model->actions().stopExternalAndResume(prompt, misproven);
    // No event loop runs between the call and this check, so the dialog has to close within the
    // call itself.
    EXPECT_FALSE(model->actions().externalPrompt()) << "the dialog closes before the stop";
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty(); }, 20s));
    ASSERT_TRUE(world.runner->launchFailure());
    EXPECT_EQ(world.runner->launchFailure()->userMessage(),
              QStringLiteral("The other session did not stop, so nothing was resumed here."));
    EXPECT_TRUE(first.started() && second.started()) << "both copies still run";
    EXPECT_EQ(resumes, 0);
    EXPECT_FALSE(model->tabs().openSession());
    // Cleared so that a failure printed by the next wait can only come from the second attempt.
    world.runner->setLaunchFailure(std::nullopt);

    // The real proofs: both are hung up one after another, then the conversation starts here.
    model->actions().stopExternalAndResume(prompt, offered->processes);
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty() && model->tabs().openSession(); }, 30s))
        << (world.runner->launchFailure() ? world.runner->launchFailure()->userMessage().toStdString() : "");
    EXPECT_FALSE(first.started());
    EXPECT_FALSE(second.started());
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(model->tabs().openSession()->key(), road.key());
    EXPECT_TRUE(world.runner->isLive(road.key()));
    EXPECT_TRUE(world.runner->hasTerminal(road.key()));
    // pidOf() gives 0 for an unknown process and 0 counts as ended, so this also demands that the
    // runner knows the new agent's pid.
    EXPECT_FALSE(roadProcessEnded(pidOf(road.key())));
}

TEST_F(ActionRoadTest, TheStopHangsUpTheAgentAndItsShellsThenClosesItsTabsAndNotes) {
    const SessionSummary road = roadSession();
    auto model = roadWindow();

    // Nothing runs outside: the guard lets the resume through.
    open.add(road);
    model->actions().resume(road);
    ASSERT_TRUE(runUntil([&] { return model->actions().resumeRequested().isEmpty() && model->tabs().openSession(); }, 20s));
    EXPECT_FALSE(model->actions().externalPrompt());
    ASSERT_TRUE(world.runner->isLive(road.key()));
    // Taken now, because the runner forgets the execution after the stop and could no longer give
    // the pid.
    const qint32 agent = pidOf(road.key());
    ASSERT_GT(agent, 0);

    SessionShells& shells = world.runner->shells();
    model->windowShells().newShell();
    // Waits for the first shell to be listed before asking for the second, so the two requests do
    // not overlap.
    ASSERT_TRUE(runUntil([&] { return shells.shells(road.key()).size() == 1; }, 20s));
    model->windowShells().newShell();
    ASSERT_TRUE(runUntil([&] { return shells.shells(road.key()).size() == 2; }, 20s));
    QList<qint32> shellPids;
    for (const SessionShells::Shell& shell : shells.shells(road.key()))
        if (shell.execution.pid) shellPids.append(shell.execution.pid->number());
    // A shell without a pid was skipped above, so this also makes sure that neither escapes the
    // check after the stop.
    ASSERT_EQ(shellPids.size(), 2);

    model->actions().stopProcess(road);
    // The tab was added before the resume, so its absence is the stop's work. The checks on the
    // processes follow without another wait: they must have ended by the time the tab is gone.
    ASSERT_TRUE(runUntil([&] { return !open.contains(road.key()); }, 30s));
    EXPECT_TRUE(roadProcessEnded(agent));
    for (const qint32 shell : shellPids)
        EXPECT_TRUE(roadProcessEnded(shell)) << "every shell beside it ended before its tab closed";
    EXPECT_FALSE(shells.hasShells(road.key()));
    EXPECT_FALSE(model->tabs().openSession());
    ASSERT_TRUE(runUntil([&] { return model->actions().stopNotices().latest().has_value(); }));
    // Only the opening sentence is fixed here; what follows it may vary.
    EXPECT_TRUE(model->actions().stopNotices().latest()->text.startsWith(
        QStringLiteral("Stopped \u201CFix tests\u201D.")))
        << model->actions().stopNotices().latest()->text.toStdString();
    ASSERT_TRUE(runUntil([&] { return !world.runner->running(road.key()); }))
        << "the ended execution is forgotten";
    // The base fixture's player counts the beeps; a stop that succeeds must not ring one.
    EXPECT_EQ(beeps, 0);
}

} // namespace action_road_tests
} // namespace corvane::test
