/*
 * Runs live executions, mostly held in tmux, and checks what the manager answers about them and
 * which input it lets through while they run, after they end and after their sessions are
 * released. An entry outlives its program and even its tmux session, so an id stays valid for
 * queries when its pane no longer takes keys. Screens and endings change asynchronously: the tests
 * wait for a text on the screen or for the end before they rely on it. The last tests cover the
 * helper paths and the console's token file.
 */
#include "LaunchTestSupport.h"

#include <signal.h>

namespace corvane::test::launching {
namespace {

TEST_F(Launching, HeldPaneEndingsAreRecordedWithTheirStatus) {
    makeManager();
    auto heard = std::make_shared<Heard>();
    DestroyableFrame listening = listen(manager->events(), heard);
    const ExecutionID exits;
    // The second of sleep keeps the program alive long enough for its launch folder to be seen
    // before it exits with 3.
    runTask(manager->launch(
        agent({QStringLiteral("sleep"), QStringLiteral("1"), QStringLiteral("exit"), QStringLiteral("3")}),
        ProviderID::codex, exits, std::nullopt));
    EXPECT_TRUE(QFileInfo(manager->launchFolder(exits)).isDir());
    const ExecutionID killed;
    const Execution waiting =
        runTask(manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, killed, std::nullopt));

    EXPECT_EQ(waitForEnd(exits), ExitStatus::exited(3));
    ::kill(waiting.pid->number(), SIGTERM);
    // The signal went to the program's own pid, not to the pane's holder. The ending must come
    // back as signal 15 and not as exit code 143, the form a shell would give it (128 + 15).
    EXPECT_EQ(waitForEnd(killed), ExitStatus::signalled(SIGTERM));
    for (const ExecutionID& id : {exits, killed}) {
        // The folder is removed some time after the end is recorded, so its absence is waited for.
        EXPECT_TRUE(runUntil([&] { return !QFileInfo::exists(manager->launchFolder(id)); }))
            << "the launch folder goes with the pane";
    }
    ASSERT_TRUE(runUntil([&] { return heard->of<ProcessEvent::Exited>().size() == 2; }));
}

TEST_F(Launching, QueriesSeeLiveExecutionsInLaunchOrder) {
    makeManager(true, QStringList{agentScript(), QStringLiteral("wait")});
    LaunchSpec named = agent({QStringLiteral("wait")});
    named.remoteControlName = QStringLiteral("rc-agent");
    // The names give the expected place in the list, not the order of the calls. This one is
    // launched first, at 1700000010; then the clock is set back to 1600000000 for the other, so a
    // list in call order would fail.
    const ExecutionID second;
    const ExecutionID first;
    const ExecutionID shell;
    const ExecutionID console;
    const ExecutionID ending;
    clock->advance(std::chrono::seconds(10));
    runTask(manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, second, std::nullopt));
    clock->setNow(Date::fromUnix(1600000000.0));
    runTask(manager->launch(named, ProviderID::claudeCode, first, std::nullopt));
    runTask(manager->launchShell(work.path(), std::nullopt, ProviderID::codex, shell));
    LaunchSpec consoleSpec = agent({QStringLiteral("wait")});
    consoleSpec.remoteControlName = QStringLiteral("rc-console");
    runTask(manager->launchConsole(consoleSpec, ProviderID::claudeCode, console, QStringLiteral("t")));
    runTask(manager->launch(agent({QStringLiteral("exit"), QStringLiteral("0")}), ProviderID::codex, ending,
                            std::nullopt));
    waitForEnd(ending);

    const auto ids = [](const QList<Execution>& executions) {
        QList<ExecutionID> result;
        for (const Execution& execution : executions)
            result << execution.id;
        return result;
    };
    // The shell and the console are left out for their role, and the last agent because it has
    // ended.
    EXPECT_EQ(ids(manager->liveExecutions()), (QList<ExecutionID>{first, second}));
    EXPECT_EQ(ids(manager->liveShells()), QList<ExecutionID>{shell});
    // The console's name counts as taken too, although the console is not among the live
    // executions.
    EXPECT_EQ(manager->remoteControlNamesInUse(), (QSet<QString>{"rc-agent", "rc-console"}));
    ASSERT_TRUE(manager->execution(ending));
    EXPECT_EQ(manager->execution(ending)->exit, ExitStatus::exited(0)) << "kept until discarded";
    // The terminal connection of an ended program can still be had, as its entry is kept.
    EXPECT_TRUE(manager->io(ending));
    EXPECT_FALSE(manager->execution(ExecutionID()));
    EXPECT_FALSE(manager->io(ExecutionID()));

    const Execution shellExecution = *manager->execution(shell);
    EXPECT_EQ(ProcessManager::workingDirectory(shellExecution), work.path());
    EXPECT_EQ(ProcessManager::foregroundProgram(shellExecution), std::nullopt) << "the shell is in front";
    EXPECT_EQ(ProcessManager::workingDirectory(*manager->execution(first)), std::nullopt) << "not a shell";
    // The shell is still running, but this copy of its record says it has ended, and the record
    // decides: there is no folder to report.
    EXPECT_EQ(ProcessManager::workingDirectory(shellExecution.ended(ExitStatus::exited(0))), std::nullopt);

