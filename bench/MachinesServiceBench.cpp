// What the machines service costs, each figure a ratio, the two sides timed alternately in one run, median of
// 10:
// - establishing a machine end to end over a private sshd (connect-time script, tool probe with the hosting
//   preparation beside it, record, instances, statuses) against plain ssh sending the same three scripts one
//   after the other ("exec /bin/sh -s", their bytes on standard input) over the same master (goal: at
//   most 1.1);
// - with 50 machines (and the one established), one mirror progress report (`mirrorProgressed` with its
// `publish`) against composing the 50
//   statuses once, over 10,000 reports (goal: at most 3); a subscriber that reads once at the end receives
//   one list.
// A round counts as work done only when establish answered connected, or each plain script answered its
// "end".

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/ControlMaster.h"
#include "CorvaneCore/Machines/MachineConnectReading.h"
#include "CorvaneCore/Machines/ToolProbe.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/RemoteScripts/MachineHosting.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteScripts/RemoteHostingScripts.h"
#include "CorvaneCore/RemoteScripts/RemotePreparation.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchMachineParts.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int rounds = 10;
constexpr int machineCount = 50;
constexpr int reports = 10000;

class QuietProvider final : public SessionProvider {
public:
    explicit QuietProvider(ProviderID id)
        : m_id(id) {}
    ProviderID id() const override { return m_id; }
    QCoro::Task<ProviderAvailability> availability() const override {
        co_return ProviderAvailability::notInstalled();
    }
    QStringList storageRoots() const override { return {}; }
    QCoro::Task<DiscoveryBatch> bootstrap(std::optional<IndexCursor>,
                                          std::shared_ptr<IndexPass>) const override {
        co_return {};
    }
    QCoro::Task<DiscoveryBatch> discover(std::optional<IndexCursor>, SourceCursors,
                                         std::shared_ptr<IndexPass>) const override {
        co_return {};
    }
    QCoro::Task<QueryChunk> readQueries(QuerySource, std::optional<IngestCursor>) const override {
        co_return {};
    }
    std::optional<QuerySource> querySource(const DiscoveredSession&) const override { return std::nullopt; }
    ConversationTurns turns(const ProviderSessionID&, const QString&, std::optional<qint64>) const override {
        return ConversationTurns::none();
    }
    LaunchSpec launchSpecNewSession(const QString&, const LaunchOptions&) const override { return {}; }
    std::optional<LaunchSpec> launchSpecResuming(const ProviderSessionID&, const QString&,
                                                 const LaunchOptions&) const override {
        return std::nullopt;
    }
    QCoro::Task<IdentityEvidence> identify(Execution) const override {
        co_return IdentityEvidence::none(Date(), {});
    }
    QCoro::AsyncGenerator<StateSignal> stateSignals(Execution) const override { co_return; }
    std::optional<StateSignal> stateSignalFromHookPayload(const QByteArray&) const override {
        return std::nullopt;
    }

private:
    ProviderID m_id;
};

