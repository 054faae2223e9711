#pragma once

// What the benches of sessions held on another computer share: a mirror that does nothing, a runner that counts
// and times its scripts, and the readers of a terminal's output.

#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/RemoteHosting/MachineMirroring.h"
#include "bench/BenchAwait.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <chrono>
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
    Channel<MirrorProgress> progress() override { return Channel<MirrorProgress>::keepingNewest(progressKept); }
    Channel<std::monostate> channelEnded() override { return Channel<std::monostate>::keepingNewest(endingsKept); }
    QCoro::Task<void> refreshNow() override { co_return; }
    QCoro::Task<void> setViewerAttached(bool) override { co_return; }
    QCoro::Task<void> setHostsSessions(bool) override { co_return; }
    std::shared_ptr<RemoteFileWatcher> fileWatcher() const override { return nullptr; }
    QCoro::Task<QMap<QString, QString>> physicalRoots() override { co_return {}; }
};

// Counts the scripts run through it, and times those `timed` picks.
class CountingRunner final : public RemoteRunning {
public:
    explicit CountingRunner(std::shared_ptr<RemoteRunning> real)
        : m_real(std::move(real)) {}
    int runs = 0;
    std::function<bool(const RemoteScript&)> timed = [](const RemoteScript&) { return true; };
    // How long each timed script took there and back.
    std::vector<double> scripts;
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        ++runs;
        const bool timing = timed(script);
        const auto start = std::chrono::steady_clock::now();
        auto running = m_real->run(script, timeout, outputLimit);
        RemoteRunResult result = co_await std::move(running);
        if (timing) scripts.push_back(since(start));
        co_return result;
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override {
        auto opening = m_real->open(script);
        co_return co_await std::move(opening);
    }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_real->channelBudget(); }

private:
    std::shared_ptr<RemoteRunning> m_real;
};

// Reads the buffer until what it gave holds `text`.
QCoro::Task<void> readUntil(std::shared_ptr<OutputBuffer> buffer, QByteArray text, std::shared_ptr<QByteArray> seen) {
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
void spinUntil(const std::function<bool()>& met, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!met() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

QString agentProgram() {
    return QStringLiteral(CORVANE_SOURCE_DIR) + QStringLiteral("/tests/fixtures/agents/agent");
}

// Runs the connect script there as the machines service does and writes the held tmux's configuration into the
// runtime folder it names; none when it names no folder.
inline std::optional<RemoteConnectReport> connectThere(RemoteRunning& runner, const QString& installID) {
    const ConnectScript script = ConnectScript::make(installID, std::nullopt, false, ConnectScript::Unchecked{}, {},
                                                     QStringLiteral("/nonexistent/sshd_config"));
    const RemoteRunResult connected = await(runner.run(script.script, std::chrono::seconds(60), 8 << 20));
    RemoteConnectReport report = script.report(script.script.startMark.toUtf8() + '\n' + connected.output);
    if (report.runtimeFolder.value_or(QString()).isEmpty()) return std::nullopt;
    QFile configuration(*report.runtimeFolder + QStringLiteral("/tmux.conf"));
    if (configuration.open(QIODevice::WriteOnly)) configuration.write(TmuxServer::configurationText().toUtf8());
    return report;
}

} // namespace corvane::bench
