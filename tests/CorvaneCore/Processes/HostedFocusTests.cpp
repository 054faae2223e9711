// tmux before 3.5 crashes when the focus leaves, or reaches, a pane that remain-on-exit keeps dead and whose
// program had turned focus reporting on: it writes the focus report into the pane's closed terminal. Claude and
// Codex both turn it on. These prove the fault is in this machine's tmux, and that no way a held program ends
// leads the program's own tmux server into it.
#include "LaunchTestSupport.h"

#include "support/LocalSshd.h"

#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Platform/TerminalSlot.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

namespace corvane::test::launching {
namespace {

// tmux's own version, as `tmux -V` prints it ("tmux 3.3a"): major and minor.
std::pair<int, int> tmuxVersion() {
    QProcess tmux;
    tmux.start(QStringLiteral("/usr/bin/tmux"), {QStringLiteral("-V")});
    tmux.waitForFinished(5000);
    const auto found = QRegularExpression(QStringLiteral("(\\d+)\\.(\\d+)")).match(tmux.readAllStandardOutput());
    return found.hasMatch() ? std::pair(found.captured(1).toInt(), found.captured(2).toInt()) : std::pair(0, 0);
}

// The sequence in plain tmux with the program's two settings: a client in a terminal of its own attached to a pane
// whose program turned focus reporting on, the program's process group killed, and once tmux shows the pane dead,
// the client's focus moving out, in and out. Run as the pane's own process, the program leaves its pane dead with
// focus reporting on and the server ends; run by the holder, the server lives.
QByteArray focusAfterAKill(const QString& folder, const QStringList& holder) {
    const QString script = QStringLiteral(R"SH(
S="$1/sock"; t() { tmux -S "$S" -f /dev/null "$@"; }
shift
t new-session -d -s a "$@" /bin/sh -c "printf '\033[?1004h'; exec sleep 600"
t new-session -d -s b "exec sleep 600"
t set -g remain-on-exit on; t set -g focus-events on
S=$S TERM=xterm-256color script -qfc 'tmux -S "$S" attach -t =a' /dev/null <"$0/in" >/dev/null 2>&1 &
exec 9>"$0/in"
i=0; until [ "$(t list-clients -t =a 2>/dev/null | wc -l)" -ge 1 ] || [ $i -ge 200 ]; do sleep 0.02; i=$((i+1)); done
g=$(ps -o tpgid= -p "$(t display -p -t =a: '#{pane_pid}')" | tr -d ' '); kill -KILL -"$g"
i=0; until [ "$(t display -p -t =a: '#{pane_dead}' 2>/dev/null)" = 1 ] || [ $i -ge 250 ]; do sleep 0.02; i=$((i+1)); done
printf '\033[O' >&9; printf '\033[I' >&9; printf '\033[O' >&9
i=0; while t has-session -t =b 2>/dev/null && [ $i -lt 40 ]; do sleep 0.05; i=$((i+1)); done
t has-session -t =b 2>/dev/null && echo alive || echo gone
t kill-server 2>/dev/null; kill %1 2>/dev/null; exit 0
)SH");
    QProcess shell;
    ::mkfifo(QFile::encodeName(folder + QStringLiteral("/in")).constData(), 0600);
    shell.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, folder, folder} + holder);
    EXPECT_TRUE(shell.waitForFinished(30000));
    return shell.readAllStandardOutput().trimmed();
}

TEST(TmuxFocusFault, AClientsFocusLeavingADeadPaneThatReportedFocusEndsThisTmuxUnlessTheHolderRanItsProgram) {
    {
        QTemporaryDir folder(QStringLiteral("/tmp/vqf-XXXXXX"));
        EXPECT_EQ(focusAfterAKill(folder.path(), {QStringLiteral(CORVANE_HOOK_PATH), QStringLiteral("pane")}),
                  QByteArray("alive"));
    }
    if (tmuxVersion() >= std::pair(3, 5)) GTEST_SKIP() << "tmux 3.5 and later do not have the fault";
    QTemporaryDir folder(QStringLiteral("/tmp/vqf-XXXXXX"));
    EXPECT_EQ(focusAfterAKill(folder.path(), {}), QByteArray("gone"))
        << "the fault the holder keeps tmux away from is not in this tmux any more";
}

