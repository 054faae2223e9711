#pragma once

// The parts a bench of the machines service gives it that do nothing, and the service's own makings: a store,
// registry, indexer and resolvers in a folder of their own. A bench changes the setup's parts it measures. Also
// what the benches of a check share: the agents' stand-ins on the login PATH there, and a check read to its end.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/ControlMaster.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "bench/BenchAwait.h"
#include "tests/support/QuietMachineParts.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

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

    // Ends the master a check or connect started on the transport's control path.
    void endMaster() const {
        await(ControlMaster::make(MachineID::fromIdentity(QStringLiteral("bench")), local, clock)->end(transport));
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

inline void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(bytes);
    file.close();
    if (executable) ::chmod(QFile::encodeName(path).constData(), 0755);
}

// Both agents' stand-ins on the login PATH of the computer whose home is `home`, so that a check probes them and
// asks each for its version.
inline void agentsOnLoginPath(const QString& home) {
    const QString bin = home + QStringLiteral("/bin");
    QDir().mkpath(bin);
    writeFile(bin + QStringLiteral("/claude"), "#!/bin/sh\necho '2.0.14 (Claude Code)'\n", true);
    writeFile(bin + QStringLiteral("/codex"), "#!/bin/sh\necho 'codex-cli 0.46.0'\n", true);
    writeFile(home + QStringLiteral("/.profile"), "PATH=\"" + bin.toUtf8() + ":$PATH\"; export PATH\n");
}

// A computer as its connect script of `reach` over `runner` described it, entered in the service as "bench".
struct EnteredMachine {
    RemoteConnectReport report;
    Machine machine;
};

// Runs the script, then enters the computer it names; none, said on stderr, when it did not say what it is.
inline std::optional<EnteredMachine> enterLookedAt(RemoteMachines& service, RemoteRunning& runner,
                                                   const SSHTransport& transport, const QString& installID,
                                                   ConnectScript::Reach reach, const QString& sshdConfig) {
    const ConnectScript look = ConnectScript::make(installID, std::nullopt, false, std::move(reach), {}, sshdConfig);
    const RemoteRunResult first = await(runner.run(look.script, std::chrono::seconds(30), 8 << 20));
    RemoteConnectReport report = look.report(look.script.startMark.toUtf8() + '\n' + first.output);
    if (!report.identity) {
        std::fprintf(stderr, "the computer did not say what it is\n");
        return std::nullopt;
    }
    const Machine machine(report.identity->description(), QStringLiteral("bench"), transport.destination,
                          QStringLiteral("desktopcomputer"), false, {}, Date::now());
    await(service.makeEntry(machine));
    return EnteredMachine{std::move(report), machine};
}

// The check's stream read to its end; its finish.
inline std::optional<MachineCheckEvent::Finished> checkToTheEnd(RemoteMachines& service, const QString& destination) {
    auto channel = std::make_shared<Channel<MachineCheckEvent>>(service.check(destination));
    return await([](std::shared_ptr<Channel<MachineCheckEvent>> events)
                     -> QCoro::Task<std::optional<MachineCheckEvent::Finished>> {
        std::optional<MachineCheckEvent::Finished> finished;
        for (;;) {
            auto next = events->next();
            auto event = co_await std::move(next);
            if (!event) co_return finished;
            if (const auto* last = std::get_if<MachineCheckEvent::Finished>(&event->value)) finished = *last;
        }
    }(channel));
}

} // namespace corvane::bench
