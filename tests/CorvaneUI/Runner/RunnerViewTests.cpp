// Showing here a conversation that runs in the person's own tmux: a second tmux server stands for the
// person's, reached through the real navigator.
#include "RunnerTestSupport.h"

namespace corvane::test::runner {
namespace view_tests {

// The address has the form session:@window.%pane, for example `work:@0.%0`. `pid` is the process
// tmux started in the pane, and `child` is a process below it, which the tests treat as the
// running agent.
struct PersonsPane {
    QString address;
    qint32 pid = 0;
    // The agent the pane's shell started.
    qint32 child = 0;
};

class RunnerViews : public ::testing::Test {
protected:
    RunnerViews() {
        world.runner->setNavigator(navigator);
        // Answers with `outside` as it stands at the moment of the call, whichever summary is
        // asked about, so a test can change the survey between two calls.
        world.runner->setOutsideCalls(SessionRunner::OutsideCalls{
            .externalSessions = [this](SessionSummary) -> QCoro::Task<ExternalSessionSurvey> {
                co_return outside;
            }});
    }

    PersonsPane open(const QString& session) {
        // The command after `sleep` matters: a shell may replace itself with the last command it
        // runs, and then the pane's process would have no child to find. `-d` creates the session
        // without attaching a client.
        tmux(navigator, {"new-session", "-d", "-s", session, "sh -c 'sleep 1000; exit 0'"});
        // tmux prints the address and the process ID separated by one space, which the split below
        // relies on, so a session name given to this helper must not contain a space.
        const auto shown = tmux(navigator, {"display-message", "-p", "-t", session,
                                            "#{session_name}:#{window_id}.#{pane_id} #{pane_pid}"});
        const QStringList facts = QString::fromUtf8(shown.standardOutput).trimmed().split(' ');
        PersonsPane pane{.address = facts.value(0), .pid = facts.value(1).toInt()};
        // The pane exists before its shell has started the child, so this waits for one to appear.
        // If none does, the test fails here and `child` becomes 0, because value(0) of an empty
        // list gives the default.
        EXPECT_TRUE(runUntil([&] { return !SystemProcessInspector().descendants(pane.pid).isEmpty(); }));
        pane.child = SystemProcessInspector().descendants(pane.pid).value(0);
        return pane;
    }

    // The start time is read from the live process, so the record describes that very process and
    // not just its number, which the system can use again.
    ExternalSession outsideRun(qint32 pid, std::optional<QString> target) {
        LiveSessionRecord record{.pid = pid, .processStartedAt = SystemProcessInspector().startTime(pid)};
        record.tmuxTarget = std::move(target);
        return {.instance = claudeHere(), .session = record};
    }

    // A stop of a view only closes it; the person's program goes on.
    void closeView() {
        // Needs an entry under the summary's key, since the result is dereferenced. The ID is
        // taken before the stop, because afterwards the entry may no longer lead to the execution.
        const ExecutionID id = world.runner->running(summary.key())->id();
        runTask(world.runner->stop(summary.key(), StopMode::hangUp));
        EXPECT_TRUE(runUntil(
            [&] {
                // Closed means either that the process manager no longer knows the execution or
                // that it has ended.
                const auto known = world.processes->execution(id);
                return !known || !known->isLive();
            },
            std::chrono::seconds(10)));
    }