    // Moving a held shell writes the new key into its session; nothing else moves.
    const SessionKey one = SessionKey::launch(ExecutionID());
    const SessionKey two = SessionKey::launch(ExecutionID());
    // The second move must replace the key of the first. The moves of an agent and of an unknown
    // id are ignored without an exception.
    runTask(manager->moveShell(shell, one));
    runTask(manager->moveShell(shell, two));
    runTask(manager->moveShell(first, one));
    runTask(manager->moveShell(ExecutionID(), one));
    const auto shellMetadata = runTask(manager->tmux()->metadata(TmuxServer::sessionName(shell)));
    EXPECT_EQ(shellMetadata->value(QStringLiteral("CORVANE_SESSION_KEY")), two.rawValue());
    const auto agentMetadata = runTask(manager->tmux()->metadata(TmuxServer::sessionName(first)));
    EXPECT_FALSE(agentMetadata->contains(QStringLiteral("CORVANE_SESSION_KEY")));
    // The shell was launched without a key, so the entry has none even after two moves; the new
    // key lives in the tmux session.
    EXPECT_EQ(manager->entries().at(shell).session, std::nullopt) << "the entry keeps its launch key";
}

TEST_F(Launching, PaneInputReachesOnlyALiveOwnPane) {
    makeManager();
    const ExecutionID reader;
    runTask(manager->launch(agent({QStringLiteral("read"), QStringLiteral("read"), QStringLiteral("wait")}),
                            ProviderID::codex, reader, std::nullopt));
    // Typing does not submit the line, so Enter follows as a key press of its own. $HOME must
    // reach the program unexpanded.
    EXPECT_TRUE(runTask(manager->typeLiterally(QStringLiteral("hello $HOME"), reader)));
    EXPECT_TRUE(runTask(manager->press({TerminalKey::enter}, reader)));
    EXPECT_TRUE(runUntil([&] {
        return runTask(manager->screen(reader))
            .value_or(QString())
            .contains(QStringLiteral("got: hello $HOME"));
    }));
    // A paste is not submitted by itself either; the second read ends with the Enter below.
    EXPECT_TRUE(runTask(manager->paste(QStringLiteral("pasted"), reader)));
    EXPECT_TRUE(runTask(manager->press({TerminalKey::enter}, reader)));
    EXPECT_TRUE(runUntil([&] {
        return runTask(manager->screen(reader)).value_or(QString()).contains(QStringLiteral("got: pasted"));
    }));
    // Empty input to a live pane still reports true, while the same empty press for an unknown id
    // gives false further down. The result tells whether the pane takes input, not whether
    // anything was typed.
    EXPECT_TRUE(runTask(manager->press({}, reader)));
    EXPECT_TRUE(runTask(manager->typeLiterally(QString(), reader)));

    const ExecutionID ended;
    // It ends once its viewer shows it: a pane that dies before any viewer is removed at once.
    runTask(manager->launch(agent({QStringLiteral("print"), QStringLiteral("goodbye"), QStringLiteral("read"),
                                   QStringLiteral("exit"), QStringLiteral("0")}),
                            ProviderID::codex, ended, std::nullopt));
    ASSERT_TRUE(runUntil([&] {
        return runTask(manager->screen(ended)).value_or(QString()).contains(QStringLiteral("goodbye"));
    }));
    EXPECT_TRUE(runTask(manager->press({TerminalKey::enter}, ended)));
    waitForEnd(ended);
    EXPECT_TRUE(runTask(manager->screen(ended)).value_or(QString()).contains(QStringLiteral("goodbye")))
        << "a dead pane's screen is still read";
    // The pane is still there to be read, but its program has ended, so all three ways of input
    // must report false.
    EXPECT_FALSE(runTask(manager->press({TerminalKey::enter}, ended)));
    EXPECT_FALSE(runTask(manager->typeLiterally(QStringLiteral("x"), ended)));
    EXPECT_FALSE(runTask(manager->paste(QStringLiteral("x"), ended)));

    EXPECT_EQ(runTask(manager->screen(ExecutionID())), std::nullopt);
    EXPECT_FALSE(runTask(manager->press({}, ExecutionID())));

    makeManager(false);
    const ExecutionID direct;
    runTask(manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, direct, std::nullopt));
    // A direct program runs but has no pane, so there is no screen and input through the pane is
    // refused, even an empty press.
    EXPECT_EQ(runTask(manager->screen(direct)), std::nullopt);
    EXPECT_FALSE(runTask(manager->press({}, direct)));
    EXPECT_FALSE(runTask(manager->typeLiterally(QStringLiteral("x"), direct)));
    EXPECT_FALSE(runTask(manager->paste(QStringLiteral("x"), direct)));
    // The program waits without end, so it is killed and its end awaited before the test returns.
    manager->entries().at(direct).terminal->signal(SIGKILL);
    waitForEnd(direct);
}

