/*
 * Checks how a process manager takes over the tmux sessions that an earlier one left running. The
 * fixture tests launch sessions, drop or replace the manager, change something on the server
 * without it, then let a new manager on the same socket and support folder survey what is there. A
 * `TmuxServer` copied out of the first manager drives tmux in the meantime. Where a race matters,
 * the fault hook of `FaultyRunner` holds one command, the test acts, and sending on the release
 * lets adoption go on. The last cases check how session metadata is written, read back and turned
 * into an execution.
 */
#include "LaunchTestSupport.h"

#include "CorvaneCore/Platform/SessionMetadata.h"

#include <QProcess>

#include <algorithm>

namespace corvane::test::launching {
namespace {

// One session of each kind is left behind, so that a single survey has to sort them all: a running
// agent and shell with their session keys, a console, an agent that ends with status 4 while no
// manager exists, and sessions the program's metadata does not describe. The checks then cover the
// survey's lists, the sessions still on the server and the launch folders still on disk.
TEST_F(Launching, ASecondManagerAdoptsWhatTheFirstLeft) {
    makeManager(true, QStringList{agentScript(), QStringLiteral("wait")});
    // A copy, since the manager it comes from is destroyed before the server is driven further.
    const TmuxServer server = *manager->tmux();
    const SessionKey key = SessionKey::launch(ExecutionID());
    const SessionKey beside = SessionKey::launch(ExecutionID());
    LaunchSpec named = agent({QStringLiteral("wait")});
    named.remoteControlName = QStringLiteral("rc");
    const Execution agentRun = runTask(manager->launch(named, ProviderID::claudeCode, ExecutionID(), key));
    const Execution shell =
        runTask(manager->launchShell(work.path(), beside, ProviderID::codex, ExecutionID()));
    const Execution console = runTask(
        manager->launchConsole(agent({QStringLiteral("wait")}), ProviderID::claudeCode, ExecutionID(), "t"));
    // The agent blocks on its `read` step until Enter is sent below, then writes this file and
    // exits with 4. That puts its end after the first manager has gone, so only tmux can tell the
    // status.
    const QString endedWrote = scratch.filePath(QStringLiteral("ended"));
    const Execution ending =
        runTask(manager->launch(agent({QStringLiteral("read"), QStringLiteral("environment"), endedWrote,
                                       QStringLiteral("exit"), QStringLiteral("4")}),
                                ProviderID::codex, ExecutionID(), std::nullopt));
    manager.reset();

    // While away: one agent ends, and sessions without the program's metadata appear.
    EXPECT_TRUE(runTask(server.sendKeys({TerminalKey::enter}, TmuxServer::sessionName(ending.id))));
    waitForFile(endedWrote);
    // A name that parses to an execution id, with a live pane but no metadata: the survey can only
    // report it as unread, and must leave it alone.
    const ExecutionID bare;
    runTask(server.createSession(TmuxServer::sessionName(bare), QStringLiteral("/"),
                                 {QStringLiteral("/bin/sleep"), QStringLiteral("100")}, {}, 80, 24));
    // The same without metadata, but its program ends at once. It belongs in none of the survey's
    // lists, and its session must still be there afterwards.
    const ExecutionID bareEnded;
    runTask(server.createSession(TmuxServer::sessionName(bareEnded), QStringLiteral("/"),
                                 {QStringLiteral("/bin/true")}, {}, 80, 24));
    runTask(server.createSession(QStringLiteral("vq-not-a-uuid"), QStringLiteral("/"),
                                 {QStringLiteral("/bin/sleep"), QStringLiteral("100")}, {}, 80, 24));
    // Three folders that no launch made. The one named by a fresh id has no session and is to be
    // swept; `not-a-uuid` is no launch's name and stays; the one of `bare` stays because its
    // session exists.
    const QString launches = configuration.launchSupportDirectory();
    for (const QString& name :
         {QStringLiteral("not-a-uuid"), ExecutionID().description(), bare.description()})
        QDir().mkpath(launches + u'/' + name);
    // A dead pane can be seen before its status is known. Adopting in that gap would leave no exit
    // status to compare with the expected 4, so the wait asks for both.
    ASSERT_TRUE(runUntil(
        [&] {
            const auto pane = runTask(server.pane(TmuxServer::sessionName(ending.id), std::nullopt));
            return pane && pane->isDead && (pane->deadStatus || pane->deadSignal);
        },
        std::chrono::seconds(20)));

    makeManager(true, QStringList{agentScript(), QStringLiteral("wait")});
    auto heard = std::make_shared<Heard>();
    DestroyableFrame listening = listen(manager->events(), heard);
    // Consoles are left out of this survey; `adoptConsoles` takes the one that is waiting further
    // down.
    const HostedSurvey survey = runTask(manager->adoptHostedSessions(false));
    EXPECT_EQ(survey.adopted, (QList<HostedSurvey::Adoption>{{agentRun, key}}));
    EXPECT_EQ(survey.shells, (QList<HostedSurvey::Adoption>{{shell, beside}}));
    EXPECT_EQ(survey.consoles, QList<HostedSurvey::Adoption>()) << "consoles not taken";
    // Its program's pid went with it: the pane's own, its holder's, is what is left to tell.
    Execution endedAway = ending.ended(ExitStatus::exited(4));
    // The pid is copied from the survey so that the comparison covers every other field, and the
    // check after it shows that the pid did change. `value(0)` yields a default execution when the
    // list is empty, so a missing entry fails the comparison rather than reading out of range.
    endedAway.pid = survey.endedWhileAway.value(0).pid;
    EXPECT_EQ(survey.endedWhileAway, QList<Execution>{endedAway});
    EXPECT_NE(endedAway.pid, ending.pid);
    EXPECT_EQ(survey.unread, QList<ExecutionID>{bare});
    EXPECT_EQ(survey.shortfall, std::nullopt);
    EXPECT_TRUE(runUntil([&] { return heard->of<ProcessEvent::Started>().size() == 1; }))
        << "an adopted agent is announced";

    const auto presence = [&](const QString& session) { return runTask(server.presence(session)); };
    // Once its end has been reported, the ended agent's session is removed, and its launch folder
    // with it.
    EXPECT_EQ(presence(TmuxServer::sessionName(ending.id)), TmuxServer::Presence::absent);
    EXPECT_EQ(presence(TmuxServer::sessionName(bareEnded)), TmuxServer::Presence::present)
        << "not ours to clear";
    EXPECT_EQ(presence(QStringLiteral("vq-not-a-uuid")), TmuxServer::Presence::present);
    QStringList left = QDir(launches).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    left.sort();
    // The console has not been adopted yet, but its session lives, so its folder counts as in use.
    // Missing from this list are the folder of the ended agent and the one whose id had no
    // session.
    QStringList expected{QStringLiteral("not-a-uuid"), bare.description(), agentRun.id.description(),
                         shell.id.description(), console.id.description()};
    expected.sort();
    EXPECT_EQ(left, expected);

    // The adopted sessions are the manager's now.
    EXPECT_TRUE(runTask(manager->typeLiterally(QStringLiteral("x"), agentRun.id)));
    EXPECT_EQ(manager->entries().at(shell.id).session, beside);

    const auto consoles = runTask(manager->adoptConsoles());
    ASSERT_TRUE(consoles);
    EXPECT_EQ(*consoles, (QList<HostedSurvey::Adoption>{{console, std::nullopt}}));
    // This manager was never given the token, so it must have come back from what the first one
    // left behind.
    EXPECT_EQ(runTask(manager->consoleToken(console.id)), QStringLiteral("t"));
    // A repeated survey must not adopt again what the manager already holds, even when consoles
    // are asked for. The session without metadata is reported as unread once more.
    const HostedSurvey again = runTask(manager->adoptHostedSessions(true));
    EXPECT_TRUE(again.adopted.isEmpty() && again.shells.isEmpty() && again.consoles.isEmpty());
    EXPECT_EQ(again.unread, QList<ExecutionID>{bare});
}

// Adoption of several sessions must overlap, yet the result must not depend on which viewer is
// ready first. Holding the login shell shows the overlap, and comparing with tmux's own listing
// shows the order.
TEST_F(Launching, TheSessionsLeftAreHeldSideBySideAndGivenBackInTheirOrder) {
    makeManager();
    QList<ExecutionID> left;
    for (int i = 0; i < 3; ++i)
        left << runTask(manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, ExecutionID(),
                                        std::nullopt))
                    .id;
    const TmuxServer server = *manager->tmux();
    manager.reset();

