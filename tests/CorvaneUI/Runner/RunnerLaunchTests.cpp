// Launching and resuming through the runner, with the launcher's answers scripted where their order
// matters, and the agent updates that launches hold back.
#include "RunnerTestSupport.h"

#include "support/LogCapture.h"

namespace corvane::test::runner {
namespace {

// A launcher call that answers when the test says.
template <class T>
struct Gate {
    // Must come before the sender, which is made from it when the members are initialised in
    // order.
    std::shared_ptr<Channel<bool>> channel = std::make_shared<Channel<bool>>();
    ChannelSender<bool> sender = channel->sender();
    // Counts arrivals and is not lowered again. Tests run the loop until it reaches 1, which tells
    // them that the call has got as far as the gate.
    int waiting = 0;
    QCoro::Task<void> wait() {
        ++waiting;
        // The coroutine keeps its own reference, so the channel outlives the wait even if the gate
        // is gone by then; nothing after the wait reads the gate.
        const auto held = channel;
        co_await held->next();
    }
    // Sends one value, and each wait() takes one.
    void open() { sender.send(true); }
};

// Builds the launcher's answer for a session. The folder ends in a slash on purpose of the project
// checks: a resume with no listed project or folder ends up with "/work/elsewhere", without the
// slash.
SessionLauncher::Launch launchOf(const SessionKey& session, ProviderID provider = ProviderID::claudeCode,
                                 ExecutionHost host = ExecutionHost::tmux("/tmp/s", "x")) {
    Execution made = execution(500, provider, std::move(host));
    made.workingDirectory = QStringLiteral("/work/elsewhere/");
    return {made, session};
}

// Scripts the launcher's two ways to start a session. A new session is answered at once; a resume
// can be held at a gate, made to fail, or both, so a test can look at the runner while a launch is
// under way and after it has ended.
class RunnerLaunch : public ::testing::Test {
protected:
    RunnerLaunch() {
        world.runner->setUsage(usage);
        world.launcher.startSession = [this](QString folder, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
            startedIn << folder;
            // The key is made for the computer that was asked, so a launch elsewhere is recorded
            // as one elsewhere.
            co_return launchOf(SessionKey::launch(ExecutionID(), instance.machine), instance.provider);
        };
        world.launcher.resume = [this](SessionSummary summary, std::optional<QString>,
                                       SessionLauncher::RemoteControlPolicy policy) -> QCoro::Task<SessionLauncher::Launch> {
            // Noted before the gate and the failure, so the list tells how often the launcher was
            // reached, whatever came of the call.
            policies << policy;
            if (resumeGate) {
                auto waiting = resumeGate->wait();
                co_await std::move(waiting);
            }
            // Thrown inside the coroutine, so the runner meets the error when it awaits the
            // launch.
            if (resumeFailure) std::rethrow_exception(resumeFailure);
            co_return launchOf(summary.key(), summary.provider());
        };
    }

    // Checks that no session is still marked as starting and no launch is still counted. A
    // leftover would outlast the launch it belongs to, so this is checked after success, refusal
    // and failure alike.
    void expectRestored(const char* how) {
        EXPECT_TRUE(world.runner->starting().isEmpty()) << how;
        EXPECT_TRUE(world.runner->launching().isEmpty()) << how;
    }

