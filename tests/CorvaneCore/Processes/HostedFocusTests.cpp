// tmux before 3.5 crashes when the focus leaves, or reaches, a pane that remain-on-exit keeps dead and whose
// program had turned focus reporting on: it writes the focus report into the pane's closed terminal. Claude and
// Codex both turn it on. These prove the fault is in this machine's tmux, and that no way a held program ends
// leads the program's own tmux server into it.
#include "LaunchTestSupport.h"

#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Platform/TerminalSlot.h"

#include <QProcess>
#include <QRegularExpression>

#include <signal.h>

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

TEST(TmuxFocusFault, ThisMachinesTmuxCrashesWhenTheFocusLeavesADeadPaneThatReportedFocus) {
    if (tmuxVersion() >= std::pair(3, 5)) GTEST_SKIP() << "tmux 3.5 and later do not have the fault";
    QTemporaryDir folder(QStringLiteral("/tmp/vqf-XXXXXX"));
    // The sequence with plain tmux: a client attached to a pane whose program turned focus reporting on and
    // ended, then the pane's session removed.
    const QString script = QStringLiteral(R"(
S="$1/sock"; t() { tmux -S "$S" -f /dev/null "$@"; }
t new-session -d -s a "printf '\033[?1004h'; exec sleep 600"
t new-session -d -s b "exec sleep 600"
t set -g remain-on-exit on
mkfifo "$1/in"; exec 9<>"$1/in"; tmux -S "$S" -C attach -t =a <"$1/in" >/dev/null 2>&1 &
sleep 0.5
t list-panes -a -F '#{session_name} #{pane_pid}' | awk '$1=="a"{print $2}' | xargs kill
sleep 0.3; t kill-session -t =a
t has-session -t =b 2>/dev/null && echo alive || echo gone
t kill-server 2>/dev/null; kill %1 2>/dev/null; exit 0
)");
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), folder.path()});
    ASSERT_TRUE(shell.waitForFinished(20000));
    EXPECT_EQ(shell.readAllStandardOutput().trimmed(), QByteArray("gone"))
        << "the fault the program keeps tmux away from is not in this tmux any more";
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
    for (const auto& [name, ending] : cases) {
        SCOPED_TRACE(name);
        makeManager();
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
            makeManager();
            runTask(manager->adoptHostedSessions(false));
        } else {
            ASSERT_TRUE(waitForEnd(ended));
            viewLeavesTheEndedTab(ended);
        }

        EXPECT_EQ(serverPid(), server) << "tmux ended with the one program";
        ASSERT_TRUE(manager->execution(other) && manager->execution(other)->isLive());
        runTask(manager->io(other)->send("still here\r"));
        EXPECT_TRUE(runUntil([&] {
            const auto screen = runTask(manager->screen(other));
            return screen && screen->contains(QStringLiteral("got: still here"));
        })) << "the other session no longer answers keys";
        runTask(manager->stop(other, StopMode::kill));
        waitForEnd(other);
        manager.reset();
        if (persons) persons->drop();
    }
}

TEST_F(HeldEnds, NothingTypedReachesAStoppedSessionAndAnEndedOnesViewKeepsItsLastScreen) {
    makeManager();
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
