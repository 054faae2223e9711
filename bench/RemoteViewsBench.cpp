// Views of the person's own tmux on another computer, a private sshd over one master, alternating in one run,
// median of 10. First `openRemoteView` of a pane of the person's tmux until the viewer has
// delivered its first screen, against `ssh -tt host env TMUX_TMPDIR=... tmux new-session -t <session>` over the same
// master read to its first byte (at most 1.3x). Then the removal, over its reach, of a computer holding 20 agents
// that end on SIGHUP, until it returns, against plain ssh over the same master sending SIGHUP to the same number of
// pids and polling until they are gone, then `tmux kill-server` (at most 1.5x). Then 1,000 hosting ticks for 50 views
// whose pids the agent table lists with their starts, handed over as the manager's tick follower does, against
// looking the 50 pids up in the same map (at most 3x per tick), with no remote run.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchRemoteHosting.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"
#include "tests/support/ComputerIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using bench::agentProgram;
using bench::CountingRunner;
using bench::QuietMirror;
using bench::readUntil;
using bench::Seen;
using bench::spinUntil;

// Measures a ProcessManager that is linked to a private sshd, in three parts that share one
// manager and must run in this order. The first part opens and closes views, the second launches
// agents and removes the machine, and the third opens views again and feeds them hosting ticks. A
// removal ends the second part, so the third has to connect the machine anew. The panes of the
// person's tmux are made once and serve the first and third parts, so nothing in between may end
// them. The process checks read /proc, which works because the far side of the sshd is this same
// Linux computer.
constexpr int rounds = 10;
// Both sides of the removal figure use this count: the agents launched through the manager and the
// sessions made by plain tmux.
constexpr int removedAgents = 20;
// Also the number of panes made. The first part opens the pane with the number of its round, so
// this must not be smaller than rounds.
constexpr int views = 50;
constexpr int ticks = 1000;


// The start identity of a process: field 22 of its stat file.
QString startOf(qint32 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray stat = file.readAll();
    // The program name in the second field may itself contain spaces and parentheses, so the split
    // begins after the last closing one. That makes field 3, the state, index 0, and so field 22
    // is index 19.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // A process that is gone or a text that is too short gives an empty string, not an index out
    // of range.
    return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
}