    RunnerWorld world;
    // A plain member that the pointer below refers to with a deleter that does nothing. It is
    // declared first so that it is destroyed after that pointer.
    RecordingWatches watches;
    // Held here: the runner holds the counters weakly.
    std::shared_ptr<RecordingWatches> usage{&watches, [](RecordingWatches*) {}};
    QStringList startedIn;
    QList<SessionLauncher::RemoteControlPolicy> policies;
    // Null means that resumes are not held.
    std::shared_ptr<Gate<bool>> resumeGate;
    std::exception_ptr resumeFailure;
};

TEST_F(RunnerLaunch, ANewSessionIsRecordedWithItsNameProjectAndUserProjectsAndCounted) {
    // The version given here is the one the usage event must carry further down.
    world.runner->setAvailability({{ProviderInstance::local(ProviderID::codex),
                                    ProviderAvailability::installed("/bin/codex", "0.9", ProviderCapabilities::resume)}});
    const UserProjectID mine = UserProjectID::make();
    QList<RunningSession> recorded;
    world.runner->onRecorded = [&](const RunningSession& made) { recorded << made; };
    // The trailing slash must be gone in the recorded project, "/work/app".
    const auto started =
        runTask(world.runner->startSession("/work/app/", ProviderInstance::local(ProviderID::codex), {mine}));
    ASSERT_TRUE(started);
    const RunningSession made = *world.runner->running(*started);
    EXPECT_EQ(made.displayName, "New Codex session");
    EXPECT_EQ(made.project, ProjectKey::local("/work/app"));
    EXPECT_FALSE(made.parentProject);
    EXPECT_EQ(made.userProjects, QList<UserProjectID>{mine});
    EXPECT_FALSE(made.userProjectsConfirmed);
    EXPECT_TRUE(made.writing.isEmpty() && !made.activity && !made.conversationID);
    // One call, with the very value that the runner holds.
    EXPECT_EQ(recorded, QList<RunningSession>{made});
    EXPECT_EQ(watches.usage, QList<UsageWeek::Event>{UsageWeek::Event::started(ProviderID::codex, "0.9", false)});
    expectRestored("after a launch");
    EXPECT_EQ(SessionRunner::name(SessionRunner::Request{.kind = SessionRunner::Request::New{"/x", claudeHere()}}),
              "New Claude Code session");
}

TEST_F(RunnerLaunch, AResumeIsRecordedWithTheListedFacts) {
    const UserProjectID mine = UserProjectID::make();
    // A worktree: its own project is "/repo/wt", while the shared "/repo/.git" leads to the parent
    // project "/repo".
    const SessionSummary row = listed("claude:a", "conv",
                                      {.key = key("claude:a"),
                                       .project = ProjectRef{.path = "/repo/wt", .gitDirectory = "/repo/.git/worktrees/wt",
                                                             .commonGitDirectory = "/repo/.git"},
                                       .userProjects = {mine}});
    const auto resumed = runTask(world.runner->resume(row, std::nullopt));
    // An assertion rather than an expectation, since the next line dereferences the running entry.
    ASSERT_EQ(resumed, row.key());
    const RunningSession made = *world.runner->running(row.key());
    EXPECT_EQ(made.displayName, "claude:a");
    EXPECT_EQ(made.conversationID, "conv");
    EXPECT_EQ(made.project, ProjectKey::local("/repo/wt"));
    EXPECT_EQ(made.parentProject, ProjectKey::local("/repo"));
    EXPECT_EQ(made.userProjects, QList<UserProjectID>{mine});
    EXPECT_EQ(policies, QList<SessionLauncher::RemoteControlPolicy>{SessionLauncher::RemoteControlPolicy::claim});
    // No availability was set in this test, so the event has no version, unlike the "0.9" of a new
    // session.
    EXPECT_EQ(watches.usage, QList<UsageWeek::Event>{UsageWeek::Event::resumed(ProviderID::claudeCode, std::nullopt, false)});

    // Without a project the working folder is the project; without either, the execution's folder.
    EXPECT_EQ(SessionRunner::project({.kind = SessionRunner::Request::Resume{
                                          listed("claude:b", {}, {.key = key("claude:b"), .workingDirectory = "/w/"}), {}}}),
              ProjectKey::local("/w"));
    // The folder passed with the request does not count as a project; with nothing listed the
    // answer is empty, and the fallback to the execution's folder comes only once there is a
    // launch.
    EXPECT_EQ(SessionRunner::project({.kind = SessionRunner::Request::Resume{listed("claude:b"), "/elsewhere"}}), std::nullopt);
    runTask(world.runner->resume(listed("claude:c"), std::nullopt));
    EXPECT_EQ(world.runner->running(key("claude:c"))->project, ProjectKey::local("/work/elsewhere"));

    // A live writer here answers at once.
    const int surveys = world.launcher.surveys;
    // The session is already running, so neither the survey nor the launcher is asked: the
    // policies stay at two, one for "claude:a" and one for "claude:c".
    EXPECT_EQ(runTask(world.runner->resume(row, std::nullopt)), row.key());
    EXPECT_EQ(world.launcher.surveys, surveys);
    EXPECT_EQ(policies.size(), 2);
}

TEST_F(RunnerLaunch, TwoResumesOfOneSessionLaunchOnce) {
    resumeGate = std::make_shared<Gate<bool>>();
    auto first = world.runner->resume(listed("claude:a"), std::nullopt);
    // The first resume has to be at the launcher before the second is made, or the test would not
    // show two at once.
    ASSERT_TRUE(runUntil([&] { return resumeGate->waiting == 1; }));
    EXPECT_TRUE(world.runner->starting().contains(key("claude:a")));
    const auto result = runTask(world.runner->launchReporting({.kind = SessionRunner::Request::Resume{listed("claude:a"), {}}}));
    EXPECT_EQ(result, SessionRunner::LaunchResult{SessionRunner::LaunchResult::AlreadyStarting{}});
    EXPECT_EQ(world.runner->launching().value(claudeHere()), 1) << "the refusal gave its count back";
    // Opened before the first task is awaited, which could not finish otherwise.
    resumeGate->open();
    EXPECT_EQ(runTask(std::move(first)), key("claude:a"));
    expectRestored("after both");
}

// The writer runs under the key "launch:w", so comparing keys would not find it. Only the survey
// ties its execution to conversation "a", and the result names the writer's key instead of the one
// asked for.
TEST_F(RunnerLaunch, AResumeFindsAWriterThatTheSurveyShows) {
    const RunningSession writer = entry("launch:w");
    world.put(writer);
    world.launcher.survey = [&]() -> QCoro::Task<LiveSurvey> {
        LiveSurvey survey;
        survey.own.insert(writer.id(), {writes(claudeHere(), "a")});
        co_return survey;
    };
    const auto result = runTask(world.runner->launchReporting({.kind = SessionRunner::Request::Resume{listed("claude:a"), {}}}));
    EXPECT_EQ(result, SessionRunner::LaunchResult{SessionRunner::LaunchResult::AlreadyWriting{writer.session}});
    // The launcher's resume was not reached.
    EXPECT_TRUE(policies.isEmpty());
    expectRestored("after the refusal");
}

TEST_F(RunnerLaunch, FailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        CorvaneError expected;
        bool logged;
    };
    // A CorvaneError comes through unchanged. Any other exception is wrapped as a failed launch
    // with its what() as the reason, and leaves no critical line in the log.
    const QList<Case> cases{
        {"the launcher's own error", std::make_exception_ptr(CorvaneError::launchFailed(ProviderID::claudeCode, "no tmux")),
         CorvaneError::launchFailed(ProviderID::claudeCode, "no tmux"), true},
        {"any other error", std::make_exception_ptr(std::runtime_error("boom")),
         CorvaneError::launchFailed(ProviderID::claudeCode, "boom"), false},
    };
    for (const Case& given : cases) {
        // Both cases resume the same session, so the second also shows that the first left no mark
        // that would refuse it.
        resumeFailure = given.failure;
        LogCapture log;
        const auto key = runTask(world.runner->launch({.kind = SessionRunner::Request::Resume{listed("claude:a"), {}}}));
        EXPECT_FALSE(key) << given.name;
        EXPECT_EQ(world.runner->launchFailure(), given.expected) << given.name;
        EXPECT_EQ(log.take(QtCriticalMsg), given.logged ? QStringList{"a launch failed: no tmux"} : QStringList())
            << given.name;
        EXPECT_TRUE(world.runner->running().isEmpty()) << given.name;
        expectRestored(given.name);
    }
}

TEST_F(RunnerLaunch, AnUpdateRefusesLaunchesHereAndLaunchesHereRefuseAnUpdate) {
    // Only Claude Code gets an entry here, which makes Codex the agent that was never probed.
    world.runner->setAvailability({{claudeHere(), ProviderAvailability::unusable("old")}});
    EXPECT_TRUE(world.runner->canUpdateInstallation(ProviderID::claudeCode)) << "an unusable agent may be updated";
    EXPECT_FALSE(world.runner->canUpdateInstallation(ProviderID::codex)) << "one never probed may not";
    auto updateGate = std::make_shared<Gate<bool>>();
    world.launcher.update = [&](ProviderID) -> QCoro::Task<SessionLauncher::InstallationUpdateReport> {
        auto waiting = updateGate->wait();
        co_await std::move(waiting);
        co_return SessionLauncher::InstallationUpdateReport{"claude update", "done"};
    };
    // The task has already begun when the call returns: the provider is marked as updating on the
    // next line, with no turn of the event loop between.
    auto update = world.runner->updateInstallation(ProviderID::claudeCode);
    ASSERT_TRUE(world.runner->updating().contains(ProviderID::claudeCode));

    const auto refused = runTask(world.runner->launchReporting({.kind = SessionRunner::Request::New{"/w", claudeHere()}}));
    const auto* failed = std::get_if<SessionRunner::LaunchResult::Failed>(&refused.value);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error.userMessage(), "Claude Code is being updated.");
    EXPECT_FALSE(world.runner->canStart(claudeHere()));
    const ProviderInstance farClaude{otherMachine(), ProviderID::claudeCode};
    // The hold is on the agent of this computer, not on the provider: the same provider elsewhere
    // starts while the update still waits at its gate.
    EXPECT_TRUE(runTask(world.runner->startSession("/w", farClaude, {}))) << "another computer's agent is not held back";

