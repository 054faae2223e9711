// One session's end on another computer is that session's alone: however its agent ends there, the tmux that
// holds it there lives on with every other session, though tmux before 3.5 crashes when the focus leaves a dead
// pane whose program turned focus reporting on. And a tmux there that ends anyway is told.
#include "RemoteHostingTestSupport.h"

#include "CorvaneCore/Platform/PseudoTerminal.h"

#include <csignal>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runTask;

class RemoteFocus : public test::remote::RemoteHosting {
protected:
    QString sessionOf(const ExecutionID& id) const { return QStringLiteral("vq-") + id.description(); }

    qint32 serverPid() const { return tmux({"display-message", "-p", "#{pid}"}).trimmed().toInt(); }

    // Launches an agent whose pane turned focus reporting on, shown by its viewer there.
    Execution launchShown(QStringList steps) {
        const Execution started = launchAgent(QStringList{"focus-reports", "print", "shown"} + steps);
        EXPECT_TRUE(test::runUntil(
            [&] {
                return !tmux({"list-clients", "-t", u'=' + sessionOf(started.id), "-F", "#{client_pid}"})
                            .trimmed()
                            .isEmpty();
            },
            20s))
            << "no viewer attached there";
        return started;
    }

    // Hands the manager ticks of the real listing until the execution has ended.
    void tickUntilEnded(const ExecutionID& id) {
        EXPECT_TRUE(test::runUntil(
            [&] {
                receive(tickNow());
                const auto known = registry->execution(id);
                return known && !known->isLive();
            },
            30s));
    }

    // What the window does once a session ends: its terminal is hidden, which reports focus out, and the
    // session is put away. A focus report of a view that is being stopped too.
    void viewLosesTheKeyboard(const ExecutionID& id) {
        const auto found = registry->entries.find(id);
        if (found != registry->entries.end()) found->second.io->sendNow("\x1b[O");
    }
    void putAway(const ExecutionID& id) {
        viewLosesTheKeyboard(id);
        runTask(hosting->discard(id), 60s);
        test::runUntil([] { return false; }, 500ms);
    }

    // The other session there still runs, and answers what is typed into its view.
    void answersKeys(const Execution& other) {
        ASSERT_TRUE(registry->execution(other.id) && registry->execution(other.id)->isLive());
        registry->entries.at(other.id).io->sendNow("hello\r");
        EXPECT_TRUE(test::runUntil(
            [&] { return tmux({"capture-pane", "-p", "-t", u'=' + sessionOf(other.id) + u':'}).contains("got: hello"); },
            20s));
    }
};

TEST_F(RemoteFocus, HoweverAnAgentThereEndsItsServerAndTheOtherSessionsLiveOn) {
    connect();
    const Execution other = launchAgent({"focus-reports", "read", "wait"});
    const qint32 server = serverPid();
    ASSERT_GT(server, 0);

    struct Way {
        const char* name;
        QStringList steps;
        int signal;
    };
    const QList<Way> ways{
        {"killed", {"wait"}, SIGKILL},
        {"crashed", {"wait"}, SIGSEGV},
        {"ended by itself", {"sleep", "1", "exit", "3"}, 0},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const Execution shown = launchShown(way.steps);
        auto output = std::make_shared<QByteArray>();
        auto draining = test::launching::drain(registry->entries.at(shown.id).buffer, output);
        ASSERT_TRUE(test::runUntil([&] { return output->contains("shown"); }, 20s));
        if (way.signal) ::kill(shown.pid->number(), way.signal);
        ASSERT_TRUE(test::runUntil([&] { return pane(sessionOf(shown.id)).value_or(std::pair{0, false}).second; }, 20s));
        tickUntilEnded(shown.id);
        putAway(shown.id);
        EXPECT_EQ(serverPid(), server);
        EXPECT_TRUE(pane(sessionOf(other.id)).has_value());
        EXPECT_FALSE(pane(sessionOf(shown.id)).has_value());
        // The view kept the last screen: nothing of the reset, nor of the viewer's end, reached it.
        EXPECT_FALSE(output->contains("[exited]")) << output->toStdString();
        EXPECT_FALSE(output->contains("[detached")) << output->toStdString();
    }
    answersKeys(other);
}

