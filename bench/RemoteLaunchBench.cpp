// Sessions held on another computer, a private sshd over one master. First the launch of the agent fixture held
// in the system's tmux there, until it returns (script, hold, viewer started), against `ssh host tmux -S <sock>
// -f <conf> new-session -d -s <name> -x 80 -y 24 -- <the same program>` over the same master; alternating in one
// run, median of 20; the goal is at most 1.6x. Then the time until the viewer delivers the agent's first screen,
// against that new-session followed by `ssh -tt host tmux -S <sock> attach -t <name>` read to its first byte (at most
// 1.25x), and a typed key's echo through each (at most 1.2x). Then 100 hosting ticks of a computer with 100 live held sessions
// whose panes do not change, handled by `receive`, against building each tick's pane map alone; the time per tick
// is to be at most 3x, and no script may be run for them.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchRemoteHosting.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <mutex>
#include <cstdio>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using bench::agentProgram;
using bench::QuietMirror;
using bench::readUntil;
using bench::Seen;
using bench::spinUntil;

// Used by two loops: the launches timed against the anchor and, later, the first screens. The
// sessions of the first loop stay alive and count towards `heldSessions`, so this must not exceed
// that number.
constexpr int launchRounds = 20;
constexpr int heldSessions = 100;
constexpr int ticks = 100;


