/*
 * Checks the script that looks over, stops and deletes a runtime folder on a host, and the parser
 * that turns its records into an Answer. Two tests need no shell; the fixture tests run the script
 * through hosting shells against real tmux servers, detached processes, zombies and stub programs.
 * Look reports, stop ends panes and given processes within a deadline, and deleting removes the
 * folder unless something there still lives or the server can't be read. The shells of a test take
 * turns on one runtime folder, so a pass that changes it has to restore what the next one expects.
 */
#include "CorvaneCore/RemoteScripts/RemoteRemovalScript.h"

#include "CorvaneCore/Platform/SessionMetadata.h"
#include "support/ComputerIdentity.h"
#include "support/HostileNames.h"
#include "support/TestSupport.h"

#include "AttachedTmuxClient.h"
#include "HostingShells.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace Scripts = RemoteHostingScripts;
using Answer = Scripts::RemovalAnswer;
using Step = Scripts::RemovalStep;

TEST(RemovalAnswerTest, RecordsReadByTheirFirstField) {
    struct Case {
        const char* name;
        QByteArray output;
        std::optional<Answer> answer;
    };
    // Expected answers start from a default Answer, which stands for no server, nothing found and
    // nothing deleted, and set just the fields their case is about.
    Answer other;
    other.isAnotherMachine = true;
    Answer look;
    // Built from the records of the "a look" case. Front 13 has an empty name and becomes "a
    // program"; `front x` and the front without a name field are dropped.
    look.server = Answer::Server::listed();
    look.fronts = {{12, "vim"}, {13, "a program"}};
    // The key is percent-decoded, so `line%0Afeed` regains its line break, and it keeps later
    // tabs, as in `a\tb`. An empty key gives nullopt. Pane 103 has no role and counts as an agent,
    // while a pane line with a bad pid or too few fields is skipped.
    look.panes = {{100, ExecutionRole::agent, "vq-a", QStringLiteral("claude:line\nfeed")},
                  {101, ExecutionRole::shell, "vq-b", std::nullopt},
                  {102, ExecutionRole::console, "vq-c", QStringLiteral("a\tb")},
                  {103, ExecutionRole::agent, "vq-d", std::nullopt}};
    // Of the four bound records one survives: `56` has a field too many, and `pid` is no number.
    look.bound = {{"0c5e", 55}};
    Answer unreadable;
    unreadable.server = Answer::Server::unreadable("open\tfailed");
    // A server word that is missing or unknown reads as unreadable with an empty reason, not as no
    // server. That is the cautious reading, because no server would mean that no sessions remain.
    Answer bare;
    bare.server = Answer::Server::unreadable("");
    Answer deleted;
    deleted.deleted = true;
    // A later server record replaces an earlier one, so listed then strange gives unreadable.
    // Without the closing `end` even a deleted record doesn't count: the cut case gives nullopt.
    const QList<Case> cases{
        {"another machine", "machine\tother\nend\n", other},
        {"a machine record without a word", "machine\nend\n", Answer{}},
        {"a look", "front\t12\tvim\nfront\t13\t\nfront\tx\tsh\nfront\t14\nserver\tlisted\n"
                   "pane\t100\tagent\tvq-a\tclaude:line%0Afeed\npane\t101\tshell\tvq-b\t\npane\t102\tconsole\tvq-c\ta\tb\n"
                   "pane\t103\t\tvq-d\t\npane\tpid\tagent\tvq-e\t\npane\t104\tagent\nbound\t0c5e\t55\nbound\t0c5e\t56\textra\n"
                   "bound\t0c5e\tpid\nend\n",
         look},
        {"unreadable with its reason", "server\tunreadable\topen\tfailed\nend\n", unreadable},
        {"any other server word", "server\tlisted\nserver\tstrange\nend\n", bare},
        {"a server record without a word", "server\nend\n", bare},
        {"deleted", "server\tnone\ndeleted\nend\n", deleted},
        {"kept", "server\tnone\nkept\nend\n", Answer{}},
        {"cut", "server\tnone\ndeleted\n", std::nullopt},
        {"nothing", "", std::nullopt},
        {"noise", "\xff\xfe\x01\nserver\tnone\nend\n", Answer{}},
    };
    for (const Case& c : cases) EXPECT_EQ(Scripts::removalAnswer(c.output), c.answer) << c.name;
    // Panes 100 and 103 count; the shell and the console don't.
    EXPECT_EQ(look.agents().size(), 2);
}

