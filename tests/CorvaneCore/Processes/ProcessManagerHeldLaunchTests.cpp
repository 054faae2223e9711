/*
 * Launches agents, shells and consoles into tmux sessions and compares what reaches the other side
 * with what the manager computed: the environment, file modes, process parentage and session
 * metadata. The launched script dumps its environment to a scratch file, and the test waits for
 * that file before it looks at anything the program depends on. Later tests make chosen tmux
 * commands fail through the runner's fault hook and check what a failed launch leaves behind, or
 * ask for launches that must be refused before anything starts.
 */
#include "LaunchTestSupport.h"

#include "CorvaneCore/Platform/HostedLaunch.h"

#include <sys/stat.h>

namespace corvane::test::launching {
namespace {

// Keeps the permission bits, with setuid, setgid and sticky, and drops the file type, so a folder
// compares equal to plain 0700. A path that cannot be examined gives 0, which matches none of the
// modes expected here.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// What the program in a held pane sees besides the computed environment: tmux's own variables, and the
// wrapper shell's record of the folders it left and entered.
QMap<QString, QString> withoutPaneVariables(QMap<QString, QString> seen) {
    // Both sides of a comparison go through this, so a difference in one of these names goes
    // unnoticed there; TMUX is therefore checked on its own.
    for (const char* name :
         {"TMUX", "TMUX_PANE", "TERM", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "PWD", "OLDPWD"})
        seen.remove(QLatin1StringView(name));
    return seen;
}

TEST_F(Launching, HeldAgentSeesExactlyTheComputedEnvironment) {
    // Both imitate variables inherited from an enclosing session. CLAUDECODE must not reach the
    // program at all, and TMUX must not reach it with this value.
    captured.insert(QStringLiteral("CLAUDECODE"), QStringLiteral("1"));
    captured.insert(QStringLiteral("TMUX"), QStringLiteral("/theirs,1,0"));
    makeManager();
    const QString written = scratch.filePath(QStringLiteral("environment"));
    LaunchSpec spec = agent({QStringLiteral("environment"), written, QStringLiteral("wait")});
    // The values hold what a shell would expand, split or unquote, a newline included, and must
    // arrive literally: $(false) as those eight characters, not as the empty output of a command.
    // HOME has to win over the captured one, and A-B is no valid shell variable name.
    spec.environment = {{"QUOTES", "it's \"so\""}, {"LINES", "one\ntwo"}, {"MONEY", "$HOME ${X} $(false)"},
                        {"TICKS", "`echo no`"},    {"A-B", "dropped"},    {"HOME", "/home/other"}};
    const ExecutionID id;
    const Execution execution = runTask(manager->launch(spec, ProviderID::codex, id, std::nullopt));

    // The script goes on to wait after writing, so the program is still alive for the process and
    // pane checks further down.
    const auto seen = parseEnvironment(waitForFile(written));
    QMap<QString, QString> expected = ProcessRegistry::environment(captured, spec.environment);
    expected.insert(QStringLiteral("CORVANE_EXECUTION_ID"), id.description());
    // The computed environment still holds A-B; it is lost on the way into the pane, so the
    // expectation drops it by hand.
    expected.remove(QStringLiteral("A-B"));
    EXPECT_EQ(withoutPaneVariables(seen), withoutPaneVariables(expected));
    EXPECT_TRUE(seen.contains(QStringLiteral("TMUX"))) << "an agent keeps the pane's tmux";
    // The pane has its own TMUX, pointing at the server that holds it, in place of the captured
    // value.
    EXPECT_NE(seen.value(QStringLiteral("TMUX")), QStringLiteral("/theirs,1,0"));
    EXPECT_FALSE(seen.contains(QStringLiteral("CLAUDECODE")));

    const QString folder = manager->launchFolder(id);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(modeOf(folder), 0700);
    // The variables travel through this file. The program has already written its own dump, so the
    // file must have been read before now, and no wait is needed.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/environment"))) << "read once and deleted";

    EXPECT_EQ(execution.host, ExecutionHost::tmux(manager->tmux()->socket(), TmuxServer::sessionName(id)));
    // The launch time comes from the test clock, which has not been moved here, so it can be
    // compared exactly.
    EXPECT_EQ(execution.launchedAt, Date::fromUnix(1700000000.0));
    EXPECT_EQ(execution.role, ExecutionRole::agent);
    EXPECT_TRUE(execution.isEntryKnown);
    ASSERT_TRUE(execution.pid && execution.pid->isLocal());
    const auto pane = runTask(manager->tmux()->pane(TmuxServer::sessionName(id), std::nullopt));
    ASSERT_TRUE(pane);
    // The pane's own process is the holder; the program, which the wrapper replaced itself with, is its job.
    EXPECT_EQ(manager->entries().at(id).hosted->holder, std::optional<qint32>(pane->pid));
    EXPECT_EQ(SystemProcessInspector().parent(execution.pid->number()), std::optional<qint32>(pane->pid));
    // Argument 0 is the interpreter and argument 1 the script. A wrapper shell still standing in
    // between would show its own arguments here.
    EXPECT_EQ(SystemProcessInspector().arguments(execution.pid->number()).value_or(QStringList()).value(1),
              agentScript());
    EXPECT_EQ(manager->execution(id), execution);
    // A finished launch has to leave the list of those under way, as it has an entry now.
    EXPECT_TRUE(manager->launching().isEmpty());

    const auto metadata = runTask(manager->tmux()->metadata(TmuxServer::sessionName(id)));
    ASSERT_TRUE(metadata);
    // Each expected pair is looked up by name, so other variables in the session do not disturb
    // the check.
    for (auto [name, value] : ProcessManager::sessionMetadata(execution, std::nullopt).asKeyValueRange())
        EXPECT_EQ(metadata->value(name), value) << name.toStdString();
}

TEST_F(Launching, HeldShellLosesTheServerAddressAndAConsoleKeepsIt) {
    const QString shellWrote = scratch.filePath(QStringLiteral("shell"));
    makeManager(
        true, QStringList{agentScript(), QStringLiteral("environment"), shellWrote, QStringLiteral("wait")});
    const QString folder = work.path();
    runTask(manager->launchShell(folder, std::nullopt, ProviderID::claudeCode, ExecutionID()));
    const auto shellSees = parseEnvironment(waitForFile(shellWrote));
    // tmux finds its server through TMUX, so without it a tmux command typed in this shell does
    // not address the server holding the shell.
    EXPECT_FALSE(shellSees.contains(QStringLiteral("TMUX")));
    EXPECT_FALSE(shellSees.contains(QStringLiteral("TMUX_PANE")));
    EXPECT_FALSE(shellSees.contains(QStringLiteral("CORVANE_EXECUTION_ID")));
    // This shows that the shell does run inside a tmux pane, so TMUX is missing because it was
    // taken out and not because it was never set.
    EXPECT_EQ(shellSees.value(QStringLiteral("TERM_PROGRAM")), QStringLiteral("tmux")) << "tmux's own value";

    const QString consoleWrote = scratch.filePath(QStringLiteral("console"));
    const ExecutionID console;
    // Two characters repeated 32 times make a token of 64.
    const QString token = QStringLiteral("ab").repeated(32);
    runTask(
        manager->launchConsole(agent({QStringLiteral("environment"), consoleWrote, QStringLiteral("wait")}),
                               ProviderID::claudeCode, console, token));
    const auto consoleSees = parseEnvironment(waitForFile(consoleWrote));
    EXPECT_TRUE(consoleSees.contains(QStringLiteral("TMUX")));
    EXPECT_TRUE(consoleSees.contains(QStringLiteral("TMUX_PANE")));
    EXPECT_EQ(consoleSees.value(QStringLiteral("CORVANE_CONSOLE_TOKEN")), token);
    EXPECT_EQ(consoleSees.value(QStringLiteral("CORVANE_EXECUTION_ID")), console.description());

    const QString tokenFile = manager->consoleTokenFile(console);
    EXPECT_EQ(modeOf(tokenFile), 0600);
    // The token reaches the console twice, as a variable and in this owner-only file. The
    // comparison is exact, so the file holds the bare token without a newline.
    EXPECT_EQ(waitForFile(tokenFile), token.toUtf8());
    EXPECT_EQ(runTask(manager->consoleToken(console)), token);
    EXPECT_EQ(manager->liveExecutions(), QList<Execution>()) << "neither is an agent";
    // The console is live as well but counts neither as an agent nor as a shell, so the count is 1
    // and not 2.
    EXPECT_EQ(manager->liveShells().size(), 1);
}

TEST_F(Launching, SessionMetadataVariants) {
    // The id is given in upper case with braces, and the metadata must carry it in lower case
    // without them.
    Execution execution{.id = ExecutionID(QUuid("{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}")),
                        .provider = ProviderID::claudeCode,
                        .workingDirectory = QStringLiteral("/w d"),
                        .launchedAt = Date::fromUnix(1700000000.0),
                        .role = ExecutionRole::shell};
    // These five are present in each row below. Whole seconds keep a decimal, as in 1700000000.0.
    const QMap<QString, QString> always{{"CORVANE_EXECUTION_ID", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"},
                                        {"CORVANE_PROVIDER", "claude"},
                                        {"CORVANE_LAUNCHED_AT", "1700000000.0"},
                                        {"CORVANE_WORKING_DIRECTORY", "/w d"},
                                        {"CORVANE_ROLE", "shell"}};
    struct Case {
        const char* name;
        std::optional<QString> remoteControlName;
        std::optional<QString> rejoinedEntry;
        std::optional<SessionKey> key;
        QMap<QString, QString> extra;
    };
    const SessionKey key = SessionKey::launch(execution.id);
    // A name alone also writes the rejoined entry, as the word none, while an entry alone writes
    // no name. With neither, both variables are absent, so "none" and "absent" are different
    // answers for whoever reads the session back.
    const QList<Case> cases{
        {"neither", std::nullopt, std::nullopt, std::nullopt, {}},
        {"a name without an entry",
         QStringLiteral("n"),
         std::nullopt,
         std::nullopt,
         {{"CORVANE_REMOTE_CONTROL_NAME", "n"}, {"CORVANE_REJOINED_ENTRY", "none"}}},
        {"an entry without a name",
         std::nullopt,
         QStringLiteral("e"),
         std::nullopt,
         {{"CORVANE_REJOINED_ENTRY", "e"}}},
        {"both, and a key",
         QStringLiteral("n"),
         QStringLiteral("e"),
         key,
         {{"CORVANE_REMOTE_CONTROL_NAME", "n"},
          {"CORVANE_REJOINED_ENTRY", "e"},
          {"CORVANE_SESSION_KEY", key.rawValue()}}},
    };
    for (const Case& c : cases) {
        execution.remoteControlName = c.remoteControlName;
        execution.rejoinedEntry = c.rejoinedEntry;
        QMap<QString, QString> expected = always;
        expected.insert(c.extra);
        EXPECT_EQ(ProcessManager::sessionMetadata(execution, c.key), expected) << c.name;
    }
    execution.launchedAt = Date::fromUnix(1700000000.25);
    EXPECT_EQ(ProcessManager::sessionMetadata(execution, std::nullopt).value("CORVANE_LAUNCHED_AT"),
              QStringLiteral("1700000000.25"));
    // 0.1 has no exact binary form, so the text needs enough digits to parse back to the same
    // double. The comparison is with what Date returns, in case Date itself rounds, and not with
    // the literal.
    execution.launchedAt = Date::fromUnix(0.1);
    EXPECT_EQ(
        ProcessManager::sessionMetadata(execution, std::nullopt).value("CORVANE_LAUNCHED_AT").toDouble(),
        Date::fromUnix(0.1).secondsSince1970())
        << "reads back to the same double";
}

TEST_F(Launching, PlaceholdersPointIntoTheLaunchFolder) {
    makeManager();
    const ExecutionID id;
    const QString wrote = scratch.filePath(QStringLiteral("folder"));
    // The placeholder is replaced by the full path of the support file. Printing it puts the
    // result on the screen, and the environment dump that follows tells the test that the print
    // step is over.
    LaunchSpec spec = agent({QStringLiteral("print"), QStringLiteral("{{corvane:file:settings.json}}"),
                             QStringLiteral("environment"), wrote, QStringLiteral("wait")});
    spec.supportFiles = {{QStringLiteral("settings.json"), "{\"a\": 1}"}};
    runTask(manager->launch(spec, ProviderID::claudeCode, id, std::nullopt));
    waitForFile(wrote);
    const QString file = manager->launchFolder(id) + QStringLiteral("/settings.json");
    EXPECT_EQ(waitForFile(file), QByteArray("{\"a\": 1}"));
    // The pane wraps the long path.
    EXPECT_TRUE(runUntil(
        [&] { return runTask(manager->screen(id)).value_or(QString()).remove(u'\n').contains(file); }));
}

TEST_F(Launching, TmuxRefusingOrSilent) {
    using Fault = FaultyRunner::Fault;
    // One row sets a fault for each of three tmux commands, then gives the message the launch must
    // fail with and whether its folder may still exist afterwards.
    struct Case {
        const char* name;
        Fault newSession;
        Fault hasSession;
        Fault listPanes;
        std::optional<QString> failure; // none: the launch goes on
        bool folderKept;
    };
    // What counts is whether a session may exist. When new-session stays silent, has-session is
    // asked: a no fails the launch and removes the folder, a yes lets the launch go on, and no
    // answer fails it but keeps the folder, since a program that did start would still need its
    // files. silentAfterRunning means the command took effect and its answer was lost.
    const QList<Case> cases{
        {"refused", Fault::refused, Fault::none, Fault::none,
         QStringLiteral("tmux would not start the session: duplicate session: made up"), false},
        {"silent, and no session", Fault::silentBeforeRunning, Fault::none, Fault::none,
         QStringLiteral("tmux did not start the session: no answer"), false},
        {"silent, and nobody can tell", Fault::silentBeforeRunning, Fault::silentBeforeRunning, Fault::none,
         QStringLiteral(
             "tmux could not be reached, and the session may have started: has-session did not answer"),
         true},
        {"silent, but the session exists", Fault::silentAfterRunning, Fault::none, Fault::none, std::nullopt,
         true},
        {"no pane listed", Fault::none, Fault::none, Fault::emptyAnswer,
         QStringLiteral("tmux did not report the new session"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeManager();
        // The hook holds a reference to the current row, so it must be replaced before the row
        // goes out of scope.
        runner->fault = [&](const QString& command) {
            if (command == QStringLiteral("new-session")) return c.newSession;
            if (command == QStringLiteral("has-session")) return c.hasSession;
            if (command == QStringLiteral("list-panes")) return c.listPanes;
            return Fault::none;
        };
        const ExecutionID id;
        try {
            runTask(manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, id, std::nullopt));
            // Arriving here without an exception is right just for the row that has no failure
            // text.
            EXPECT_FALSE(c.failure) << "launched";
            EXPECT_TRUE(manager->execution(id));
        } catch (const CorvaneError& error) {
            EXPECT_EQ(refusal(error),
                      refusal(CorvaneError::launchFailed(ProviderID::codex, c.failure.value_or(QString()))));
            EXPECT_FALSE(manager->execution(id)) << "a failed launch stores nothing";
        }
        EXPECT_TRUE(manager->launching().isEmpty());
        // The path follows from the id alone, so it can be asked for even when the launch stored
        // no entry.
        const QString folder = manager->launchFolder(id);
        EXPECT_EQ(QFileInfo(folder).isDir(), c.folderKept);
        if (c.failure && c.folderKept) {
            // The environment file that was never read stays with the folder, private.
            EXPECT_EQ(modeOf(folder + QStringLiteral("/environment")), 0600);
        }
        // The faults are lifted so that the presence question below gets tmux's true answer.
        runner->fault = [](const QString&) { return Fault::none; };
        // In these rows new-session really ran. The one whose pane was not listed must have had
        // its session killed, so it is absent; the one whose answer was lost goes on and is
        // present. In the other rows tmux created nothing.
        if (c.newSession == Fault::none || c.newSession == Fault::silentAfterRunning) {
            const auto presence = runTask(manager->tmux()->presence(TmuxServer::sessionName(id)));
            EXPECT_EQ(presence, c.failure ? TmuxServer::Presence::absent : TmuxServer::Presence::present)
                << "a session without a pane is killed";
        }
        manager.reset();
    }
}

TEST_F(Launching, RefusalsBeforeAnythingStarts) {
    makeManager();
    const QString file = scratch.filePath(QStringLiteral("plain"));
    // Opening for writing creates an empty file, closed again when the temporary goes. The loop
    // thus tries a path that does not exist and one that exists but is not a folder.
    QFile(file).open(QIODevice::WriteOnly);
    for (const QString& folder : {scratch.filePath(QStringLiteral("gone")), file}) {
        const ExecutionID id;
        EXPECT_EQ(
            expectThrows([&] { runTask(manager->launchShell(folder, std::nullopt, ProviderID::codex, id)); }),
            refusal(CorvaneError::shellNotStarted(folder + QStringLiteral(" is not a folder any more."))));
        EXPECT_FALSE(manager->execution(id));
        EXPECT_FALSE(QFileInfo::exists(manager->launchFolder(id)));
    }

    // The part after the @ names a machine. The assertion makes sure the key was parsed that way,
    // as a key without a machine would not lead to this refusal.
    const auto remote = SessionKey::fromRaw(QStringLiteral("codex:abc@123456789012"));
    ASSERT_TRUE(remote && remote->machine());
    EXPECT_EQ(
        expectThrows([&] { runTask(manager->launch(agent({}), ProviderID::codex, ExecutionID(), remote)); }),
        refusal(
            CorvaneError::launchFailed(ProviderID::codex, QStringLiteral("its computer is not connected"))));
    // The reason is the same as for the agent, but a shell reports it as shellNotStarted, not as
    // launchFailed.
    EXPECT_EQ(expectThrows([&] {
                  runTask(manager->launchShell(work.path(), remote, ProviderID::codex, ExecutionID()));
              }),
              refusal(CorvaneError::shellNotStarted(QStringLiteral("its computer is not connected"))));
    EXPECT_TRUE(manager->entries().empty());

    // A console needs the program's own tmux: nothing is asked or written without it.
    makeManager(false);
    const ExecutionID console;
    EXPECT_EQ(
        expectThrows([&] {
            runTask(manager->launchConsole(agent({}), ProviderID::claudeCode, console, QStringLiteral("t")));
        }),
        refusal(CorvaneError::launchFailed(
            ProviderID::claudeCode, QStringLiteral("the Claude app's console needs Corvane's own tmux"))));
    // The path can be computed without an entry, so the test can show that the token was not
    // written before the refusal.
    EXPECT_FALSE(QFileInfo::exists(manager->consoleTokenFile(console)));
}

} // namespace
} // namespace corvane::test::launching