// Whoever reports a focus change there once an agent there has ended (the program's own viewer as the agent ends,
// a terminal on that computer attached to its session, a terminal attached over ssh), and however it ended, its
// pane there is dead without focus reporting, with the agent's own status, and the server lives.
TEST_F(RemoteFocus, AHeldAgentsEndThereLeavesItsPaneWithoutFocusReportingWhoeverReportsFocus) {
    connect();
    const Execution other = launchAgent({"focus-reports", "read", "wait"});
    const qint32 server = serverPid();
    ASSERT_GT(server, 0);
    enum class Way { exitsWith0, exitsWith1, groupKilled, crashes, hungUp };
    const QList<std::tuple<const char*, Way, QByteArray>> ways{
        {"exits with 0", Way::exitsWith0, "1:0:"},
        {"exits with 1", Way::exitsWith1, "1:1:"},
        {"its group killed", Way::groupKilled, "1::9"},
        {"crashes", Way::crashes, "1::11"},
        {"hung up by a stop", Way::hungUp, "1::1"},
    };
    enum class Reporter { viewer, terminalThere, overSsh };
    const QList<std::pair<const char*, Reporter>> reporters{
        {"the program's viewer", Reporter::viewer},
        {"a terminal there", Reporter::terminalThere},
        {"a terminal over ssh", Reporter::overSsh},
    };
    for (const auto& [wayName, way, dead] : ways) {
        for (const auto& [reporterName, reporter] : reporters) {
            SCOPED_TRACE(std::string(wayName) + ", reported by " + reporterName);
            const Execution shown =
                launchShown({"read", "exit", way == Way::exitsWith1 ? QStringLiteral("1") : QStringLiteral("0")});
            const QString session = sessionOf(shown.id);
            std::shared_ptr<PseudoTerminal> client;
            if (reporter == Reporter::terminalThere)
                client = test::launching::personsClient(socket(), session, folder);
            else if (reporter == Reporter::overSsh)
                client = test::launching::personsClient(socket(), session, folder, sshd->sshProgram(),
                                                        test::LocalSshd::host());
            if (client) {
                ASSERT_TRUE(test::runUntil(
                    [&] { return tmux({"list-clients", "-t", u'=' + session, "-F", "x"}).count('\n') >= 2; }, 20s))
                    << "the second client did not attach";
            }
            const auto report = [&](const char* bytes) {
                if (reporter == Reporter::viewer)
                    registry->entries.at(shown.id).io->sendNow(bytes);
                else
                    client->write(bytes);
            };
            switch (way) {
            case Way::exitsWith0:
            case Way::exitsWith1:
                registry->entries.at(shown.id).io->sendNow("bye\r");
                break;
            case Way::groupKilled:
                ::kill(-shown.pid->number(), SIGKILL);
                break;
            case Way::crashes:
                ::kill(shown.pid->number(), SIGSEGV);
                break;
            case Way::hungUp:
                runTask(hosting->stop(shown.id, StopMode::hangUp), 60s);
                break;
            }
            if (reporter != Reporter::viewer)
                ASSERT_TRUE(test::runUntil(
                    [&] { return pane(sessionOf(shown.id)).value_or(std::pair{0, false}).second; }, 20s));
            for (const char* bytes : {"\x1b[O", "\x1b[I", "\x1b[O"}) {
                report(bytes);
                test::runUntil([] { return false; }, 20ms);
            }
            ASSERT_TRUE(test::runUntil([&] { return pane(sessionOf(shown.id)).value_or(std::pair{0, false}).second; }, 20s));
            test::runUntil([] { return false; }, 200ms);
            EXPECT_EQ(serverPid(), server) << "tmux there ended with the one agent";
            // tmux 3.3a now and then shows a pane dead before it has collected its process: a SIGCHLD makes it.
            const auto deadPane = [&] {
                return tmux({"display-message", "-p", "-t", u'=' + session + u':',
                             "#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}"})
                    .trimmed();
            };
            test::runUntil([&] {
                ::kill(server, SIGCHLD);
                return deadPane() != "1::";
            });
            EXPECT_EQ(deadPane(), dead);
            if (client) client->drop();
            tickUntilEnded(shown.id);
            putAway(shown.id);
        }
    }
    answersKeys(other);
}