    // Declared before the navigator, whose socket lies in this world's tmux folder; members are
    // initialised in the order they are declared.
    RunnerWorld world{true};
    // A socket name of its own makes this a separate tmux server, while the folder keeps it apart
    // from any server the developer is running.
    TmuxNavigator navigator{
        localRunner(), QStringLiteral("/usr/bin/tmux"), world.tmuxFolder.socket("person.sock"), {}};
    ExternalSessionSurvey outside;
    // The key in the braces is replaced by `listed`, but the working directory survives, and the
    // opened view is expected to carry it.
    SessionSummary summary =
        listed(QStringLiteral("claude:0b7e4a52-1111-4c3b-9d8e-0000000000e1"), QStringLiteral("conv-e"),
               {.key = key("claude:x"), .workingDirectory = QStringLiteral("/srv/app")});
};

TEST_F(RunnerViews, FindsThePaneByItsRecordedTargetOrThroughTheProcesssParents) {
    const PersonsPane pane = open(QStringLiteral("work"));
    struct Case {
        const char* name;
        ExternalSession session;
        std::optional<QString> expected;
    };
    // The window and pane numbered 99 do not exist on a server that has just opened one session,
    // so the third case has to climb from the child to the pane's process, as the second does. The
    // last case uses the test program itself, which runs in no pane of this server.
    const QList<Case> cases{
        {"the recorded target", outsideRun(pane.child, pane.address), pane.address},
        {"no target: through the parents", outsideRun(pane.child, std::nullopt), pane.address},
        {"a target that no longer resolves", outsideRun(pane.child, QStringLiteral("gone:@99.%99")),
         pane.address},
        {"a process in no pane", outsideRun(qint32(QCoreApplication::applicationPid()), std::nullopt),
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runTask(world.runner->paneAddress(c.session)), c.expected) << c.name;

    // Even a recorded target that was found a moment ago gives no answer once the navigator is
    // taken away.
    world.runner->setNavigator(std::nullopt);
    EXPECT_EQ(runTask(world.runner->paneAddress(outsideRun(pane.child, pane.address))), std::nullopt)
        << "no navigator";
}

TEST_F(RunnerViews, OpensAViewRecordedUnderTheListedKey) {
    const PersonsPane pane = open(QStringLiteral("work"));
    const auto proofOfAnother =
        SessionRunner::Stoppable{.process = ProcessRef::local(pane.pid + 1), .startedAt = Date(1)};
    const auto opened =
        runTask(world.runner->openHere(summary, pane.address, ProcessRef::local(pane.child), proofOfAnother));
    // An ASSERT, since everything below depends on the view being open.
    ASSERT_EQ(opened, summary.key());
    const auto entry = world.runner->running(summary.key());
    ASSERT_TRUE(entry);
    // The host kind marks the execution as a view of someone else's tmux. The lines after it check
    // that the name, the conversation and the folder came from the listed summary.
    EXPECT_TRUE(entry->execution.host.is<ExecutionHost::ForeignTmux>());
    EXPECT_EQ(entry->displayName, summary.displayName());
    EXPECT_EQ(entry->conversationID, QStringLiteral("conv-e"));
    EXPECT_EQ(entry->execution.workingDirectory, QStringLiteral("/srv/app"));
    EXPECT_TRUE(world.terminals->existingView(entry->id())) << "its terminal view";
    EXPECT_TRUE(world.runner->viewProofs().isEmpty()) << "a proof of another process is not kept";
    EXPECT_EQ(world.runner->launchFailure(), std::nullopt);

    // Live here now: a second opening is refused with the reason.
    EXPECT_EQ(
        runTask(world.runner->openHere(summary, pane.address, ProcessRef::local(pane.child), std::nullopt)),
        std::nullopt);
    // The failure is dereferenced next, so the test must stop here if there is none.
    ASSERT_TRUE(world.runner->launchFailure());
    EXPECT_EQ(
        *world.runner->launchFailure(),
        CorvaneError::launchFailed(
            ProviderID::claudeCode,
            summary.displayName() + QStringLiteral(" is already running in Corvane. Close its view first, or "
                                                   "stop it from the Session menu, and then open the one in "
                                                   "your terminal.")));
    // Each test that opened a view closes it, so no view is still attached when the world is taken
    // down.
    closeView();
}

TEST_F(RunnerViews, ASecondOpeningWhileTheFirstIsUnderWayJoinsIt) {
    const PersonsPane pane = open(QStringLiteral("work"));
    // Neither task is awaited yet. The first starts at once and is still under way when the second
    // asks for the same session.
    auto first = world.runner->openHere(summary, pane.address, ProcessRef::local(pane.child), std::nullopt);
    auto second = world.runner->openHere(summary, pane.address, ProcessRef::local(pane.child), std::nullopt);
    // The second is waited for before the first, so its answer cannot depend on the test having
    // collected the first one.
    const auto secondOpened = runTask(std::move(second));
    const auto firstOpened = runTask(std::move(first));
    EXPECT_EQ(secondOpened, summary.key());
    EXPECT_EQ(firstOpened, summary.key());
    EXPECT_EQ(world.runner->launchFailure(), std::nullopt);
    // Counts in the process manager and not in the runner's entries, so an extra view that was
    // attached but never recorded would show up too.
    const auto views = [&] {
        int found = 0;
        for (const Execution& execution : world.processes->liveExecutions())
            if (execution.host.is<ExecutionHost::ForeignTmux>()) ++found;
        return found;
    };
    EXPECT_EQ(views(), 1) << "one view of the pane, held under the session";
    closeView();
    EXPECT_EQ(views(), 0) << "closing the one view leaves none attached";
}

TEST_F(RunnerViews, NothingOpensWithoutANavigatorOrForATargetThatDoesNotResolve) {
    const PersonsPane pane = open(QStringLiteral("work"));
    // Here the navigator is present and the target is wrong; below, the target is right and the
    // navigator is gone. Each half has one cause.
    EXPECT_EQ(runTask(world.runner->openHere(summary, QStringLiteral("gone:@99.%99"),
                                             ProcessRef::local(pane.child), std::nullopt)),
              std::nullopt);
    world.runner->setNavigator(std::nullopt);
    EXPECT_EQ(
        runTask(world.runner->openHere(summary, pane.address, ProcessRef::local(pane.child), std::nullopt)),
        std::nullopt);
    // Unlike the refusal for a session that is already live, these two leave no launch failure
    // behind, so the empty result is the only sign.
    EXPECT_EQ(world.runner->launchFailure(), std::nullopt) << "nothing is reported";
    EXPECT_TRUE(world.runner->running().isEmpty());
}

TEST_F(RunnerViews, AnotherComputersPaneCannotOpenWhileItIsNotConnected) {
    // The fixture tells the runner of no connected computers, so the address and the process
    // number need not exist: the refusal comes from the connection.
    const auto opened = runTask(world.runner->openHere(summary, QStringLiteral("w:@1.%1"),
                                                       ProcessRef::remote(otherMachine(), 4), std::nullopt));
    EXPECT_EQ(opened, std::nullopt);
    EXPECT_EQ(
        world.runner->launchFailure(),
        CorvaneError::launchFailed(ProviderID::claudeCode, QStringLiteral("its computer is not connected")));
}

TEST_F(RunnerViews, AForeignViewReopensOnlyWhereAPaneCanBeOpened) {
    const PersonsPane pane = open(QStringLiteral("work"));
    // The survey is stamped with the runner's own virtual time, so it counts as taken just now.
    outside.takenAt = world.clock->now();
    // Codex's service holds it: nothing to show.
    ExternalSession service = outsideRun(pane.child, pane.address);
    // The target is a real pane that could be opened, so the holder alone accounts for the empty
    // result.
    service.holder = ExternalSession::Holder::codexService;
    outside.matches = {service};
    EXPECT_EQ(runTask(world.runner->reopenForeignView(summary)), std::nullopt);
    outside.matches = {};
    EXPECT_EQ(runTask(world.runner->reopenForeignView(summary)), std::nullopt) << "runs nowhere else";

    // The same process and pane as before without the service as holder, and now the view opens.
    outside.matches = {outsideRun(pane.child, pane.address)};
    EXPECT_EQ(runTask(world.runner->reopenForeignView(summary)), summary.key());
    EXPECT_TRUE(world.runner->isLive(summary.key()));
    // The survey still reports the pane, so this refusal comes from the view that is already live
    // under the key.
    EXPECT_EQ(runTask(world.runner->reopenForeignView(summary)), std::nullopt) << "already shown here";
    closeView();
}

} // namespace view_tests
} // namespace corvane::test::runner
