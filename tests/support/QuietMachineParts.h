#pragma once

// The parts a machines service under test or bench is given that do nothing: a mirror over this computer's files with
// no watcher, project files and a project resolver that answer nothing; and the service's own makings, alone or with
// a setup that gives it those.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "Coroutines.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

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

// A machines service's own makings, as the program makes them, in a folder of their own: a registry of no providers,
// the machines' project resolvers, and the support files, store and indexer that `makeFilesStoreAndIndexer` makes.
// A suite's fixture derives from this to have them by these names.
struct MachineServiceMakings {
    void makeFilesStoreAndIndexer() {
        files = std::make_shared<const MachineFiles>(support.filePath(QStringLiteral("support")));
        QDir().mkpath(files->supportDirectory());
        store = std::make_shared<SQLiteSessionStore>(
            runTask(CorvaneDatabase::open(support.filePath(QStringLiteral("corvane.sqlite")))), clock);
        indexer = std::make_shared<Indexer>(
            store, registry, std::make_shared<ProjectResolver>(nullptr, std::make_shared<SystemFileSystem>(), nullptr),
            resolvers, clock);
    }

    QTemporaryDir support;
    std::shared_ptr<WallClock> clock = std::make_shared<SystemWallClock>();
    std::shared_ptr<const MachineFiles> files;
    std::shared_ptr<SQLiteSessionStore> store;
    std::shared_ptr<ProviderRegistry> registry = std::make_shared<ProviderRegistry>(
        QList<std::shared_ptr<const SessionProvider>>{}, ProviderRegistry::MachinePorts{});
    std::shared_ptr<MachineProjectResolvers> resolvers = std::make_shared<MachineProjectResolvers>();
    std::shared_ptr<Indexer> indexer;
};

// The makings with a setup over `over` that gives the service the parts above that do nothing.
struct QuietMachineService : MachineServiceMakings {
    explicit QuietMachineService(SSHTransport over)
        : transport(std::move(over)) {
        makeFilesStoreAndIndexer();
    }

    // Over the transport, with the do-nothing mirror, project files and resolver, no providers and no environment.
    RemoteMachines::Setup setup(const QString& installID) const {
        return RemoteMachines::Setup{
            .configuration = {.files = files,
                              .controlDirectory = transport.controlDirectory,
                              .ssh = transport.executable,
                              .installID = installID},
            .store = store,
            .registry = registry,
            .indexer = indexer,
            .resolvers = resolvers,
            .mirrors =
                [](const MachineID&, const QString&) {
                    return std::shared_ptr<MachineMirroring>(std::make_shared<QuietServiceMirror>());
                },
            .providers = [](ProviderID, const ProviderContext&) { return std::shared_ptr<const SessionProvider>(); },
            .projectFiles =
                [](const MachineID&, std::shared_ptr<MachineMirroring>, std::shared_ptr<const MachineFiles>,
                   MachineProjectFiles::Admission) {
                    return std::shared_ptr<MachineProjectFiles>(std::make_shared<QuietProjectFiles>());
                },
            .projectResolvers =
                [](const MachineID&) {
                    return std::shared_ptr<MachineProjectResolver>(std::make_shared<QuietProjectResolver>());
                },
            .environment = []() -> QCoro::Task<QMap<QString, QString>> { co_return {}; },
            .local = local,
            .clock = clock};
    }

    SSHTransport transport;
    std::shared_ptr<SystemCommandRunner> local = std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500));
};

} // namespace corvane::test
