#pragma once

// The parts a bench of the machines service gives it that do nothing, and the service's own makings
// (tests/support/QuietMachineParts.h); a bench changes the setup's parts it measures. Also what the benches of a
// check share: the agents' stand-ins on the login PATH there, a check read to its end and the master's end.

#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/ControlMaster.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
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

using QuietMachineService = test::QuietMachineService;

// Ends the master a check or connect started on the transport's control path.
inline void endMaster(const QuietMachineService& parts) {
    await(ControlMaster::make(MachineID::fromIdentity(QStringLiteral("bench")), parts.local, parts.clock)
              ->end(parts.transport));
}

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
