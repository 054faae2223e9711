// What the program starts on another computer ends there when the program no longer waits for it: at its limit
// there, when its channel's input ends (the run given up here, the channel closed, the program gone), whatever
// the tools there do; and only then.

#include "CorvaneCore/Machines/MachinesTestSupport.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/RemoteScriptEnd.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "support/Coroutines.h"
#include "support/HostileAccount.h"
#include "support/LocalSshd.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::HostileAccount;
using test::PosixShell;

// The live processes of the session `session`.
int livingIn(pid_t session) {
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        entry.toInt(&isPid);
        if (!isPid) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 3 && fields[0] != "Z" && fields[3].toInt() == session) ++count;
    }
    return count;
}

struct HeldRun {
    pid_t session = -1;
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
    qint64 elapsed = 0;
};

// The framed script under the shell in a session of its own, as sshd starts a channel's shell: its input is held
// open for `hold` after the script, then closed; the shell is given `limit` in all.
HeldRun runHeld(const QStringList& shell, const QByteArray& script, std::chrono::milliseconds hold,
                std::chrono::milliseconds limit = 20s) {
    QTemporaryDir folder;
    QProcess process;
    process.setProcessEnvironment(test::scriptEnvironment(folder.path()));
    process.setWorkingDirectory(folder.path());
    process.setChildProcessModifier([] { ::setsid(); });
    HeldRun run;
    QElapsedTimer clock;
    clock.start();
    process.start(shell.first(), shell.mid(1) + QStringList{QStringLiteral("-s")});
    if (!process.waitForStarted()) return run;
    run.session = static_cast<pid_t>(process.processId());
    process.write(script);
    process.waitForBytesWritten();
    if (!process.waitForFinished(int(hold.count()))) process.closeWriteChannel();
    run.finished = process.state() == QProcess::NotRunning || process.waitForFinished(int(limit.count()));
    run.elapsed = clock.elapsed();
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    return run;
}

// Ends what a case left, whatever it was.
void endSession(pid_t session) {
    if (session > 0) ::kill(-session, SIGKILL);
}

// A body that started a program that ends with the terminate signal and one that ignores it, and hangs.
const QString hangingBody = QStringLiteral("sleep 300 &\ntrap '' TERM\nsh -c 'sleep 300'\n");

TEST(FarLimits, aScriptThatHangsThereEndsWithAllItStartedAtItsLimitOrAtTheEndOfItsInput) {
    const struct {
        const char* name;
        RemoteScript::Bounds bounds;
        std::chrono::milliseconds hold;
        bool readsInput = false;
    } cases[] = {
        {"its limit", {.limit = 2s, .endsWithInput = true}, 60s},
        {"its input's end", {.limit = std::nullopt, .endsWithInput = true}, 1s},
        {"its input's end before its limit", {.limit = 30s, .endsWithInput = true}, 1s},
        // A script that reads its input is ended by its limit alone.
        {"its limit while it reads", {.limit = 2s, .endsWithInput = true}, 60s, true},
    };
    for (const auto& shell : test::posixShells()) {
        for (const auto& item : cases) {
            RemoteScript script{RemoteToken::make(QStringLiteral("CORVANE_")), QStringLiteral("echo up\n") + hangingBody};
            script.readsInput = item.readsInput;
            const HeldRun run = runHeld(shell.command, script.data(item.bounds), item.hold);
            const std::string name = std::string(shell.name) + ", " + item.name;
            EXPECT_TRUE(run.finished) << name;
            EXPECT_LT(run.elapsed, 10000) << name;
            EXPECT_TRUE(run.output.contains("up\n")) << name;
            // The terminate signal, then the kill signal two seconds later for the program that ignored it.
            EXPECT_TRUE(test::runUntil([&] { return livingIn(run.session) == 0; }, 6s))
                << name << ": " << livingIn(run.session) << " left";
            endSession(run.session);
        }
    }
}

// A script that ends by itself leaves what it started in the background as it is, at its limit and at its
// input's end, and its watchdogs end with it.
TEST(FarLimits, aScriptThatEndsByItselfKeepsWhatItLeftRunning) {
    const RemoteScript::Bounds bounds{.limit = 2s, .endsWithInput = true};
    for (const auto& shell : test::posixShells()) {
        const RemoteScript script{RemoteToken::make(QStringLiteral("CORVANE_")),
                                  QStringLiteral("sleep 300 </dev/null >/dev/null 2>&1 &\nprintf 'done'\nexit 3")};
        const HeldRun run = runHeld(shell.command, script.data(bounds), 200ms);
        EXPECT_TRUE(run.finished) << shell.name;
        EXPECT_EQ(run.exitCode, 3) << shell.name;
        const auto answer = RemoteScriptFrame::answer(run.output, script.startMark);
        ASSERT_TRUE(answer) << shell.name;
        EXPECT_EQ(answer->bytes, "done") << shell.name;
        EXPECT_TRUE(answer->isWhole) << shell.name;
        // Past the limit and the input's end: the program it left, and nothing else.
        QThread::msleep(3500);
        EXPECT_EQ(livingIn(run.session), 1) << shell.name;
        endSession(run.session);
    }
}

// A group that neither the shell nor the program that started it leads is no script's own: nothing is ended.
TEST(FarLimits, aGroupTheScriptsShellDoesNotLeadIsLeftAlone) {
    const RemoteScript script{RemoteToken::make(QStringLiteral("CORVANE_")), QStringLiteral("sleep 300")};
    const QByteArray framed = script.data({.limit = 1s, .endsWithInput = false});
    const QString file = QDir::tempPath() + QStringLiteral("/corvane-far-%1.sh").arg(::getpid());
    test::writeFile(file, framed);
    const auto dash = test::posixShells().first();
    // The leader, a shell that starts one that starts the script's.
    const QString inner = dash.command.first() + QStringLiteral(" -c '") + dash.command.first() +
                          QStringLiteral(" -s < ") + file + QStringLiteral("; :'; :");
    const HeldRun run = runHeld({dash.command.first(), QStringLiteral("-c"), inner}, {}, 0ms, 4s);
    EXPECT_FALSE(run.finished);
    QFile::remove(file);
    endSession(run.session);
}