TEST(RemovalAnswerTest, GivenStartsEnterTheStopInTheLadderForm) {
    // The two lists stay apart in the script, each as one quoted word list of pid=start pairs. The
    // last number is the grace in seconds.
    const RemoteScript stop = Scripts::removal(
        Step::stop(false, {{42, "Mon Jan  1 09:05:07 2024"}, {43, "123456"}}, {{44, "Tue Feb 2 10:00:00 2025"}}, 5),
        Scripts::RuntimeFolder::installation("0123456789ab"), std::nullopt, {}, "/proc");
    // Spaces inside a start would split the pair, so each run becomes one underscore: `Mon Jan  1`
    // with two spaces turns into `Mon_Jan_1`. The same form has to be used for the start read on
    // the host, or the comparison would fail.
    EXPECT_TRUE(stop.body.contains("'42=Mon_Jan_1_09:05:07_2024 43=123456'")) << stop.body.toStdString();
    EXPECT_TRUE(stop.body.contains("'44=Tue_Feb_2_10:00:00_2025'"));
    // The deadline is three times the grace plus three seconds: 3 * 5 + 3 = 18.
    EXPECT_TRUE(stop.body.contains("$(date +%s) + 18"));
    EXPECT_FALSE(stop.body.contains("uname")) << "no identity, no check";
}

// Gives each test a runtime folder inside a parent with a hostile name, and helpers to run a step
// there, start tmux sessions and start processes outside tmux.
class RemovalScriptTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { test::HostingSshds::stopAll(); }
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // This name is part of the paths handed to the scripts and of the socket path. TearDown
        // then asserts that pwnedUnder finds nothing below the root.
        parent = root.path() + u'/' + QString::fromUtf8(test::HostileNames::hostileFolderName());
        // The runtime folder lies one level below its parent, so a test can tell removal of the
        // folder from removal of the emptied parent.
        runtime = parent + "/rt";
        ASSERT_TRUE(QDir().mkpath(runtime + "/launches"));
        socket = runtime + "/tmux.sock";
    }
    void TearDown() override {
        test::killServer(socket);
        // SIGKILL is needed because the recorders trap HUP and TERM.
        for (const qint32 pid : started) ::kill(pid, SIGKILL);
        EXPECT_FALSE(test::HostileNames::pwnedUnder(root.path()));
    }
    QList<test::HostingShell> shells(bool remoteToo = true) const {
        return test::hostingShells(test::scriptEnvironment(root.path()), remoteToo);
    }
    // Runs one step on the runtime folder and parses the output; nullopt means that the answer was
    // cut. Leaving the identity out skips the machine check, while an empty string is an identity
    // and is compared.
    std::optional<Answer> run(const test::HostingShell& shell, const Step& step,
                              const std::optional<QString>& identity = std::nullopt) const {
        return Scripts::removalAnswer(
            shell.run(Scripts::removal(step, Scripts::RuntimeFolder::path(runtime), identity, {}, "/proc")));
    }
    // A process outside tmux in a session of its own, recording HUP and TERM and ignoring both.
    qint32 startRecorder(const QString& name) {
        const QString log = root.path() + u'/' + name + ".log";
        // The pid file is written after both traps are set, so once it exists the signals are
        // recorded and no longer end the process. The short sleeps matter because the shell runs a
        // trap between commands, within about a second.
        test::writeProgram(root.path() + u'/' + name, "trap 'echo HUP >>\"$0.log\"' HUP\n"
                                                             "trap 'echo TERM >>\"$0.log\"' TERM\n"
                                                             "echo $$ >\"$0.pid\"\nwhile :; do sleep 1; done\n");
        // With -f, setsid forks and returns, so the pid has to come from the file. A return of 0
        // means the start failed, and callers assert against it before using the pid: signalling 0
        // would hit the test's own process group.
        if (QProcess::execute("setsid", {"-f", "/usr/bin/dash", root.path() + u'/' + name}) != 0) return 0;
        if (!test::runUntil([&] { return QFile::exists(root.path() + u'/' + name + ".pid"); })) return 0;
        const qint32 pid = test::fileContents(root.path() + u'/' + name + ".pid").trimmed().toInt();
        // Noted for TearDown, which kills whatever a test didn't end itself.
        started << pid;
        return pid;
    }
    // Values are encoded before they enter tmux's environment, which lets keys with line breaks or
    // other odd characters come back whole from the look. With remains, a pane stays listed after
    // its command has ended.
    bool session(const QString& name, const QString& command, const QMap<QString, QString>& variables, bool remains = false) {
        QMap<QString, QString> encoded;
        for (auto it = variables.cbegin(); it != variables.cend(); ++it) encoded[it.key()] = SessionMetadata::encoded(it.value());
        return test::startSession(socket, name, command, encoded, remains);
    }

    QTemporaryDir root;
    QString parent;
    QString runtime;
    QString socket;
    // Pids that TearDown kills. startZombie gets the list as well, and the tests using it take the
    // last entry off again and kill it themselves.
    QList<qint32> started;
};

