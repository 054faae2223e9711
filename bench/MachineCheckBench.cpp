// What checking a destination, a folder question and the remote process snapshot cost, each figure a ratio,
// the two sides timed alternately in one run, median of 10:
// - `check(destination:)` of a private sshd with no master up, until its finish, against plain ssh doing the
//   same: the master start with the master options, then the look-only connect-time script and the tool
//   probe fed to "exec /bin/sh -s" over it (goal: at most 1.2); each side ends its master after its round;
// - `folder(_:on:)` of a folder of 200 files on a connected machine, against
//   `ssh host "cd -- <folder> && pwd"` over the same master (goal: at most 1.3);
// - the snapshot's `processes(named:)` over tables of 2,000 agents, against filtering the same map by name
//   with no lock (goal: at most 3).
// A round counts as work done only when the check finished addable with the computer's identity, each plain
// script answered its "end", a folder answer named the folder, and both filters found the same agents.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/ControlMaster.h"
#include "CorvaneCore/Machines/MachineConnectReading.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/ToolProbe.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/RemoteMachines/RemoteProcessSnapshot.h"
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

// Shared by the three measurements and by the expected counts at the end. The figure labels spell
// out "median of 10" as text, so a change here needs one there too.
constexpr int rounds = 10;
constexpr int folderCalls = 20;
// Keep this even: agentTables() makes every second agent a claude, and the snapshot rounds expect
// exactly half. With 2,001 agents a call would find 1,001 while the expected total, 200 * 2001 /
// 2, stands for 1,000.5 a call, so no round would count.
constexpr int agentCount = 2000;
constexpr int snapshotCalls = 200;

// Stands in for this computer's own identity in the service's setup. The private sshd runs on the
// computer the bench runs on, so the bench gives a fixed, different name here.
QCoro::Task<std::optional<QString>> anotherComputer() {
    co_return QStringLiteral("linux:another-computer");
}