// A zombie counts as ended, because its stat file stays until its parent collects it. A file that
// cannot be opened counts as ended too.
bool processEnded(qint32 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return true;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    // No parenthesis means that nothing useful could be read, which is taken as ended. In "417
    // (agent) Z 1" the parenthesis is at index 10, so the state letter is read at index 12.
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

int runBench() {
    bench::BenchSshd sshd({.maxSessions = 200});
    // The clock is a shared object that this pointer does not own, so the deleter does nothing.
    auto clock = std::shared_ptr<WallClock>(&SystemWallClock::shared(), [](WallClock*) {});
    const QString installID = QStringLiteral("0ce0c4ce0c40");
    const std::optional<bench::HeldThere> held = bench::holdThere(sshd, clock, installID);
    if (!held) return 1;
    const SSHTransport transport = sshd.transport();
    // These references point into held, which therefore has to live until the end of the function.
    const auto& real = held->real;
    const auto& runner = held->runner;
    const QString& configuration = held->configuration;
    const QString& tmux = held->tmux;
    const QString& socket = held->socket;
    const QString persons = sshd.home() + QStringLiteral("/pt");
    QDir().mkpath(persons);
    // Runs tmux directly on this computer, not over ssh, waits up to 20 seconds and returns its
    // standard output. TMUX_TMPDIR leads it to the person's own server. TMUX is removed because
    // tmux started inside another session would otherwise turn to that session's server.
    const auto personsTmux = [&](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMUX_TMPDIR"), persons);
        environment.remove(QStringLiteral("TMUX"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(sshd.home());
        process.start(tmux, arguments);
        process.waitForFinished(20000);
        return process.readAllStandardOutput();
    };
    auto mirror = std::make_shared<QuietMirror>();
    mirror->inspector = std::make_shared<SystemProcessInspector>();
    const MachineID machine = *MachineID::fromRaw(QStringLiteral("ce0c4ce0c4ce"));
    RemoteHostLink link = held->link(machine, transport, sshd.home(), mirror);
    // Names the same executable and directory that personsTmux uses, so the addresses read from
    // that server are valid for the views opened through this link.
    link.personsTmux =
        RemotePersonsTmux{.executable = tmux, .version = QStringLiteral("3.3a"), .temporaryDirectory = persons};
    bench::LocalProcesses here(clock);
    ProcessManager& manager = here.manager;
    bench::await(manager.remote().machineConnected(link, RemoteHostedListing{.isComplete = true}));
    const QString folder = sshd.home();

    // The person's panes: one per view, each showing a line of its own.
    for (int pane = 0; pane < views; ++pane)
        personsTmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                     QStringLiteral("p%1").arg(pane), QStringLiteral("-x"), QStringLiteral("80"), QStringLiteral("-y"),
                     QStringLiteral("24"), agentProgram(), QStringLiteral("print"),
                     QStringLiteral("pane-%1-ready").arg(pane), QStringLiteral("wait")});
    // Asks tmux for a pane's pid and address. The equals sign demands an exact session name, so p1
    // cannot match p10. An answer of "4321 p3:@3.%3" is split at the space into the pid 4321 and
    // the address p3:@3.%3; an empty answer gives pid 0 and an empty address.
    const auto paneOf = [&](int pane) {
        const QStringList fields =
            QString::fromUtf8(personsTmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                           QStringLiteral("=p%1:").arg(pane),
                                           QStringLiteral("#{pane_pid} #{session_name}:#{window_id}.#{pane_id}")})
                                  .trimmed())
                .split(u' ');
        return std::pair<qint32, QString>{fields.value(0).toInt(), fields.value(1)};
    };

    // 1. A view's first screen against ssh's own grouped session.
    std::vector<double> opens;
    std::vector<double> anchors;
    int shown = 0;
    int anchored = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto [pid, address] = paneOf(round);
        const QByteArray ready = "pane-" + QByteArray::number(round) + "-ready";
        // The pane was looked up before the clock starts, and the view is closed after it stops,
        // so neither is part of the sample.
        const auto start = std::chrono::steady_clock::now();
        try {
            const Execution view = bench::await(
                manager.remote().openRemoteView(address, ProcessRef::remote(machine, pid), ProviderID::claudeCode, folder));
            auto seen = std::make_shared<QByteArray>();
            bench::await(readUntil(manager.entries().at(view.id).buffer, ready, seen));
            opens.push_back(bench::since(start));
            // The sample above is kept whether or not the text came, so this count is what shows a
            // view that stayed without its line.
            if (seen->contains(ready)) ++shown;
            // The view is closed and then its entry discarded, so the next round starts without
            // it. The second part also depends on this, since it expects the manager to hold no
            // entries after a removal.
            bench::await(manager.closeView(view));
            bench::await(manager.discard(view.id));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "a view failed: %s\n", error.what());
        }

        // new-session with -t makes a second session that shares the windows of the person's
        // session. It has its own name, such as anchor-3 beside p3, so it can be ended without
        // ending the pane.
        const QString command = RemoteQuoting::terminalCommandLine(
            {QStringLiteral("env"), QStringLiteral("TMUX_TMPDIR=") + persons, tmux, QStringLiteral("new-session"),
             QStringLiteral("-s"), QStringLiteral("anchor-%1").arg(round), QStringLiteral("-t"),
             QStringLiteral("=p%1").arg(round)});
        auto seen = std::make_shared<Seen>();
        const auto anchorStart = std::chrono::steady_clock::now();
        try {
            auto terminal = bench::sshTerminal(transport, command, here.support.path(), seen);
            spinUntil([&] { return seen->holds({}); });
            anchors.push_back(bench::since(anchorStart));
            if (seen->holds({})) ++anchored;
            // The signal ends only the ssh client here. The session on the server would live on
            // without it, so it is then killed by its name, which leaves the person's panes
            // running for the third part.
            terminal->signal(SIGKILL);
            personsTmux({QStringLiteral("kill-session"), QStringLiteral("-t"), QStringLiteral("=anchor-%1").arg(round)});
        } catch (const PseudoTerminal::Failure& failure) {
            std::fprintf(stderr, "ssh did not start: %s\n", qPrintable(failure.message()));
        }
    }
    bench::expectWork("views", shown, rounds, "views");
    bench::expectWork("view anchor", anchored, rounds, "sessions");
    std::printf("view: %.1f ms, ssh's own grouped session %.1f ms\n", 1000 * bench::median(opens),
                1000 * bench::median(anchors));
    bench::figure("a view's first screen against ssh's own grouped session", bench::median(opens) /
                                                                             bench::median(anchors),
                  "", bench::atMost(1.3));

    // 2. A removal over its reach against plain ssh hanging up the same number of programs.
    auto stopScripts = std::make_shared<CountingRunner>(real);
    // The reach carries a counting runner of its own, so the times it collects are those of the
    // removals alone, without the scripts of the launches.
    const RemoteRemovalReach reach{.runner = stopScripts,
                                   .identity = test::thisComputersIdentity(),
                                   .installID = installID,
                                   .tmux = tmux};
    const LaunchSpec spec{.executable = agentProgram(), .arguments = {QStringLiteral("wait")}, .workingDirectory = folder};
    std::vector<double> removals;
    std::vector<double> hangUps;
    int stopped = 0;
    int hungUp = 0;
    for (int round = 0; round < rounds; ++round) {
        // The previous round ended by removing the machine, so it has to be connected again before
        // agents can be launched on it.
        bench::await(manager.remote().machineConnected(link, RemoteHostedListing{.isComplete = true}));
        QList<qint32> pids;
        for (int agent = 0; agent < removedAgents; ++agent) {
            // One id serves both the launch and its session key, so each of the 20 agents gets a
            // session of its own.
            const ExecutionID id;
            try {
                const Execution launched =
                    bench::await(manager.launch(spec, ProviderID::claudeCode, id, SessionKey::launch(id, machine)));
                // An agent without a pid is left out of the list. The list is then too short and
                // the round does not count as stopped.
                if (launched.pid) pids << launched.pid->number();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "a launch failed: %s\n", error.what());
            }
        }
        const auto start = std::chrono::steady_clock::now();
        bench::await(manager.remote().machineRemoved(machine, true, reach));
        removals.push_back(bench::since(start));
        // The size is compared first because the loop below would also be satisfied by an empty
        // list when no launch had worked. With 19 pids the round already fails here.
        bool allEnded = pids.size() == removedAgents;
        for (const qint32 pid : std::as_const(pids)) allEnded = allEnded && processEnded(pid);
        // Nothing waits between the removal's return and this check, so the agents must have ended
        // by the time the call comes back.
        if (allEnded && manager.entries().empty()) ++stopped;

        // The anchor's programs, in the same server, made by tmux itself.
        for (int agent = 0; agent < removedAgents; ++agent) {
            // Each session is made by an ssh command of its own, before the clock starts. The
            // configuration is passed every time because the last round ended with kill-server,
            // and the first new-session then has to start the server again.
            const QString made = RemoteQuoting::terminalCommandLine(
                {tmux, QStringLiteral("-S"), socket, QStringLiteral("-f"), configuration, QStringLiteral("new-session"),
                 QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("plain-%1").arg(agent),
                 QStringLiteral("--"), agentProgram(), QStringLiteral("wait")});
            QProcess making;
            making.start(transport.executable, transport.channelArguments(made, false));
            making.waitForFinished(60000);
            if (making.exitCode() != 0)
                std::fprintf(stderr, "the anchor's session: %s\n", making.readAllStandardError().constData());
        }
        // Lists the panes of the whole server, not just the new ones. A session left behind by the
        // removal would make 21 pids, and the round would not be counted.
        const QString listed = RemoteQuoting::terminalCommandLine(
            {tmux, QStringLiteral("-S"), socket, QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"),
             QStringLiteral("#{pane_pid}")});
        QProcess listing;
        listing.start(transport.executable, transport.channelArguments(listed, false));
        listing.waitForFinished(30000);
        if (listing.exitCode() != 0)
            std::fprintf(stderr, "the anchor's panes: %s\n", listing.readAllStandardError().constData());
        QStringList anchorPIDs;
        // The output ends with a line break, so the split leaves an empty last piece that must not
        // become a pid.
        for (const QByteArray& line : listing.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty()) anchorPIDs << QString::fromLatin1(line.trimmed());
        const QString pidWords = anchorPIDs.join(u' ');
        // The signal, the polling and the end of the server travel in one ssh command, so a single
        // channel is timed. The sleep makes the wait advance in steps of 50 ms.
        const QString hangUp =
            QStringLiteral("kill -HUP ") + pidWords + QStringLiteral("; while kill -0 ") + pidWords +
            QStringLiteral(" 2>/dev/null; do sleep 0.05; done; ") +
            RemoteQuoting::terminalCommandLine({tmux, QStringLiteral("-S"), socket, QStringLiteral("kill-server")});
        const auto anchorStart = std::chrono::steady_clock::now();
        QProcess hanging;
        hanging.start(transport.executable, transport.channelArguments(hangUp, false));
        hanging.waitForFinished(60000);
        hangUps.push_back(bench::since(anchorStart));
        if (anchorPIDs.size() == removedAgents) ++hungUp;
        else std::fprintf(stderr, "the anchor found %lld panes\n", qlonglong(anchorPIDs.size()));
    }
    bench::expectWork("removals", stopped, rounds, "removals");
    bench::expectWork("removal anchor", hungUp, rounds, "rounds");
    std::printf("removal: %.1f ms (its stop script %.1f ms), plain ssh hang-up %.1f ms\n",
                1000 * bench::median(removals), 1000 * bench::median(stopScripts->scripts),
                1000 * bench::median(hangUps));
    bench::figure("a removal of 20 agents against plain ssh hanging them up", bench::median(removals) /
                                                                              bench::median(hangUps),
                  "", bench::atMost(1.5));

    // 3. Hosting ticks for 50 views whose pids the agent table lists.
    bench::await(manager.remote().machineConnected(link, RemoteHostedListing{.isComplete = true}));
    // This one table is both the map for the plain lookups and the agent list of each tick, so the
    // two sides of the figure work on the same pids.
    QHash<qint32, QString> agents;
    QList<qint32> viewed;
    for (int pane = 0; pane < views; ++pane) {
        // Unlike in the first part, the views stay open here, because each tick has to find all 50
        // of them.
        const auto [pid, address] = paneOf(pane);
        try {
            bench::await(manager.remote().openRemoteView(address, ProcessRef::remote(machine, pid), ProviderID::claudeCode, folder));
            // A pid is recorded only after its view has opened, so a failed view is missing from
            // both the list and the table.
            viewed << pid;
            agents.insert(pid, startOf(pid));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "a view failed: %s\n", error.what());
        }
    }
    bench::expectWork("views for the ticks", viewed.size(), views, "views");
    // Read only after the machine has been connected again, because a tick is handed over together
    // with the connection it belongs to.
    const qint64 connection = manager.remote().machines().value(machine).connection;
    // Opening the views may itself use the runner, so the count is taken after that and before the
    // first tick.
    const int runsBefore = runner->runs;
    std::vector<double> received;
    std::vector<double> looked;
    int found = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        const auto lookStart = std::chrono::steady_clock::now();
        // The sum is checked below: 1,000 ticks with 50 pids each must give 50,000 hits.
        for (const qint32 pid : std::as_const(viewed)) found += agents.contains(pid) ? 1 : 0;
        looked.push_back(bench::since(lookStart));
        auto made = std::make_optional<HostingTick>();
        // The copy is made before the clock starts. QHash shares its data between copies, so it
        // does not duplicate the 50 entries.
        made->agents = agents;
        // As the manager's tick follower hands a tick over: its task, if it leaves one, is awaited.
        const auto receiveStart = std::chrono::steady_clock::now();
        std::optional<QCoro::Task<void>> rest = manager.remote().receiveAtOnce(*made, machine, connection);
        // The tick is destroyed before the remaining task is awaited, so that task must not hold
        // references into it.
        made.reset();
        // Without a task the tick was finished in the call itself. With one, its time counts too,
        // since the clock stops only after it.
        if (rest) bench::drive(std::move(*rest));
        received.push_back(bench::since(receiveStart));
    }
    int live = 0;
    int dated = 0;
    for (const auto& [id, entry] : manager.entries()) {
        live += entry.foreign && entry.execution.isLive() ? 1 : 0;
        // The views open with no start: the ticks' table gave each its process's.
        dated += entry.foreign && entry.foreign->start && *entry.foreign->start == agents.value(entry.foreign->pid)
                     ? 1
                     : 0;
    }
    // Subtracts the runs made during the ticks from the number of ticks. No run gives the expected
    // 1,000, while three runs would give 997.
    bench::expectWork("ticks without a remote run", ticks - (runner->runs - runsBefore), ticks, "ticks");
    bench::expectWork("views kept by the ticks", live, views, "views");
    bench::expectWork("starts the ticks recorded", dated, views, "views");
    bench::expectWork("pids looked up", found, qint64(ticks) * views, "lookups");
    // The samples are in seconds, so the factor 1e6 prints microseconds.
    std::printf("tick: %.3f us, 50 lookups alone %.3f us\n", 1e6 * bench::median(received),
                1e6 * bench::median(looked));
    bench::figure("a hosting tick of 50 views against looking their pids up", bench::median(received) /
                                                                              bench::median(looked),
                  "", bench::atMost(3));

    // The machine is removed first, this time without a reach, while both tmux servers are still
    // up. Then each server is ended on its own, the person's through its directory and the other
    // through its socket. A tmux server runs detached from its client and would otherwise outlive
    // the bench.
    bench::await(manager.remote().machineRemoved(machine, false, std::nullopt));
    personsTmux({QStringLiteral("kill-server")});
    QProcess::execute(tmux, {QStringLiteral("-S"), socket, QStringLiteral("kill-server")});
    return bench::workStatus();
}

} // namespace

int main(int argc, char** argv) {
    // Created before the bench because its awaits need a running event loop.
    QCoreApplication application(argc, argv);
    return bench::statusOnLoop(application, runBench);
}