// The phases share one tmux server and run in a fixed order: the timed launches become part of the
// 100 held sessions, the ticks need those sessions, and the screens are then measured with all of
// them still held. A failed setup gives 1 at once; afterwards failures only lower the counts given
// to `expectWork`, and the result comes from `workStatus`.
int runBench() {
    // The held sessions keep their viewers open over the one master, beside the channels of
    // scripts and anchors, so the limit has to stay well above `heldSessions`.
    bench::BenchSshd sshd({.maxSessions = 200});
    // The clock is a shared static object, so the pointer gets a deleter that does nothing; the
    // default one would delete an object it does not own.
    auto clock = std::shared_ptr<WallClock>(&SystemWallClock::shared(), [](WallClock*) {});
    const std::optional<bench::HeldThere> held = bench::holdThere(sshd, clock, QStringLiteral("0be0c4be0c40"));
    if (!held) return 1;
    const SSHTransport transport = sshd.transport();
    const auto& runner = held->runner;
    // Picks the scripts whose times are kept in `runner->scripts`: those that make a session.
    // Other scripts would pull down the median printed beside the launch.
    runner->timed = [](const RemoteScript& script) { return script.body.contains(u"new-session"); };
    const QString& configuration = held->configuration;
    const QString& tmux = held->tmux;
    const QString& socket = held->socket;
    const MachineID machine = *MachineID::fromRaw(QStringLiteral("be0c4be0c4be"));
    const RemoteHostLink link = held->link(machine, transport, sshd.home(), std::make_shared<QuietMirror>());
    bench::LocalProcesses here(clock);
    ProcessManager& manager = here.manager;
    // The listing is empty but marked complete, so the manager starts from a computer known to
    // hold no sessions. This has to finish before the first launch on that machine.
    bench::await(manager.remote().machineConnected(link, RemoteHostedListing{.isComplete = true}));
    const QString folder = sshd.home();
    const LaunchSpec spec{.executable = agentProgram(), .arguments = {QStringLiteral("wait")}, .workingDirectory = folder};

    // The anchor: the same session made by tmux itself over the same master.
    const auto anchor = [&](int number) {
        // ssh hands the remote shell one string, so the whole argument list is quoted into a
        // single command line. Socket and configuration are those of the held sessions, which puts
        // the anchors in the same tmux server. The number keeps names apart, since tmux refuses a
        // second session of the same name.
        const QString command = RemoteQuoting::terminalCommandLine(
            {tmux, QStringLiteral("-S"), socket, QStringLiteral("-f"), configuration, QStringLiteral("new-session"),
             QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("anchor-%1").arg(number), QStringLiteral("-x"),
             QStringLiteral("80"), QStringLiteral("-y"), QStringLiteral("24"), QStringLiteral("-c"), folder,
             QStringLiteral("--"), agentProgram(), QStringLiteral("wait")});
        // A new ssh client is started for each anchor, so its start is part of the anchor's time
        // although the connection itself is already open.
        QProcess ssh;
        ssh.start(transport.executable, transport.channelArguments(command, false));
        ssh.waitForFinished(30000);
        return ssh.exitCode() == 0;
    };

    std::vector<double> launches;
    std::vector<double> anchors;
    int launched = 0;
    int anchored = 0;
    for (int round = 0; round < launchRounds; ++round) {
        const ExecutionID id;
        const auto start = std::chrono::steady_clock::now();
        try {
            const Execution execution = bench::await(manager.launch(spec, ProviderID::claudeCode, id, SessionKey::launch(id, machine)));
            if (execution.isLive() && execution.pid) ++launched;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "a launch failed: %s\n", error.what());
        }
        // A launch that threw still adds its time here but not to `launched`, so the work count
        // shows it: one failure gives 19 of 20.
        launches.push_back(bench::since(start));
        const auto anchorStart = std::chrono::steady_clock::now();
        if (anchor(round)) ++anchored;
        anchors.push_back(bench::since(anchorStart));
    }
    bench::expectWork("launch", launched, launchRounds, "launches");
    bench::expectWork("launch anchor", anchored, launchRounds, "sessions");
    // Both medians are in seconds and the unit cancels out: 150 ms against 100 ms gives 1.5,
    // within the goal of 1.6.
    const double launchRatio = bench::median(launches) / bench::median(anchors);
    std::printf("launch: %.1f ms (its script %.1f ms), anchor %.1f ms\n", 1000 * bench::median(launches),
                1000 * bench::median(runner->scripts), 1000 * bench::median(anchors));
    bench::figure("launch against tmux new-session over the same master", launchRatio, "", bench::atMost(1.6));

    // 100 live held sessions, then ticks of their unchanged panes.
    for (int more = launched; more < heldSessions; ++more) {
        // With all 20 timed launches alive, 80 more make 100. A launch that fails here is not
        // tried again; the count of held sessions below comes out short instead.
        const ExecutionID id;
        try {
            bench::await(manager.launch(spec, ProviderID::claudeCode, id, SessionKey::launch(id, machine)));
        } catch (const std::exception&) {
        }
    }
    // Session name to process number, taken from the manager's own entries. The anchor sessions
    // run in the same tmux server but were not launched by the manager, so they are not among
    // them.
    QHash<QString, qint32> panes;
    for (const auto& [id, entry] : manager.entries())
        if (entry.execution.isLive() && entry.hosted && entry.execution.pid)
            panes.insert(entry.hosted->session, entry.execution.pid->number());
    bench::expectWork("held sessions", panes.size(), heldSessions, "sessions");
    // Each call builds a new tick from the same `panes`, one pane for each session, so successive
    // ticks never differ in content.
    const auto paneMap = [&] {
        HostingTick tick;
        for (auto it = panes.cbegin(); it != panes.cend(); ++it)
            tick.panes.insert(it.key(), {RemotePane{.session = it.key(), .pid = it.value()}});
        return tick;
    };
    const qint64 connection = manager.remote().machines().value(machine).connection;
    const int runsBefore = runner->runs;
    std::vector<double> received;
    std::vector<double> built;
    for (int tick = 0; tick < ticks; ++tick) {
        const auto buildStart = std::chrono::steady_clock::now();
        // Built only to be timed. It lives until the end of the iteration, so freeing it falls
        // into neither measurement.
        HostingTick made = paneMap();
        built.push_back(bench::since(buildStart));
        const auto receiveStart = std::chrono::steady_clock::now();
        // The map is built again inside the timed span, so the received time covers building and
        // handling. If building takes 0.10 ms and handling 0.05 ms, the ratio is 1.5, and about 1
        // is the lowest it can get.
        HostingTick handed = paneMap();
        bench::drive(manager.remote().receive(std::move(handed), machine, connection));
        received.push_back(bench::since(receiveStart));
    }
    // Each script run during the ticks takes one off: no runs give 100 of 100, three runs give 97.
    bench::expectWork("ticks without a remote run", ticks - (runner->runs - runsBefore), ticks, "ticks");
    std::printf("tick: %.3f ms, pane map alone %.3f ms\n", 1000 * bench::median(received), 1000 * bench::median(built));
    bench::figure("a hosting tick of 100 unchanged sessions against its pane map", bench::median(received) /
                                                                                      bench::median(built),
                  "", bench::atMost(3));

    // The first screen through the viewer, and a typed key's echo, against an attach of ssh's own.
    std::vector<double> screens;
    std::vector<double> attaches;
    std::vector<double> echoes;
    std::vector<double> plainEchoes;
    int screened = 0;
    int attached = 0;
    int echoed = 0;
    int plainEchoed = 0;
    for (int round = 0; round < launchRounds; ++round) {
        // The round number keeps markers apart, and the ending after it keeps one from being found
        // inside another: `screen-1-ready` is not part of `screen-10-ready`.
        const QByteArray ready = "screen-" + QByteArray::number(round) + "-ready";
        LaunchSpec printing = spec;
        // The attach below runs the agent with these same four arguments, so both sides wait for
        // the same screen.
        printing.arguments = {QStringLiteral("print"), QString::fromLatin1(ready), QStringLiteral("read"), QStringLiteral("wait")};
        const ExecutionID id;
        const auto start = std::chrono::steady_clock::now();
        try {
            bench::await(manager.launch(printing, ProviderID::claudeCode, id, SessionKey::launch(id, machine)));
            const auto entry = manager.entries().find(id);
            auto seen = std::make_shared<QByteArray>();
            bench::await(readUntil(entry->second.buffer, ready, seen));
            // Counted only if the marker is really in what was read, while the time is kept either
            // way.
            if (seen->contains(ready)) ++screened;
            screens.push_back(bench::since(start));
            // A key typed into the viewer, until the pane's echo of it comes back.
            const qsizetype before = seen->size();
            const auto typed = std::chrono::steady_clock::now();
            if (entry->second.terminal) entry->second.terminal->write("k");
            bench::await(readUntil(entry->second.buffer, "k", std::make_shared<QByteArray>()));
            echoes.push_back(bench::since(typed));
            ++echoed;
            Q_UNUSED(before);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "a viewed launch failed: %s\n", error.what());
        }

        // One span covers both ssh commands, making the session and attaching to it, because a
        // launch through the viewer does both too.
        const auto anchorStart = std::chrono::steady_clock::now();
        const QString name = QStringLiteral("attach-%1").arg(round);
        const QString make = RemoteQuoting::terminalCommandLine(
            {tmux, QStringLiteral("-S"), socket, QStringLiteral("-f"), configuration, QStringLiteral("new-session"),
             QStringLiteral("-d"), QStringLiteral("-s"), name, QStringLiteral("-x"), QStringLiteral("80"),
             QStringLiteral("-y"), QStringLiteral("24"), QStringLiteral("-c"), folder, QStringLiteral("--"),
             agentProgram(), QStringLiteral("print"), QString::fromLatin1(ready), QStringLiteral("read"),
             QStringLiteral("wait")});
        QProcess ssh;
        ssh.start(transport.executable, transport.channelArguments(make, false));
        ssh.waitForFinished(30000);
        // The `=` makes tmux match the name exactly. Without it a missing `attach-1` could be
        // answered by another session whose name begins that way.
        const QString attach = RemoteQuoting::terminalCommandLine(
            {tmux, QStringLiteral("-S"), socket, QStringLiteral("attach"), QStringLiteral("-t"), u'=' + name});
        auto seen = std::make_shared<Seen>();
        std::shared_ptr<PseudoTerminal> terminal;
        try {
            terminal = bench::sshTerminal(transport, attach, here.support.path(), seen);
        } catch (const PseudoTerminal::Failure& failure) {
            std::fprintf(stderr, "ssh did not start: %s\n", qPrintable(failure.message()));
            // This round then adds neither an attach time nor an echo time, and both counts stay
            // one short.
            continue;
        }
        // This side's time stops at the first output, while the viewer's runs until the marker is
        // read, so the comparison is the stricter one for the viewer.
        spinUntil([&] { return seen->holds({}); });
        if (seen->holds({})) ++attached;
        attaches.push_back(bench::since(anchorStart));
        spinUntil([&] { return seen->holds(ready); });
        // Taken after the marker has arrived and before the key is typed. The echo is searched
        // from here on, so a `k` in the screen already drawn is not mistaken for it.
        const qsizetype shown = seen->size();
        const auto typed = std::chrono::steady_clock::now();
        terminal->write("k");
        spinUntil([&] {
            // `bytes` is shared with the terminal's reader, so looking into it directly needs the
            // lock.
            std::lock_guard guard(seen->lock);
            return seen->bytes.indexOf('k', shown) >= 0;
        });
        plainEchoes.push_back(bench::since(typed));
        {
            std::lock_guard guard(seen->lock);
            // Looked up again after the wait, so the round counts only if the echo is there,
            // whatever ended the wait.
            if (seen->bytes.indexOf('k', shown) >= 0) ++plainEchoed;
        }
        // Ends the ssh client only; the tmux session behind it stays until the server is killed at
        // the end.
        terminal->close();
    }
    bench::expectWork("first screen", screened, launchRounds, "screens");
    bench::expectWork("first byte of an attach", attached, launchRounds, "attaches");
    bench::expectWork("echo", echoed, launchRounds, "echoes");
    bench::expectWork("echo of an attach", plainEchoed, launchRounds, "echoes");
    std::printf("first screen: %.1f ms, new-session and attach %.1f ms\n", 1000 * bench::median(screens),
                1000 * bench::median(attaches));
    bench::figure("first screen through the viewer against new-session and ssh's own attach",
                  bench::median(screens) / bench::median(attaches), "", bench::atMost(1.25));
    std::printf("echo: %.2f ms, through ssh's own attach %.2f ms\n", 1000 * bench::median(echoes),
                1000 * bench::median(plainEchoes));
    bench::figure("a typed key's echo through the viewer against ssh's own attach",
                  bench::median(echoes) / bench::median(plainEchoes), "", bench::atMost(1.2));


    // Run directly rather than over ssh, as the socket lies on this computer. It ends the held,
    // anchor and attach sessions in one go, and `-S` keeps it to this server, leaving other tmux
    // servers alone.
    QProcess::execute(tmux, {QStringLiteral("-S"), socket, QStringLiteral("kill-server")});
    return bench::workStatus();
}

} // namespace

// The application object has to exist before the processes and awaited tasks of `runBench`, which
// need Qt's event loop; the status it returns becomes the exit code.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return bench::statusOnLoop(application, runBench);
}