// The test sshd, its sessions' tools the hostile account's stand-ins, with a master.
class FarLimitsOverSsh : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hostile = new HostileAccount;
        sshd = new test::LocalSshd({.path = hostile->standIns() + QStringLiteral(":/usr/bin:/bin")});
        if (sshd->isRunning()) master = sshd->startMaster();
    }
    static void TearDownTestSuite() {
        delete sshd;
        sshd = nullptr;
        delete hostile;
        hostile = nullptr;
        master.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(hostile->isReady());
        ASSERT_TRUE(sshd->isRunning()) << sshd->failure().toStdString();
        ASSERT_TRUE(master) << sshd->lastError().toStdString();
    }
    void TearDown() override {
        for (const HostileAccount::Tool tool : HostileAccount::allTools) hostile->answer(tool, HostileAccount::Answer::real);
    }
    static SSHTransport transport() { return SSHTransport{sshd->sshProgram(), test::LocalSshd::host(), sshd->controlFolder(), {}}; }
    static SSHCommandRunner runner() {
        return SSHCommandRunner(transport(), std::make_shared<SystemCommandRunner>(500ms));
    }
    // The stand-ins there that hang, with what they started.
    static int hanging() { return test::processesNaming(hostile->folder() + QStringLiteral("/hang")); }

    static inline HostileAccount* hostile = nullptr;
    static inline test::LocalSshd* sshd = nullptr;
    static inline std::optional<pid_t> master;
};

// A run given up here at its limit, a script's or a command's (as git's are), is ended there at once.
TEST_F(FarLimitsOverSsh, aRunGivenUpHereIsEndedThere) {
    hostile->answer(HostileAccount::Tool::git, HostileAccount::Answer::hang);
    auto ssh = runner();
    for (const bool asCommand : {false, true}) {
        QElapsedTimer clock;
        clock.start();
        std::optional<RemoteError> error;
        try {
            if (asCommand)
                test::runTask(ssh.run(Command{.executable = QStringLiteral("git"),
                                              .arguments = {QStringLiteral("status")},
                                              .timeout = 2s}));
            else
                test::runTask(ssh.run(RemoteScript{RemoteToken::make(QStringLiteral("CORVANE_")),
                                                   QStringLiteral("git status")},
                                      2s, 1 << 20));
        } catch (const RemoteError& thrown) {
            error = thrown;
        }
        ASSERT_TRUE(error) << asCommand;
        EXPECT_EQ(error->kind(), RemoteError::Kind::timedOut) << error->description().toStdString();
        EXPECT_LT(clock.elapsed(), 8000);
        // Its limit there is a few seconds later; the end of its input comes first.
        EXPECT_TRUE(test::runUntil([] { return hanging() == 0; }, 2s)) << asCommand << ": " << hanging() << " left";
    }
}

// A channel closed here, whatever its loop waits for there, ends there; one whose program dies without a word does
// too (SSHChannelTests' program), since its input ends with it.
TEST_F(FarLimitsOverSsh, aChannelClosedHereIsEndedThere) {
    hostile->answer(HostileAccount::Tool::tmux, HostileAccount::Answer::hang);
    auto channel = std::make_shared<SSHChannel>(
        transport(), RemoteScript{QStringLiteral("CORVANE_MARK"), QStringLiteral("echo up; tmux list-panes")},
        [](QString) -> QCoro::Task<void> { co_return; }, [](bool) {});
    auto stream = channel->output();
    auto firstChunk = [](QCoro::AsyncGenerator<QByteArray>& from) -> QCoro::Task<QByteArray> {
        auto it = co_await from.begin();
        co_return it == from.end() ? QByteArray() : *it;
    };
    EXPECT_EQ(test::runTask(firstChunk(stream), 20s), "up\n");
    EXPECT_TRUE(test::runUntil([] { return hanging() == 1; }, 5s));
    test::runTask(channel->close(), 10s);
    EXPECT_TRUE(test::runUntil([] { return hanging() == 0; }, 3s)) << hanging() << " left";
}

// A tmux server that a run started there makes a session of its own: the run given up, the server and the
// sessions it holds stay.
TEST_F(FarLimitsOverSsh, aTmuxServerThatARunGivenUpStartedStays) {
    const QString socket = sshd->folder() + QStringLiteral("/far-tmux.sock");
    const auto tmux = [&](const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("tmux"), QStringList{QStringLiteral("-S"), socket} + arguments);
    };
    hostile->answer(HostileAccount::Tool::git, HostileAccount::Answer::hang);
    auto ssh = runner();
    const QString body = QStringLiteral("tmux -S '") + socket +
                         QStringLiteral("' -f /dev/null new-session -d -s vq-kept 'sleep 300' && git status");
    EXPECT_THROW(test::runTask(ssh.run(RemoteScript{RemoteToken::make(QStringLiteral("CORVANE_")), body}, 3s, 1 << 20)),
                 RemoteError);
    EXPECT_TRUE(test::runUntil([] { return hanging() == 0; }, 3s));
    QThread::msleep(2500);
    EXPECT_EQ(tmux({QStringLiteral("has-session"), QStringLiteral("-t"), QStringLiteral("=vq-kept")}), 0);
    tmux({QStringLiteral("kill-server")});
}

} // namespace
} // namespace corvane