TEST_F(RemovalScriptTest, AnotherIdentityChangesNothing) {
    // A witness inside the folder: a deletion that went ahead despite the wrong identity would
    // take it along.
    ASSERT_TRUE(QFile(runtime + "/tmux.conf").open(QIODevice::WriteOnly));
    for (const auto& shell : shells()) {
        // One identity differs from the right one by a single added character, so a prefix match
        // would fail the test. One is empty, and one belongs to another platform.
        for (const QString& identity : {test::thisComputersIdentity() + u'0', QString(), QStringLiteral("darwin:x:uid:0")}) {
            const QByteArray output =
                shell.run(Scripts::removal(Step::deleting(), Scripts::RuntimeFolder::path(runtime), identity, {}, "/proc"));
            // The whole output is compared: the machine record is followed straight by the end, so
            // the script stops before reporting or touching anything else.
            EXPECT_EQ(output, "machine\tother\nend\n") << shell.name << " " << identity.toStdString();
            EXPECT_TRUE(QFileInfo::exists(runtime + "/tmux.conf")) << shell.name;
        }
        // Its own identity passes.
        const auto mine = run(shell, Step::look({}), test::thisComputersIdentity());
        ASSERT_TRUE(mine.has_value()) << shell.name;
        EXPECT_FALSE(mine->isAnotherMachine) << shell.name;
    }
}

TEST_F(RemovalScriptTest, AMacsIdentityIsItsPlatformUuid) {
    const QString bin = root.path() + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    // With uname answering Darwin the script takes its Mac branch on the test's own computer, and
    // ioreg supplies the hardware data.
    test::writeProgram(bin + "/uname", "#!/bin/sh\necho Darwin\n");
    // The serial number and the second UUID are decoys. The first IOPlatformUUID has to be taken,
    // so the identity with 4D1E-77AB passes and the one with SECOND is refused below.
    test::writeProgram(bin + "/ioreg", "#!/bin/sh\n"
                                       "echo '+-o J314sAP  <class IOPlatformExpertDevice>'\n"
                                       "echo '    \"IOPlatformSerialNumber\" = \"C02\"'\n"
                                       "echo '    \"IOPlatformUUID\" = \"4D1E-77AB\"'\n"
                                       "echo '    \"IOPlatformUUID\" = \"SECOND\"'\n");
    QProcessEnvironment mac = test::scriptEnvironment(root.path());
    mac.insert("PATH", bin + ":/usr/bin:/bin");
    for (const auto& shell : test::hostingShells(mac, false)) {
        const auto script = [&](const QString& identity) {
            return Scripts::removal(Step::look({}), Scripts::RuntimeFolder::path(runtime), identity, {}, "/proc");
        };
        EXPECT_EQ(Scripts::removalAnswer(shell.run(script(QStringLiteral("darwin:4D1E-77AB:uid:%1").arg(::getuid())))),
                  Answer{})
            << shell.name;
        EXPECT_EQ(shell.run(script(QStringLiteral("darwin:SECOND:uid:%1").arg(::getuid()))), "machine\tother\nend\n");
    }
}

