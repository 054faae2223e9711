// The remote hosting's events through the process manager's seam, the attach command of a held
// session, and the runner's answers to those events.
#include "RunnerTestSupport.h"

#include "CorvaneCore/Platform/PseudoTerminal.h"

#include <mutex>

namespace corvane::test::runner {
namespace {

QCoro::Task<std::optional<RemoteHostingEvent>> nextOf(Channel<RemoteHostingEvent>& channel) {
    co_return co_await channel.next();
}

TEST(RemoteHostingEvents, APostReachesEveryReaderSubscribedBeforeIt) {
    RunnerWorld world;
    Channel<RemoteHostingEvent> first = world.processes->remote().remoteEvents();
    Channel<RemoteHostingEvent> second = world.processes->remote().remoteEvents();
    const RemoteHostingEvent answered{RemoteHostingEvent::Answered{otherMachine(), true}};
    world.processes->remote().postRemote(answered);
    Channel<RemoteHostingEvent> late = world.processes->remote().remoteEvents();
    EXPECT_EQ(runTask(nextOf(first)), answered);
    EXPECT_EQ(runTask(nextOf(second)), answered);
    const RemoteHostingEvent adopted{RemoteHostingEvent::Adopted{otherMachine(), HostedSurvey{}}};
    world.processes->remote().postRemote(adopted);
    EXPECT_EQ(runTask(nextOf(late)), adopted) << "the late reader gets only what came after it";
}

TEST(RemoteHostingEvents, TheRunnerNotesAnsweredAndListedComputersAndShortfalls) {
    RunnerWorld world;
    QList<MachineID> told;
    world.runner->onMachineAnswered = [&](const MachineID& machine) { told << machine; };
    world.runner->start();
    world.processes->remote().postRemote({RemoteHostingEvent::Answered{otherMachine(), false}});
    EXPECT_TRUE(runUntil([&] { return told.size() == 1; }));
    EXPECT_TRUE(world.runner->hasAnswered(otherMachine()));
    EXPECT_FALSE(world.runner->hasListed(otherMachine()));

    HostedSurvey shortOf;
    shortOf.shortfall = QStringLiteral("two sessions could not be read");
    world.processes->remote().postRemote({RemoteHostingEvent::Adopted{otherMachine(), shortOf}});
    EXPECT_TRUE(runUntil([&] { return world.runner->hostingShortfalls().contains(otherMachine()); }));
    world.processes->remote().postRemote({RemoteHostingEvent::Adopted{otherMachine(), HostedSurvey{}}});
    EXPECT_TRUE(runUntil([&] { return world.runner->hostingShortfalls().isEmpty(); }));
    EXPECT_FALSE(world.runner->hasListed(otherMachine())) << "the computer does not say it holds sessions in tmux";

    world.processes->remote().postRemote({RemoteHostingEvent::Answered{otherMachine(), true}});
    EXPECT_TRUE(runUntil([&] { return world.runner->hasListed(otherMachine()); }));
    EXPECT_EQ(told.size(), 2) << "every answer is told";
}

TEST(AttachCommand, RunByAShellOnATerminalItShowsTheHeldPane) {
    RunnerWorld world(true);
    QTemporaryDir work;
    const ExecutionID id;
    const Execution held = runTask(world.processes->launch(
        LaunchSpec{.executable = fixturePath(QStringLiteral("agents/agent")), .arguments = {"print", "marker-7361", "wait"},
                   .workingDirectory = work.path()},
        ProviderID::claudeCode, id, SessionKey::launch(id)));
    const auto command = runTask(world.processes->attachCommand(id));
    ASSERT_TRUE(command);
    EXPECT_FALSE(runTask(world.processes->attachCommand(ExecutionID())));

    struct Seen {
        std::mutex lock;
        QByteArray output;
    };
    auto seen = std::make_shared<Seen>();
    const auto terminal = PseudoTerminal::create(QStringLiteral("/bin/sh"), {QStringLiteral("sh"), QStringLiteral("-c"), *command},
                                                 {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")},
                                                 work.path(), 80, 24, CellPixels::nominal());
    terminal->start(
        [seen](QByteArray chunk) {
            std::lock_guard guard(seen->lock);
            seen->output += chunk;
            return false;
        },
        [] {}, [](PseudoTerminal::Ending) {});
    EXPECT_TRUE(runUntil([&] {
        std::lock_guard guard(seen->lock);
        return seen->output.contains("marker-7361");
    }));
    terminal->close();
    runTask(world.processes->stop(held.id, StopMode::kill));
    runUntil([] { return false; }, std::chrono::milliseconds(200));
}

} // namespace
} // namespace corvane::test::runner
