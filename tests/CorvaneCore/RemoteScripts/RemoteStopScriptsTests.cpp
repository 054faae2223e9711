#include "CorvaneCore/RemoteScripts/RemoteStopScripts.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "support/HostileNames.h"
#include "support/TestSupport.h"

#include "HostingShells.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace Scripts = RemoteHostingScripts;

class StopScriptsTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { test::HostingSshds::stopAll(); }
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        folder = root.path() + u'/' + QString::fromUtf8(test::HostileNames::hostileFolderName());
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override {
        for (const QString& socket : sockets) test::killServer(socket);
        for (const qint32 pid : started) ::kill(pid, SIGKILL);
        EXPECT_FALSE(test::HostileNames::pwnedUnder(root.path()));
    }
    QList<test::HostingShell> shells(bool remoteToo = true) const {
        return test::hostingShells(test::scriptEnvironment(root.path()), remoteToo);
    }

    // A process in a session of its own, not our child, running `body` by dash with its log file as $1; waits
    // until it wrote its pid.
    qint32 startRecorder(const QString& name, const QByteArray& body, const QString& program = "/usr/bin/dash") {
        const QString log = folder + u'/' + name + QStringLiteral(".log");
        test::writeProgram(folder + u'/' + name + QStringLiteral(".sh"),
                           "log=$1\n" + body + "\necho $$ >\"$log.pid\"\nwhile :; do sleep 1; done\n");
        if (QProcess::execute("setsid", {"-f", program, folder + u'/' + name + ".sh", log}) != 0) return 0;
        if (!test::runUntil([&] { return QFile::exists(log + ".pid"); }, 10s)) return 0;
        const qint32 pid = test::fileContents(log + ".pid").trimmed().toInt();
        started << pid;
        return pid;
    }
    QByteArray logOf(const QString& name) const { return test::fileContents(folder + u'/' + name + ".log"); }

    QTemporaryDir root;
    QString folder;
    QStringList sockets;
    QList<qint32> started;
};