    // Each viewer starts with the login environment: while the interactive shell is held, every hold that
    // has begun waits for it.
    auto shell = std::make_shared<FaultyRunner>();
    // Only the login shell's run, which has an empty command here, is held. The tmux commands go
    // through the fixture's own runner inside `server` and are not affected.
    shell->fault = [](const QString& command) {
        return command.isEmpty() ? FaultyRunner::Fault::held : FaultyRunner::Fault::none;
    };
    auto release = shell->releaseHeld();
    // Built by hand because `makeManager` supplies an environment from `captured`, which would not
    // wait for this shell.
    manager = std::make_unique<ProcessManager>(
        clock, std::make_shared<ShellEnvironment>(shell, QStringLiteral("/bin/sh")), configuration, server);
    auto adopting = manager->adoptHostedSessions(false);
    ASSERT_TRUE(runUntil([&] { return shell->held == 1; }));
    // Were the sessions taken one after another, only the first would have an entry while the
    // shell is held. With all three present and one shell run held, they are waiting on the same
    // environment.
    for (const ExecutionID& id : left)
        EXPECT_EQ(manager->entries().count(id), 1u) << "held before the first viewer has its environment";
    release.send(true);
    const HostedSurvey survey = runTask(std::move(adopting));

    // The order expected is that of the listing, which need not be the order of launch, so it is
    // asked of tmux here.
    const Result<QList<TmuxServer::Pane>> panes = runTask(server.panes());
    ASSERT_TRUE(panes);
    QList<ExecutionID> listed;
    for (const TmuxServer::Pane& pane : *panes)
        if (const auto id = TmuxServer::executionFromSessionName(pane.session)) listed << *id;
    QList<ExecutionID> adopted;
    for (const HostedSurvey::Adoption& adoption : survey.adopted)
        adopted << adoption.execution.id;
    EXPECT_EQ(adopted, listed);
    // Sorting both sides by id leaves only the question whether the same sessions came back, apart
    // from their order.
    const auto ordered = [](QList<ExecutionID> ids) {
        std::sort(ids.begin(), ids.end(),
                  [](const ExecutionID& a, const ExecutionID& b) { return a.description() < b.description(); });
        return ids;
    };
    EXPECT_EQ(ordered(adopted), ordered(left));
    for (const ExecutionID& id : left)
        EXPECT_TRUE(manager->entries().at(id).terminal) << "each has its viewer";
}

// What tmux answers of a session: `format` expanded for its window, or for each of its clients.
QString tmuxSays(const TmuxServer& server, const QString& session, const QString& format,
                 bool clients = false) {
    // Runs tmux directly rather than through the fixture's runner, so neither a fault set there
    // nor the manager's own view affects the answer. The `=` makes tmux match the session name
    // exactly instead of by prefix.
    QProcess tmux;
    // A client is of a session, a size of its window.
    tmux.start(QStringLiteral("/usr/bin/tmux"),
               clients
                   ? QStringList{QStringLiteral("-S"), server.socket(), QStringLiteral("list-clients"),
                                 QStringLiteral("-t"), u'=' + session, QStringLiteral("-F"), format}
                   : QStringList{QStringLiteral("-S"), server.socket(), QStringLiteral("display-message"),
                                 QStringLiteral("-t"), u'=' + session + u':', QStringLiteral("-p"), format});
    // An empty string stands for no answer as well as for no clients, so callers poll for the
    // result they expect.
    if (!tmux.waitForFinished(10000)) return QString();
    return QString::fromUtf8(tmux.readAllStandardOutput()).trimmed();
}

TEST_F(Launching, AnAdoptedSessionKeepsItsSizeUntilAViewReportsAnother) {
    makeManager();
    const TmuxServer server = *manager->tmux();
    const Execution left = runTask(
        manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, ExecutionID(), std::nullopt));
    const QString session = TmuxServer::sessionName(left.id);
    const QString windowSize = QStringLiteral("#{window_width}x#{window_height}");
    // Its view made it 123 by 47, as a tab of a large window does.
    runTask(manager->io(left.id)->resize(123, 47, CellPixels::nominal()));
    // The resize reaches the window through the viewer, some time after the call returns, so the
    // size is polled. Dropping the manager earlier could leave the window at its former size.
    ASSERT_TRUE(runUntil([&] { return tmuxSays(server, session, windowSize) == u"123x47"; }))
        << tmuxSays(server, session, windowSize).toStdString();
    manager.reset();
    // The first viewer must be off the list before the next one attaches, or its 123x47 could be
    // mistaken for the new viewer's size.
    ASSERT_TRUE(runUntil([&] { return tmuxSays(server, session, windowSize, true).isEmpty(); }))
        << "the first viewer has gone";

