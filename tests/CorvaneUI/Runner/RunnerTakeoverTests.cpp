// Taking over a conversation that runs elsewhere: real processes of this computer stopped one after
// another once their start proves them, the other computer's stop scripted.
#include "RunnerTestSupport.h"

#include <QProcess>

#include <csignal>

namespace corvane::test::runner {
namespace takeover_tests {

using Takeover = SessionRunner::Takeover;
using Stoppable = SessionRunner::Stoppable;

// A `sleep` that init reaps, so that its end shows in /proc at once.
struct Sleeper {
    // The process is started detached so that it is not a child of the test. A killed child would
    // stay in /proc until the test collected it and would still look alive. The 1000 seconds only
    // have to outlast a test.
    Sleeper() {
        QProcess::startDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("1000")}, QString(), &pid);
    }
    ~Sleeper() {
        // Some tests leave a process running on purpose, so it is ended here.
        if (isRunning()) ::kill(pid, SIGKILL);
    }
    // A process counts as running while its start time can be read.
    bool isRunning() const { return SystemProcessInspector().startTime(qint32(pid)).has_value(); }
    // The offset shifts the claimed start away from the real one, in seconds, to try how far a
    // proof may be off. The process must still be running, because its start is read here without
    // a check.
    Stoppable proof(double offset = 0) const {
        const Date started = *SystemProcessInspector().startTime(qint32(pid));
        return {.process = ProcessRef::local(qint32(pid)), .startedAt = started.addingSeconds(offset)};
    }
    qint64 pid = 0;
};

class RunnerTakeover : public ::testing::Test {
protected:
    // The scripted resume notes each policy and folder it is given. An empty list of policies
    // therefore shows that nothing was resumed, and its length how often it was.
    RunnerTakeover() {
        world.launcher.resume =
            [this](SessionSummary summary, std::optional<QString> folder,
                   SessionLauncher::RemoteControlPolicy policy) -> QCoro::Task<SessionLauncher::Launch> {
            policies.append(policy);
            folders.append(folder);
            co_return SessionLauncher::Launch{execution(500), summary.key()};
        };
        world.runner->setMachines(machines);
        machines->names.insert(otherMachine(), QStringLiteral("studio"));
        machines->connected.insert(otherMachine());
    }

    // Runs a takeover to its end, moving the virtual clock on which the process manager waits for ends.
    Takeover drive(QCoro::Task<Takeover> task) {
        auto outcome = std::make_shared<std::optional<Takeover>>();
        // The driver captures nothing and takes both values as parameters, which are kept with the
        // coroutine after this temporary lambda is gone.
        auto driver = [](QCoro::Task<Takeover> running,
                         std::shared_ptr<std::optional<Takeover>> out) -> QCoro::Task<void> {
            *out = co_await std::move(running);
        }(std::move(task), outcome);
        // At most 400 steps of 100 ms, which is 40 seconds of virtual time; a takeover that hangs
        // fails the test and does not block it.
        for (int step = 0; step < 400 && !*outcome; ++step)
            world.advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(outcome->has_value()) << "the takeover ended";
        // A takeover without an outcome is reported as not resumed, so the calling test can go on
        // to its own checks.
        return outcome->value_or(Takeover{Takeover::NotResumed{}});
    }