TEST_F(RemovalScriptTest, LookReportsPanesBoundLaunchesAndBusyShells) {
    // Each hostile text becomes the key of one agent session and has to come back unchanged
    // through tmux, the shell and the parser.
    const QStringList keys = test::HostileNames::texts();
    for (int i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(session(QStringLiteral("vq-agent%1").arg(i), "exec sleep 600",
                            {{"CORVANE_ROLE", "agent"}, {"CORVANE_SESSION_KEY", keys[i]}}));
    }
    ASSERT_TRUE(session("vq-plain", "exec sleep 600", {}));
    // This shell stays at its prompt, so it must be listed as a pane but not as a front.
    ASSERT_TRUE(session("vq-shell", "exec sh -i", {{"CORVANE_ROLE", "shell"}}));
    // tmux reads "\\;" as a name's final ";".
    ASSERT_TRUE(session("vq-semi\\;", "exec sleep 600", {{"CORVANE_ROLE", "shell"}}));
    // Its pane remains although the command has ended; a look must leave it out.
    ASSERT_TRUE(session("vq-dead", "exit 0", {{"CORVANE_ROLE", "agent"}}, true));
    ASSERT_TRUE(test::runUntil([&] { return test::paneIsDead(socket, "vq-dead"); }));
    // One shell waits at its prompt, the other runs a program in front.
    ASSERT_TRUE(session("vq-busy", "exec sh -i", {{"CORVANE_ROLE", "shell"}}));
    const qint32 busyPid = test::panePid(socket, "vq-busy");
    ASSERT_EQ(test::tmuxOn(socket, {"send-keys", "-t", "=vq-busy:", "sleep 600", "Enter"}), 0);
    // The recorder stands for a launch running outside tmux, which the script can find just
    // through the pid file in its launch folder.
    const qint32 bound = startRecorder("bound");
    ASSERT_GT(bound, 0);
    const ExecutionID live;
    const ExecutionID ended;
    ASSERT_TRUE(QDir().mkpath(runtime + "/launches/" + live.description()));
    ASSERT_TRUE(QDir().mkpath(runtime + "/launches/" + ended.description()));
    test::writeFile(runtime + "/launches/" + live.description() + "/pid", QByteArray::number(bound) + '\n');
    // No process has this pid, so the second launch must not be reported as bound.
    test::writeFile(runtime + "/launches/" + ended.description() + "/pid", "999999999\n");

    for (const auto& shell : shells()) {
        std::optional<Answer> answer;
        // The busy shell's job reaches its terminal's front a moment after the keys.
        ASSERT_TRUE(test::runUntil([&] {
            // The pids 0, 1 and the recorder go into the look, yet the fronts expected below hold
            // the busy shell alone: these three must add none.
            answer = run(shell, Step::look({0, 1, bound}));
            return answer && !answer->fronts.isEmpty();
        }, 20s)) << shell.name;
        EXPECT_EQ(answer->server, Answer::Server::listed()) << shell.name;
        EXPECT_EQ(answer->fronts, (QList<Answer::Front>{{busyPid, "sleep"}})) << shell.name;
        EXPECT_EQ(answer->bound, (QList<Answer::Bound>{{live.description(), bound}})) << shell.name;
        QHash<QString, Answer::Pane> panes;
        // Indexed by session so that the order of the panes doesn't matter.
        for (const auto& pane : answer->panes) panes.insert(pane.session, pane);
        // The four besides the agents with keys are vq-plain, vq-shell, vq-semi; and vq-busy. The
        // dead pane is not counted.
        EXPECT_EQ(panes.size(), keys.size() + 4) << shell.name;
        for (int i = 0; i < keys.size(); ++i) {
            const auto pane = panes.value(QStringLiteral("vq-agent%1").arg(i));
            EXPECT_EQ(pane.role, ExecutionRole::agent);
            EXPECT_EQ(pane.key, keys[i]) << shell.name << " " << keys[i].toStdString();
        }
        EXPECT_EQ(panes.value("vq-plain").role, ExecutionRole::agent) << "no role counts as an agent";
        EXPECT_EQ(panes.value("vq-plain").key, std::nullopt);
        EXPECT_EQ(panes.value("vq-shell").role, ExecutionRole::shell);
        EXPECT_EQ(panes.value("vq-semi;").role, ExecutionRole::shell);
        EXPECT_EQ(panes.value("vq-busy").pid, busyPid);
        EXPECT_FALSE(panes.contains("vq-dead"));
        // The one extra agent is vq-plain, which has no role.
        EXPECT_EQ(answer->agents().size(), keys.size() + 1);
    }
}

