// Taking in what the program's tmux server still holds, with a first process manager that leaves
// fixture agents, a shell and a console behind and a second one, with a fresh runner, over the same
// socket; another computer's sessions arrive as hand-made surveys.
#include "RunnerTestSupport.h"

#include <QDir>
#include <QFile>

namespace corvane::test::runner {
namespace adoption_tests {

QString agentScript() {
    return fixturePath(QStringLiteral("agents/agent"));
}

class RunnerAdoption : public ::testing::Test {
protected:
    RunnerAdoption() { world.runner->setUsage(watches); }

    LaunchSpec agent(QStringList steps) const {
        return LaunchSpec{
            .executable = agentScript(), .arguments = std::move(steps), .workingDirectory = work.path()};
    }

    // A manager over the world's socket and support folder, as the program had before it quit.
    std::unique_ptr<ProcessManager> earlierManager() {
        return std::make_unique<ProcessManager>(world.clock, RunnerWorld::environment(), world.configuration,
                                                localServer(world.tmuxFolder));
    }

    RunnerWorld world{true};
    QTemporaryDir work;
    std::shared_ptr<RecordingWatches> watches = std::make_shared<RecordingWatches>();
};

TEST_F(RunnerAdoption, TakesInWhatTheServerHeldUnderTheRightKeys) {
    const SessionKey keyed = key(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-000000000001"));
    const SessionKey heldLive = key(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-000000000002"));
    const SessionKey heldEnded = key(QStringLiteral("codex:0b7e4a52-1111-4c3b-9d8e-000000000003"));
    Execution keyedRun, bareRun, besideLive, replacing, shell, console;
    {
        auto first = earlierManager();
        keyedRun = runTask(first->launch(agent({"wait"}), ProviderID::claudeCode, ExecutionID(), keyed));
        bareRun =
            runTask(first->launch(agent({"wait"}), ProviderID::claudeCode, ExecutionID(), std::nullopt));
        besideLive = runTask(first->launch(agent({"wait"}), ProviderID::claudeCode, ExecutionID(), heldLive));
        replacing = runTask(first->launch(agent({"wait"}), ProviderID::codex, ExecutionID(), heldEnded));
        shell = runTask(first->launchShell(work.path(), keyed, ProviderID::claudeCode, ExecutionID()));
        console = runTask(first->launchConsole(agent({"wait"}), ProviderID::claudeCode, ExecutionID(), "t"));
    }

    // The fresh runner already holds a live execution under one key and an ended one under another.
    const RunningSession live = entry(heldLive.rawValue(), 50);
    world.put(live);
    RunningSession ended = entry(heldEnded.rawValue(), 40);
    ended.execution.exit = ExitStatus::exited(0);
    world.put(ended);
    world.launcher.threads = [&](const QList<SessionKey>& keys) {
        QHash<SessionKey, QString> threads;
        if (keys.contains(keyed)) threads.insert(keyed, QStringLiteral("thread-1"));
        return threads;
    };

    const HostedSurvey survey = runTask(world.runner->adoptHostedSessions());
    EXPECT_EQ(survey.adopted.size(), 4);
    EXPECT_EQ(survey.consoles.size(), 1) << "consoles are taken at the start";
    QList<SessionKey> surveyKeys;
    for (const auto& adoption : survey.adopted)
        surveyKeys.append(adoption.session.value_or(SessionKey::launch(adoption.execution.id)));
    EXPECT_EQ(QSet<SessionKey>(surveyKeys.cbegin(), surveyKeys.cend()),
              (QSet<SessionKey>{keyed, SessionKey::launch(bareRun.id), heldLive, heldEnded}));
    ASSERT_FALSE(world.launcher.threadLookups.isEmpty());
    EXPECT_EQ(world.launcher.threadLookups.first(), surveyKeys) << "in the survey's order";

    const auto keyedEntry = world.runner->running(keyed);
    ASSERT_TRUE(keyedEntry);
    EXPECT_EQ(keyedEntry->id(), keyedRun.id);
    EXPECT_EQ(keyedEntry->displayName, QStringLiteral("Claude Code session"));
    EXPECT_EQ(keyedEntry->conversationID, QStringLiteral("thread-1"));
    EXPECT_EQ(keyedEntry->project, ProjectKey::local(QDir::cleanPath(work.path())));
    EXPECT_EQ(keyedEntry->parentProject, std::nullopt);
    EXPECT_TRUE(keyedEntry->userProjects.isEmpty() && !keyedEntry->userProjectsConfirmed);
    EXPECT_TRUE(world.terminals->existingView(keyedRun.id)) << "a stream makes its terminal view";
    EXPECT_TRUE(world.runner->io(keyedRun.id));

    const SessionKey bareKey = key(QStringLiteral("launch:") + bareRun.id.description().toLower());
    ASSERT_TRUE(world.runner->running(bareKey)) << "no key: under launch: and its lower-case identity";
    EXPECT_EQ(world.runner->running(bareKey)->id(), bareRun.id);

    EXPECT_EQ(world.runner->running(heldLive)->id(), live.id()) << "a live holder keeps its key";
    const auto beside = world.runner->running(SessionKey::launch(besideLive.id));
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->id(), besideLive.id);

    const auto replaced = world.runner->running(heldEnded);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->id(), replacing.id) << "an ended holder is released and replaced";
    EXPECT_EQ(replaced->displayName, QStringLiteral("Codex session"));

    EXPECT_EQ(world.launcher.surveys, 1) << "one survey after adopting";
    EXPECT_TRUE(world.runner->shells().hasShells(keyed)) << "the shell is handed to the shells model";
    for (const auto& id : {keyedRun.id, bareRun.id, shell.id})
        EXPECT_TRUE(world.runner->mayStillRun(id));
    EXPECT_TRUE(world.runner->hasSurveyedHostedSessions());
    EXPECT_EQ(world.runner->hostedShortfall(), std::nullopt);
    EXPECT_FALSE(world.runner->isRetryingHostedSurvey());

    // Both agents ran before any probe answered: counted once it does.
    EXPECT_EQ(world.runner->ranBeforeProbe(), (QSet<ProviderID>{ProviderID::claudeCode, ProviderID::codex}));
    EXPECT_TRUE(watches->usage.isEmpty());
    world.runner->setAvailability(
        {{claudeHere(), ProviderAvailability::installed("/bin/claude", QStringLiteral("2.1"), {})}});
    EXPECT_EQ(watches->usage, QList<UsageWeek::Event>{UsageWeek::Event::ran(ProviderID::claudeCode, "2.1")});
    EXPECT_EQ(world.runner->ranBeforeProbe(), QSet<ProviderID>{ProviderID::codex});

    // With the probe answered, a later run is counted at once.
    world.runner->setAvailability(
        {{claudeHere(), ProviderAvailability::installed("/bin/claude", QStringLiteral("2.1"), {})},
         {ProviderInstance::local(ProviderID::codex),
          ProviderAvailability::installed("/bin/codex", "0.5", {})}});
    EXPECT_EQ(watches->usage.size(), 2);
    EXPECT_TRUE(world.runner->ranBeforeProbe().isEmpty());
}

TEST_F(RunnerAdoption, NothingAdoptedRunsNoSurveyButStillHandsOverTheShells) {
    const HostedSurvey survey = runTask(world.runner->adoptHostedSessions());
    EXPECT_TRUE(survey.adopted.isEmpty());
    EXPECT_EQ(world.launcher.surveys, 0);
    EXPECT_TRUE(world.launcher.threadLookups.isEmpty());
    EXPECT_TRUE(world.runner->hasSurveyedHostedSessions());
}

TEST(RunnerAdoptionWithoutTmux, KeepsNoShortfallAndStartsNoRetry) {
    RunnerWorld world(false);
    runTask(world.runner->adoptHostedSessions());
    EXPECT_FALSE(world.runner->hasSurveyedHostedSessions());
    EXPECT_FALSE(world.runner->isRetryingHostedSurvey());
    EXPECT_EQ(world.runner->hostedShortfall(), std::nullopt);
}

// --- Another computer ---

class RunnerRemoteAdoption : public ::testing::Test {
protected:
    RunnerRemoteAdoption() {
        world.runner->setUsage(watches);
        world.launcher.availability = [this](const ProviderInstance& instance) {
            return instance.provider == ProviderID::codex ? ProviderAvailability::notInstalled() : claude;
        };
        world.runner->start();
        world.settle();
        world.launcher.probed.clear();
        world.launcher.surveys = 0;
    }