    RunnerWorld world{false};
    std::shared_ptr<KnownMachines> machines = std::make_shared<KnownMachines>();
    QList<SessionLauncher::RemoteControlPolicy> policies;
    QList<std::optional<QString>> folders;
    SessionSummary summary = listed(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-00000000000a"));
};

TEST_F(RunnerTakeover, StopsEachProvenProcessInTurnThenResumesClaimingRemoteControl) {
    Sleeper first, second;
    // The proofs are one second late and one second early, and both are accepted: the allowed
    // difference applies in either direction.
    const Takeover outcome = drive(
        world.runner->takeOver(summary, QStringLiteral("/work"), {first.proof(1.0), second.proof(-1.0)}));
    EXPECT_EQ(outcome, Takeover{Takeover::Resumed{summary.key()}});
    EXPECT_FALSE(first.isRunning());
    EXPECT_FALSE(second.isRunning());
    // Two processes were stopped, yet there is a single resume, and it claims remote control.
    EXPECT_EQ(policies,
              QList<SessionLauncher::RemoteControlPolicy>{SessionLauncher::RemoteControlPolicy::claim});
    EXPECT_EQ(folders, QList<std::optional<QString>>{QStringLiteral("/work")});
    EXPECT_TRUE(world.runner->running(summary.key()));
}

TEST_F(RunnerTakeover, AnEmptyListResumesAtOnce) {
    EXPECT_EQ(runTask(world.runner->stopExternalAndResume(summary, std::nullopt, {})), summary.key());
    EXPECT_EQ(policies.size(), 1);
}

TEST_F(RunnerTakeover, AProcessWhoseStartDiffersIsNotSignalledAndTheRestAreNotTried) {
    Sleeper first, second;
    // The first proof is 2.5 seconds off and is refused. The second is exact and would have
    // passed, so its process survives only because the takeover ended at the first.
    const Takeover outcome =
        drive(world.runner->takeOver(summary, std::nullopt, {first.proof(2.5), second.proof()}));
    EXPECT_EQ(outcome, Takeover{Takeover::NotResumed{}});
    EXPECT_TRUE(first.isRunning()) << "not the process that was seen";
    EXPECT_TRUE(second.isRunning()) << "never tried";
    EXPECT_TRUE(policies.isEmpty());
    ASSERT_TRUE(world.runner->launchFailure());
    // The error names the process that stopped the takeover, and no computer, since it runs on
    // this one.
    EXPECT_EQ(*world.runner->launchFailure(),
              CorvaneError::externalSessionSurvived(qint32(first.pid), std::nullopt));
    EXPECT_EQ(world.runner->launchFailure()->userMessage(),
              QStringLiteral("The other session did not stop, so nothing was resumed here."));
}

TEST_F(RunnerTakeover, AfterARefusedRemoteStopTheSurvivorIsFoundByItsProof) {
    const Date started(700'000'000);
    const Stoppable proof{.process = ProcessRef::remote(otherMachine(), 77), .startedAt = started};
    // Without an offset the survey has no match, meaning that nothing was seen running the
    // conversation.
    const auto surveyWith = [&](std::optional<double> offset) {
        ExternalSessionSurvey survey;
        survey.takenAt = Date(700'000'900);
        if (offset) {
            LiveSessionRecord record{.pid = 77, .processStartedAt = started.addingSeconds(*offset)};
            survey.matches.append({.instance = {otherMachine(), ProviderID::claudeCode}, .session = record});
        }
        return survey;
    };
    struct Case {
        const char* name;
        std::optional<double> offset;
        std::optional<QString> unanswered;
        int outcome; // index of the expected alternative
    };
    // The last two rows both come without a match. Only the missing answer tells them apart: an
    // empty survey permits the resume, while silence from the computer must not be read as an
    // empty one.
    const QList<Case> cases{
        {"a match 1.5 s from the proof is that process", 1.5, std::nullopt, 3},
        {"one 2.5 s away is another: ask again", 2.5, std::nullopt, 2},
        {"nothing runs it any more: resume", std::nullopt, std::nullopt, 0},
        {"the computer did not answer", std::nullopt, QStringLiteral("timed out"), 1},
    };
    for (const auto& c : cases) {
        // A failure left by the previous row would otherwise be mistaken for this one's.
        world.runner->setLaunchFailure(std::nullopt);
        ExternalSessionSurvey survey = surveyWith(c.offset);
        survey.machineDidNotAnswer = c.unanswered;
        world.runner->setOutsideCalls(SessionRunner::OutsideCalls{
            .externalSessions = [survey](SessionSummary) -> QCoro::Task<ExternalSessionSurvey> {
                co_return survey;
            }});
        // The same conversation, with the other computer added to its key.
        const SessionSummary remote = listed(summary.key().rawValue() + u'@' + otherMachine().rawValue());
        const Takeover outcome = runTask(world.runner->takeOver(remote, std::nullopt, {proof}));
        EXPECT_EQ(outcome.value.index(), size_t(c.outcome)) << c.name;
        if (c.outcome == 3) {
            // The name comes from the known machines that the fixture sets up.
            EXPECT_EQ(world.runner->launchFailure(),
                      CorvaneError::externalSessionSurvived(77, QStringLiteral("studio")))
                << c.name;
        }
        // The same row again through the call that returns a key: it gives one for the first
        // alternative and nothing for the other three.
        const auto key = runTask(world.runner->stopExternalAndResume(remote, std::nullopt, {proof}));
        EXPECT_EQ(key.has_value(), c.outcome == 0) << c.name << ": a key only when resumed";
    }
}

TEST_F(RunnerTakeover, ResumingAlongsideDefersToTheRunningCopy) {
    EXPECT_EQ(runTask(world.runner->resumeAlongside(summary, std::nullopt)), summary.key());
    // Both copies keep running here, so the new one does not claim remote control as a takeover
    // does.
    EXPECT_EQ(policies, QList<SessionLauncher::RemoteControlPolicy>{
                            SessionLauncher::RemoteControlPolicy::deferToExisting});
}

TEST_F(RunnerTakeover, AnotherComputersSessionOpensInItsFolderOrHomeOrTheRoot) {
    QHash<MachineID, QString> homes{{otherMachine(), QStringLiteral("/home/p")}};
    // The map is held by reference, so clearing it below changes what the runner is told.
    world.runner->setOutsideCalls(
        SessionRunner::OutsideCalls{.home = [&homes](MachineID machine) -> std::optional<QString> {
            const auto found = homes.constFind(machine);
            return found == homes.cend() ? std::nullopt : std::optional(*found);
        }});
    const QString there = summary.key().rawValue() + u'@' + otherMachine().rawValue();
    struct Case {
        const char* name;
        SessionSummary summary;
        QString folder;
    };
    // The rows go down the order of choice: working folder, project folder, home, root. The last
    // one has no other computer to ask for a home and gets the root, although the map has an
    // entry.
    const QList<Case> cases{
        {"its working folder",
         listed(there, std::nullopt, {.key = summary.key(), .workingDirectory = "/srv/app"}), "/srv/app"},
        {"its project's folder",
         listed(
             there, std::nullopt,
             {.key = summary.key(), .project = ProjectRef{.path = "/srv/proj", .machine = otherMachine()}}),
         "/srv/proj"},
        {"the computer's home", listed(there), "/home/p"},
        {"a session of this computer", listed(summary.key().rawValue()), "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(world.runner->remoteFolder(c.summary), c.folder) << c.name;
    homes.clear();
    EXPECT_EQ(world.runner->remoteFolder(listed(there)), QStringLiteral("/")) << "an unknown home";
}

TEST_F(RunnerTakeover, TheRunnerCanGoDuringATakeover) {
    Sleeper process;
    auto outcome = std::make_shared<bool>(false);
    // A cancelled takeover counts as ended just like a finished one; what matters is that the task
    // does not hang.
    auto task = [](QCoro::Task<Takeover> running, std::shared_ptr<bool> ended) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (const CancellationError&) {
        }
        *ended = true;
    }(world.runner->takeOver(summary, std::nullopt, {process.proof()}), outcome);
    // The takeover gets under way first, so that the runner is destroyed in the middle of it.
    world.settle();
    world.runner.reset();
    // The clock belongs to the world and keeps moving without the runner, here for up to ten
    // seconds.
    for (int step = 0; step < 100 && !*outcome; ++step)
        world.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(*outcome);
}

} // namespace takeover_tests
} // namespace corvane::test::runner