TEST_F(RemovalScriptTest, StopEndsWhatItWasGivenWithinItsDeadline) {
    // Kept short because the test waits out the stages for every shell, with and without the
    // agents.
    constexpr int grace = 1;
    for (const auto& shell : shells()) {
        for (const bool agentsToo : {false, true}) {
            // The agent ignores hang-ups, the shell also TERM.
            ASSERT_TRUE(session("vq-agent", "trap '' HUP; exec sleep 600", {{"CORVANE_ROLE", "agent"}}));
            ASSERT_TRUE(session("vq-console", "trap '' HUP; exec sleep 600", {{"CORVANE_ROLE", "console"}}));
            // With HUP and TERM ignored, this pane can be ended just by SIGKILL, so the stop must
            // go through all its stages.
            ASSERT_TRUE(session("vq-shell", "trap '' HUP TERM; while :; do sleep 1; done", {{"CORVANE_ROLE", "shell"}}));
            const qint32 agent = test::panePid(socket, "vq-agent");
            const qint32 given = startRecorder("given");
            const qint32 stranger = startRecorder("stranger");
            ASSERT_GT(given, 0);
            ASSERT_GT(stranger, 0);
            // The given process comes with its true start. The stranger's has a digit appended, as
            // if its pid had been reused by another process since the start was noted, so the stop
            // has to leave it alone.
            const QList<Scripts::BoundProcess> agents{{given, test::startTicks(given)},
                                                      {stranger, test::startTicks(stranger) + u'7'}};
            const auto began = std::chrono::steady_clock::now();
            const auto answer = run(shell, Step::stop(agentsToo, agents, {}, grace));
            const auto took = std::chrono::steady_clock::now() - began;
            ASSERT_TRUE(answer.has_value()) << shell.name;
            // The script's own limit of 3 * 1 + 3 seconds plus two for running it: 8 seconds in
            // all.
            EXPECT_LT(took, std::chrono::seconds(3 * grace + 3 + 2)) << shell.name;
            // The listed process is ended in both rounds; agentsToo decides just about the agents
            // in tmux.
            EXPECT_TRUE(test::runUntil([&] { return !test::processLives(given); })) << shell.name;
            EXPECT_TRUE(test::processLives(stranger)) << shell.name;
            // An empty log shows more than survival: the stranger wasn't even sent HUP or TERM.
            EXPECT_EQ(test::fileContents(root.path() + "/stranger.log"), "") << shell.name;
            EXPECT_EQ(test::panePid(socket, "vq-shell"), 0) << shell.name;
            // With the agents included nothing is left and the server ends. Without them two of
            // the three sessions stay, vq-agent and vq-console, so a console is spared along with
            // the agents and just the shell goes.
            if (agentsToo) {
                EXPECT_EQ(answer->server, Answer::Server::none()) << shell.name;
                EXPECT_TRUE(answer->panes.isEmpty()) << shell.name;
            } else {
                EXPECT_EQ(answer->server, Answer::Server::listed()) << shell.name;
                EXPECT_EQ(answer->panes.size(), 2) << shell.name;
                EXPECT_TRUE(test::processLives(agent)) << shell.name;
            }
            test::killServer(socket);
            ::kill(stranger, SIGKILL);
            // startRecorder waits for the pid file to exist. An old one would end that wait at
            // once and give the pid of the last round's process.
            QFile::remove(root.path() + "/given.pid");
            QFile::remove(root.path() + "/stranger.pid");
        }
    }
}

