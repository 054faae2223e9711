#pragma once

// The parts a machines service under test or bench is given that do nothing: a mirror over this computer's files with
// no watcher, project files and a project resolver that answer nothing.

#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/RemoteHosting/MachineMirroring.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"

namespace corvane::test {

class QuietMachineWatcher final : public FileSystemWatching {
public:
    QCoro::AsyncGenerator<FileChange> changes(QStringList) override { co_return; }
};

class QuietServiceMirror final : public MachineMirroring {
public:
    std::shared_ptr<FileSystemReading> fileSystem() const override { return m_files; }
    std::shared_ptr<FileSystemWatching> watcher() const override { return m_watcher; }
    std::shared_ptr<ProcessInspecting> processInspector() const override { return nullptr; }
    QCoro::Task<void> connected(MirrorSession) override { co_return; }
    QCoro::Task<void> disconnected() override { co_return; }
    QCoro::Task<void> remove() override { co_return; }
    Channel<MirrorProgress> progress() override {
        auto channel = Channel<MirrorProgress>::keepingNewest(progressKept);
        m_progress = channel.sender();
        return channel;
    }
    Channel<std::monostate> channelEnded() override {
        auto channel = Channel<std::monostate>::keepingNewest(endingsKept);
        m_ended = channel.sender();
        return channel;
    }
    QCoro::Task<void> refreshNow() override { co_return; }
    QCoro::Task<void> setViewerAttached(bool) override { co_return; }
    QCoro::Task<void> setHostsSessions(bool) override { co_return; }
    std::shared_ptr<RemoteFileWatcher> fileWatcher() const override { return nullptr; }
    QCoro::Task<QMap<QString, QString>> physicalRoots() override { co_return {}; }

private:
    std::shared_ptr<FileSystemReading> m_files = std::make_shared<SystemFileSystem>();
    std::shared_ptr<FileSystemWatching> m_watcher = std::make_shared<QuietMachineWatcher>();
    ChannelSender<MirrorProgress> m_progress;
    ChannelSender<std::monostate> m_ended;
};

class QuietProjectFiles final : public MachineProjectFiles {
public:
    QCoro::Task<QList<RemoteStagingFile>> stagingFilesToClean() const override { co_return {}; }
    QCoro::Task<void> cleaned(QList<RemoteStagingFile>, QStringList) const override { co_return; }
    void connected(std::shared_ptr<RemoteRunning>, RemoteConnectReport, QStringList) const override {}
    bool isConnected() const override { return false; }
    std::optional<MachineID> machine() const override { return std::nullopt; }
    QString home() const override { return {}; }
    bool isCaseSensitive() const override { return true; }
    QStringList protectedRoots() const override { return {}; }
    QCoro::Task<FolderListing> list(QString, bool) const override { co_return {}; }
    QCoro::Task<std::optional<FileStat>> stat(QString) const override { co_return std::nullopt; }
    QCoro::Task<std::optional<FilePeek>> peek(QString) const override { co_return std::nullopt; }
    QCoro::Task<std::optional<FileReading>> read(QString, qint64) const override { co_return std::nullopt; }
    QCoro::Task<QString> resolve(QString path) const override { co_return path; }
    QCoro::Task<SaveOutcome> save(QByteArray, QString, SaveExpectation, bool, bool) const override {
        co_return SaveOutcome::saved({});
    }
    QCoro::Task<FileStat> createEmpty(QString) const override { co_return {}; }
    QCoro::Task<ProjectFileLister::Listing> listProject(QString, bool) const override { co_return {}; }
    QCoro::AsyncGenerator<ProjectFileEvent> eventsUnder(QStringList) const override { co_return; }
};

class QuietProjectResolver final : public MachineProjectResolver {
public:
    Projects projects(const QStringList&, Answered) override { return {}; }
    QCoro::Task<void> connected(std::shared_ptr<RemoteRunning>, std::optional<QString>) override {
        co_return;
    }
    void dropRunner() override {}
};

} // namespace corvane::test