// One script over the master as plain ssh sends it; true when it answered through its "end" record.
bool plainScript(const std::shared_ptr<SystemCommandRunner>& local, const SSHTransport& transport,
                 const RemoteScript& script) {
    Command command = ControlMaster::command(
        transport, transport.channelArguments(QStringLiteral("exec /bin/sh -s"), false), 45s);
    command.standardInput = script.data();
    try {
        const CommandResult result = bench::await(local->run(std::move(command)));
        const auto output = RemoteScript::output(result.standardOutput, script.startMark);
        return output && output->contains("end");
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        return 2;
    }
    const SSHTransport transport = sshd.transport();
    bench::QuietMachineService parts(transport);
    const auto& local = parts.local;
    const QString installID = QStringLiteral("0123456789ab");
    RemoteMachines::Setup setup = parts.setup(installID);
    setup.providers = [](ProviderID id, const ProviderContext&) { return std::make_shared<const QuietProvider>(id); };
    RemoteMachines service(std::move(setup), sshd.server().folder() + QStringLiteral("/sshd_config"));

    // What the computer says it is, and the three scripts plain ssh sends.
    auto runner = std::make_shared<SSHCommandRunner>(transport, local);
    const auto entered = bench::enterLookedAt(service, *runner, transport, installID, ConnectScript::Unchecked{},
                                              sshd.server().folder() + QStringLiteral("/sshd_config"));
    if (!entered) return 2;
    const RemoteConnectReport& report = entered->report;
    const Machine& machine = entered->machine;

    QMap<QString, QString> paths;
    const auto executables = MachineConnectReading::executablePaths(report, {});
    for (auto it = executables.begin(); it != executables.end(); ++it)
        paths.insert(MachineConnectReading::probeKey(it.key()), it->path);
    const RemoteTmuxSupport support = MachineConnectReading::tmuxSupport(report);
    const auto* holds = std::get_if<RemoteTmuxSupport::Holds>(&support.value);
    const auto plainScripts = [&] {
        QList<RemoteScript> scripts{
            ConnectScript::make(installID, std::nullopt, false, ConnectScript::Connect{machine.identity()},
                                {}, sshd.server().folder() + QStringLiteral("/sshd_config"))
                .script,
            ToolProbe(paths, report.stat, report.environment.value(QStringLiteral("PATH")),
                      report.isReady() ? report.runtimeFolder : std::nullopt, 15)
                .script};
        if (holds && report.runtimeFolder) {
            const QString configuration = TmuxServer::configurationText(std::nullopt);
            scripts.append(RemoteHostingScripts::prepare(
                RemoteHeldTmux{holds->path, *report.runtimeFolder + "/tmux.sock",
                               *report.runtimeFolder + "/tmux.conf", holds->version, false},
                RemoteHostingScripts::marker(configuration) + '\n' + configuration));
        }
        return scripts;
    };

    std::vector<double> establishRatios;
    int established = 0, plainDone = 0;
    for (int i = 0; i < rounds; ++i) {
        double ours = 0, plain = 0;
        auto timeOurs = [&] {
            ours = bench::seconds([&] {
                const auto outcome = bench::await(service.establish(machine.id(), runner));
                established += outcome.kind == MachineConnection::Outcome::Kind::connected ? 1 : 0;
            });
        };
        auto timePlain = [&] {
            const QList<RemoteScript> scripts = plainScripts();
            bool done = true;
            plain = bench::seconds([&] {
                for (const RemoteScript& script : scripts)
                    done &= plainScript(local, transport, script);
            });
            plainDone += done ? 1 : 0;
        };
        bench::alternately(i, timeOurs, timePlain);
        if (ours > 0 && plain > 0) establishRatios.push_back(ours / plain);
    }

    // Fifty machines and a stream of mirror progress.
    QList<MachineID> ids;
    for (int i = 0; i < machineCount; ++i) {
        const Machine many(QStringLiteral("linux:many-%1:uid:0").arg(i), QStringLiteral("m%1").arg(i),
                           transport.destination, QStringLiteral("desktopcomputer"), false, {}, Date::now());
        bench::await(service.makeEntry(many));
        ids.append(many.id());
    }
    service.publish();
    auto subscriber = service.statuses();
    {
        // The present list, at once.
        auto next = subscriber.next();
        bench::await([](Channel<QList<MachineStatus>>::NextAwaiter awaiting) -> QCoro::Task<bool> {
            co_return (co_await std::move(awaiting)).has_value();
        }(std::move(next)));
    }
    std::vector<double> progressRatios;
    int reported = 0;
    int composed = 0;
    for (int i = 0; i < rounds; ++i) {
        double perReport = 0, compose = 0;
        auto timeReports = [&] {
            const int base = i * reports;
            perReport = bench::seconds([&] {
                            for (int n = 0; n < reports; ++n) {
                                service.mirrorProgressed(ids[n % machineCount],
                                                         MirrorProgress{.filesTotal = base + n + 1});
                                ++reported;
                            }
                        }) /
                        reports;
        };
        auto timeCompose = [&] {
            // Once, timed over a hundred compositions so that the clock's grain does not count.
            bool whole = true;
            compose = bench::seconds([&] {
                          for (int n = 0; n < 100; ++n)
                              whole &= service.currentStatuses().size() == machineCount + 1;
                      }) /
                      100;
            composed += whole ? 1 : 0;
        };
        bench::alternately(i, timeReports, timeCompose);
        if (perReport > 0 && compose > 0) progressRatios.push_back(perReport / compose);
    }
    // The subscriber that read nothing meanwhile finds one list, the newest.
    bool newest = false;
    {
        auto next = subscriber.next();
        newest = bench::await([](Channel<QList<MachineStatus>>::NextAwaiter awaiting,
                                 QList<MachineStatus> expected) -> QCoro::Task<bool> {
            const auto list = co_await std::move(awaiting);
            co_return list&&* list == expected;
        }(std::move(next), service.currentStatuses()));
    }
    bool another = false;
    {
        auto next = subscriber.next();
        another = next.await_ready();
    }
    const int received = (newest ? 1 : 0) + (another ? 1 : 0);

    bench::expectWork("establish runs that connected", established, rounds, "runs");
    bench::expectWork("plain ssh script rounds", plainDone, rounds, "rounds");
    bench::expectWork("progress reports", reported, rounds * reports, "reports");
    bench::expectWork("compositions of 50 statuses", composed, rounds, "compositions");
    bench::expectWork("lists a late reader receives", newest && !another ? 1 : 0, 1, "newest lists alone");
    std::printf("a late reader found %d list(s) waiting\n", received);
    bool met = bench::figure("establish against plain ssh's three scripts (median of 10)",
                             bench::median(establishRatios), "", bench::atMost(1.1));
    met &= bench::figure("one progress report against composing 50 statuses (median of 10)",
                         bench::median(progressRatios), "", bench::atMost(3));
    bench::await(service.stop());
    if (!sshd.stop()) std::fprintf(stderr, "a process of the private sshd was left running\n");
    return bench::workStatus(bench::goalStatus(met));
}
