#pragma once

// The ways the hosting scripts' tests run a script: locally by dash, bash --posix and BusyBox sh reading it,
// and over the real runner against a private sshd whose /bin/sh is dash, then BusyBox where it can be had.
// Also a tmux server of the test's own on a socket of its choice.

#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/RemoteScripts/HostingScriptParts.h"
#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "support/Coroutines.h"
#include "support/LocalSshd.h"

#include "../Machines/MachineTestPrograms.h"
#include "../Machines/MachinesTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>

namespace corvane::test {

struct HostingShell {
    std::string name;
    // Runs the framed script; answers what followed its start mark.
    std::function<QByteArray(const RemoteScript&)> run;
};

// The sshd fixtures of the hosting scripts' suites, one per /bin/sh, each started with its master on first use.
class HostingSshds {
public:
    // The fixture with `binSh`, running or not (its `failure()` says why not).
    static LocalSshd& server(const QString& binSh) {
        auto& server = servers()[binSh.toStdString()];
        if (!server) {
            server = std::make_unique<LocalSshd>(LocalSshd::Options{.binSh = binSh});
            if (server->isRunning()) {
                EXPECT_TRUE(server->startMaster()) << server->lastError().toStdString();
            }
        }
        return *server;
    }
    // The running fixture with `binSh`, or none.
    static LocalSshd* with(const QString& binSh) {
        LocalSshd& running = server(binSh);
        return running.isRunning() ? &running : nullptr;
    }
    static void stopAll() {
        for (auto& [name, server] : servers()) EXPECT_TRUE(server->stop());
        servers().clear();
    }

private:
    static std::map<std::string, std::unique_ptr<LocalSshd>>& servers() {
        static std::map<std::string, std::unique_ptr<LocalSshd>> held;
        return held;
    }
};

// A suite run once with dash and once with BusyBox as the other computer's /bin/sh (its parameter "busybox" or
// not), over that shell's sshd; skipped where the kernel refuses BusyBox's sshd its namespaces. `runner` runs over
// the sshd's master. A suite's own SetUp calls this one's first and stops when it skipped or failed.
class HostingShellSuite : public ::testing::TestWithParam<const char*> {
protected:
    static void TearDownTestSuite() { HostingSshds::stopAll(); }
    // The suite's sshd for this parameter's /bin/sh.
    static LocalSshd& server() {
        return HostingSshds::server(QString::fromUtf8(GetParam()) == "busybox" ? "/bin/busybox" : "/usr/bin/dash");
    }
    void SetUp() override {
        LocalSshd& sshd = server();
        if (!sshd.isRunning()) {
            if (sshd.failure().contains("the kernel refused a")) GTEST_SKIP() << sshd.failure().toStdString();
            FAIL() << sshd.failure().toStdString();
        }
        runner = std::make_shared<SSHCommandRunner>(
            SSHTransport{sshd.sshProgram(), LocalSshd::host(), sshd.controlFolder(), {}},
            std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500)));
    }

    std::shared_ptr<SSHCommandRunner> runner;
};

inline QByteArray overSsh(LocalSshd& sshd, const RemoteScript& script) {
    using namespace std::chrono_literals;
    auto runner = std::make_shared<SSHCommandRunner>(
        SSHTransport{sshd.sshProgram(), LocalSshd::host(), sshd.controlFolder(), {}},
        std::make_shared<SystemCommandRunner>(500ms));
    const RemoteRunResult result = runTask(runner->run(script, 60s, 8 << 20), 90s);
    EXPECT_EQ(result.exitStatus, 0) << result.errorText.toStdString();
    return result.output;
}

// Local shells with exactly `environment`; then sshd with dash and with BusyBox as /bin/sh (the environment is
// then the server's, its home the fixture's).
inline QList<HostingShell> hostingShells(const QProcessEnvironment& environment, bool remoteToo = true) {
    QList<HostingShell> shells;
    for (const auto& shell : posixShells()) {
        const QStringList command = shell.command;
        shells << HostingShell{shell.name, [command, environment](const RemoteScript& script) {
                                   const auto run = runScript(command, script, QDir::tempPath(), environment);
                                   EXPECT_TRUE(run.finished);
                                   return run.output;
                               }};
    }
    if (!remoteToo) return shells;
    for (const QString& binSh : {QStringLiteral("/usr/bin/dash"), QStringLiteral("/bin/busybox")}) {
        LocalSshd* sshd = HostingSshds::with(binSh);
        if (!sshd) {
            // BusyBox as /bin/sh needs a mount namespace, which some kernels refuse.
            if (binSh.endsWith(u"dash")) ADD_FAILURE() << "the sshd fixture did not start";
            continue;
        }
        shells << HostingShell{binSh.endsWith(u"dash") ? "ssh dash" : "ssh busybox",
                               [sshd](const RemoteScript& script) { return overSsh(*sshd, script); }};
    }
    return shells;
}

// The records of an answer that ended with "end"; none of a cut one.
inline QList<QStringList> answerRecords(const QByteArray& output) {
    return RemoteHostingScripts::answer(output).value_or(QList<QStringList>{});
}

inline QString tmuxProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("tmux"));
}

