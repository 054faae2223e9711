/*
 * Runs programs through a manager made with makeManager(false), which starts them as in-process
 * children instead of tmux sessions, and checks their exit statuses, their launch folders and the
 * events they cause. A test picks the ExecutionID itself and uses it again to reach the entry, the
 * terminal and the folder, while Heard collects what a stream delivers. Events and clean-up arrive
 * asynchronously, so counts are read after a runUntil or waitForEnd.
 */
#include "LaunchTestSupport.h"

#include <signal.h>

namespace corvane::test::launching {
namespace {

TEST_F(Launching, DirectLaunchesEndWithTheirStatus) {
    makeManager(false);
    auto heard = std::make_shared<Heard>();
    DestroyableFrame listening = listen(manager->events(), heard);
    struct Case {
        const char* name;
        LaunchSpec spec;
        ExitStatus expected;
    };
    LaunchSpec missing = agent({});
    // The launch itself still succeeds for this path: the failure comes back as exit status 127,
    // the shell convention for a command not found, and not as an exception.
    missing.executable = scratch.filePath(QStringLiteral("no-such-program"));
    LaunchSpec nowhere = agent({});
    // A folder that cannot be entered gets 125, which keeps it apart from the 127 of a program
    // that cannot start.
    nowhere.workingDirectory = scratch.filePath(QStringLiteral("gone"));
    const QList<Case> cases{
        {"its own code", agent({QStringLiteral("exit"), QStringLiteral("3")}), ExitStatus::exited(3)},
        {"a program that cannot start", missing, ExitStatus::exited(127)},
        {"a folder that cannot be entered", nowhere, ExitStatus::exited(125)},
    };
    for (const Case& c : cases) {
        const ExecutionID id;
        const Execution started = runTask(manager->launch(c.spec, ProviderID::claudeCode, id, std::nullopt));
        EXPECT_EQ(started.host, ExecutionHost::inProcess()) << c.name;
        EXPECT_EQ(waitForEnd(id), c.expected) << c.name;
        EXPECT_FALSE(QFileInfo::exists(manager->launchFolder(id))) << "nothing written without support files";
    }
    // The listener is waited for separately: an end seen through waitForEnd is not taken as proof
    // that its event was heard.
    ASSERT_TRUE(runUntil([&] { return heard->of<ProcessEvent::Exited>().size() == 3; }));
    EXPECT_EQ(heard->of<ProcessEvent::Started>().size(), 3);
    // Each row is awaited to its end before the next starts, so the first Exited event belongs to
    // the first row, with code 3.
    EXPECT_EQ(heard->of<ProcessEvent::Exited>().first().execution.exit, ExitStatus::exited(3));
}

TEST_F(Launching, DirectLaunchFolderLivesAsLongAsTheProgram) {
    makeManager(false);
    const ExecutionID id;
    // The read holds the program open until a newline is sent, so the folder and the entry can be
    // examined while it runs. With the exit alone, the folder might be gone before the checks.
    LaunchSpec spec = agent({QStringLiteral("read"), QStringLiteral("exit"), QStringLiteral("0")});
    spec.supportFiles = {{QStringLiteral("hooks.json"), "{}"}};
    runTask(manager->launch(spec, ProviderID::codex, id, std::nullopt));
    const QString folder = manager->launchFolder(id);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/hooks.json")));
    EXPECT_EQ(manager->entries().at(id).supportDirectory, folder);
    runTask(manager->io(id)->send("\n"));
    EXPECT_EQ(waitForEnd(id), ExitStatus::exited(0));
    // Removed on a worker once the program has ended.
    EXPECT_TRUE(runUntil([&] { return !QFileInfo::exists(folder); }));
}

TEST_F(Launching, ActivityIsThrottledAndOnlyForThoseWhoAsk) {
    makeManager(false);
    auto plain = std::make_shared<Heard>();
    auto withActivity = std::make_shared<Heard>();
    DestroyableFrame listeningPlain = listen(manager->events(), plain);
    DestroyableFrame listeningAll = listen(manager->eventsWithActivity(), withActivity);
    const ExecutionID id;
    // The two reads are gates: hello causes the first activity, the first line sent releases the
    // burst, and the second is answered after the clock has moved.
    runTask(manager->launch(agent({QStringLiteral("print"), QStringLiteral("hello"), QStringLiteral("read"),
                                   QStringLiteral("spew"), QStringLiteral("200"), QStringLiteral("read"),
                                   QStringLiteral("wait")}),
                            ProviderID::codex, id, std::nullopt));
    auto output = std::make_shared<QByteArray>();
    DestroyableFrame draining = drain(manager->entries().at(id).buffer, output);
    const auto activities = [&] { return withActivity->of<ProcessEvent::Activity>(); };

    ASSERT_TRUE(runUntil([&] { return output->contains("hello"); }));
    ASSERT_TRUE(runUntil([&] { return activities().size() == 1; }));
    // The clock stands still: a burst of output is one moment.
    runTask(manager->io(id)->send("a\n"));
    ASSERT_TRUE(runUntil([&] { return output->contains("line 199 of output"); }));
    EXPECT_EQ(activities().size(), 1);

    clock->advance(std::chrono::milliseconds(250));
    runTask(manager->io(id)->send("b\n"));
    ASSERT_TRUE(runUntil([&] { return output->contains("got: b"); }));
    ASSERT_TRUE(runUntil([&] { return activities().size() == 2; }));
    // Moments come from the hand-moved clock, so the gap is 0.25 s however long the test really
    // took.
    EXPECT_DOUBLE_EQ(activities().at(1).moment.secondsSince(activities().at(0).moment), 0.25);
    EXPECT_EQ(activities().at(0).execution, id);
    EXPECT_EQ(plain->of<ProcessEvent::Activity>().size(), 0);
    // The start was heard, so the missing activity is not due to a listener that hears nothing.
    EXPECT_EQ(plain->of<ProcessEvent::Started>().size(), 1);
    // The program's last step waits without end, so the test has to kill it.
    manager->entries().at(id).terminal->signal(SIGKILL);
    EXPECT_EQ(waitForEnd(id), ExitStatus::signalled(SIGKILL));
}

TEST_F(Launching, AStreamHearsOnlyWhatCameAfterIt) {
    // The list is the command the manager runs as its shell, which is where the shell's exit
    // status 4 comes from.
    makeManager(false, QStringList{agentScript(), QStringLiteral("exit"), QStringLiteral("4")});
    auto early = std::make_shared<Heard>();
    DestroyableFrame listeningEarly = listen(manager->events(), early);
    const ExecutionID first;
    runTask(manager->launch(agent({QStringLiteral("exit"), QStringLiteral("0")}), ProviderID::codex, first,
                            std::nullopt));
    // The launch of the first program has returned by now, so its start lies before this stream.
    // Its end may fall on either side, which is why no Exited count is checked for the late
    // listener.
    auto late = std::make_shared<Heard>();
    DestroyableFrame listeningLate = listen(manager->events(), late);
    const ExecutionID shell;
    runTask(manager->launchShell(work.path(), std::nullopt, ProviderID::codex, shell));
    waitForEnd(first);
    waitForEnd(shell);
    ASSERT_TRUE(runUntil([&] { return late->of<ProcessEvent::ShellEnded>().size() == 1; }));
    EXPECT_EQ(early->of<ProcessEvent::Started>().size(), 1);
    EXPECT_EQ(late->of<ProcessEvent::Started>().size(), 0) << "a shell's start is not announced";
    EXPECT_EQ(late->of<ProcessEvent::ShellEnded>().first().execution.exit, ExitStatus::exited(4));
}

TEST_F(Launching, GoingAwayWhileALaunchWaits) {
    makeManager();
    // The task is kept without being awaited, so the manager is destroyed while the launch is
    // still pending; awaiting it afterwards must throw instead of hanging.
    auto launching =
        manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, ExecutionID(), std::nullopt);
    manager.reset();
    EXPECT_THROW(runTask(std::move(launching)), CancellationError);

    // A direct program that ends after its manager has gone.
    makeManager(false);
    runTask(manager->launch(agent({QStringLiteral("sleep"), QStringLiteral("0.2")}), ProviderID::codex,
                            ExecutionID(), std::nullopt));
    manager.reset();
    // The program sleeps 0.2 s and the loop runs for 0.5 s, so its end is handled with no manager
    // left. There is nothing to compare: the test passes if this does not crash.
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace
} // namespace corvane::test::launching
