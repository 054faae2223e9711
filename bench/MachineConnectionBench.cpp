// What the machine connection costs over a private sshd, each figure a ratio against plain ssh doing the same
// steps, the two timed alternately in one run, median of 20:
// - a reconnect: a connected machine (its establish answering connected at once) whose master was killed, from
//   `networkChanged()` until `connected` is published again; against plain ssh's "-O check" (failing), a master
//   started with the master options, "-O check" and one channel running "true" (goal: at most 1.3);
// - `probe()` against plain ssh running "true" over the same master (goal: at most 1.15).
// A round counts as work done only when its side ended connected with a live master, or its probe answered.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/ControlMaster.h"
#include "CorvaneCore/Machines/MachineConnection.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int rounds = 20;

struct Counts {
    int connected = 0;
};

QCoro::Task<QMap<QString, QString>> noEnvironment() { co_return {}; }
QCoro::Task<MachineConnection::Outcome> connectedAtOnce() { co_return MachineConnection::Outcome::connected({}); }
QCoro::Task<void> nothing() { co_return; }
QCoro::Task<void> count(std::shared_ptr<Counts> counts, MachineState state) {
    if (state.kind == MachineState::Kind::connected) ++counts->connected;
    co_return;
}

bool isAlive(pid_t pid) { return ::kill(pid, 0) == 0; }

void killAndWait(pid_t pid) {
    ::kill(pid, SIGKILL);
    bench::idleUntil([pid] { return !isAlive(pid); }, 10s);
}

void removeSockets(const QString& folder) {
    for (const QString& name : QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot)) QFile::remove(folder + "/" + name);
}

// Plain ssh: check, start, check and one channel, as a person would bring a master back.
bool plainReconnect(const std::shared_ptr<SystemCommandRunner>& local, const SSHTransport& transport) {
    auto run = [&](QStringList arguments) {
        Command command = ControlMaster::command(transport, std::move(arguments), 30s);
        try {
            return bench::await(local->run(std::move(command))).exitCode;
        } catch (const std::exception&) {
            return -1;
        }
    };
    const bool stale = run(transport.checkArguments()) != 0;
    const bool started = run(transport.masterArguments()) == 0;
    const bool checked = run(transport.checkArguments()) == 0;
    const bool channel = run(transport.channelArguments(QStringLiteral("true"), false)) == 0;
    return stale && started && checked && channel;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchSshd sshd({.startsMaster = false});
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        return 2;
    }
    const SSHTransport transport = sshd.transport();
    auto local = std::make_shared<SystemCommandRunner>(500ms);
    auto counts = std::make_shared<Counts>();
    Machine machine(QStringLiteral("linux:bench:uid:1000"), QStringLiteral("bench"), transport.destination,
                    QStringLiteral("desktopcomputer"), true, {}, Date::now());
    MachineConnection::Hooks hooks{
        [](std::shared_ptr<SSHCommandRunner>) { return connectedAtOnce(); },
        [] { return nothing(); },
        [counts](MachineState state) { return count(counts, std::move(state)); },
    };
    MachineConnection connection(machine, transport.controlDirectory, transport.executable, [] { return noEnvironment(); },
                                 local, hooks, std::make_shared<SystemWallClock>(), 5s, 30s);
    connection.connect();
    if (!bench::idleUntil([&] { return connection.state().isConnected(); }, 60s)) {
        std::fprintf(stderr, "the connection did not come up\n");
        return 2;
    }

    std::vector<double> reconnectRatios, probeRatios;
    int connectionDone = 0, plainDone = 0, probesDone = 0, plainProbesDone = 0;
    auto connectionReconnect = [&] {
        const auto master = connection.master()->recorded();
        if (!master) return 0.0;
        killAndWait(master->pid);
        const int before = counts->connected;
        const double time = bench::seconds([&] {
            bench::await(connection.networkChanged());
            bench::idleUntil([&] { return counts->connected > before; }, 60s);
        });
        const auto now = connection.master()->recorded();
        connectionDone += connection.state().isConnected() && now && isAlive(now->pid) ? 1 : 0;
        return time;
    };
    auto plainSide = [&] {
        const auto pid = sshd.server().masterPid(transport.controlPath());
        if (pid) killAndWait(*pid);
        removeSockets(transport.controlDirectory);
        bool done = false;
        const double time = bench::seconds([&] { done = plainReconnect(local, transport); });
        plainDone += done ? 1 : 0;
        return time;
    };

    // Plain ssh's master is killed again and the connection brought back, untimed, before its next round.
    auto restore = [&] {
        if (const auto pid = sshd.server().masterPid(transport.controlPath())) killAndWait(*pid);
        const int before = counts->connected;
        bench::await(connection.networkChanged());
        bench::idleUntil([&] { return counts->connected > before; }, 60s);
    };
    for (int i = 0; i < rounds; ++i) {
        double ours = 0, plain = 0;
        if (i % 2 == 0) {
            ours = connectionReconnect();
            plain = plainSide();
            restore();
        } else {
            plain = plainSide();
            restore();
            ours = connectionReconnect();
        }
        if (ours > 0 && plain > 0) reconnectRatios.push_back(ours / plain);
    }

    for (int i = 0; i < rounds; ++i) {
        double ours = 0, plain = 0;
        auto timeOurs = [&] { ours = bench::seconds([&] { probesDone += bench::await(connection.probe()) ? 1 : 0; }); };
        auto timePlain = [&] {
            plain = bench::seconds([&] {
                Command command = ControlMaster::command(transport, transport.channelArguments(QStringLiteral("true"), false), 5s);
                try {
                    plainProbesDone += bench::await(local->run(std::move(command))).exitCode == 0 ? 1 : 0;
                } catch (const std::exception&) {
                }
            });
        };
        bench::alternately(i, timeOurs, timePlain);
        probeRatios.push_back(ours / plain);
    }

    bench::expectWork("reconnects of the connection", connectionDone, rounds, "reconnects");
    bench::expectWork("plain ssh reconnects", plainDone, rounds, "reconnects");
    bench::expectWork("probes", probesDone, rounds, "probes");
    bench::expectWork("plain ssh running true", plainProbesDone, rounds, "runs");
    bool met = bench::figure("a reconnect against plain ssh's steps (median of 20)", bench::median(reconnectRatios), "",
                             bench::atMost(1.3));
    met &= bench::figure("probe() against plain ssh running true (median of 20)", bench::median(probeRatios), "",
                         bench::atMost(1.15));

    bench::await(connection.disconnect());
    if (!sshd.stop()) std::fprintf(stderr, "a process of the private sshd was left running\n");
    return bench::workStatus(bench::goalStatus(met));
}