    // The next start adopts it with no view shown: its viewer is the window's only client, at its size.
    makeManager();
    const HostedSurvey survey = runTask(manager->adoptHostedSessions(false));
    ASSERT_EQ(survey.adopted.size(), 1);
    const QString clientSize = QStringLiteral("#{client_width}x#{client_height}");
    // The survey can be back before the viewer shows up as a client, and until then the client
    // list is empty.
    ASSERT_TRUE(runUntil([&] { return !tmuxSays(server, session, clientSize, true).isEmpty(); }))
        << "the viewer attaches";
    // Both sizes are asked for: the client's shows what the new viewer attached with, the window's
    // that attaching did not change it.
    EXPECT_EQ(tmuxSays(server, session, clientSize, true), QStringLiteral("123x47"));
    EXPECT_EQ(tmuxSays(server, session, windowSize), QStringLiteral("123x47"));

    // A view that reports another size gives it to the session.
    runTask(manager->io(left.id)->resize(100, 30, CellPixels::nominal()));
    EXPECT_TRUE(runUntil([&] { return tmuxSays(server, session, windowSize) == u"100x30"; }))
        << tmuxSays(server, session, windowSize).toStdString();
}

// Sweeping unused launch folders must not take one that appears while adoption is under way. The
// listing is held, and a launch and a stray folder are made in the gap.
TEST_F(Launching, ALaunchMadeWhileAdoptionWaitsKeepsItsFolder) {
    makeManager();
    const Execution left =
        runTask(manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, ExecutionID(), std::nullopt));
    makeManager();
    // The launch folders are read before the listing, which is held: the launch comes in between.
    bool holding = true;
    // Only the first `list-panes` is held, since the flag is cleared as it is caught. Later ones,
    // and the commands of the launch made meanwhile, go through.
    runner->fault = [&](const QString& command) {
        if (command != QStringLiteral("list-panes") || !holding) return FaultyRunner::Fault::none;
        holding = false;
        return FaultyRunner::Fault::held;
    };
    auto release = runner->releaseHeld();
    auto adopting = manager->adoptHostedSessions(false);
    ASSERT_TRUE(runUntil([&] { return runner->held == 1; }));
    LaunchSpec spec = agent({QStringLiteral("wait")});
    spec.supportFiles = {SupportFile{.name = QStringLiteral("settings.json"), .contents = "{}"}};
    const Execution fresh = runTask(manager->launch(spec, ProviderID::claudeCode, ExecutionID(), std::nullopt));
    const QString support = manager->launchFolder(fresh.id) + QStringLiteral("/settings.json");
    ASSERT_TRUE(QFileInfo::exists(support));
    // A folder with no session, like the one swept in the first test. It survives here only
    // because it was made after adoption had read the folders.
    const QString stray = manager->launchFolder(ExecutionID());
    QDir().mkpath(stray);
    release.send(true);

    const HostedSurvey survey = runTask(std::move(adopting));
    // The new launch is already the manager's own, so the survey names only the session left from
    // before.
    EXPECT_EQ(survey.adopted, (QList<HostedSurvey::Adoption>{{left, std::nullopt}}));
    EXPECT_TRUE(QFileInfo::exists(support)) << "the launch's support files stay";
    EXPECT_TRUE(QFileInfo::exists(stray)) << "made after the listing: left to the next adoption";
    EXPECT_TRUE(manager->execution(fresh.id)->isLive());
}