TEST_F(RemovalScriptTest, AStopWithoutTheAgentsLetsEveryClientGoAndKeepsTheServerForThem) {
    for (const auto& shell : shells()) {
        // A shell whose program reports focus, shown; an agent still running; an agent that ended, still shown.
        ASSERT_TRUE(session("vq-shell", test::reportingFocus("echo shown; exec sleep 600"), {{"CORVANE_ROLE", "shell"}}, true));
        ASSERT_TRUE(session("vq-agent", "exec sleep 600", {{"CORVANE_ROLE", "agent"}}));
        ASSERT_TRUE(session("vq-ended", test::reportingFocus("echo ended; exec sleep 600"), {{"CORVANE_ROLE", "agent"}}, true));
        ASSERT_TRUE(test::paneShows(socket, "vq-shell", "shown"));
        ASSERT_TRUE(test::paneShows(socket, "vq-ended", "ended"));
        // Remembered to prove at the end that the same server still runs, and not one started
        // anew.
        const qint32 server = test::serverPid(socket);
        test::AttachedTmuxClient shellViewer(socket, "vq-shell");
        test::AttachedTmuxClient endedViewer(socket, "vq-ended");
        test::AttachedTmuxClient agentViewer(socket, "vq-agent");
        ASSERT_TRUE(shellViewer.attached() && endedViewer.attached() && agentViewer.attached());
        ::kill(test::panePid(socket, "vq-ended"), SIGKILL);
        // Puts the server in the state under test: an ended agent whose pane remains and is still
        // shown by a client.
        ASSERT_TRUE(test::runUntil([&] { return test::paneIsDead(socket, "vq-ended"); }));

        // Leaves the agents out and gives no outside processes, so vq-shell is the one thing to
        // end.
        const auto answer = run(shell, Step::stop(false, {}, {}, 1));
        ASSERT_TRUE(answer.has_value()) << shell.name;
        EXPECT_TRUE(test::runUntil([&] { return test::paneIsDead(socket, "vq-shell"); })) << shell.name;
        // The viewers here end after the removal.
        for (test::AttachedTmuxClient* viewer : {&shellViewer, &endedViewer, &agentViewer}) {
            // The viewers lose focus and hang up while showing panes that are dead by now and
            // whose programs had asked for focus reports. The server has to outlive this, or the
            // running agent would go with it.
            viewer->reportFocusOut();
            viewer->signal(SIGHUP);
        }
        // The condition is never true, so this is a plain pause of 300 ms that gives the server
        // time to handle the departures before its pid is checked.
        test::runUntil([] { return false; }, 300ms);
        EXPECT_EQ(test::serverPid(socket), server) << shell.name;
        EXPECT_NE(test::panePid(socket, "vq-agent"), 0) << shell.name;
        test::killServer(socket);
    }
}

TEST_F(RemovalScriptTest, AZombieNobodyReapsHasEndedAtOnce) {
    // Long enough that waiting it out once shows.
    constexpr int grace = 10;
    for (const auto& shell : shells()) {
        const qint32 zombie = test::startZombie(root.path() + "/zombie", started);
        ASSERT_GT(zombie, 0) << shell.name;
        const auto began = std::chrono::steady_clock::now();
        // The zombie is passed with its correct start, so it can't be skipped as a stranger; the
        // stop must see that it has already ended.
        const auto answer = run(shell, Step::stop(true, {{zombie, test::startTicks(zombie)}}, {}, grace));
        const auto took = std::chrono::steady_clock::now() - began;
        ASSERT_TRUE(answer.has_value()) << shell.name;
        // Signals don't remove a zombie, so a stop that took it for alive would wait at least one
        // grace of 10 seconds.
        EXPECT_LT(took, std::chrono::seconds(grace)) << shell.name << ": the stop waited for a zombie";
        ::kill(started.takeLast(), SIGKILL);
    }
}

