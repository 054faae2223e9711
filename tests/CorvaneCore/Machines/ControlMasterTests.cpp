#include "CorvaneCore/Machines/ControlMaster.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "MachineTestPrograms.h"
#include "SharedSshd.h"
#include "support/Coroutines.h"
#include "support/LocalSshd.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {
namespace master_tests {

using namespace std::chrono_literals;
using test::runTask;

// Its raw value opens the warning that the ending cases look for in the log.
const MachineID testID = MachineID::fromIdentity(QStringLiteral("linux:test:uid:1000"));

} // namespace

// Googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// MasterStart and not in the tests' own. The words are picked by the enumerator's number: they
// must keep the order in which Kind declares its values, and a new kind needs a word here too.
void PrintTo(const MasterStart& start, std::ostream* out) {
    const char* kinds[] = {"needsYou", "unreachable", "up"};
    *out << kinds[static_cast<int>(start.kind)] << "(" << start.line.toStdString() << ")";
}

namespace master_tests {

// The real clock, so the ending cases measure true seconds and their lower bounds mean something.
std::shared_ptr<WallClock> systemClock() { return std::make_shared<SystemWallClock>(); }

TEST(ControlMasterTests, readsTheMastersPidFromTheCheck) {
    // The number must follow "pid=" directly and fit a qint32: 2147483647 is taken, 2147483648 is
    // not. In "pid= 12 pid=77" the first mark has a space after it and is passed over, which gives
    // 77; with two good marks the first wins. 0 and 1 are refused because the pid may later be
    // signalled: kill with 0 reaches the caller's own process group, and 1 is init.
    const struct {
        const char* text;
        std::optional<qint32> pid;
    } cases[] = {
        {"Master running (pid=4242)\r\n", 4242},
        {"Master running\n", std::nullopt},
        {"Master running (pid=1)\n", std::nullopt},
        {"Master running (pid=0)\n", std::nullopt},
        {"Master running (pid=2147483648)\n", std::nullopt},
        {"Master running (pid=99999999999999999999)\n", std::nullopt},
        {"pid=2147483647", 2147483647},
        {"pid= 12 pid=77", 77},
        {"Master running (pid=4242) pid=5151", 4242},
    };
    for (const auto& row : cases)
        EXPECT_EQ(ControlMaster::masterPID(QString::fromUtf8(row.text)), row.pid) << row.text;
}

// The match ignores case and may lie anywhere in the line. Failures of the network, and an empty
// line, are not a person's to mend.
TEST(ControlMasterTests, tellsTheLinesThatNeedAPerson) {
    const struct {
        const char* line;
        bool person;
    } cases[] = {
        {"me@host: Permission denied (publickey).", true},
        {"PERMISSION DENIED", true},
        {"Host key verification failed.", true},
        {"Enter passphrase for key '/k':", true},
        {"me@host's password:", true},
        {"Verification code:", true},
        {"Confirm user presence for key ED25519: touch your key", true},
        {"ssh: connect to host 127.0.0.1 port 1: Connection refused", false},
        {"ssh: connect to host 10.0.0.1 port 22: Connection timed out", false},
        {"", false},
    };
    for (const auto& row : cases) EXPECT_EQ(ControlMaster::wantsAPerson(QString::fromUtf8(row.line)), row.person) << row.line;
}

// ssh's words about host keys, as its versions write them.
TEST(ControlMasterTests, readsWhatSshSaysOfHostKeys) {
    // Shared by the rows for a changed key. The path holds a space, so a reader that cuts the
    // lines at spaces would lose part of the file's name.
    const QByteArray warning = "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
                               "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
                               "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
                               "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\n"
                               "Someone could be eavesdropping on you right now (man-in-the-middle attack)!\n"
                               "It is also possible that a host key has just been changed.\n"
                               "The fingerprint for the ED25519 key sent by the remote host is\n"
                               "SHA256:HuyT8OWlmrU7H/60Je+O2N8r0avNPODTc3mCPUHhfOg.\n"
                               "Please contact your system administrator.\n"
                               "Add correct host key in /home/p q/.ssh/known_hosts to get rid of this message.\n";
    const struct {
        const char* name;
        QByteArray said;
        std::optional<HostKeyChange> change;
        // True just where ssh would have asked had it been allowed to. The bare "verification
        // failed" counts as new; the same line after a changed key warning, or after "you have
        // requested strict checking", does not.
        bool isNew;
    } cases[] = {
        {"changed",
         warning + "Offending ED25519 key in /home/p q/.ssh/known_hosts:3\n  remove with:\n"
                   "  ssh-keygen -f \"/home/p q/.ssh/known_hosts\" -R \"[studio]:2222\"\n"
                   "Host key for [studio]:2222 has changed and you have requested strict checking.\n"
                   "Host key verification failed.\n",
         HostKeyChange{"[studio]:2222", "ED25519", "SHA256:HuyT8OWlmrU7H/60Je+O2N8r0avNPODTc3mCPUHhfOg",
                       "/home/p q/.ssh/known_hosts", 3},
         false},
        {"quoted singly, with CR LF",
         QByteArray(warning).replace("\n", "\r\n") +
             "Offending ED25519 key in /k:12\r\n  remove with:\r\n  ssh-keygen -f '/k' -R 'studio'\r\n"
             "Host key verification failed.\r\n",
         HostKeyChange{"studio", "ED25519", "SHA256:HuyT8OWlmrU7H/60Je+O2N8r0avNPODTc3mCPUHhfOg", "/k", 12}, false},
        {"without where", warning + "Host key verification failed.\n",
         HostKeyChange{"", "ED25519", "SHA256:HuyT8OWlmrU7H/60Je+O2N8r0avNPODTc3mCPUHhfOg", "", 0}, false},
        {"new, asked in batch mode", "Host key verification failed.\n", std::nullopt, true},
        {"new, told never to take it",
         "No ED25519 host key is known for studio and you have requested strict checking.\n"
         "Host key verification failed.\n",
         std::nullopt, false},
        {"refused", "me@h: Permission denied (publickey).\n", std::nullopt, false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(HostKeys::changed(QString::fromUtf8(row.said)), row.change) << row.name;
        EXPECT_EQ(HostKeys::isNew(QString::fromUtf8(row.said)), row.isNew) << row.name;
    }
    // With neither host nor file there is nothing to hand to ssh-keygen, so such a change cannot
    // be forgotten.
    EXPECT_FALSE((HostKeyChange{"", "ED25519", "SHA256:x", "", 0}.canBeForgotten()));
    // File and host travel as separate arguments, so the space in the path and the brackets around
    // the host need no quoting.
    EXPECT_EQ(HostKeys::forgetting(*cases[0].change).arguments,
              (QStringList{"-f", "/home/p q/.ssh/known_hosts", "-R", "[studio]:2222"}));
}

// A private sshd and a short folder of the test's own for stand-in programs and configurations.
class ControlMasterSshdTests : public test::SuiteSshdTest {
protected:
    // The control folder is open to its owner alone, since whoever can reach a control socket can
    // use the connection behind it.
    void SetUp() override {
        SuiteSshdTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkdir(folder.filePath("c")));
        QFile::setPermissions(folder.filePath("c"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // QDir::System is what makes the listing show sockets. Masters outlive the ssh command that
    // started them, so without this they would run on after the case.
    void TearDown() override {
        // Masters of this case, by their sockets in its own control folder.
        for (const QString& name : QDir(folder.filePath("c")).entryList(QDir::System | QDir::NoDotAndDotDot))
            sshd->exitMaster(folder.filePath("c/") + name);
    }

    // The real ssh to the suite's sshd, but with this case's control folder, which keeps its
    // masters apart from any other case's.
    SSHTransport fixtureTransport() const {
        return SSHTransport{sshd->sshProgram(), test::LocalSshd::host(), folder.filePath("c"), {}};
    }
    SSHTransport transportFor(const QString& program, const QString& destination = QStringLiteral("h")) const {
        return SSHTransport{program, destination, folder.filePath("c"), {}};
    }
    QString standIn() const { return test::writeStandInSsh(folder.path()); }
    void answer(const QString& verb, const QByteArray& snippet) const {
        test::writeFile(folder.filePath(verb + ".sh"), snippet);
    }

    // Directly under /tmp to keep the names short: the path of a Unix socket must fit in sun_path,
    // 108 bytes on Linux.
    QTemporaryDir folder{QStringLiteral("/tmp/ccm-XXXXXX")};
    // Runs the commands for real and notes the kind of each, so a case can also prove that a
    // request was not made.
    std::shared_ptr<test::VerbRecordingRunner> local = std::make_shared<test::VerbRecordingRunner>();
};

TEST_F(ControlMasterSshdTests, aStartedMasterIsUpAndACheckRecordsItsProcess) {
    const SSHTransport transport = fixtureTransport();
    EXPECT_EQ(runTask(ControlMaster::start(transport, local, 30s)), MasterStart::up());
    const auto pid = sshd->masterPid(transport.controlPath());
    ASSERT_TRUE(pid) << sshd->lastError().toStdString();

    // The start above was a static call and left no record. This fresh object learns of the master
    // through its own check.
    auto master = ControlMaster::make(testID, local, systemClock());
    EXPECT_TRUE(runTask(master->answers(transport)));
    ASSERT_TRUE(master->recorded());
    EXPECT_EQ(master->recorded()->pid, *pid);
    // A pid can be used again after its process ends; the start time beside it tells the two
    // processes apart.
    EXPECT_EQ(master->recorded()->startTicks, SystemProcessInspector().startTicks(*pid).value());

    // A later check that fails leaves the record alone.
    SSHTransport elsewhere = transport;
    // No socket exists under this folder, so the check fails without the real master being
    // touched.
    elsewhere.controlDirectory = folder.filePath("none");
    EXPECT_FALSE(runTask(master->answers(elsewhere)));
    EXPECT_EQ(master->recorded()->pid, *pid);
}

TEST_F(ControlMasterSshdTests, sshsOwnRefusalsAreTheOutcomeAndOnlySomeNeedAPerson) {
    const QByteArray knownHosts = QFile::encodeName(sshd->folder() + "/known_hosts");
    const QByteArray strangerKey = QFile::encodeName(folder.filePath("stranger"));
    // A valid key the sshd does not know. The empty passphrase keeps both ssh-keygen and ssh from
    // asking for one.
    ASSERT_EQ(QProcess::execute("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", strangerKey}), 0);
    test::writeFile(folder.filePath("empty_known_hosts"), {});
    const QByteArray clientKey = QFile::encodeName(sshd->folder() + "/client_key");

    // A known_hosts that holds another key for the sshd's address, as after the computer was set up anew.
    const QByteArray changedHosts = QFile::encodeName(folder.filePath("changed_known_hosts"));
    {
        QFile known(sshd->folder() + "/known_hosts");
        ASSERT_TRUE(known.open(QIODevice::ReadOnly));
        const QByteArray host = known.readAll().split(' ').first();
        QFile stranger(QString::fromUtf8(strangerKey) + ".pub");
        ASSERT_TRUE(stranger.open(QIODevice::ReadOnly));
        const QList<QByteArray> key = stranger.readAll().split(' ');
        test::writeFile(QString::fromUtf8(changedHosts), "# kept\n" + host + ' ' + key[0] + ' ' + key[1] + '\n');
    }

    // Each row gives ssh one reason to refuse. The last column says whether the outcome must carry
    // the details of a changed key.
    const struct {
        const char* name;
        QByteArray config;
        MasterStart::Kind kind;
        const char* said;
        bool changedKey;
    } cases[] = {
        {"stranger", test::hostBlock(*sshd, "h", strangerKey, knownHosts, "yes"), MasterStart::Kind::needsYou,
         "Permission denied (publickey).", false},
        // ssh asks the person about a key it has not met, which batch mode will not: signing in does.
        {"new", test::hostBlock(*sshd, "h", clientKey, QFile::encodeName(folder.filePath("empty_known_hosts")), "ask"),
         MasterStart::Kind::needsYou, "ssh has not met it before, and Sign In asks you to accept its host key", false},
        // Told never to take a key unasked: ssh's own line says so.
        {"unknown", test::hostBlock(*sshd, "h", clientKey, QFile::encodeName(folder.filePath("empty_known_hosts")), "yes"),
         MasterStart::Kind::needsYou, "host key is known for [127.0.0.1]:", false},
        // A changed key: signing in cannot mend it, so the start is no sign-in.
        {"changed", test::hostBlock(*sshd, "h", clientKey, changedHosts, "ask"), MasterStart::Kind::unreachable,
         "Its host key has changed, which may be an attack: the key it showed, ED25519 SHA256:", true},
        {"closed", test::hostBlock(*sshd, "h", clientKey, knownHosts, "yes", test::closedPort()),
         MasterStart::Kind::unreachable, "Connection refused", false},
    };
    for (const auto& row : cases) {
        const QString program = test::writeSshOver(folder.path(), QString::fromUtf8(row.name), row.config);
        const MasterStart outcome = runTask(ControlMaster::start(transportFor(program), local, 30s));
        EXPECT_EQ(outcome.kind, row.kind) << row.name << ": " << outcome.line.toStdString();
        EXPECT_TRUE(outcome.line.contains(QString::fromUtf8(row.said))) << outcome.line.toStdString();
        // ssh's closing line about a failed verification says nothing of the cause, so the outcome
        // has to show a more telling one.
        EXPECT_FALSE(outcome.line.contains("Host key verification failed")) << outcome.line.toStdString();
        EXPECT_EQ(outcome.changedHostKey.has_value(), row.changedKey) << row.name;
    }
    // Runs the program that the loop wrote for the "changed" row once more, to look at the details
    // and not only at their presence.
    const MasterStart changed =
        runTask(ControlMaster::start(transportFor(folder.filePath("changed")), local, 30s));
    ASSERT_TRUE(changed.changedHostKey);
    EXPECT_EQ(changed.changedHostKey->knownHosts, QString::fromUtf8(changedHosts));
    EXPECT_EQ(changed.changedHostKey->line, 2);
    EXPECT_EQ(changed.changedHostKey->host, QStringLiteral("[127.0.0.1]:%1").arg(sshd->port()));
    EXPECT_TRUE(changed.line.endsWith(QString::fromUtf8(changedHosts) + ", line 2.")) << changed.line.toStdString();
}

TEST_F(ControlMasterSshdTests, aStartIsJudgedByHowSshEndedAndWhetherAMasterAnswers) {
    const QString program = standIn();
    // The line shown is the last one of the error output that is not blank, trimmed: "first", then
    // "  last words  ", then an empty line gives "last words". With no output the exit code speaks
    // instead. The rows with garbage and with a MiB of text put the reason at the very end, so it
    // is found only if the output is read through to its end.
    const struct {
        const char* name;
        QByteArray master;
        QByteArray check;
        MasterStart outcome;
        // An exit code of 0 claims a master. If the check then finds none, that contradiction is
        // logged once, whatever ssh's last line was.
        bool logsNoMaster;
    } cases[] = {
        {"255 in silence", "exit 255\n", {}, MasterStart::unreachable("ssh exited 255"), false},
        {"a refusal", "echo 'debug1: x' >&2; echo 'me@h: Permission denied (publickey).' >&2; exit 255\n", {},
         MasterStart::needsYou("me@h: Permission denied (publickey)."), false},
        {"exit 0 and no master, silent", "exit 0\n", {}, MasterStart::unreachable("ssh ended without a master"), true},
        {"exit 0 and no master, a last line", "printf 'first\\n  last words  \\n\\n' >&2; exit 0\n", {},
         MasterStart::unreachable("last words"), true},
        {"exit 0 and a master", "exit 0\n", "echo 'Master running (pid=4242)' >&2; exit 0\n", MasterStart::up(), false},
        {"garbage", "head -c 3000 /dev/urandom >&2; printf '\\nthe end\\n' >&2; exit 3\n", {},
         MasterStart::unreachable("the end"), false},
        {"a MiB of error", "yes 'too much' | head -c 1048576 >&2; printf '\\nthe real reason\\n' >&2; exit 255\n", {},
         MasterStart::unreachable("the real reason"), false},
    };
    for (const auto& row : cases) {
        answer("master", row.master);
        // The snippet of an earlier row would otherwise still answer, and a row without a master
        // would come out as up.
        QFile::remove(folder.filePath("check.sh"));
        if (!row.check.isEmpty()) answer("check", row.check);
        test::LogCapture log;
        EXPECT_EQ(runTask(ControlMaster::start(transportFor(program), local, 30s)), row.outcome) << row.name;
        EXPECT_EQ(log.count("ssh ended as if its master were up, and its socket does not answer"), row.logsNoMaster ? 1 : 0)
            << row.name;
    }
}

// The start command sleeps far past the limit of 1 s, so the check alone decides. With an answer
// the master is up; once the snippet is gone, the same start is unreachable and its line names the
// limit.
TEST_F(ControlMasterSshdTests, aStartPastItsDeadlineCountsWhenTheMasterAnswers) {
    const QString program = standIn();
    answer("master", "exec sleep 30\n");
    answer("check", "echo 'Master running (pid=4242)' >&2; exit 0\n");
    EXPECT_EQ(runTask(ControlMaster::start(transportFor(program), local, 1s)), MasterStart::up());

    QFile::remove(folder.filePath("check.sh"));
    EXPECT_EQ(runTask(ControlMaster::start(transportFor(program), local, 1s)),
              MasterStart::unreachable("no answer within 1 s"));
}

TEST_F(ControlMasterSshdTests, aCancelledStartAsksNothingMore) {
    const QString program = standIn();
    // The marker file shows that the start command is truly running, so the cancellation lands in
    // the middle of it and not before.
    answer("master", "touch \"$dir/started\"; exec sleep 30\n");
    // A check would succeed here. If the cancelled start still made one, the outcome would be up,
    // and "check" would stand among the verbs.
    answer("check", "echo 'Master running (pid=4242)' >&2; exit 0\n");
    CancellationSource source;
    // A QCoro task runs from the call on, up to its first wait, so the start is under way before
    // anything awaits it.
    auto starting = ControlMaster::start(transportFor(program), local, 30s, source.token());
    ASSERT_TRUE(test::runUntil([&] { return QFileInfo::exists(folder.filePath("started")); }, 20s));
    source.cancel();
    EXPECT_EQ(runTask(std::move(starting)), MasterStart::unreachable("cancelled"));
    EXPECT_EQ(local->verbs(), (QStringList{"config", "master"}));
}

TEST_F(ControlMasterSshdTests, theSocketOfAKilledMasterIsRemovedBeforeTheStart) {
    const SSHTransport transport = fixtureTransport();
    ASSERT_EQ(runTask(ControlMaster::start(transport, local, 30s)), MasterStart::up());
    const auto pid = sshd->masterPid(transport.controlPath());
    ASSERT_TRUE(pid);
    const QStringList sockets = QDir(transport.controlDirectory).entryList(QDir::System | QDir::NoDotAndDotDot);
    ASSERT_EQ(sockets.size(), 1);
    ::kill(*pid, SIGKILL);
    // The signal is only sent by kill; the process may live a moment longer, and a start in that
    // moment could still meet a listening socket.
    ASSERT_TRUE(test::LocalSshd::waitUntil([&] { return test::LocalSshd::hasEnded(*pid); }, 10s));
    // SIGKILL leaves ssh no chance to remove its socket. This makes sure the case has the leftover
    // it is about.
    ASSERT_TRUE(QFileInfo::exists(transport.controlDirectory + "/" + sockets.first()));

    test::LogCapture log;
    EXPECT_EQ(runTask(ControlMaster::start(transport, local, 30s)), MasterStart::up());
    EXPECT_EQ(log.count("removed a control socket nobody listened on"), 1);
    // A new pid proves that a second master was started and the first one's answer not reused.
    EXPECT_NE(sshd->masterPid(transport.controlPath()), pid);
}

// Runs commands through `inner` and calls `after` with each command whose run has ended, before its
// caller goes on.
class NotingRunner final : public CommandRunning {
public:
    NotingRunner(std::shared_ptr<CommandRunning> inner, std::function<void(const Command&)> after)
        : m_inner(std::move(inner))
        , m_after(std::move(after)) {}
    QCoro::Task<CommandResult> run(Command command) override { return run(std::move(command), {}); }
    QCoro::Task<CommandResult> run(Command command, CancellationToken token) override {
        // The command is moved into the inner run below, so a copy is kept for the callback.
        const Command noted = command;
        auto running = m_inner->run(std::move(command), std::move(token));
        CommandResult result = co_await std::move(running);
        m_after(noted);
        co_return result;
    }

private:
    std::shared_ptr<CommandRunning> m_inner;
    std::function<void(const Command&)> m_after;
};

// Holds each exit request a second before it runs, as a loaded machine may.
class SlowExitRunner final : public CommandRunning {
public:
    explicit SlowExitRunner(std::shared_ptr<CommandRunning> inner)
        : m_inner(std::move(inner)) {}
    QCoro::Task<CommandResult> run(Command command) override { return run(std::move(command), {}); }
    QCoro::Task<CommandResult> run(Command command, CancellationToken token) override {
        // Ending a master goes through ssh's exit request. Other commands pass at once, so a check
        // made meanwhile could overtake the exit.
        if (command.arguments.contains(QStringLiteral("exit"))) {
            auto waiting = SystemWallClock::shared().sleep(1s);
            co_await std::move(waiting);
        }
        auto running = m_inner->run(std::move(command), std::move(token));
        co_return co_await std::move(running);
    }

private:
    std::shared_ptr<CommandRunning> m_inner;
};

TEST_F(ControlMasterSshdTests, aCheckWhileTheMasterIsEndedWaitsForTheEndAndFindsNone) {
    const SSHTransport transport = fixtureTransport();
    ASSERT_EQ(runTask(ControlMaster::start(transport, local, 30s)), MasterStart::up());
    auto master = ControlMaster::make(testID, std::make_shared<SlowExitRunner>(local), systemClock());
    ASSERT_TRUE(runTask(master->answers(transport)));
    // The task is already running, but its exit request is held for a second. The master is alive
    // during that time and would answer a check, so the check below gives the right result only by
    // waiting for this end.
    auto ending = master->end(transport);
    EXPECT_FALSE(runTask(master->answers(transport))) << "a master on its way out counted as up";
    runTask(std::move(ending));
    EXPECT_FALSE(sshd->masterPid(transport.controlPath()));
}

TEST_F(ControlMasterSshdTests, theWaitBeforeRemovingAStaleSocketLeavesTheEventLoopTurning) {
    const SSHTransport transport = fixtureTransport();
    // Asks ssh itself where the socket would be, since the path depends on its configuration; the
    // removal must arrive at the same path.
    const CommandResult configuration =
        runTask(local->run(ControlMaster::command(transport, transport.configArguments(), 5s)));
    const auto path = SSHTransport::controlPath(configuration.outputText());
    ASSERT_TRUE(path);
    // A socket nobody listens on any more, where the master's would be.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(*path);
    // Strictly less, so that at least one zero byte of the cleared address remains to end the
    // path.
    ASSERT_LT(encoded.size(), static_cast<qsizetype>(sizeof(address.sun_path)));
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    // Binding creates the file. The socket never listens, and closing it leaves the file behind,
    // which is just what a killed master leaves.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);

    bool configured = false;
    bool removed = false;
    int turns = 0;
    // The removal first asks for the configuration with -G. Turns of the loop before that ends
    // would only show that waiting for a process does not block, so they are not counted.
    auto noting = std::make_shared<NotingRunner>(local, [&](const Command& command) {
        if (command.arguments.contains("-G")) configured = true;
    });
    QTimer turning;
    QObject::connect(&turning, &QTimer::timeout, [&] { turns += configured && !removed ? 1 : 0; });
    // An interval of 0 fires on every turn of the event loop, so a blocking wait would leave the
    // count at 0.
    turning.start(0);
    // The lambda captures nothing and gets everything as parameters: those are kept in the
    // coroutine's frame, while captures would stay in the lambda object and have to outlive every
    // suspension.
    runTask([](SSHTransport over, std::shared_ptr<NotingRunner> runner, bool* ended) -> QCoro::Task<void> {
        auto removing = ControlMaster::removeStaleSocket(std::move(over), std::move(runner));
        co_await std::move(removing);
        *ended = true;
    }(transport, noting, &removed));
    EXPECT_TRUE(configured);
    EXPECT_FALSE(QFileInfo::exists(*path)) << "the stale socket stays";
    EXPECT_GT(turns, 0) << "the event loop stood still while the removal waited";
}

// A process that stands for the master: it notes the signals it is sent (but SIGKILL) in a file, and
// leaves on SIGUSR1, which the stand-in's exit request sends.
class StandInMaster {
public:
    StandInMaster(const QString& folder, bool ignoresTerm)
        : m_notes(folder + "/signals") {
        // Both variants note the signal; only the second exits. Ignoring it by an empty trap would
        // leave nothing to show that SIGTERM came.
        const QString onTerm = ignoresTerm ? QStringLiteral("echo TERM >> %1").arg(m_notes)
                                           : QStringLiteral("echo TERM >> %1; exit 0").arg(m_notes);
        // A shell runs a trap only after the command in the foreground ends, so the loop sleeps in
        // steps of 0.02 s to react promptly. The ready file is touched after both traps are set.
        m_process.start("/bin/sh", {"-c", QStringLiteral("trap '%1' TERM; trap 'echo USR1 >> %2; exit 0' USR1; "
                                                         "touch %2.ready; while :; do sleep 0.02; done")
                                              .arg(onTerm, m_notes)});
        m_process.waitForStarted();
        // A signal that came before the traps would end the shell without a note, so the
        // constructor returns only once the ready file is seen or 10 s have passed.
        test::LocalSshd::waitUntil([&] { return QFileInfo::exists(m_notes + ".ready"); }, 10s);
    }
    ~StandInMaster() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    qint32 pid() const { return static_cast<qint32>(m_process.processId()); }
    // The same pair of pid and start time that a check records, so the two can be compared
    // directly.
    MasterProcess record() const { return {pid(), SystemProcessInspector().startTicks(pid()).value_or(0)}; }
    QStringList signalsNoted() const {
        return QString::fromUtf8(test::fileContents(m_notes)).split('\n', Qt::SkipEmptyParts);
    }
    // For a process ended by a signal, QProcess reports a crash, and on Unix its exit code is the
    // signal's number. SIGKILL cannot be trapped, so it shows here and not in the notes.
    bool wasKilled() {
        m_process.waitForFinished(5000);
        return m_process.exitStatus() == QProcess::CrashExit && m_process.exitCode() == SIGKILL;
    }

private:
    QString m_notes;
    QProcess m_process;
};

class EndingMasterTests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        program = test::writeStandInSsh(folder.path());
        test::writeFile(folder.filePath("config.sh"), "echo \"controlpath $dir/c/sock\"; exit 0\n");
        QDir().mkdir(folder.filePath("c"));
    }
    SSHTransport transport() const { return SSHTransport{program, "h", folder.filePath("c"), {}}; }
    void exitAnswers(const QByteArray& snippet) const { test::writeFile(folder.filePath("exit.sh"), snippet); }
    // The stand-in's check names `pid` as the master.
    void checkNames(qint32 pid) const {
        test::writeFile(folder.filePath("check.sh"), "echo 'Master running (pid=" + QByteArray::number(pid) + ")' >&2; exit 0\n");
    }
    // A master recorded the way the connection records one: by a check that names it.
    std::shared_ptr<ControlMaster> recordedMaster(const StandInMaster& stand) {
        auto master = ControlMaster::make(testID, local, systemClock());
        checkNames(stand.pid());
        EXPECT_TRUE(runTask(master->answers(transport())));
        EXPECT_EQ(master->recorded(), stand.record());
        // Forgets the check just made, so that the verbs a case compares begin with the ending
        // itself.
        local->clear();
        return master;
    }

    QTemporaryDir folder{QStringLiteral("/tmp/cem-XXXXXX")};
    QString program;
    std::shared_ptr<test::VerbRecordingRunner> local = std::make_shared<test::VerbRecordingRunner>();
};

// Without a record there is no process to watch or signal, so the ending stops after the request.
TEST_F(EndingMasterTests, aMasterNeverRecordedOnlyGetsTheExitRequest) {
    exitAnswers("exit 0\n");
    auto master = ControlMaster::make(testID, local, systemClock());
    runTask(master->end(transport()));
    EXPECT_EQ(local->verbs(), QStringList{"exit"});
}

TEST_F(EndingMasterTests, aMasterThatLeavesOnTheRequestGetsNoSignal) {
    StandInMaster stand(folder.path(), false);
    auto master = recordedMaster(stand);
    // The request itself makes the process leave, as a healthy master would. The ending sees it
    // gone, sends nothing and drops the record.
    exitAnswers("kill -USR1 " + QByteArray::number(stand.pid()) + "; echo 'Exit request sent.' >&2; exit 0\n");
    runTask(master->end(transport()));
    EXPECT_EQ(local->verbs(), QStringList{"exit"});
    EXPECT_EQ(stand.signalsNoted(), QStringList{"USR1"});
    EXPECT_FALSE(master->recorded());
}

TEST_F(EndingMasterTests, aMasterThatStaysGetsSigtermAfterAboutASecond) {
    StandInMaster stand(folder.path(), false);
    auto master = recordedMaster(stand);
    // The request is accepted, yet the process stays, so the ending must watch the process and not
    // trust the reply.
    exitAnswers("echo 'Exit request sent.' >&2; exit 0\n");
    const auto began = std::chrono::steady_clock::now();
    runTask(master->end(transport()));
    // The wait is about a second; 900 ms leaves room for inexact timers while still catching a
    // signal sent at once.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 900ms);
    EXPECT_EQ(stand.signalsNoted(), QStringList{"TERM"});
    // The configuration is asked for after the exit request when the master did not leave on it.
    // The removal of a stale socket begins with the same question.
    EXPECT_EQ(local->verbs(), (QStringList{"exit", "config"}));
}

TEST_F(EndingMasterTests, aMasterThatIgnoresSigtermGetsSigkillAfterAboutTwoSeconds) {
    StandInMaster stand(folder.path(), true);
    auto master = recordedMaster(stand);
    exitAnswers("echo 'Exit request sent.' >&2; exit 0\n");
    test::LogCapture log;
    const auto began = std::chrono::steady_clock::now();
    runTask(master->end(transport()));
    // About one second before SIGTERM and another before SIGKILL, again with 100 ms to spare.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 1900ms);
    EXPECT_EQ(stand.signalsNoted(), QStringList{"TERM"});
    EXPECT_TRUE(stand.wasKilled());
    EXPECT_EQ(log.count(testID.rawValue() + "'s master did not answer; ending it"), 1);
    EXPECT_EQ(local->verbs(), (QStringList{"exit", "config"}));
}

TEST_F(EndingMasterTests, aFailedExitRequestMeansSigkillAtOnce) {
    StandInMaster stand(folder.path(), false);
    auto master = recordedMaster(stand);
    // A master that cannot be reached through its socket will not act on the request, so there is
    // nothing to wait for: SIGKILL comes first, and no SIGTERM is noted.
    exitAnswers("echo 'Control socket connect(x): Connection refused' >&2; exit 255\n");
    test::LogCapture log;
    runTask(master->end(transport()));
    EXPECT_TRUE(stand.wasKilled());
    EXPECT_EQ(stand.signalsNoted(), QStringList{});
    EXPECT_EQ(log.count(testID.rawValue() + "'s master did not answer; ending it"), 1);
    EXPECT_EQ(local->verbs(), (QStringList{"exit", "config"}));
}

TEST_F(EndingMasterTests, aPidThatIsNoLongerTheMasterIsNeverSignalled) {
    exitAnswers("exit 255\n");
    // Another process under the recorded pid.
    StandInMaster stand(folder.path(), false);
    MasterProcess other = stand.record();
    // The pid is that of a live process, but the start time is off by one tick, as it would be had
    // the pid passed to another process. The pid alone must not be enough to signal it.
    other.startTicks += 1;
    auto master = ControlMaster::make(testID, local, systemClock());
    master->record(other);
    runTask(master->end(transport()));
    EXPECT_EQ(local->verbs(), (QStringList{"exit", "config"}));
    EXPECT_EQ(stand.signalsNoted(), QStringList{});

    // A zombie nobody reaped yet.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffers the child inherited from the test program.
    if (child == 0) ::_exit(0);
    // The child stays a zombie until the waitpid at the end, so the state cannot change again
    // during the case.
    ASSERT_TRUE(test::LocalSshd::waitUntil(
        [&] { return SystemProcessInspector::status(test::fileContents(QStringLiteral("/proc/%1/stat").arg(child)))->state == 'Z'; },
        10s));
    local->clear();
    // Here pid and start time both match, so only the process state tells that it has ended.
    master->record(MasterProcess{child, SystemProcessInspector().startTicks(child).value()});
    const auto began = std::chrono::steady_clock::now();
    runTask(master->end(transport()));
    // A zombie still accepts signals as if it were alive. Taking it for a running master would
    // cost the full second before SIGTERM, which this bound rules out.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 900ms);
    EXPECT_EQ(local->verbs(), (QStringList{"exit", "config"}));
    ::waitpid(child, nullptr, 0);
}

} // namespace
} // namespace corvane