    static Execution there(const MachineID& machine, double launchedAt,
                           QString folder = "/home/p/./app/../app/") {
        Execution made =
            execution(launchedAt, ProviderID::claudeCode,
                      ExecutionHost::remoteTmux(machine, QStringLiteral("/tmp/s"), QStringLiteral("x")));
        made.workingDirectory = std::move(folder);
        return made;
    }

    void post(HostedSurvey survey, const MachineID& machine = otherMachine()) {
        world.processes->remote().postRemote(
            RemoteHostingEvent{RemoteHostingEvent::Adopted{machine, std::move(survey)}});
        world.settle();
    }

    RunnerWorld world{false};
    std::shared_ptr<RecordingWatches> watches = std::make_shared<RecordingWatches>();
    ProviderAvailability claude =
        ProviderAvailability::installed("/usr/bin/claude", QStringLiteral("3.0"), {});
};

TEST_F(RunnerRemoteAdoption, TakesInAnotherComputersSessionsUnderItsKeys) {
    const SessionKey keyed =
        key(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-000000000009@") + otherMachine().rawValue());
    const Execution keyedRun = there(otherMachine(), 10);
    const Execution bareRun = there(otherMachine(), 11);
    post(HostedSurvey{.adopted = {{keyedRun, keyed}, {bareRun, std::nullopt}}});

    const auto keyedEntry = world.runner->running(keyed);
    ASSERT_TRUE(keyedEntry);
    EXPECT_EQ(keyedEntry->project,
              ProjectKey::withCanonicalPath(otherMachine(), QStringLiteral("/home/p/app")));
    const SessionKey bareKey = key(QStringLiteral("launch:") + bareRun.id.description().toLower() + u'@' +
                                   otherMachine().rawValue());
    EXPECT_TRUE(world.runner->running(bareKey)) << "launch:, the identity, @ and the computer";
    EXPECT_EQ(world.launcher.surveys, 1);
    EXPECT_TRUE(watches->usage.isEmpty()) << "runs elsewhere are not counted";
    EXPECT_TRUE(world.runner->ranBeforeProbe().isEmpty());
    EXPECT_EQ(world.launcher.forgotten, (QList<ProviderInstance>{{otherMachine(), ProviderID::claudeCode},
                                                                 {otherMachine(), ProviderID::codex}}));
    EXPECT_EQ(world.launcher.probed, (QList<ProviderInstance>{{otherMachine(), ProviderID::claudeCode},
                                                              {otherMachine(), ProviderID::codex}}));
    const auto& known = world.runner->availability();
    ASSERT_TRUE(known.contains({otherMachine(), ProviderID::claudeCode}));
    EXPECT_EQ(known.find({otherMachine(), ProviderID::claudeCode}).value(), claude);
}

TEST_F(RunnerRemoteAdoption, AnEmptySurveyStillProbesAndAnEqualAnswerPublishesNothing) {
    post(HostedSurvey{});
    EXPECT_EQ(world.launcher.surveys, 0) << "no survey without adoptions";
    EXPECT_EQ(world.launcher.probed.size(), 2);
    Notifications heard(*world.runner);
    const SessionKey beside =
        key(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-00000000000b@") + otherMachine().rawValue());
    post(HostedSurvey{.shells = {{there(otherMachine(), 3), beside}}});
    EXPECT_EQ(world.launcher.probed.size(), 4) << "probed again at every survey";
    EXPECT_EQ(heard.counts.value("availability"), 0) << "the same answers change nothing";
    EXPECT_TRUE(world.runner->shells().hasShells(beside)) << "shells go to the shells model";
}

} // namespace adoption_tests
} // namespace corvane::test::runner