    try {
        runTask(world.runner->updateInstallation(ProviderID::claudeCode));
        // Reached only if nothing was thrown; otherwise a missing refusal would pass unnoticed.
        ADD_FAILURE() << "a second update ran";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::updateRefused);
        EXPECT_EQ(error.reason(), "An update of Claude Code is already running.");
    }
    updateGate->open();
    EXPECT_EQ(runTask(std::move(update)).output, "done");
    EXPECT_FALSE(world.runner->updating().contains(ProviderID::claudeCode));
    // Exactly one entry, so the refused second update did not cause a probe of its own.
    EXPECT_EQ(world.launcher.forgotten, QList<ProviderInstance>{claudeHere()}) << "probed again after the update";

    // A launch under way refuses an update; one on another computer does not.
    resumeGate = std::make_shared<Gate<bool>>();
    auto resuming = world.runner->resume(listed("claude:a"), std::nullopt);
    // Makes sure that the launch is under way, held at the gate, when the update is asked for.
    ASSERT_TRUE(runUntil([&] { return resumeGate->waiting == 1; }));
    try {
        runTask(world.runner->updateInstallation(ProviderID::claudeCode));
        ADD_FAILURE() << "an update ran while a session started";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.reason(), "A Claude Code session is starting. Update it once the session is up.");
    }
    // The held resume is finished here, so it does not outlive the test.
    resumeGate->open();
    runTask(std::move(resuming));
}

