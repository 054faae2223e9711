// The launch guard's answer from a survey of outside sessions, and the stop-everything question as the
// runner gathers it.
#include "RunnerTestSupport.h"

namespace corvane::test::runner {
namespace launch_guard_tests {

// Feeds hand-made surveys to the runner and checks its answer, the actions it offers and the text
// of the stop-everything question. The fixture makes the other computer known as "studio" and
// connected, which is where the machine names in the expected prompts come from.
class RunnerGuard : public ::testing::Test {
protected:
    RunnerGuard() {
        // The runner receives the shared object before the name and the connection are put in; the
        // prompts below still show "studio", since both sides hold the same object.
        world.runner->setMachines(machines);
        machines->names.insert(otherMachine(), QStringLiteral("studio"));
        machines->connected.insert(otherMachine());
    }

    RunnerWorld world{false};
    std::shared_ptr<KnownMachines> machines = std::make_shared<KnownMachines>();
    // The two keys differ in their last digit and in the "@" suffix, which places the second
    // session on the other computer; the answers below turn on that difference.
    SessionSummary here = listed(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-0000000000f1"));
    SessionSummary there =
        listed(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-0000000000f2@") + otherMachine().rawValue());
};

TEST_F(RunnerGuard, AnswersClearAskOrThatTheComputerCouldNotBeChecked) {
    const Date taken(800'000'000);
    // Leaving out the last argument stands for a machine that did answer.
    const auto survey = [&](QList<ExternalSession> matches, LiveSessionSurvey::Coverage coverage,
                            std::optional<QString> unanswered = std::nullopt) {
        return ExternalSessionSurvey{
            .matches = matches, .coverage = coverage, .takenAt = taken, .machineDidNotAnswer = unanswered};
    };
    const auto partial = LiveSessionSurvey::Coverage::partial(1, 3);
    const ExternalSession run{.instance = claudeHere(), .session = LiveSessionRecord{.pid = 8}};
    const QString folder = QStringLiteral("/work");

    // The answer is Clear, yet the gap is not lost: lastCheckShortfall() keeps its text.
    EXPECT_TRUE(
        runTask(world.runner->answer(survey({}, partial), here, folder)).is<LaunchGuardAnswer::Clear>())
        << "an incomplete reading of this computer holds nothing back";
    EXPECT_EQ(world.runner->lastCheckShortfall(), partial.shortfall());
    // A machine that did not answer matters only for a session elsewhere; for one on this computer
    // the answer stays Clear.
    EXPECT_TRUE(
        runTask(world.runner->answer(survey({}, LiveSessionSurvey::Coverage::complete(), "no"), here, folder))
            .is<LaunchGuardAnswer::Clear>());
    // A complete survey also wipes the shortfall left by the partial one above, so these checks
    // depend on their order.
    EXPECT_TRUE(
        runTask(world.runner->answer(survey({}, LiveSessionSurvey::Coverage::complete()), there, folder))
            .is<LaunchGuardAnswer::Clear>());
    EXPECT_EQ(world.runner->lastCheckShortfall(), std::nullopt);

    // Nothing was found, but the other computer gave no answer, so that cannot pass for Clear. The
    // reason is the survey's own text.
    const auto silent = runTask(world.runner->answer(
        survey({}, LiveSessionSurvey::Coverage::complete(), "timed out"), there, folder));
    ASSERT_TRUE(silent.is<LaunchGuardAnswer::MachineDidNotAnswer>());
    EXPECT_EQ(silent.as<LaunchGuardAnswer::MachineDidNotAnswer>()->prompt,
              (UnansweredMachinePrompt{.session = there,
                                       .directory = folder,
                                       .machineName = "studio",
                                       .reason = "timed out",
                                       .answeredInPart = false}));

    // Partial coverage alone is enough for a session elsewhere. The reason now comes from the
    // coverage, answeredInPart turns true, and the directory stays empty because none was passed.
    const auto inPart = runTask(world.runner->answer(survey({}, partial), there, std::nullopt));
    ASSERT_TRUE(inPart.is<LaunchGuardAnswer::MachineDidNotAnswer>());
    EXPECT_EQ(inPart.as<LaunchGuardAnswer::MachineDidNotAnswer>()->prompt,
              (UnansweredMachinePrompt{.session = there,
                                       .machineName = "studio",
                                       .reason = partial.shortfall().value_or(QString()),
                                       .answeredInPart = true}));

    // The busy session is second in the list below, so it can be principal only by its status and
    // not by its place; the separate pid keeps the two distinguishable.
    ExternalSession busy = run;
    busy.session.pid = 9;
    busy.session.status = LiveSessionRecord::Status::busy;
    // A match outranks the gap: the same partial coverage now leads to Ask, with the shortfall
    // carried along. Two matches less the principal leave 1 other, and the prompt's time is the
    // survey's, not the clock's.
    const auto ask = runTask(world.runner->answer(survey({run, busy}, partial), there, folder));
    ASSERT_TRUE(ask.is<LaunchGuardAnswer::Ask>());
    const ExternalSessionPrompt& prompt = ask.as<LaunchGuardAnswer::Ask>()->prompt;
    EXPECT_EQ(prompt.principal, busy) << "the most urgent";
    EXPECT_EQ(prompt.others, 1);
    EXPECT_EQ(prompt.now, taken);
    EXPECT_EQ(prompt.shortfall, partial.shortfall());
    EXPECT_EQ(prompt.machineName, QStringLiteral("studio"));
    EXPECT_EQ(prompt.directory, folder);
    // Stops the test here if the list is empty, because last() needs an element.
    ASSERT_FALSE(prompt.actions.isEmpty());
    EXPECT_TRUE(prompt.actions.last().is<ExternalSessionPrompt::Action::Cancel>());
}

TEST_F(RunnerGuard, ResumingAfterCodexNeedsAnAgentThatEmbedsTheSession) {
    ExternalSession service{.instance = ProviderInstance::local(ProviderID::codex),
                            .session = LiveSessionRecord{.pid = 3},
                            .holder = ExternalSession::Holder::codexService};
    // Asks anew on each call, so it sees the availability set just before. Only the first action
    // is read: "cancel" in that place means that nothing is offered ahead of it.
    const auto offered = [&] {
        return runTask(world.runner->actions(service, {service}, Date(1))).first().id();
    };
    EXPECT_EQ(offered(), QStringLiteral("cancel")) << "availability unknown";
    world.runner->setAvailability(
        {{service.instance, ProviderAvailability::installed("/bin/codex", "1", {})}});
    EXPECT_EQ(offered(), QStringLiteral("cancel")) << "installed without the capability";
    world.runner->setAvailability(
        {{service.instance,
          ProviderAvailability::installed("/bin/codex", "1", ProviderCapabilities::embeddedSession)}});
    EXPECT_EQ(offered(), QStringLiteral("resume"));
}

// Three entries give a count of one: the first is counted, the second lies in a foreign tmux and
// is named as one that keeps running, and the third has ended.
TEST_F(RunnerGuard, TheStopEverythingQuestionCountsWhatTheRunnerHolds) {
    RunningSession own = entry(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-0000000000f3"), 10);
    world.put(own);
    RunningSession view = entry(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-0000000000f4"), 11);
    view.execution.host = ExecutionHost::foreignTmux(QStringLiteral("w:@1.%1"));
    world.put(view);
    RunningSession ended = entry(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-0000000000f5"), 12);
    ended.execution.host = ExecutionHost::foreignTmux(QStringLiteral("w:@1.%2"));
    // With an exit set, this entry drops out of the text, which speaks of a single session in the
    // user's own tmux although two entries have such a host.
    ended.execution.exit = ExitStatus::exited(0);
    world.put(ended);

    const auto prompt = world.runner->stopEverythingPrompt(SessionRunner::ConsoleFacts{.isRunning = true});
    EXPECT_EQ(prompt.body,
              QStringLiteral("• One session on this computer\n• Corvane's console in the Claude app\n\n"
                             "The conversation is kept and can be resumed.\n\n"
                             "The session in your own tmux keeps running."));
    // Without console facts only the console's bullet goes; the rest of the text is the same.
    EXPECT_EQ(
        world.runner->stopEverythingPrompt(std::nullopt).body,
        QStringLiteral("• One session on this computer\n\nThe conversation is kept and can be resumed.\n\n"
                       "The session in your own tmux keeps running."));
}

} // namespace launch_guard_tests
} // namespace corvane::test::runner
