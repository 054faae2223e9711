#pragma once

// What the benches of sessions held on another computer share: a mirror that does nothing, the readers of a
// terminal's output and the connect step that readies the held tmux.

#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/RemoteHosting/MachineMirroring.h"
#include "bench/BenchRemoteRunning.h"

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
    RemoteConnectReport report = connectReport(runner, installID);
    if (report.runtimeFolder.value_or(QString()).isEmpty()) return std::nullopt;
    QFile configuration(*report.runtimeFolder + QStringLiteral("/tmux.conf"));
    if (configuration.open(QIODevice::WriteOnly)) configuration.write(TmuxServer::configurationText().toUtf8());
    return report;
}

} // namespace corvane::bench