TEST_F(Launching, AConsoleThatEndsWhileConsolesAreAdoptedIsPassedOver) {
    makeManager();
    const TmuxServer server = *manager->tmux();
    const auto launchConsole = [&] {
        return runTask(
            manager->launchConsole(agent({QStringLiteral("wait")}), ProviderID::claudeCode, ExecutionID(), "t"));
    };
    const Execution first = launchConsole();
    const Execution second = launchConsole();
    // Metadata is expected to be read in the order of the listing, so the console to end is the
    // first listed, whichever was launched first. `kept` is the other one.
    const auto panes = runTask(server.panes());
    ASSERT_TRUE(panes && panes->size() == 2);
    const QString readFirst = panes->first().session;
    const Execution& kept = readFirst == TmuxServer::sessionName(first.id) ? second : first;
    makeManager();
    // The first metadata read waits while its session ends: the listing named it, the read finds it gone.
    bool holding = true;
    runner->fault = [&](const QString& command) {
        if (command != QStringLiteral("show-environment") || !holding) return FaultyRunner::Fault::none;
        holding = false;
        return FaultyRunner::Fault::held;
    };
    auto release = runner->releaseHeld();
    auto adopting = manager->adoptConsoles();
    ASSERT_TRUE(runUntil([&] { return runner->held == 1; }));
    // Goes through the same runner, but only `show-environment` is held, so the session is really
    // gone before the read goes on.
    ASSERT_TRUE(runTask(server.killSession(readFirst)));
    release.send(true);
    const auto consoles = runTask(std::move(adopting));
    ASSERT_TRUE(consoles) << "a session gone is no unreadable server";
    ASSERT_EQ(consoles->size(), 1);
    EXPECT_EQ(consoles->first().execution.id, kept.id);
}