TEST_F(RemoteFocus, AStopAndARestartThereLeaveItsServerAndTheOtherSessionsRunning) {
    connect();
    const Execution other = launchAgent({"focus-reports", "read", "wait"});
    const qint32 server = serverPid();
    ASSERT_GT(server, 0);
    for (const StopMode mode : {StopMode::hangUp, StopMode::kill}) {
        const Execution stopped = launchShown({"wait"});
        auto output = std::make_shared<QByteArray>();
        auto draining = test::launching::drain(registry->entries.at(stopped.id).buffer, output);
        ASSERT_TRUE(test::runUntil([&] { return output->contains("shown"); }, 20s));
        runTask(hosting->stop(stopped.id, mode), 60s);
        // The window hides the terminal as the stop begins.
        viewLosesTheKeyboard(stopped.id);
        tickUntilEnded(stopped.id);
        putAway(stopped.id);
        EXPECT_EQ(serverPid(), server);
        EXPECT_FALSE(output->contains("[detached")) << output->toStdString();
        // A restart launches the session anew once it has ended.
        if (mode == StopMode::hangUp) {
            const Execution again = launchShown({"wait"});
            EXPECT_EQ(serverPid(), server);
            runTask(hosting->stop(again.id, StopMode::kill), 60s);
            tickUntilEnded(again.id);
            putAway(again.id);
        }
    }
    EXPECT_EQ(serverPid(), server);
    answersKeys(other);
}

TEST_F(RemoteFocus, ADeadPaneAViewerStillShowsAtTheNextConnectIsResetBeforeTheViewerEnds) {
    connect();
    const Execution other = launchAgent({"focus-reports", "read", "wait"});
    const Execution shown = launchShown({"wait"});
    const qint32 server = serverPid();
    // The connection drops and comes back while the viewer lives on and the agent ends there.
    RemoteMachineRecord* record = hosting->machineRecord(machine);
    ASSERT_NE(record, nullptr);
    record->link.reset();
    record->connection += 1;
    ::kill(shown.pid->number(), SIGKILL);
    ASSERT_TRUE(test::runUntil([&] { return pane(sessionOf(shown.id)).value_or(std::pair{0, false}).second; }, 20s));
    connect();
    EXPECT_FALSE(registry->execution(shown.id)->isLive());
    EXPECT_EQ(registry->entries.at(shown.id).terminal, nullptr);
    putAway(shown.id);
    EXPECT_EQ(serverPid(), server);
    answersKeys(other);
}

TEST_F(RemoteFocus, AServerThereThatCrashesIsToldWithEverySessionItEndedAndTheNextLaunchStartsAnother) {
    connect();
    auto heard = std::make_shared<test::launching::Heard>();
    auto listening = test::launching::listen(registry->events(false), heard);
    const Execution first = launchAgent({"wait"});
    const Execution second = launchAgent({"wait"});
    const qint32 server = serverPid();
    ASSERT_GT(server, 0);
    ::kill(server, SIGSEGV);
    ASSERT_TRUE(test::runUntil([&] { return test::launching::processHasEnded(server); }, 10s));
    tickUntilEnded(first.id);
    tickUntilEnded(second.id);
    ASSERT_TRUE(test::runUntil([&] { return !heard->of<ProcessEvent::ServerEnded>().isEmpty(); }));
    const auto told = heard->of<ProcessEvent::ServerEnded>();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().machine, machine);
    EXPECT_EQ(told.first().how, std::nullopt);
    EXPECT_EQ(registry->execution(first.id)->exit, ExitStatus::serverEnded());
    QSet<ExecutionID> ended;
    for (const Execution& execution : told.first().ended) ended.insert(execution.id);
    EXPECT_EQ(ended, (QSet<ExecutionID>{first.id, second.id}));

    const Execution next = launchAgent({"wait"});
    EXPECT_TRUE(next.isLive());
    const qint32 another = serverPid();
    EXPECT_GT(another, 0);
    EXPECT_NE(another, server);
}

} // namespace
} // namespace corvane
