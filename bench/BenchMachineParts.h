#pragma once

// The parts a bench of the machines service gives it that do nothing, and the service's own makings: a store,
// registry, indexer and resolvers in a folder of their own. A bench changes the setup's parts it measures.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "bench/BenchAwait.h"
#include "tests/support/QuietMachineParts.h"

#include <QDir>

#include <chrono>
#include <memory>

namespace corvane::bench {

using NoWatcher = test::QuietMachineWatcher;
using QuietServiceMirror = test::QuietServiceMirror;
using QuietFiles = test::QuietProjectFiles;
using QuietResolver = test::QuietProjectResolver;

struct QuietMachineService {
    QuietMachineService(SSHTransport over, const QString& folder)
        : transport(std::move(over)),
          files(std::make_shared<const MachineFiles>(folder + QStringLiteral("/support"))),
          store(std::make_shared<SQLiteSessionStore>(
              await(CorvaneDatabase::open(folder + QStringLiteral("/corvane.sqlite"))), clock)),
          indexer(std::make_shared<Indexer>(
              store, registry, std::make_shared<ProjectResolver>(nullptr, std::make_shared<SystemFileSystem>(), nullptr),
              resolvers, clock)) {
        QDir().mkpath(files->supportDirectory());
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
                    return std::shared_ptr<MachineProjectFiles>(std::make_shared<QuietFiles>());
                },
            .projectResolvers =
                [](const MachineID&) {
                    return std::shared_ptr<MachineProjectResolver>(std::make_shared<QuietResolver>());
                },
            .environment = []() -> QCoro::Task<QMap<QString, QString>> { co_return {}; },
            .local = local,
            .clock = clock};
    }

    SSHTransport transport;
    std::shared_ptr<SystemCommandRunner> local = std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500));
    std::shared_ptr<SystemWallClock> clock = std::make_shared<SystemWallClock>();
    std::shared_ptr<const MachineFiles> files;
    std::shared_ptr<ProviderRegistry> registry = std::make_shared<ProviderRegistry>(
        QList<std::shared_ptr<const SessionProvider>>{}, ProviderRegistry::MachinePorts{});
    std::shared_ptr<MachineProjectResolvers> resolvers = std::make_shared<MachineProjectResolvers>();
    std::shared_ptr<SQLiteSessionStore> store;
    std::shared_ptr<Indexer> indexer;
};

} // namespace corvane::bench
