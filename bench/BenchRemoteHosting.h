#pragma once

// What the benches of sessions held on another computer share: a mirror that does nothing, the readers of a
// terminal's output, the connect step that readies the held tmux and this computer's process manager.

#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "bench/BenchRemoteRunning.h"
#include "bench/BenchSshd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane::bench {

class QuietMirror final : public MachineMirroring {
public:
    std::shared_ptr<ProcessInspecting> inspector;
    std::shared_ptr<FileSystemReading> fileSystem() const override { return nullptr; }
    std::shared_ptr<FileSystemWatching> watcher() const override { return nullptr; }
    std::shared_ptr<ProcessInspecting> processInspector() const override { return inspector; }
    QCoro::Task<void> connected(MirrorSession) override { co_return; }
    QCoro::Task<void> disconnected() override { co_return; }
    QCoro::Task<void> remove() override { co_return; }
    Channel<MirrorProgress> progress() override {
        return Channel<MirrorProgress>::keepingNewest(progressKept);
    }
    Channel<std::monostate> channelEnded() override {
        return Channel<std::monostate>::keepingNewest(endingsKept);
    }
    QCoro::Task<void> refreshNow() override { co_return; }
    QCoro::Task<void> setViewerAttached(bool) override { co_return; }
    QCoro::Task<void> setHostsSessions(bool) override { co_return; }
    std::shared_ptr<RemoteFileWatcher> fileWatcher() const override { return nullptr; }
    QCoro::Task<QMap<QString, QString>> physicalRoots() override { co_return {}; }
};

// Reads the buffer until what it gave holds `text`.
inline QCoro::Task<void> readUntil(std::shared_ptr<OutputBuffer> buffer, QByteArray text,
                                   std::shared_ptr<QByteArray> seen) {
    while (!seen->contains(text)) {
        auto next = buffer->next();
        const std::optional<QByteArray> chunk = co_await std::move(next);
        if (!chunk) co_return;
        *seen += *chunk;
    }
}

// What a plain terminal's reading thread has seen.
struct Seen {
    std::mutex lock;
    QByteArray bytes;
    bool holds(const QByteArray& text) {
        std::lock_guard guard(lock);
        return text.isEmpty() ? !bytes.isEmpty() : bytes.contains(text);
    }
    qsizetype size() {
        std::lock_guard guard(lock);
        return bytes.size();
    }
};

// Turns the event loop until `met`, without sleeping in it.
inline void spinUntil(const std::function<bool()>& met,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!met() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

inline QString agentProgram() {
    return QStringLiteral(CORVANE_SOURCE_DIR) + QStringLiteral("/tests/fixtures/agents/agent");
}

// Runs the connect script there as the machines service does and writes the held tmux's configuration into
// the runtime folder it names; none when it names no folder.
inline std::optional<RemoteConnectReport> connectThere(RemoteRunning& runner, const QString& installID) {
    RemoteConnectReport report = connectReport(runner, installID);
    if (report.runtimeFolder.value_or(QString()).isEmpty()) return std::nullopt;
    QFile configuration(*report.runtimeFolder + QStringLiteral("/tmux.conf"));
    if (configuration.open(QIODevice::WriteOnly))
        configuration.write(TmuxServer::configurationText().toUtf8());
    return report;
}

// A private sshd's computer with the held tmux the connect script readied there: the runner over its one
// master, the same counted, and the held tmux's paths.
struct HeldThere {
    std::shared_ptr<SSHCommandRunner> real;
    std::shared_ptr<CountingRunner> runner;
    RemoteConnectReport report;
    QString runtime;
    QString configuration;
    QString tmux;
    QString socket;

    // The link the machines service hands the process manager, through the counted runner.
    RemoteHostLink link(const MachineID& machine, const SSHTransport& transport, const QString& home,
                        std::shared_ptr<MachineMirroring> mirror) const {
        return RemoteHostLink{
            .machine = machine,
            .transport = transport,
            .runner = runner,
            .system = RemoteSystem::linux,
            .home = report.home.value_or(home),
            .runtimeFolder = runtime,
            .environment = report.environment,
            .tools = report.wrapperTools,
            .tmux = RemoteHeldTmux{.executable = tmux, .socket = socket, .configuration = configuration},
            .mirror = std::move(mirror),
        };
    }
};

// Readies the held tmux over the sshd's master with a budget of 200 channels; none, said on stderr, when the
// sshd is not ready or the connect script named no runtime folder.
inline std::optional<HeldThere> holdThere(const BenchSshd& sshd, std::shared_ptr<WallClock> clock,
                                          const QString& installID) {
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        return std::nullopt;
    }
    HeldThere held;
    held.real = std::make_shared<SSHCommandRunner>(
        sshd.transport(), std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500)),
        SSHCommandRunner::Admits{}, SSHCommandRunner::ReportUnreachable{}, false,
        RemoteChannelBudget::make(std::move(clock), 200));
    held.runner = std::make_shared<CountingRunner>(held.real);
    std::optional<RemoteConnectReport> connected = connectThere(*held.real, installID);
    if (!connected) {
        std::fprintf(stderr, "the connect script named no runtime folder\n");
        return std::nullopt;
    }
    held.report = std::move(*connected);
    held.runtime = *held.report.runtimeFolder;
    held.configuration = held.runtime + QStringLiteral("/tmux.conf");
    held.tmux = held.report.toolPaths.value(QStringLiteral("tmux"), QStringLiteral("/usr/bin/tmux"));
    held.socket = held.runtime + QStringLiteral("/tmux.sock");
    return held;
}

// This computer's process manager, its support in a folder of its own.
struct LocalProcesses {
    explicit LocalProcesses(std::shared_ptr<WallClock> clock)
        : configuration(readied(CoreConfiguration::standard(support.path())))
        , manager(std::move(clock),
                  std::make_shared<ShellEnvironment>(
                      std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500))),
                  configuration, std::nullopt) {}

    QTemporaryDir support;
    CoreConfiguration configuration;
    ProcessManager manager;

private:
    static CoreConfiguration readied(CoreConfiguration made) {
        QDir().mkpath(made.supportDirectory());
        return made;
    }
};

// A terminal of this computer running `command` there through ssh's own terminal over the master, in
// `folder`, its output gathered in `seen`. Throws PseudoTerminal::Failure when ssh did not start.
inline std::shared_ptr<PseudoTerminal> sshTerminal(const SSHTransport& transport, const QString& command,
                                                   const QString& folder, std::shared_ptr<Seen> seen) {
    auto terminal = PseudoTerminal::create(
        transport.executable, QStringList{QStringLiteral("ssh")} + transport.channelArguments(command, true),
        QStringList{QStringLiteral("TERM=xterm-256color")}, folder, 80, 24, CellPixels::nominal());
    terminal->start(
        [seen](const QByteArray& chunk) {
            std::lock_guard guard(seen->lock);
            seen->bytes += chunk;
            return false;
        },
        [] {}, [](PseudoTerminal::Ending) {});
    return terminal;
}

} // namespace corvane::bench