TEST_F(Launching, AFolderNameCannotPoseAsMetadata) {
    // If the line feed were stored raw, the second line would read as a role entry of its own and
    // turn the agent into a console. The percent sign checks that the escape character itself
    // survives the round trip.
    const QString folder = work.path() + QStringLiteral("/project\nCORVANE_ROLE=console\n100%");
    ASSERT_TRUE(QDir().mkpath(folder));
    makeManager();
    const TmuxServer server = *manager->tmux();
    LaunchSpec spec = agent({QStringLiteral("wait")});
    spec.workingDirectory = folder;
    const SessionKey key = SessionKey::launch(ExecutionID());
    const Execution launched = runTask(manager->launch(spec, ProviderID::claudeCode, ExecutionID(), key));
    // As an earlier version wrote it: the values raw.
    const ExecutionID earlier;
    runTask(server.createSession(TmuxServer::sessionName(earlier), QStringLiteral("/"),
                                 {QStringLiteral("/bin/sleep"), QStringLiteral("100")},
                                 {{"CORVANE_EXECUTION_ID", earlier.description()},
                                  {"CORVANE_PROVIDER", "codex"},
                                  {"CORVANE_LAUNCHED_AT", "1700000000.5"},
                                  {"CORVANE_ROLE", "agent"},
                                  {"CORVANE_WORKING_DIRECTORY", "/w 100%\nCORVANE_ROLE=console"}},
                                 80, 24));

    makeManager();
    // Both sessions must come back as agents: the launched one with its whole folder name, the raw
    // one with its folder cut at the line feed, which gives `/w 100%`.
    const HostedSurvey survey = runTask(manager->adoptHostedSessions(false));
    ASSERT_EQ(survey.adopted.size(), 2);
    EXPECT_TRUE(survey.adopted.contains(HostedSurvey::Adoption{launched, key}));
    const auto old = std::find_if(survey.adopted.cbegin(), survey.adopted.cend(),
                                  [&](const auto& adoption) { return adoption.execution.id == earlier; });
    ASSERT_NE(old, survey.adopted.cend());
    EXPECT_EQ(old->execution.role, ExecutionRole::agent) << "the first line of a name holds";
    EXPECT_EQ(old->execution.workingDirectory, QStringLiteral("/w 100%"));
    EXPECT_TRUE(survey.consoles.isEmpty());
}