TEST_F(Launching, ReleasingKillsOnlyEndedHeldSessions) {
    makeManager();
    // With nothing launched this must simply return; the call at the end repeats that for a
    // manager whose ended sessions are already gone.
    runTask(manager->releaseEndedHostedSessions());
    const ExecutionID running;
    runTask(manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, running, std::nullopt));
    // Two ended sessions, so that releasing just the first one found would fail the test.
    QList<ExecutionID> ended{ExecutionID(), ExecutionID()};
    for (const ExecutionID& id : ended) {
        // Each ends once its viewer shows it, as a session the person watched does.
        runTask(manager->launch(agent({QStringLiteral("print"), QStringLiteral("ready"), QStringLiteral("read"),
                                       QStringLiteral("exit"), QStringLiteral("0")}),
                                ProviderID::codex, id, std::nullopt));
        ASSERT_TRUE(runUntil([&] {
            const auto screen = runTask(manager->screen(id));
            return screen && screen->contains(QStringLiteral("ready"));
        }));
        // This goes in through the viewer's terminal, where Enter is a carriage return, and ends
        // the read so that the program exits.
        runTask(manager->io(id)->send("bye\r"));
        waitForEnd(id);
    }
    const auto presence = [&](const ExecutionID& id) {
        return runTask(manager->tmux()->presence(TmuxServer::sessionName(id)));
    };
    // Without this check, the absence found after the release would prove nothing, as the session
    // might have gone by itself.
    ASSERT_EQ(presence(ended.first()), TmuxServer::Presence::present) << "a viewer keeps an ended session";
    runTask(manager->releaseEndedHostedSessions());
    for (const ExecutionID& id : ended)
        EXPECT_EQ(presence(id), TmuxServer::Presence::absent);
    EXPECT_EQ(presence(running), TmuxServer::Presence::present);
    // One running and two ended make three: a release removes tmux sessions and leaves the entries
    // alone.
    EXPECT_EQ(manager->entries().size(), 3u) << "entries stay until discarded";
    runTask(manager->releaseEndedHostedSessions());
}

TEST_F(Launching, RelayPaths) {
    makeManager(false);
    const ExecutionID id(QUuid("{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}"));
    // The folder is named after the id in lower case without braces, whatever the case it was
    // given in.
    const QString report = configuration.launchSupportDirectory() +
                           QStringLiteral("/aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee/statusline.json");
    EXPECT_EQ(manager->statusLineReport(id), report);
    // The report path exists as a name even when no helper is configured, but without a helper
    // there is no relay and no hook delivery.
    EXPECT_EQ(manager->statusLineRelay(id), std::nullopt);
    EXPECT_EQ(manager->hookDelivery(), std::nullopt);

    configuration = CoreConfiguration::standard(support.path(), QStringLiteral("/opt/corvane-hook"));
    // The status line helper is set on its own, apart from the path given to standard(). Both are
    // in place before the second manager is built from this configuration.
    configuration.setStatusLineHelperURL(QStringLiteral("/opt/corvane-hook"));
    ProcessManager helped(clock, loginEnvironment({}), configuration, std::nullopt);
    EXPECT_EQ(helped.statusLineRelay(id), (StatusLineRelay{QStringLiteral("/opt/corvane-hook"), report}));
    EXPECT_EQ(helped.hookDelivery(),
              (HookDelivery{QStringLiteral("/opt/corvane-hook"), configuration.hookSocketURL()}));
}

TEST_F(Launching, ConsoleTokenReadsBackOnlyForAConsole) {
    makeManager();
    const ExecutionID console;
    runTask(manager->launchConsole(agent({QStringLiteral("wait")}), ProviderID::claudeCode, console,
                                   QStringLiteral("tok")));
    struct Case {
        QByteArray contents;
        std::optional<QString> token;
    };
    // The file is read anew for each question, so rewriting it changes the answer. White space
    // around the token is trimmed, so "tok\n" gives tok; a file that is blank, empty or not valid
    // UTF-8 (0xff cannot occur in it) gives no token.
    for (const Case& c : QList<Case>{{"tok\n", QStringLiteral("tok")},
                                     {" \n\t", std::nullopt},
                                     {"", std::nullopt},
                                     {"\xff\xfe", std::nullopt}}) {
        QFile file(manager->consoleTokenFile(console));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        file.close();
        EXPECT_EQ(runTask(manager->consoleToken(console)), c.token) << c.contents.toStdString();
    }
    const ExecutionID agentID;
    runTask(manager->launch(agent({QStringLiteral("wait")}), ProviderID::claudeCode, agentID, std::nullopt));
    // A readable token is placed where a console's would be, so the missing answer must come from
    // the execution's role and not from a missing file.
    QFile other(manager->consoleTokenFile(agentID));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("tok");
    other.close();
    EXPECT_EQ(runTask(manager->consoleToken(agentID)), std::nullopt) << "not a console";
    EXPECT_EQ(runTask(manager->consoleToken(ExecutionID())), std::nullopt);
}

} // namespace
} // namespace corvane::test::launching