// A command over the master as plain ssh runs it, with `input` on its standard input.
std::optional<QByteArray> plainRun(const std::shared_ptr<SystemCommandRunner>& local, const SSHTransport& transport,
                                   const QString& remoteCommand, const QByteArray& input = {}) {
    Command command = ControlMaster::command(transport, transport.channelArguments(remoteCommand, false), 45s);
    command.standardInput = input;
    // A run that throws gives the same empty answer as a non-zero exit, so a failed command costs
    // its round the count and does not end the bench.
    try {
        const CommandResult result = bench::await(local->run(std::move(command)));
        if (result.exitCode != 0) return std::nullopt;
        return result.standardOutput;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One script fed to "exec /bin/sh -s"; its answer after the start mark when it reached its "end".
std::optional<QByteArray> plainScript(const std::shared_ptr<SystemCommandRunner>& local,
                                      const SSHTransport& transport, const RemoteScript& script) {
    // The shell reads the script from standard input, so the script's text needs no quoting for
    // the login shell, which exec replaces.
    const auto output = plainRun(local, transport, QStringLiteral("exec /bin/sh -s"), script.data());
    if (!output) return std::nullopt;
    auto after = RemoteScript::output(*output, script.startMark);
    // An answer without "end" is dropped even when the shell exited with 0, since a script cut
    // short can still leave output behind.
    if (!after || !after->contains("end")) return std::nullopt;
    return after;
}

// Builds the table that both snapshot filters read. Pids run from 1000 to 2999, one for each
// agent, so no insert replaces an earlier entry.
RemoteWatchTables agentTables() {
    RemoteWatchTables tables;
    for (int i = 0; i < agentCount; ++i) {
        RemoteAgent agent;
        agent.pid = 1000 + i;
        agent.parent = 1;
        agent.ancestors = {1};
        agent.startTicks = quint64(5000 + i);
        // Index 0 (pid 1000) is a claude and index 1 (pid 1001) a node running codex, and so on in
        // turn. The filter therefore has as many agents to reject as to keep.
        const bool isClaude = i % 2 == 0;
        agent.executable = isClaude ? QStringLiteral("/home/me/.local/bin/claude") : QStringLiteral("/usr/bin/node");
        agent.arguments = isClaude ? QStringLiteral("/home/me/.local/bin/claude --resume")
                                   : QStringLiteral("/usr/bin/node /usr/lib/codex/bin/codex.js");
        agent.workingDirectory = QStringLiteral("/home/me/project %1").arg(i);
        tables.agents.insert(agent.pid, agent);
    }
    return tables;
}

} // namespace

// The order of the sections matters: the check rounds yield the identity that the folder rounds
// need to make their machine, while the snapshot rounds depend on neither. Returns 2 when the sshd
// does not come up; otherwise the status comes from the work counts and the goals.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // No master may be up beforehand, because starting one is part of what both sides of the check
    // are timed on.
    bench::BenchSshd sshd(bench::BenchSshd::Options{.startsMaster = false});
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        return 2;
    }
    bench::agentsOnLoginPath(sshd.home());

    const SSHTransport transport = sshd.transport();
    const QString sshdConfig = sshd.server().folder() + QStringLiteral("/sshd_config");
    bench::QuietMachineService parts(transport);
    const auto& local = parts.local;
    // The service's setup and the plain look script are given the same ID, so both sides ask about
    // the same installation.
    const QString installID = QStringLiteral("0123456789ab");
    RemoteMachines::Setup setup = parts.setup(installID);
    setup.thisMac = [] { return anotherComputer(); };
    RemoteMachines service(std::move(setup), sshdConfig);

    // What plain ssh sends: the look-only connect-time script, then the tool probe its report asks for.
    const auto plainCheck = [&]() -> bool {
        const MasterStart start = bench::await(ControlMaster::start(transport, local, 30s));
        if (start.kind != MasterStart::Kind::up) return false;
        const ConnectScript look =
            ConnectScript::make(installID, std::nullopt, false, ConnectScript::LookOnly{}, {}, sshdConfig);
        const auto first = plainScript(local, transport, look.script);
        if (!first) return false;
        // plainScript() cut off the start mark and all that came before it, but the report is read
        // from output that still carries the mark, so the mark and its newline are put back in
        // front.
        const RemoteConnectReport report = look.report(look.script.startMark.toUtf8() + '\n' + *first);
        if (!report.identity) return false;
        QMap<QString, QString> paths;
        const auto executables = MachineConnectReading::executablePaths(report, {});
        for (auto it = executables.begin(); it != executables.end(); ++it)
            paths.insert(MachineConnectReading::probeKey(it.key()), it->path);
        // With no tool found there would be nothing to probe, and the plain side would be timed on
        // less work than a full check; the round is failed instead.
        if (paths.isEmpty()) return false;
        const ToolProbe probe(paths, report.stat, report.environment.value(QStringLiteral("PATH")),
                              report.isReady() ? report.runtimeFolder : std::nullopt, 15);
        return plainScript(local, transport, probe.script).has_value();
    };

    std::vector<double> checkRatios;
    int checksDone = 0, plainChecksDone = 0;
    std::optional<QString> identity;
    for (int i = 0; i < rounds; ++i) {
        double ours = 0, plain = 0;
        // Only the check itself runs inside the timer. Judging its result and ending the master
        // come after, so neither adds to the ratio.
        const auto timeOurs = [&] {
            std::optional<MachineCheckEvent::Finished> finished;
            ours = bench::seconds([&] { finished = bench::checkToTheEnd(service, transport.destination); });
            if (finished && finished->canAdd && finished->identity) {
                ++checksDone;
                identity = finished->identity;
            }
            // The other side uses the same transport, so a master left up here would spare it the
            // start it is meant to be timed on.
            bench::endMaster(parts);
        };
        const auto timePlain = [&] {
            bool done = false;
            plain = bench::seconds([&] { done = plainCheck(); });
            plainChecksDone += done ? 1 : 0;
            bench::endMaster(parts);
        };
        bench::alternately(i, timeOurs, timePlain);
        // 0.55 s against 0.50 s gives 1.1, within the goal of 1.2. A failed round can still add a
        // ratio; it shows in the counters, which are compared with the number of rounds at the
        // end.
        if (ours > 0 && plain > 0) checkRatios.push_back(ours / plain);
    }

    // A connected machine and a folder of 200 files there.
    std::vector<double> folderRatios;
    int foldersAnswered = 0, plainFolders = 0;
    // The spaces in the name make quoting part of the work on the plain side.
    const QString crowded = sshd.home() + QStringLiteral("/a folder of 200");
    QDir().mkpath(crowded);
    for (int i = 0; i < 200; ++i) bench::writeFile(crowded + QStringLiteral("/file %1.txt").arg(i), "x\n");
    // Read after mkpath(), because canonicalPath() is empty for a folder that does not exist. Both
    // sides' answers are compared with this path.
    const QString resolved = QDir(crowded).canonicalPath();
    // If no check finished addable there is no identity to build a machine from. The folder rounds
    // are then skipped, both folder counters stay 0 and no folder figure is printed.
    if (identity) {
        const Machine machine(*identity, QStringLiteral("bench"), transport.destination,
                              QStringLiteral("desktopcomputer"), false, {}, Date::now());
        bench::await(service.makeEntry(machine));
        service.entry(machine.id())->connection->connect();
        const auto began = std::chrono::steady_clock::now();
        // The connection comes up through this thread's event loop, so the wait has to keep
        // running it. After 60 seconds the rounds start regardless, and calls that go unanswered
        // lower the count.
        while (service.entry(machine.id())->state.kind != MachineState::Kind::connected
               && std::chrono::steady_clock::now() - began < 60s)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The "--" keeps a folder name from being read as an option, and "&&" lets a failed cd end
        // with a non-zero exit, which plainRun() turns into no answer.
        const QString plainCommand = QStringLiteral("cd -- ") + RemoteQuoting::singleQuoted(crowded) + QStringLiteral(" && pwd");
        for (int i = 0; i < rounds; ++i) {
            double ours = 0, plain = 0;
            const auto timeOurs = [&] {
                int answered = 0;
                ours = bench::seconds([&] {
                    for (int n = 0; n < folderCalls; ++n)
                        answered += bench::await(service.folder(crowded, machine.id())) == RemoteFolderAnswer::exists(resolved);
                });
                // One wrong answer out of the 20 loses the whole round.
                foldersAnswered += answered == folderCalls ? 1 : 0;
            };
            const auto timePlain = [&] {
                int answered = 0;
                plain = bench::seconds([&] {
                    for (int n = 0; n < folderCalls; ++n) {
                        const auto output = plainRun(local, transport, plainCommand);
                        // trimmed() removes the newline that pwd prints after the path.
                        answered += output && output->trimmed() == resolved.toUtf8();
                    }
                });
                plainFolders += answered == folderCalls ? 1 : 0;
            };
            bench::alternately(i, timeOurs, timePlain);
            if (ours > 0 && plain > 0) folderRatios.push_back(ours / plain);
        }
    }

    // The snapshot against the same filter over the bare map.
    RemoteProcessSnapshot snapshot;
    // Kept after the store because the bare filter walks this same map, so both sides search
    // identical agents.
    const RemoteWatchTables tables = agentTables();
    snapshot.store(tables, 2s);
    const QSet<QString> named{QStringLiteral("claude")};
    std::vector<double> snapshotRatios;
    int snapshotDone = 0;
    for (int i = 0; i < rounds; ++i) {
        double ours = 0, bare = 0;
        qsizetype oursFound = 0, bareFound = 0;
        const auto timeOurs = [&] {
            oursFound = 0;
            ours = bench::seconds([&] {
                for (int n = 0; n < snapshotCalls; ++n) oursFound += snapshot.processes(named).size();
            });
        };
        const auto timeBare = [&] {
            bareFound = 0;
            bare = bench::seconds([&] {
                for (int n = 0; n < snapshotCalls; ++n) {
                    QList<RunningProcess> found;
                    for (const RemoteAgent& agent : tables.agents) {
                        // Candidate paths and name matching come from the same helpers the program
                        // has for this, and an agent is kept when at least one of its paths
                        // matches.
                        const QStringList candidates = RemoteProcessSnapshot::paths(agent);
                        if (std::none_of(candidates.cbegin(), candidates.cend(), [&](const QString& path) {
                                return SystemProcessInspector::nameMatches(path, named);
                            }))
                            continue;
                        // The matches are built as full records, not just counted, so the bare
                        // side also pays for making a result list.
                        found.append(RunningProcess{.pid = agent.pid,
                                                    .parentPID = agent.parent,
                                                    .executablePath = agent.executablePath(),
                                                    .workingDirectory = agent.workingDirectory,
                                                    .startTicks = agent.startTicks});
                    }
                    bareFound += found.size();
                }
            });
        };
        bench::alternately(i, timeOurs, timeBare);
        // Of 2,000 agents 1,000 are claude, so 200 calls must find 200,000. Comparing with that
        // total as well keeps two equally wrong filters from counting as done.
        snapshotDone += oursFound == bareFound && oursFound == qsizetype(snapshotCalls) * agentCount / 2 ? 1 : 0;
        if (ours > 0 && bare > 0) snapshotRatios.push_back(ours / bare);
    }

    bench::expectWork("checks that finished addable", checksDone, rounds, "checks");
    bench::expectWork("plain ssh check rounds", plainChecksDone, rounds, "rounds");
    bench::expectWork("folder rounds answered", foldersAnswered, rounds, "rounds");
    bench::expectWork("plain folder rounds answered", plainFolders, rounds, "rounds");
    bench::expectWork("snapshot rounds that found every claude", snapshotDone, rounds, "rounds");
    // Joined with &= and not &&, so a missed goal does not stop the later figures from being
    // worked out and printed.
    bool met = true;
    if (!checkRatios.empty())
        met &= bench::figure("check against plain ssh's master start, look and probe (median of 10)",
                             bench::median(checkRatios), "", bench::atMost(1.2));
    if (!folderRatios.empty())
        met &= bench::figure("folder of 200 files against ssh cd && pwd (median of 10)", bench::median(folderRatios),
                             "", bench::atMost(1.3));
    if (!snapshotRatios.empty())
        met &= bench::figure("processes(named:) over 2,000 agents against the bare filter (median of 10)",
                             bench::median(snapshotRatios), "", bench::atMost(3));
    // The service goes first, then the master, and the sshd last, so that its stop can tell
    // whether a process was left over.
    bench::await(service.stop());
    bench::endMaster(parts);
    if (!sshd.stop()) std::fprintf(stderr, "a process of the private sshd was left running\n");
    return bench::workStatus(bench::goalStatus(met));
}