// Control characters and the percent sign are written as `%` and two upper-case hex digits, so a
// tab (0x09) becomes `%09` and 0x7f becomes `%7F`. Everything else, spaces and non-ASCII letters
// included, stays readable.
TEST(SessionMetadata, ValuesHoldNoLineFeedAndReadBack) {
    struct Case {
        QString value;
        QString written;
    };
    const QList<Case> cases{
        {"/home/a/w d", "/home/a/w d"},
        {"project\nCORVANE_ROLE=console", "project%0ACORVANE_ROLE=console"},
        {"100%", "100%25"},
        {"a\tb\rc\x7f\x01", "a%09b%0Dc%7F%01"},
        {QStringLiteral("caf\u00e9 \u65e5\u672c"), QStringLiteral("caf\u00e9 \u65e5\u672c")},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionMetadata::encoded(c.value), c.written) << c.value.toStdString();
        EXPECT_EQ(SessionMetadata::decoded(c.written), c.value) << c.written.toStdString();
    }
    // Written raw by an earlier version: taken as it is.
    for (const QString raw : {"100%", "%41", "50%-off", "%4", "%zz"})
        EXPECT_EQ(SessionMetadata::decoded(raw), raw) << raw.toStdString();
    const QMap<QString, QString> shown{{"CORVANE_ROLE", "shell"}, {"CORVANE_WORKING_DIRECTORY", "/a%0Ab"},
                                       {"CORVANE_CHECK", "t"}, {"PATH", "/bin"}};
    // Reading picks out known names and decodes their values. `PATH` is dropped, and so is
    // `CORVANE_CHECK`, so the prefix alone is not enough.
    EXPECT_EQ(SessionMetadata::read(shown),
              (QMap<QString, QString>{{"CORVANE_ROLE", "shell"}, {"CORVANE_WORKING_DIRECTORY", "/a\nb"}}));
}

// Having no server differs from a server that does not answer. Without tmux, `adoptConsoles` gives
// an empty list; with a silent `list-panes` it gives no value, and the survey names the command in
// its shortfall.
TEST_F(Launching, AdoptionWithoutAServerOrAnswer) {
    makeManager(false);
    EXPECT_EQ(runTask(manager->adoptHostedSessions(true)), HostedSurvey::notHosting());
    EXPECT_EQ(runTask(manager->adoptConsoles()), QList<HostedSurvey::Adoption>());

    makeManager();
    runner->fault = [](const QString& command) {
        return command == QStringLiteral("list-panes") ? FaultyRunner::Fault::silentBeforeRunning
                                                       : FaultyRunner::Fault::none;
    };
    // Its id has no session, so a sweep after a successful listing would remove it. Without the
    // listing, nothing tells an unused folder from one in use.
    const QString stray = configuration.launchSupportDirectory() + u'/' + ExecutionID().description();
    QDir().mkpath(stray);
    const HostedSurvey survey = runTask(manager->adoptHostedSessions(true));
    EXPECT_EQ(survey.shortfall, QStringLiteral("list-panes did not answer"));
    EXPECT_TRUE(QFileInfo::exists(stray)) << "nothing is swept without a listing";
    EXPECT_EQ(runTask(manager->adoptConsoles()), std::nullopt);
}