// Agents that turn focus reporting on and end at random moments, each while a client attached to it reports a
// focus change every millisecond: no server ends.
TEST(TmuxFocusFault, HeldProgramsEndingAtAnyMomentUnderAStreamOfFocusReportsLeaveTheServer) {
    QTemporaryDir folder(QStringLiteral("/tmp/vqs-XXXXXX"));
    const QString socket = folder.path() + QStringLiteral("/sock");
    const auto tmux = [&](QStringList words) {
        QProcess run;
        run.start(QStringLiteral("/usr/bin/tmux"), QStringList{QStringLiteral("-S"), socket, QStringLiteral("-f"),
                                                               QStringLiteral("/dev/null")} + words);
        run.waitForFinished(10000);
        return run.readAllStandardOutput().trimmed();
    };
    tmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("other"),
          QStringLiteral("exec sleep 600")});
    tmux({QStringLiteral("set"), QStringLiteral("-g"), QStringLiteral("remain-on-exit"), QStringLiteral("on")});
    tmux({QStringLiteral("set"), QStringLiteral("-g"), QStringLiteral("focus-events"), QStringLiteral("on")});
    const QByteArray server = tmux({QStringLiteral("display"), QStringLiteral("-p"), QStringLiteral("#{pid}")});
    ASSERT_FALSE(server.isEmpty());

    constexpr int agents = 200;
    constexpr int atOnce = 4;
    // Each ends by itself, by a signal or by a kill of its group, after 0 to 40 ms: the moments fall anywhere
    // in the holder's work, the reports anywhere around them.
    const QStringList endings{QStringLiteral("exit 1"), QStringLiteral("kill -SEGV $$"),
                              QStringLiteral("kill -KILL 0"), QStringLiteral("kill -HUP $$"), QStringLiteral("exit 0")};
    std::srand(unsigned(::getpid()));
    int started = 0;
    while (started < agents) {
        std::vector<std::shared_ptr<PseudoTerminal>> clients;
        for (int slot = 0; slot < atOnce && started < agents; ++slot, ++started) {
            const QString name = QStringLiteral("s%1").arg(started);
            const QString script = QStringLiteral("printf '\033[?1004h'; sleep 0.0%1; %2")
                                       .arg(std::rand() % 5)
                                       .arg(endings[std::rand() % endings.size()]);
            tmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), name,
                  QStringLiteral(CORVANE_HOOK_PATH), QStringLiteral("pane"), QStringLiteral("/bin/sh"),
                  QStringLiteral("-c"), script});
            clients.push_back(personsClient(socket, name, folder.path()));
        }
        // A focus change every millisecond from every client until their panes are dead.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int tick = 0; std::chrono::steady_clock::now() < deadline; ++tick) {
            for (const auto& client : clients)
                client->write(tick % 2 ? QByteArrayLiteral("[I") : QByteArrayLiteral("[O"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (tick % 20 == 0) {
                const QByteArray dead = tmux({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"),
                                              QStringLiteral("#{pane_dead}")});
                if (dead.count('1') >= started) break;
            }
        }
        // A while more of reports to the dead panes.
        for (int tick = 0; tick < 30; ++tick) {
            for (const auto& client : clients)
                client->write(tick % 2 ? QByteArrayLiteral("[I") : QByteArrayLiteral("[O"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (const auto& client : clients)
            client->drop();
        ASSERT_EQ(tmux({QStringLiteral("display"), QStringLiteral("-p"), QStringLiteral("#{pid}")}), server)
            << "tmux ended after " << started << " agents";
    }
    const QByteArray dead = tmux({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"),
                                  QStringLiteral("#{pane_dead}")});
    EXPECT_EQ(dead.count('1'), agents);
    tmux({QStringLiteral("kill-server")});
}

// How one held program ends, and what the program does with its tab afterwards.
enum class Ending {
    stopped,
    killedByStop,
    killedOutside,
    crashedOutside,
    exitedByItself,
    programQuits,
    killedWhileThePersonsTerminalIsAttached
};

class HeldEnds : public Launching {
protected:
    qint32 serverPid() {
        const Result<qint32> pid = runTask(manager->tmux()->serverProcess());
        return pid ? *pid : 0;
    }

    // The pane's program of `id`, once it has asked for focus reports.
    qint32 launchReporting(const ExecutionID& id, QStringList steps) {
        steps.prepend(QStringLiteral("focus-reports"));
        runTask(manager->launch(agent(steps), ProviderID::codex, id, std::nullopt));
        const auto execution = manager->execution(id);
        EXPECT_TRUE(execution && execution->pid);
        const qint32 pid = execution && execution->pid ? execution->pid->number() : 0;
        // The viewer is attached and tmux has the report request once the pane's screen shows the mark.
        EXPECT_TRUE(runUntil([&] {
            const auto screen = runTask(manager->screen(id));
            return screen && screen->contains(QStringLiteral("ready"));
        }));
        return pid;
    }

    // The other session still runs, and answers what is typed into its view.
    void answersKeys(const ExecutionID& other) {
        ASSERT_TRUE(manager->execution(other) && manager->execution(other)->isLive());
        runTask(manager->io(other)->send("still here\r"));
        EXPECT_TRUE(runUntil([&] {
            const auto screen = runTask(manager->screen(other));
            return screen && screen->contains(QStringLiteral("got: still here"));
        })) << "the other session no longer answers keys";
    }

    // What a view does to a tab whose program ended: it loses and takes back the keyboard as the tab is built
    // again, then the tab is closed.
    void viewLeavesTheEndedTab(const ExecutionID& id) {
        const auto io = manager->io(id);
        ASSERT_TRUE(io);
        runTask(io->send("\x1b[O"));
        runTask(io->send("\x1b[I"));
        runTask(io->send("typed after the end\r"));
        runTask(manager->discard(id));
    }
};

TEST_F(HeldEnds, OneProgramsEndLeavesTmuxAndEveryOtherSessionRunning) {
    const QList<std::pair<const char*, Ending>> cases{
        {"stopped with a hang-up", Ending::stopped},          {"stopped with a kill", Ending::killedByStop},
        {"killed from outside", Ending::killedOutside},       {"crashed", Ending::crashedOutside},
        {"ended by itself", Ending::exitedByItself},          {"ended as the program quit", Ending::programQuits},
        {"killed with the person's own terminal attached", Ending::killedWhileThePersonsTerminalIsAttached},
    };
    // Held, as the program launches now, and as the sessions it adopts from before the holder run.
    for (const bool holding : {true, false})
    for (const auto& [name, ending] : cases) {
        SCOPED_TRACE(std::string(name) + (holding ? "" : ", without the holder"));
        makeManager(true, std::nullopt, holding);
        const ExecutionID other;
        launchReporting(other, {QStringLiteral("print"), QStringLiteral("ready"), QStringLiteral("read"),
                                QStringLiteral("wait")});
        const ExecutionID ended;
        const qint32 pid = launchReporting(ended, {QStringLiteral("print"), QStringLiteral("ready"),
                                                   QStringLiteral("read"), QStringLiteral("exit"),
                                                   QStringLiteral("3")});
        const qint32 server = serverPid();
        ASSERT_NE(server, 0);
        // The attach command the program offers, run in a terminal of the person's.
        std::shared_ptr<PseudoTerminal> persons;
        if (ending == Ending::killedWhileThePersonsTerminalIsAttached) {
            persons = PseudoTerminal::create(QStringLiteral("/usr/bin/tmux"),
                                             manager->tmux()->attachArguments(manager->entries().at(ended).hosted->session),
                                             {QStringLiteral("TERM=xterm-256color")}, work.path(), 80, 24,
                                             CellPixels::nominal());
            persons->start([](const QByteArray&) { return false; }, [] {}, [](PseudoTerminal::Ending) {});
            EXPECT_TRUE(runUntil([&] {
                const auto clients = runTask(manager->tmux()->run({QStringLiteral("list-clients")}, false));
                return clients.standardOutput.count('\n') >= 3;
            }));
        }

        switch (ending) {
        case Ending::stopped:
            runTask(manager->stop(ended, StopMode::hangUp));
            break;
        case Ending::killedByStop:
            runTask(manager->stop(ended, StopMode::kill));
            break;
        case Ending::killedOutside:
            ::kill(pid, SIGKILL);
            break;
        case Ending::crashedOutside:
            ::kill(pid, SIGSEGV);
            break;
        case Ending::exitedByItself:
            runTask(manager->io(ended)->send("bye\r"));
            break;
        case Ending::programQuits:
        case Ending::killedWhileThePersonsTerminalIsAttached:
            ::kill(pid, SIGKILL);
            break;
        }
        // The view's focus report comes as the program ends, before anyone has told the manager.
        runTask(manager->io(ended)->send("\x1b[O"));
        if (ending == Ending::programQuits) {
            // Gone before it has read the end; the next start finds the dead pane and clears it.
            manager.reset();
            makeManager(true, std::nullopt, holding);
            runTask(manager->adoptHostedSessions(false));
        } else {
            ASSERT_TRUE(waitForEnd(ended));
            viewLeavesTheEndedTab(ended);
        }

        EXPECT_EQ(serverPid(), server) << "tmux ended with the one program";
        answersKeys(other);
        runTask(manager->stop(other, StopMode::kill));
        waitForEnd(other);
        manager.reset();
        if (persons) persons->drop();
    }
}

// Who reports a focus change to a held pane whose program has just ended: the program's own viewer (as the
// program ends, before the manager has heard of it), the person's terminal attached with the attach command, or a
// terminal attached over ssh.
enum class Reporter { viewer, personsTerminal, overSsh };

TEST_F(HeldEnds, AHeldProgramsEndLeavesItsPaneWithoutFocusReportingWhoeverReportsFocus) {
    LocalSshd sshd;
    if (!sshd.isRunning()) GTEST_SKIP() << sshd.failure().toStdString();
    makeManager();
    const ExecutionID other;
    launchReporting(other, {QStringLiteral("print"), QStringLiteral("ready"), QStringLiteral("read"),
                            QStringLiteral("print"), QStringLiteral("still"), QStringLiteral("wait")});
    const qint32 server = serverPid();
    ASSERT_NE(server, 0);
    const auto tmuxSays = [&](const QString& session, const QString& format) {
        return runTask(manager->tmux()->run({QStringLiteral("display"), QStringLiteral("-p"), QStringLiteral("-t"),
                                             u'=' + session + u':', format},
                                            false))
            .outputText()
            .trimmed();
    };

    enum class Way { exitsWith0, exitsWith1, groupKilled, crashes, hungUp };
    const QList<std::tuple<const char*, Way, ExitStatus>> ways{
        {"exits with 0", Way::exitsWith0, ExitStatus::exited(0)},
        {"exits with 1", Way::exitsWith1, ExitStatus::exited(1)},
        {"its group killed", Way::groupKilled, ExitStatus::signalled(SIGKILL)},
        {"crashes", Way::crashes, ExitStatus::signalled(SIGSEGV)},
        {"hung up", Way::hungUp, ExitStatus::signalled(SIGHUP)},
    };
    const QList<std::pair<const char*, Reporter>> reporters{
        {"the program's viewer", Reporter::viewer},
        {"the person's terminal", Reporter::personsTerminal},
        {"a terminal over ssh", Reporter::overSsh},
    };
    for (const auto& [wayName, way, status] : ways) {
        for (const auto& [reporterName, reporter] : reporters) {
            SCOPED_TRACE(std::string(wayName) + ", reported by " + reporterName);
            const ExecutionID ended;
            const qint32 pid = launchReporting(ended, {QStringLiteral("print"), QStringLiteral("ready"),
                                                       QStringLiteral("read"), QStringLiteral("exit"),
                                                       way == Way::exitsWith1 ? QStringLiteral("1") : QStringLiteral("0")});
            const QString session = manager->entries().at(ended).hosted->session;
            ASSERT_TRUE(manager->entries().at(ended).hosted->holder) << "the program runs without its holder";

            std::shared_ptr<PseudoTerminal> client;
            if (reporter == Reporter::personsTerminal)
                client = personsClient(manager->tmux()->socket(), session, work.path());
            else if (reporter == Reporter::overSsh)
                client = personsClient(manager->tmux()->socket(), session, work.path(), sshd.sshProgram(),
                                       LocalSshd::host());
            if (client) {
                ASSERT_TRUE(runUntil([&] {
                    return runTask(manager->tmux()->run({QStringLiteral("list-clients"), QStringLiteral("-t"),
                                                         u'=' + session},
                                                        false))
                               .standardOutput.count('\n') >= 2;
                })) << "the second client did not attach";
            }

            switch (way) {
            case Way::exitsWith0:
            case Way::exitsWith1:
                runTask(manager->io(ended)->send("bye\r"));
                break;
            case Way::groupKilled:
                ::kill(-pid, SIGKILL);
                break;
            case Way::crashes:
                ::kill(pid, SIGSEGV);
                break;
            case Way::hungUp:
                runTask(manager->stop(ended, StopMode::hangUp));
                break;
            }
            const auto report = [&](const char* bytes) {
                if (reporter == Reporter::viewer)
                    runTask(manager->io(ended)->send(bytes));
                else
                    client->write(bytes);
            };
            if (reporter == Reporter::viewer) {
                // As the program ends, before the manager has heard.
                for (const char* bytes : {"\x1b[O", "\x1b[I", "\x1b[O"})
                    report(bytes);
            } else {
                ASSERT_TRUE(runUntil([&] { return tmuxSays(session, QStringLiteral("#{pane_dead}")) == u"1"; }));
                for (const char* bytes : {"\x1b[O", "\x1b[I", "\x1b[O"}) {
                    report(bytes);
                    runUntil([] { return false; }, std::chrono::milliseconds(20));
                }
            }
            EXPECT_EQ(waitForEnd(ended), status);
            // tmux 3.3a now and then shows a pane dead before it has collected its process: a SIGCHLD makes it.
            const auto deadPane = [&] {
                return tmuxSays(session, QStringLiteral("#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}"));
            };
            runUntil([&] {
                ::kill(server, SIGCHLD);
                return deadPane() != QStringLiteral("1::");
            });
            EXPECT_EQ(deadPane(), status.signal() ? QStringLiteral("1::%1").arg(*status.signal())
                                                  : QStringLiteral("1:%1:").arg(*status.code()));
            runUntil([] { return false; }, std::chrono::milliseconds(100));
            EXPECT_EQ(serverPid(), server) << "tmux ended with the one program";
            if (client) client->drop();
            runTask(manager->discard(ended));
        }
    }
    answersKeys(other);
}

TEST_F(HeldEnds, NothingTypedReachesAStoppedSessionWithoutAHolderAndAnEndedOnesViewKeepsItsLastScreen) {
    makeManager(true, std::nullopt, false);
    const ExecutionID id;
    launchReporting(id, {QStringLiteral("ignore-hup"), QStringLiteral("print"), QStringLiteral("ready"),
                         QStringLiteral("read"), QStringLiteral("wait")});
    const auto buffer = manager->entries().at(id).buffer;
    auto shown = std::make_shared<QByteArray>();
    auto draining = drain(buffer, shown);
    runTask(manager->stop(id, StopMode::hangUp));
    // It ignores the hang-up and reads a line: a line typed now would end the read and show "got:".
    runTask(manager->io(id)->send("while stopping\r"));
    EXPECT_TRUE(manager->entries().at(id).slot->isPaused());
    // Time for a line that got through to be read and answered.
    runUntil([&] { return shown->contains("got: while stopping"); }, std::chrono::milliseconds(1000));
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitForEnd(id));
    EXPECT_FALSE(shown->contains("got: while stopping"));
    EXPECT_TRUE(shown->contains("ready")) << "the view lost the screen it had";
}

} // namespace
} // namespace corvane::test::launching