// A failed update may have changed what is installed, so the agent is forgotten and probed again;
// a refusal changed nothing. Codex has no availability here, and the first case can pass only if
// the call still reaches the launcher.
TEST_F(RunnerLaunch, AFailedUpdateIsProbedAgainButTheLaunchersRefusalIsNot) {
    struct Case {
        const char* name;
        CorvaneError error;
        bool reprobed;
    };
    const QList<Case> cases{
        {"the update failed", CorvaneError::updateFailed(ProviderID::codex, "exit 1"), true},
        {"the launcher refused", CorvaneError::updateRefused(ProviderID::codex, "not this one"), false},
    };
    for (const Case& given : cases) {
        // The fixture is shared by both cases, so the first one's entry would otherwise count for
        // the second.
        world.launcher.forgotten.clear();
        world.launcher.update = [error = given.error](ProviderID) -> QCoro::Task<SessionLauncher::InstallationUpdateReport> {
            // The co_return after it is never reached, but it makes the lambda a coroutine, so the
            // error travels in the task instead of leaving the call itself.
            throw error;
            co_return SessionLauncher::InstallationUpdateReport{};
        };
        EXPECT_THROW(runTask(world.runner->updateInstallation(ProviderID::codex)), CorvaneError) << given.name;
        EXPECT_EQ(!world.launcher.forgotten.isEmpty(), given.reprobed) << given.name;
        // The mark must go on failure too, or later updates and launches of this agent would be
        // refused.
        EXPECT_TRUE(world.runner->updating().isEmpty()) << given.name;
    }
}

} // namespace
} // namespace corvane::test::runner
