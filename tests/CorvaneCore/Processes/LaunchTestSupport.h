#pragma once

// A process manager over a private tmux server (or none), a login environment of the test's choosing and
// the agent fixture script.

#include "CorvaneCore/Processes/ProcessManager.h"

#include "LaunchTestHelpers.h"

#include <QEventLoop>
#include <QTimer>

namespace corvane::test::launching {

class Launching : public ::testing::Test {
protected:
    // Work the manager cancels when it goes ends at the next turns of the event loop.
    void TearDown() override {
        endDirectSessions();
        manager.reset();
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The manager stops nothing when it goes (the program's quit stops its sessions first), and what runs on a
    // terminal of its own keeps that terminal, and itself, alive: a case's direct sessions still running are
    // ended here, or they would run on beside the cases that follow in the same run.
    void endDirectSessions() {
        if (!manager) return;
        for (const auto& [id, entry] : manager->entries()) {
            const Execution& execution = entry.execution;
            if (!execution.isLive() || !execution.pid || !execution.host.as<ExecutionHost::InProcess>()) continue;
            const qint32 pid = execution.pid->number();
            if (!isOwnChild(pid)) continue;
            ::kill(pid, SIGKILL);
            EXPECT_TRUE(runUntil([&] { return processHasEnded(pid); })) << "direct session " << pid;
        }
    }

    // Held launches (a private tmux server) unless told otherwise; `holding` false runs each pane's program as the
    // pane's own process, as sessions started before the holder do.
    void makeManager(bool withTmux = true, std::optional<QStringList> shellCommand = std::nullopt,
                     bool holding = true) {
        configuration = CoreConfiguration::standard(support.path());
        configuration.setShellCommand(std::move(shellCommand));
        std::optional<TmuxServer> server;
        if (withTmux) {
            const QString configurationFile = tmuxFolder.path() + QStringLiteral("/tmux.conf");
            QFile file(configurationFile);
            if (file.open(QIODevice::WriteOnly)) file.write(TmuxServer::configurationText().toUtf8());
            // With the helper the program ships beside it: its keeper starts the server and its holder runs
            // each pane's program.
            server = TmuxServer(QStringLiteral("/usr/bin/tmux"), tmuxFolder.socket(), configurationFile, runner,
                                std::make_shared<SystemProcessInspector>());
            if (holding)
                server = server->withHelper(QStringLiteral(CORVANE_HOOK_PATH),
                                            tmuxFolder.path() + QStringLiteral("/tmux.ends"));
        }
        manager = std::make_unique<ProcessManager>(clock, loginEnvironment(captured), configuration, server);
    }

    LaunchSpec agent(QStringList steps) const {
        return LaunchSpec{
            .executable = agentScript(), .arguments = std::move(steps), .workingDirectory = work.path()};
    }

    // Waits for a file the agent writes.
    QByteArray waitForFile(const QString& path) const {
        EXPECT_TRUE(runUntil([&] { return QFile::exists(path); })) << path.toStdString();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // Waits until the manager has recorded the end of `id`.
    std::optional<ExitStatus> waitForEnd(const ExecutionID& id) const {
        // tmux may take seconds to collect a pane's process and report its status.
        runUntil(
            [&] {
                const auto known = manager->execution(id);
                return known && !known->isLive();
            },
            std::chrono::seconds(20));
        const auto known = manager->execution(id);
        return known ? known->exit : std::nullopt;
    }

    static QMap<QString, QString> parseEnvironment(const QByteArray& output) {
        QMap<QString, QString> result;
        for (const QByteArray& piece : output.split('\0')) {
            if (piece.isEmpty()) continue;
            const qsizetype equals = piece.indexOf('=');
            result.insert(QString::fromUtf8(piece.left(equals)), QString::fromUtf8(piece.mid(equals + 1)));
        }
        return result;
    }

    QTemporaryDir support;
    QTemporaryDir work;
    QTemporaryDir scratch;
    TmuxFolder tmuxFolder;
    std::shared_ptr<FaultyRunner> runner = std::make_shared<FaultyRunner>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date::fromUnix(1700000000.0));
    QMap<QString, QString> captured{
        {"PATH", "/usr/bin:/bin"}, {"HOME", "/home/someone"}, {"LANG", "C.UTF-8"}};
    CoreConfiguration configuration = CoreConfiguration::standard(QString());
    std::unique_ptr<ProcessManager> manager;
};

} // namespace corvane::test::launching