TEST(HostedExecution, ReadsTheMetadataWithItsFallbacks) {
    const ExecutionID id;
    TmuxServer::Pane pane{.session = TmuxServer::sessionName(id), .pid = 42};
    // The two times differ from each other and from those in the metadata, so each expected
    // `launchedAt` shows which source was used.
    const Date now = Date::fromUnix(1800000000.0);
    const Date created = Date::fromUnix(1750000000.0);
    // A case with no `provider` expects no execution at all; its other expected values are then
    // not looked at.
    struct Case {
        const char* name;
        QMap<QString, QString> metadata;
        std::optional<Date> createdAt;
        std::optional<ProviderID> provider;
        Date launchedAt;
        ExecutionRole role;
        QString folder;
    };
    // The launch time falls back from the metadata to the session's creation and then to `now`:
    // `soon` does not parse, so 1750000000 is used. An unknown role becomes agent and a missing
    // folder the home directory. The provider has no fallback, and its match is case-sensitive, so
    // `Claude` is refused where `claude` is taken.
    const QList<Case> cases{
        {"everything",
         {{"CORVANE_PROVIDER", "codex"},
          {"CORVANE_LAUNCHED_AT", "1700000000.25"},
          {"CORVANE_ROLE", "shell"},
          {"CORVANE_WORKING_DIRECTORY", "/w"}},
         created,
         ProviderID::codex,
         Date::fromUnix(1700000000.25),
         ExecutionRole::shell,
         "/w"},
        {"unparsable time, unknown role",
         {{"CORVANE_PROVIDER", "claude"}, {"CORVANE_LAUNCHED_AT", "soon"}, {"CORVANE_ROLE", "robot"}},
         created,
         ProviderID::claudeCode,
         created,
         ExecutionRole::agent,
         QDir::homePath()},
        {"no time at all",
         {{"CORVANE_PROVIDER", "claude"}, {"CORVANE_ROLE", "console"}},
         std::nullopt,
         ProviderID::claudeCode,
         now,
         ExecutionRole::console,
         QDir::homePath()},
        {"unknown provider",
         {{"CORVANE_PROVIDER", "Claude"}},
         created,
         std::nullopt,
         now,
         ExecutionRole::agent,
         ""},
        {"no provider", {}, created, std::nullopt, now, ExecutionRole::agent, ""},
    };
    for (const Case& c : cases) {
        pane.createdAt = c.createdAt;
        const auto execution =
            ProcessManager::hostedExecution(id, pane, c.metadata, QStringLiteral("/s"), now);
        // Checked before anything is dereferenced; a mismatch ends the whole test, not just this
        // case.
        ASSERT_EQ(execution.has_value(), c.provider.has_value()) << c.name;
        if (!execution) continue;
        EXPECT_EQ(execution->provider, *c.provider) << c.name;
        EXPECT_EQ(execution->launchedAt, c.launchedAt) << c.name;
        EXPECT_EQ(execution->role, c.role) << c.name;
        EXPECT_EQ(execution->workingDirectory, c.folder) << c.name;
        EXPECT_EQ(execution->pid, ProcessRef::local(42));
        EXPECT_EQ(execution->host, ExecutionHost::tmux(QStringLiteral("/s"), pane.session));
    }
}

} // namespace
} // namespace corvane::test::launching