// Runs tmux on the socket with the arguments; its exit code, -1 when it did not end.
inline int tmuxOn(const QString& socket, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(tmuxProgram(), QStringList{QStringLiteral("-u"), QStringLiteral("-S"), socket, QStringLiteral("-f"),
                                             QStringLiteral("/dev/null")} +
                                     arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output) *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The pid of the session's first pane, or 0.
inline qint32 panePid(const QString& socket, const QString& session) {
    QByteArray output;
    if (tmuxOn(socket, {QStringLiteral("list-panes"), QStringLiteral("-s"), QStringLiteral("-t"), u'=' + session, QStringLiteral("-F"),
                        QStringLiteral("#{pane_pid}")},
               &output) != 0)
        return 0;
    return output.trimmed().split('\n').first().toInt();
}

// A session running `command` by sh; with `remains` its pane stays when the command ends.
inline bool startSession(const QString& socket, const QString& session, const QString& command,
                         const QMap<QString, QString>& variables = {}, bool remains = false) {
    QStringList arguments{QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), session};
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) arguments << QStringLiteral("-e") << it.key() + u'=' + it.value();
    if (remains) {
        // The pane waits for a key before its command, so that it cannot end before it is told to remain.
        arguments << QStringLiteral("sh") << QStringLiteral("-c") << QStringLiteral("read vq_go; ") + command;
        if (tmuxOn(socket, arguments) != 0) return false;
        return tmuxOn(socket, {QStringLiteral("set-option"), QStringLiteral("-w"), QStringLiteral("-t"), u'=' + session + u':',
                               QStringLiteral("remain-on-exit"), QStringLiteral("on")}) == 0 &&
               tmuxOn(socket, {QStringLiteral("send-keys"), QStringLiteral("-t"), u'=' + session + u':', QStringLiteral("Enter")}) == 0;
    }
    arguments << QStringLiteral("sh") << QStringLiteral("-c") << command;
    return tmuxOn(socket, arguments) == 0;
}

// The session's first pane has ended and stays.
inline bool paneIsDead(const QString& socket, const QString& session) {
    QByteArray listing;
    tmuxOn(socket, {QStringLiteral("list-panes"), QStringLiteral("-s"), QStringLiteral("-t"), u'=' + session, QStringLiteral("-F"),
                    QStringLiteral("#{pane_dead}")},
           &listing);
    return listing.trimmed() == "1";
}

// Dead, and its status or signal known: tmux marks a pane dead when its terminal closes, and learns how its
// process ended only once it has reaped it. tmux 3.3a now and then misses that end and leaves the process
// unreaped until its next SIGCHLD, which a pane found dead without a status is given, as the program does.
inline bool paneHasEnded(const QString& socket, const QString& session) {
    QByteArray listing;
    tmuxOn(socket, {QStringLiteral("list-panes"), QStringLiteral("-s"), QStringLiteral("-t"), u'=' + session, QStringLiteral("-F"),
                    QStringLiteral("#{pane_dead}:#{pane_dead_status}#{pane_dead_signal}")},
           &listing);
    const QByteArray line = listing.trimmed();
    if (line == "1:") {
        QByteArray server;
        tmuxOn(socket, {QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("#{pid}")}, &server);
        if (const int pid = server.trimmed().toInt(); pid > 0) ::kill(pid, SIGCHLD);
    }
    return line.startsWith("1:") && line.size() > 2;
}

inline bool processLives(qint32 pid);

// Ends the server and waits until its process is gone, so that the next command starts a fresh one.
inline void killServer(const QString& socket) {
    QByteArray pid;
    tmuxOn(socket, {QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("#{pid}")}, &pid);
    tmuxOn(socket, {QStringLiteral("kill-server")});
    if (const int server = pid.trimmed().toInt(); server > 0)
        runUntil([&] { return !processLives(server); }, std::chrono::seconds(10));
}

// Whether the process exists and is not a zombie.
inline bool processLives(qint32 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(") ");
    return end >= 0 && line.mid(end + 2, 1) != "Z";
}

// A zombie leading a group of its own, held by a parent that never reaps it; its pid, or 0. The parent's pid is
// added to `holders`: killing it lets the zombie be reaped. The child is no group leader, so setsid(1) gives it
// its own group without forking, and the parent then becomes sleep.
inline qint32 startZombie(const QString& program, QList<qint32>& holders) {
    QFile::remove(program + QStringLiteral(".pid"));
    QFile::remove(program + QStringLiteral(".zombie"));
    writeProgram(program, "setsid /usr/bin/dash -c 'echo $$ >\"$1.zombie\"' zombie \"$0\" &\n"
                          "echo $$ >\"$0.pid\"\nexec sleep 600\n");
    if (QProcess::execute(QStringLiteral("setsid"), {QStringLiteral("-f"), QStringLiteral("/usr/bin/dash"), program}) != 0)
        return 0;
    if (!runUntil([&] { return QFile::exists(program + QStringLiteral(".pid")) && QFile::exists(program + QStringLiteral(".zombie")); }))
        return 0;
    holders << fileContents(program + QStringLiteral(".pid")).trimmed().toInt();
    const qint32 zombie = fileContents(program + QStringLiteral(".zombie")).trimmed().toInt();
    const QString stat = QStringLiteral("/proc/%1/stat").arg(zombie);
    if (!runUntil([&] { return QFile::exists(stat) && !processLives(zombie); })) return 0;
    return zombie;
}

// Field 22 of the process's stat file, or empty.
inline QString startTicks(qint32 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(") ");
    if (end < 0) return {};
    const QList<QByteArray> fields = line.mid(end + 2).trimmed().split(' ');
    return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
}

} // namespace corvane::test