TEST_F(RemovalScriptTest, DeleteKeepsTheFolderWhileAnythingThereStillLives) {
    // Started once and kept alive for all shells: deleting must refuse because of it, not end it.
    const qint32 bound = startRecorder("bound");
    ASSERT_GT(bound, 0);
    const ExecutionID launch;
    for (const auto& shell : shells()) {
        ASSERT_TRUE(QDir().mkpath(runtime + "/launches/" + launch.description()));
        // No line break follows the number here, unlike in the look test, so the script has to
        // read a pid file either way.
        test::writeFile(runtime + "/launches/" + launch.description() + "/pid", QByteArray::number(bound));
        // No server runs yet, so the live launch alone must be enough to keep the folder.
        auto answer = run(shell, Step::deleting());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->bound.size(), 1) << shell.name;
        EXPECT_FALSE(answer->deleted);
        EXPECT_TRUE(QFileInfo::exists(runtime)) << shell.name;
        QFile::remove(runtime + "/launches/" + launch.description() + "/pid");

        // A launch whose process ended unreaped holds nothing.
        const qint32 zombie = test::startZombie(root.path() + "/zombie", started);
        ASSERT_GT(zombie, 0) << shell.name;
        test::writeFile(runtime + "/launches/" + launch.description() + "/pid", QByteArray::number(zombie));
        answer = run(shell, Step::deleting());
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->bound.isEmpty()) << shell.name;
        EXPECT_TRUE(answer->deleted) << shell.name;
        ::kill(started.takeLast(), SIGKILL);
        // The deletion just before took the folder away; the next sessions need it for their
        // socket.
        ASSERT_TRUE(QDir().mkpath(runtime + "/launches/" + launch.description()));

        // A live session beside a dead one: the live one has to keep both the server and the
        // folder.
        ASSERT_TRUE(session("vq-live", "exec sleep 600", {{"CORVANE_ROLE", "agent"}}));
        ASSERT_TRUE(session("vq-dead", "exit 0", {}, true));
        answer = run(shell, Step::deleting());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->server, Answer::Server::listed()) << shell.name;
        EXPECT_FALSE(answer->deleted);
        EXPECT_TRUE(QFileInfo::exists(runtime)) << shell.name;
        // Takes away the last reason to keep the server, leaving the dead pane alone.
        ASSERT_EQ(test::tmuxOn(socket, {"kill-session", "-t", "=vq-live"}), 0);

        // Only a dead pane left: the server is let go, then the folder and its emptied parent go.
        ASSERT_TRUE(test::runUntil([&] { return test::paneIsDead(socket, "vq-dead"); }));
        answer = run(shell, Step::deleting());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->server, Answer::Server::none()) << shell.name;
        EXPECT_TRUE(answer->deleted) << shell.name;
        EXPECT_FALSE(QFileInfo::exists(runtime)) << shell.name;
        EXPECT_FALSE(QFileInfo::exists(parent)) << shell.name;

        // A parent that holds something else stays.
        ASSERT_TRUE(QDir().mkpath(runtime + "/launches"));
        // With a neighbour in the parent the answer is still deleted, because that word speaks of
        // the runtime folder and not of the parent.
        ASSERT_TRUE(QDir().mkpath(parent + "/other"));
        answer = run(shell, Step::deleting());
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->deleted);
        EXPECT_TRUE(QFileInfo::exists(parent + "/other")) << shell.name;
        // Restores the start state for the next shell: a parent without neighbours, so that its
        // removal can be seen again, and a runtime folder.
        QDir(parent + "/other").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(runtime + "/launches"));
    }
}

TEST_F(RemovalScriptTest, AnInstallationsFolderIsUnderTheCacheFolder) {
    const QString home = root.path() + "/home";
    const QString id = "0123456789ab";
    struct Case {
        const char* name;
        // nullopt leaves the variable out of the environment, while an empty string sets it to
        // nothing; the script must treat both alike.
        std::optional<QString> xdg;
        QString folder;
    };
    // An absolute XDG_CACHE_HOME is followed; unset, empty and relative values fall back to .cache
    // in the home folder.
    const QList<Case> cases{
        {"unset", std::nullopt, home + "/.cache/corvane/" + id},
        {"relative", QStringLiteral("rel/cache"), home + "/.cache/corvane/" + id},
        {"empty", QString(), home + "/.cache/corvane/" + id},
        {"absolute", root.path() + "/xdg", root.path() + "/xdg/corvane/" + id},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment = test::scriptEnvironment(home);
        if (c.xdg) environment.insert("XDG_CACHE_HOME", *c.xdg);
        for (const auto& shell : test::hostingShells(environment, false)) {
            // Made anew for each shell, since the shell before it deleted the folder.
            ASSERT_TRUE(QDir().mkpath(c.folder + "/launches"));
            // A decoy where `rel/cache` would lead from the home folder. It has to survive in all
            // four cases.
            ASSERT_TRUE(QDir().mkpath(home + "/rel/cache/corvane/" + id));
            // The script gets just the installation's id and works out the folder itself from its
            // environment, unlike in the tests that pass a path.
            const auto answer = Scripts::removalAnswer(shell.run(
                Scripts::removal(Step::deleting(), Scripts::RuntimeFolder::installation(id), std::nullopt, {}, "/proc")));
            ASSERT_TRUE(answer.has_value()) << c.name;
            EXPECT_TRUE(answer->deleted) << c.name << " " << shell.name;
            EXPECT_FALSE(QFileInfo::exists(c.folder)) << c.name << " " << shell.name;
            EXPECT_TRUE(QFileInfo::exists(home + "/rel/cache/corvane/" + id)) << c.name;
        }
    }
}