// Runs the ladder as the stop does: the program of "/bin/sh -c", named corvane-stop, the pid and perhaps a start.
bool runLadder(const QStringList& shell, const QString& ladder, const QStringList& arguments) {
    QProcess process;
    process.start(shell.first(), shell.mid(1) + QStringList{"-c", ladder, "corvane-stop"} + arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TEST(StopAnswersTest, OnlyAnEndedFirstRecordCounts) {
    struct Case {
        QByteArray output;
        std::optional<bool> alive;
        std::optional<bool> stopping;
    };
    const QList<Case> cases{
        {"alive\nend\n", true, false},
        {"gone\nend\n", false, false},
        {"stopping\nend\n", std::nullopt, true},
        {"\n\nalive\n\nend\n\n", true, false},
        {"alive\n", std::nullopt, std::nullopt},
        {"stopping\nen", std::nullopt, std::nullopt},
        {"end\n", std::nullopt, false},
        {"", std::nullopt, std::nullopt},
        {"\talive\nend\n", std::nullopt, false},
        {"alive\tmore\nend\n", true, false},
        {"\xff\xfe\x01noise\nend\n", std::nullopt, false},
        {"end\nalive\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scripts::aliveAnswer(c.output), c.alive) << c.output.toStdString();
        EXPECT_EQ(Scripts::stopAnswer(c.output), c.stopping) << c.output.toStdString();
    }
}

TEST_F(StopScriptsTest, AliveReadsTheGivenPidElseThePidFile) {
    const qint32 live = startRecorder("live", "");
    ASSERT_GT(live, 0);
    test::writeFile(folder + "/live", QByteArray::number(live) + '\n');
    test::writeFile(folder + "/empty", "");
    test::writeFile(folder + "/word", "abc\n");
    test::writeFile(folder + "/zero", "0\n");
    const qint32 zombie = test::startZombie(folder + "/zombie", started);
    ASSERT_GT(zombie, 0);
    struct Case {
        std::optional<qint32> pid;
        QString file;
        bool alive;
    };
    const QList<Case> cases{
        {live, folder + "/missing", true},   {999999999, folder + "/live", false}, {std::nullopt, folder + "/live", true},
        {std::nullopt, folder + "/empty", false}, {std::nullopt, folder + "/word", false},
        {std::nullopt, folder + "/zero", false},  {std::nullopt, folder + "/missing", false},
        {zombie, folder + "/live", false},
    };
    for (const auto& shell : shells()) {
        for (const Case& c : cases) {
            EXPECT_EQ(Scripts::aliveAnswer(shell.run(Scripts::alive(c.pid, c.file))), c.alive)
                << shell.name << " " << c.file.toStdString() << " " << c.pid.value_or(-1);
        }
        // A pid file under each hostile name is read as it is named.
        for (const QByteArray& name : test::HostileNames::all()) {
            const QString text = QString::fromUtf8(name);
            if (text.toUtf8() != name) continue;
            test::writeFile(folder + u'/' + text, QByteArray::number(live));
            EXPECT_EQ(Scripts::aliveAnswer(shell.run(Scripts::alive(std::nullopt, folder + u'/' + text))), true)
                << shell.name << " " << name.toStdString();
        }
    }
}

TEST_F(StopScriptsTest, TheLadderClimbsOnlyWhileTheSameProcessLives) {
    struct Case {
        const char* name;
        ExecutionRole role;
        StopMode mode;
        QByteArray traps;
        QByteArray log;
    };
    // The traps record a signal and keep the process; KILL is never recorded, only seen in the process's end.
    const QList<Case> cases{
        {"agent ignoring HUP gets TERM", ExecutionRole::agent, StopMode::hangUp,
         "trap 'echo HUP >>\"$log\"' HUP\ntrap 'echo TERM >>\"$log\"; exit 0' TERM", "HUP\nTERM\n"},
        {"agent ignoring TERM gets KILL", ExecutionRole::console, StopMode::hangUp,
         "trap 'echo HUP >>\"$log\"' HUP\ntrap 'echo TERM >>\"$log\"' TERM", "HUP\nTERM\n"},
        {"shell gets KILL after HUP", ExecutionRole::shell, StopMode::hangUp,
         "trap 'echo HUP >>\"$log\"' HUP\ntrap 'echo TERM >>\"$log\"' TERM", "HUP\n"},
        {"kill mode at once", ExecutionRole::agent, StopMode::kill,
         "trap 'echo HUP >>\"$log\"' HUP\ntrap 'echo TERM >>\"$log\"' TERM", ""},
    };
    int run = 0;
    for (const auto& shell : test::posixShells()) {
        for (const Case& c : cases) {
            const QString name = QStringLiteral("r%1").arg(++run);
            const qint32 pid = startRecorder(name, c.traps);
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(runLadder(shell.command, Scripts::ladder(c.role, c.mode, 1), {QString::number(pid)}))
                << shell.name << ": " << c.name;
            EXPECT_TRUE(test::runUntil([&] { return !test::processLives(pid); }, 10s)) << shell.name << ": " << c.name;
            EXPECT_EQ(logOf(name), c.log) << shell.name << ": " << c.name;
        }
    }
}

TEST_F(StopScriptsTest, TheLadderNeverSignalsAProcessWhoseStartIsNotTheOneGiven) {
    const QByteArray traps = "trap 'echo HUP >>\"$log\"' HUP\ntrap 'echo TERM >>\"$log\"' TERM";
    // The command name holds ") " twice: only the last one ends it.
    const QString odd = folder + "/a) b) c";
    ASSERT_TRUE(QFile::copy("/usr/bin/dash", odd));
    ASSERT_TRUE(QFile::setPermissions(odd, QFile::ReadOwner | QFile::ExeOwner));
    int run = 0;
    for (const auto& shell : test::posixShells()) {
        const QString other = QStringLiteral("o%1").arg(++run);
        const qint32 reused = startRecorder(other, traps);
        ASSERT_GT(reused, 0);
        const QString start = test::startTicks(reused);
        ASSERT_FALSE(start.isEmpty());
        EXPECT_TRUE(runLadder(shell.command, Scripts::ladder(ExecutionRole::agent, StopMode::hangUp, 1),
                              {QString::number(reused), start + u'1'}));
        EXPECT_TRUE(test::processLives(reused)) << shell.name;
        EXPECT_EQ(logOf(other), "") << shell.name;

        const QString same = QStringLiteral("s%1").arg(run);
        const qint32 pid = startRecorder(same, traps, odd);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(test::programName(pid), "a) b) c");
        EXPECT_TRUE(runLadder(shell.command, Scripts::ladder(ExecutionRole::agent, StopMode::hangUp, 1),
                              {QString::number(pid), test::startTicks(pid)}));
        EXPECT_TRUE(test::runUntil([&] { return !test::processLives(pid); }, 10s)) << shell.name;
        EXPECT_EQ(logOf(same), "HUP\nTERM\n") << shell.name;
    }
}

TEST_F(StopScriptsTest, TheLadderStartedByAStopScriptOutlivesItsChannel) {
    test::LocalSshd* sshd = test::HostingSshds::with("/usr/bin/dash");
    ASSERT_NE(sshd, nullptr);
    const qint32 pid = startRecorder("detached", "trap 'echo HUP >>\"$log\"' HUP\ntrap 'echo TERM >>\"$log\"; exit 0' TERM");
    ASSERT_GT(pid, 0);
    // A grace longer than any channel takes: the answer must come before the ladder's second step.
    const QString ladder = Scripts::ladder(ExecutionRole::agent, StopMode::hangUp, 5);
    const RemoteScript stop{RemoteToken::make("CORVANE_"),
                            "/bin/sh -c " + RemoteQuoting::singleQuoted(ladder) + " corvane-stop " + QString::number(pid) +
                                " </dev/null >/dev/null 2>&1 &\nprintf 'stopping\\nend\\n'\n"};
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(Scripts::stopAnswer(test::overSsh(*sshd, stop)), true);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "the channel waited for the ladder";
    EXPECT_TRUE(test::runUntil([&] { return !test::processLives(pid); }, 20s));
    EXPECT_EQ(logOf("detached"), "HUP\nTERM\n");
}

// A unix socket file nobody listens on.
bool makeStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || name.size() >= qsizetype(sizeof(address.sun_path))) return false;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

TEST_F(StopScriptsTest, AClearingKeepsOnlyAPaneThatStillLives) {
    const QString socket = folder + "/tmux.sock";
    sockets << socket;
    const RemoteHeldTmux server{test::tmuxProgram(), socket, "/dev/null", "3.3a", false};
    int run = 0;
    for (const auto& shell : shells()) {
        ++run;
        const QString live = QStringLiteral("vq-live%1").arg(run);
        const QString dead = QStringLiteral("vq-dead%1").arg(run);
        const QString unknown = QStringLiteral("vq-unknown%1").arg(run);
        ASSERT_TRUE(test::startSession(socket, live, "exec sleep 600"));
        ASSERT_TRUE(test::startSession(socket, dead, "exit 3", {}, true));
        ASSERT_TRUE(test::startSession(socket, unknown, "exec sleep 600"));
        const qint32 livePid = test::panePid(socket, live);
        const qint32 deadPid = test::panePid(socket, dead);
        ASSERT_TRUE(test::runUntil([&] { return test::paneIsDead(socket, dead); }));
        const QString launches = folder + "/launches";
        QStringList folders;
        for (int i = 0; i < 5; ++i) {
            folders << launches + QStringLiteral("/f%1-%2").arg(run).arg(i);
            ASSERT_TRUE(QDir().mkpath(folders.last()));
        }
        const QList<Scripts::Clearing> clearings{
            {live, livePid, true, folders[0]},
            {dead, deadPid, true, folders[1]},
            {unknown, std::nullopt, true, folders[2]},
            {QStringLiteral("vq-gone"), 4242, true, folders[3]},
            {std::nullopt, std::nullopt, true, folders[4]},
        };
        const auto records = test::answerRecords(shell.run(Scripts::clear(clearings, server, std::nullopt)));
        EXPECT_EQ(records, (QList<QStringList>{{"kept", live}, {"end"}})) << shell.name;
        EXPECT_NE(test::panePid(socket, live), 0) << shell.name;
        EXPECT_EQ(test::panePid(socket, dead), 0) << shell.name;
        EXPECT_EQ(test::panePid(socket, unknown), 0) << shell.name;
        EXPECT_TRUE(QFileInfo::exists(folders[0])) << shell.name;
        for (int i = 1; i < 5; ++i) EXPECT_FALSE(QFileInfo::exists(folders[i])) << shell.name << " " << i;

        // Without ending the session, a dead pane's launch folder goes and its session stays.
        ASSERT_TRUE(test::startSession(socket, dead, "exit 4", {}, true));
        ASSERT_TRUE(QDir().mkpath(folders[1]));
        const qint32 again = test::panePid(socket, dead);
        ASSERT_TRUE(test::runUntil([&] { return test::paneIsDead(socket, dead); }));
        EXPECT_EQ(test::answerRecords(
                      shell.run(Scripts::clear({{dead, again, false, folders[1]}}, server, std::nullopt))),
                  (QList<QStringList>{{"end"}}));
        EXPECT_FALSE(QFileInfo::exists(folders[1])) << shell.name;
        EXPECT_NE(test::panePid(socket, dead), 0) << shell.name;
        test::killServer(socket);
    }
}

TEST_F(StopScriptsTest, NoServerOrAStaleSocketIsNotKeptButAPermissionErrorIs) {
    const QString missing = folder + "/none.sock";
    const QString stale = folder + "/stale.sock";
    ASSERT_TRUE(makeStaleSocket(stale));
    for (const auto& shell : shells()) {
        for (const QString& socket : {missing, stale}) {
            const QString launch = folder + "/launch";
            ASSERT_TRUE(QDir().mkpath(launch));
            const RemoteHeldTmux server{test::tmuxProgram(), socket, "/dev/null", "3.3a", false};
            EXPECT_EQ(test::answerRecords(
                          shell.run(Scripts::clear({{"vq-a", 77, true, launch}}, server, std::nullopt))),
                      (QList<QStringList>{{"end"}}))
                << shell.name << " " << socket.toStdString();
            EXPECT_FALSE(QFileInfo::exists(launch)) << shell.name;
        }
    }

    // A server this user may not reach: the test runs the clearing as another user when it can.
    if (::geteuid() != 0) GTEST_SKIP() << "a permission error needs another user than this one";
    const QString socket = folder + "/tmux.sock";
    sockets << socket;
    ASSERT_TRUE(test::startSession(socket, "vq-held", "exec sleep 600"));
    const QString launch = folder + "/held";
    ASSERT_TRUE(QDir().mkpath(launch));
    const RemoteHeldTmux server{test::tmuxProgram(), socket, "/dev/null", "3.3a", false};
    const RemoteScript script = Scripts::clear({{"vq-held", 77, true, launch}}, server, std::nullopt);
    for (const auto& shell : test::posixShells()) {
        const auto run = test::runScript(QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} +
                                             shell.command,
                                         script, "/", test::scriptEnvironment("/"));
        EXPECT_EQ(test::answerRecords(run.output), (QList<QStringList>{{"kept", "vq-held"}, {"end"}}))
            << shell.name << run.error.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(launch));
    EXPECT_NE(test::panePid(socket, "vq-held"), 0);
}

TEST_F(StopScriptsTest, TheSweepDeletesOnlyUnownedUuidFoldersThatNoLivePidClaims) {
    const qint32 live = startRecorder("claim", "");
    ASSERT_GT(live, 0);
    const qint32 zombie = test::startZombie(folder + "/zombie", started);
    ASSERT_GT(zombie, 0);
    for (const auto& shell : shells()) {
        const QString runtime = folder + "/rt";
        const QString launches = runtime + "/launches";
        QDir(runtime).removeRecursively();
        const ExecutionID owned;
        const ExecutionID unowned;
        const ExecutionID claimed;
        const ExecutionID stale;
        const ExecutionID unreaped;
        // An owned execution's folder in upper case is not the owned one.
        const QString upper = owned.description().toUpper();
        for (const QString& name : {owned.description(), unowned.description(), claimed.description(),
                                    stale.description(), unreaped.description(), upper,
                                    QStringLiteral("not-a-uuid")})
            ASSERT_TRUE(QDir().mkpath(launches + u'/' + name));
        test::writeFile(launches + u'/' + claimed.description() + "/pid", QByteArray::number(live) + '\n');
        test::writeFile(launches + u'/' + stale.description() + "/pid", "999999999\n");
        test::writeFile(launches + u'/' + unreaped.description() + "/pid", QByteArray::number(zombie) + '\n');
        test::writeFile(launches + "/00000000-0000-0000-0000-00000000000f", "a file, not a folder");

        const auto records = test::answerRecords(
            shell.run(Scripts::clear({}, std::nullopt, Scripts::Sweep{runtime, {owned}})));
        EXPECT_EQ(records, (QList<QStringList>{{"swept", "4"}, {"end"}})) << shell.name;
        QStringList left = QDir(launches).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        left.sort();
        QStringList expected{owned.description(), claimed.description(), "not-a-uuid",
                             "00000000-0000-0000-0000-00000000000f"};
        expected.sort();
        EXPECT_EQ(left, expected) << shell.name;

        // An empty owned set: every unclaimed lower-case folder goes.
        EXPECT_EQ(test::answerRecords(
                      shell.run(Scripts::clear({}, std::nullopt, Scripts::Sweep{runtime, {}}))),
                  (QList<QStringList>{{"swept", "1"}, {"end"}}))
            << shell.name;
        // No launches folder at all.
        QDir(runtime).removeRecursively();
        EXPECT_EQ(test::answerRecords(
                      shell.run(Scripts::clear({}, std::nullopt, Scripts::Sweep{runtime, {}}))),
                  (QList<QStringList>{{"swept", "0"}, {"end"}}));
    }
    EXPECT_TRUE(Scripts::sweepLines("/rt", {}).contains("'  '"));
}

TEST_F(StopScriptsTest, LaunchFoldersOfHostileNamesAreDeletedAsNamed) {
    for (const auto& shell : shells()) {
        QList<Scripts::Clearing> clearings;
        QStringList paths;
        for (const QByteArray& name : test::HostileNames::all()) {
            const QString text = QString::fromUtf8(name);
            if (text.toUtf8() != name) continue;
            paths << folder + "/l/" + text;
            ASSERT_TRUE(QDir().mkpath(paths.last()));
            clearings << Scripts::Clearing{std::nullopt, std::nullopt, true, paths.last()};
        }
        const QString bystander = folder + "/l/keep";
        ASSERT_TRUE(QDir().mkpath(bystander));
        EXPECT_EQ(test::answerRecords(shell.run(Scripts::clear(clearings, std::nullopt, std::nullopt))),
                  (QList<QStringList>{{"end"}}));
        for (const QString& path : paths) EXPECT_FALSE(QFileInfo::exists(path)) << shell.name << " " << path.toStdString();
        EXPECT_TRUE(QFileInfo::exists(bystander));
    }
}

} // namespace
} // namespace corvane
