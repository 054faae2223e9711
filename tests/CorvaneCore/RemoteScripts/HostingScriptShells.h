#pragma once

// The five ways a hosting script is run in tests: over ssh through the real runner with dash, and with BusyBox,
// as the server's /bin/sh, and here by "dash -s", "bash --posix -s" and "busybox sh -s". Each case gets a
// short runtime folder of its own with the system's tmux socket in it, and that server is ended after it.

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteScripts/HostingRecords.h"
#include "support/Coroutines.h"
#include "support/HostileNames.h"
#include "support/LocalSshd.h"
#include "support/TestSupport.h"

#include "../Machines/MachinesTestSupport.h"
#include "HostingShells.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace corvane::test {

struct HostingShellCase {
    std::string name;
    // Empty: run here by `local`.
    QString binSh;
    QStringList local;
};

inline std::vector<std::string> hostingShellNames() { return {"sshDash", "sshBusybox", "dash", "bash", "busybox"}; }

inline HostingShellCase hostingShell(const std::string& name) {
    if (name == "sshDash") return {name, QStringLiteral("/usr/bin/dash"), {}};
    if (name == "sshBusybox") return {name, QStringLiteral("/bin/busybox"), {}};
    for (const PosixShell& shell : posixShells())
        if (name == shell.name) return {name, {}, shell.command};
    return {name, {}, {}};
}

// What a run gave: the output after the start mark, and the shell's status.
struct HostingRun {
    int exitStatus = -1;
    QByteArray output;
    QString error;
};

class HostingScriptTest : public ::testing::TestWithParam<std::string> {
protected:
    static void TearDownTestSuite() { HostingSshds::stopAll(); }

    void SetUp() override {
        shell = hostingShell(GetParam());
        ASSERT_TRUE(root.isValid());
        runtime = root.path() + QStringLiteral("/rt");
        ASSERT_TRUE(QDir().mkpath(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        tmuxPath = QStandardPaths::findExecutable(QStringLiteral("tmux"));
        ASSERT_FALSE(tmuxPath.isEmpty());
        standIns = root.path() + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(standIns));
        if (isOverSsh()) {
            LocalSshd& server = HostingSshds::server(shell.binSh);
            if (!server.isRunning()) {
                if (server.failure().contains(QStringLiteral("the kernel refused a")))
                    GTEST_SKIP() << server.failure().toStdString();
                FAIL() << server.failure().toStdString();
            }
            sshd = &server;
            home = sshd->home();
            runner = std::make_shared<SSHCommandRunner>(
                SSHTransport{sshd->sshProgram(), LocalSshd::host(), sshd->controlFolder(), {}},
                std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500)));
        } else {
            if (shell.local.isEmpty() || shell.local.first().isEmpty()) GTEST_SKIP() << shell.name << " is not here";
            home = root.path() + QStringLiteral("/home");
            ASSERT_TRUE(QDir().mkpath(home));
        }
    }

    void TearDown() override {
        if (!tmuxPath.isEmpty()) tmuxHere({QStringLiteral("kill-server")});
        EXPECT_FALSE(HostileNames::pwnedUnder(root.path()));
        if (sshd) {
            EXPECT_FALSE(HostileNames::pwnedUnder(sshd->home()));
        }
    }

    bool isOverSsh() const { return !shell.binSh.isEmpty(); }

    // The system's tmux there, on the case's own socket and configuration.
    RemoteHeldTmux held(const QString& executable = {}) const {
        return {.executable = executable.isEmpty() ? tmuxPath : executable,
                .socket = runtime + QStringLiteral("/tmux.sock"),
                .configuration = runtime + QStringLiteral("/tmux.conf"),
                .version = QStringLiteral("3.3a"),
                .startsUnderSystemd = false};
    }

    // Runs the script with the stand-ins' folder first on PATH.
    HostingRun run(const RemoteScript& script, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        RemoteScript sent = script;
        sent.body = QStringLiteral("PATH=") + RemoteQuoting::singleQuoted(standIns) +
                    QStringLiteral(":$PATH; export PATH\n") + script.body;
        if (isOverSsh()) {
            const RemoteRunResult result = runTask(runner->run(sent, limit, 1 << 20), limit + std::chrono::seconds(10));
            return {result.exitStatus, result.output, result.errorText};
        }
        const ShellRun ran = runScript(shell.local, sent, root.path(), scriptEnvironment(home),
                                       static_cast<int>(limit.count()));
        return {ran.finished ? ran.exitCode : -1, ran.output, QString::fromUtf8(ran.error)};
    }

    // The case's tmux server, asked from here.
    QByteArray tmuxHere(const QStringList& arguments, int* status = nullptr) const {
        return tmuxOn(runtime + QStringLiteral("/tmux.sock"), arguments, status);
    }
    QByteArray tmuxOn(const QString& socket, const QStringList& arguments, int* status = nullptr) const {
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(tmuxPath, QStringList{QStringLiteral("-S"), socket} + arguments);
        process.waitForFinished(20000);
        if (status) *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return process.readAllStandardOutput();
    }

    // A program first on the scripts' PATH.
    QString standIn(const QString& name, const QByteArray& text) const {
        const QString path = standIns + u'/' + name;
        writeFile(path, text);
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }

    HostingShellCase shell;
    // Short, for the socket's sake.
    QTemporaryDir root{QStringLiteral("/tmp/vqh-XXXXXX")};
    QString runtime;
    QString home;
    QString tmuxPath;
    QString standIns;
    LocalSshd* sshd = nullptr;
    std::shared_ptr<SSHCommandRunner> runner;
};

inline std::string hostingShellCaseName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// Mode bits of a path, or -1.
inline int modeOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return -1;
    return static_cast<int>(status.st_mode & 07777);
}

} // namespace corvane::test