TEST_F(RemovalScriptTest, SessionsAreAskedOneByOneWhenTheirJointAskingFails) {
    ASSERT_TRUE(session("vq-agent", "exec sleep 600", {{"CORVANE_ROLE", "agent"}, {"CORVANE_SESSION_KEY", "k-1"}}));
    ASSERT_TRUE(session("vq-shell", "exec sleep 600", {{"CORVANE_ROLE", "shell"}}));
    // A tmux that fails whenever one client asks for more than one environment, as when a session goes between
    // the listing and the asking.
    const QString stub = root.path() + "/tmux-one-by-one";
    // Counts the show-environment words in one call and fails above one. Asking for both sessions
    // together gives 2 and fails; asking for each alone gives 1 and goes on to the real tmux.
    test::writeProgram(stub, "#!/bin/sh\n"
                             "n=0\n"
                             "for word; do [ \"$word\" != show-environment ] || n=$((n + 1)); done\n"
                             "[ \"$n\" -le 1 ] || { echo 'no such session' >&2; exit 1; }\n"
                             "exec /usr/bin/tmux \"$@\"\n");
    for (const auto& shell : shells()) {
        // The stub is handed over as a tmux for the script to try. Both sessions must still be
        // reported with their details, so a failed joint call may not drop them.
        const auto answer = Scripts::removalAnswer(
            shell.run(Scripts::removal(Step::look({}), Scripts::RuntimeFolder::path(runtime), std::nullopt, {stub}, "/proc")));
        ASSERT_TRUE(answer.has_value()) << shell.name;
        QHash<QString, Answer::Pane> panes;
        for (const auto& pane : answer->panes) panes.insert(pane.session, pane);
        EXPECT_EQ(panes.size(), 2) << shell.name;
        EXPECT_EQ(panes.value("vq-agent").key, QStringLiteral("k-1")) << shell.name;
        EXPECT_EQ(panes.value("vq-shell").role, ExecutionRole::shell) << shell.name;
    }
}

TEST_F(RemovalScriptTest, NoTmuxThatCanReadTheSocketKeepsEverything) {
    ASSERT_TRUE(session("vq-live", "exec sleep 600", {}));
    const QString stub = root.path() + "/tmux";
    // The error holds a tab, which would split the reason into two fields; it is expected back as
    // a space.
    test::writeProgram(stub, "#!/bin/sh\necho 'lost\tconnection' >&2\nexit 1\n");
    QProcessEnvironment environment = test::scriptEnvironment(root.path());
    // Only the stand-in is found: no tmux on the path or in the usual places is tried first.
    for (const auto& shell : test::hostingShells(environment, false)) {
        // The text of the script is needed, not the finished script, because its list of tmux
        // programs is edited before it runs.
        const QString script = Scripts::removal(Step::deleting(), Scripts::RuntimeFolder::path(runtime), std::nullopt,
                                                {stub}, "/proc")
                                   .body;
        // The real tmux is also a candidate: hide it by asking the stand-in alone.
        const auto answer = Scripts::removalAnswer(shell.run(RemoteScript{RemoteToken::make("CORVANE_"),
            QString(script).replace("\"$(command -v tmux 2>/dev/null)\" /usr/bin/tmux /usr/local/bin/tmux", "")}));
        ASSERT_TRUE(answer.has_value()) << shell.name;
        // Unreadable is not the same as none: sessions may still run behind the socket, as vq-live
        // does here, so the deletion has to stop and pass on the reason.
        EXPECT_EQ(answer->server, Answer::Server::unreadable("lost connection")) << shell.name;
        EXPECT_FALSE(answer->deleted);
        EXPECT_TRUE(QFileInfo::exists(runtime));
    }
}

} // namespace
} // namespace corvane
