// Ends of held processes against Debian's tmux on private sockets: exit watches on processes tmux
// started, the pane sweep on a virtual clock, and views of a second server standing for the person's.
#include "HostedTestSupport.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runTask;
using corvane::test::runUntil;

namespace {

std::vector<ProcessEvent> eventsWithin(EventHub::Stream& stream, size_t count) {
    std::vector<ProcessEvent> events;
    for (size_t i = 0; i < count; ++i) {
        auto next = [&]() -> QCoro::Task<std::optional<ProcessEvent>> { co_return co_await stream.next(); };
        if (auto event = runTask(next(), 20s)) events.push_back(*event);
    }
    return events;
}

} // namespace

class HostedExits : public test::HostedFixture {};

TEST_F(HostedExits, AnEndIsRecordedOnceWithThePanesStatusAndAnnounced) {
    struct Case {
        QString script;
        ExecutionRole role;
        ExitStatus status;
    };
    // The last ended before it was held: the watch finds it gone at once.
    const std::vector<Case> cases = {
        {"sleep 0.5; exit 3", ExecutionRole::agent, ExitStatus::exited(3)},
        {"sleep 0.5; kill -TERM $$", ExecutionRole::shell, ExitStatus::signalled(SIGTERM)},
        {"exit 0", ExecutionRole::console, ExitStatus::exited(0)},
    };
    auto events = hub->subscribe(false);
    for (const Case& c : cases) {
        const Execution execution = start(c.script, c.role);
        if (c.script == "exit 0") {
            ASSERT_TRUE(runUntil([&] {
                return runTask(server.pane(TmuxServer::sessionName(execution.id), std::nullopt))->isDead;
            }));
        }
        const QString launchFolder = folder.path() + "/launch-" + execution.id.description();
        test::writeFile(launchFolder + "/statusline.json", "{}");
        hold(execution, launchFolder);
        const auto output = gatherOutput(execution);

        const auto seen = eventsWithin(events, 1);
        ASSERT_EQ(seen.size(), 1u) << c.script.toStdString();
        const Execution* ended = nullptr;
        if (const auto* agent = seen[0].as<ProcessEvent::Exited>()) ended = &agent->execution;
        if (const auto* shell = seen[0].as<ProcessEvent::ShellEnded>()) ended = &shell->execution;
        if (const auto* console = seen[0].as<ProcessEvent::ConsoleEnded>()) ended = &console->execution;
        ASSERT_NE(ended, nullptr) << c.script.toStdString();
        EXPECT_EQ(entry(execution).execution.exit, ended->exit);
        EXPECT_FALSE(record(execution).exitWatch);
        EXPECT_FALSE(QFileInfo::exists(launchFolder));
        if (c.script == "exit 0") {
            // Dead before it was held: no viewer attaches to a dead pane. Whether the refused viewer was still
            // there when the end was read decides whether the session stays until the tab goes; either way the
            // status is the pane's.
            EXPECT_EQ(ended->exit, c.status);
        } else {
            // The end may be read from the kernel before tmux shows it. tmux 3.3a now and then shows a pane
            // dead without the status it ended with: what was recorded is the status, or else what tmux shows.
            std::optional<TmuxServer::Pane> pane;
            ASSERT_TRUE(runUntil([&] {
                pane = runTask(server.pane(TmuxServer::sessionName(execution.id), std::nullopt));
                return pane && pane->exit();
            }));
            EXPECT_TRUE(*pane->exit() == c.status || *pane->exit() == ExitStatus::unknown());
            EXPECT_TRUE(ended->exit == c.status || ended->exit == pane->exit()) << c.script.toStdString();
            // The viewer is killed, which tmux does not take for its focus moving; the dead pane's session
            // stays with its screen and status, and the view keeps what it showed.
            EXPECT_TRUE(runUntil([&] { return !entry(execution).terminal; }));
            EXPECT_EQ(runTask(server.presence(TmuxServer::sessionName(execution.id))),
                      TmuxServer::Presence::present);
            runUntil([] { return false; }, 100ms);
            EXPECT_FALSE(output->ended);
        }

        // A late report changes nothing.
        runTask(hosted->paneExited(execution.id));
        EXPECT_EQ(entry(execution).execution.exit, ended->exit);
    }
    runUntil([] { return false; }, 100ms);
    auto nothingMore = [&]() -> QCoro::Task<bool> { co_return events.next().await_ready(); };
    EXPECT_FALSE(runTask(nothingMore()));
}

TEST_F(HostedExits, WithoutAViewerTheSessionGoesAndTheOutputEnds) {
    const Execution execution = start("read x; exit 5");
    hold(execution);
    const auto output = gatherOutput(execution);
    // Keep the view from getting a new viewer, then end the one it has.
    record(execution).droppedForStall = true;
    entry(execution).terminal->signal(SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !entry(execution).terminal; }));

    EXPECT_TRUE(runTask(server.sendLiterally("\n", TmuxServer::sessionName(execution.id))));
    ASSERT_TRUE(runUntil([&] { return !entry(execution).execution.isLive(); }));
    // Unknown only when tmux had no status for the dead pane within the wait.
    EXPECT_TRUE(entry(execution).execution.exit == ExitStatus::exited(5) ||
                entry(execution).execution.exit == ExitStatus::unknown());
    EXPECT_TRUE(runUntil([&] { return output->ended; }));
    EXPECT_EQ(runTask(server.presence(TmuxServer::sessionName(execution.id))), TmuxServer::Presence::absent);
}

TEST_F(HostedExits, AForeignPanesEndClosesItsViewAndIsNotReplaced) {
    // A second server stands for the person's own tmux.
    const TmuxNavigator navigator(test::localRunner(), QStringLiteral("/usr/bin/tmux"),
                                  folder.socket("person.sock"), {});
    test::tmux(navigator, {"new-session", "-d", "-s", "work", "sleep 1000"});
    const auto shown = test::tmux(navigator, {"display-message", "-p", "-t", "work",
                                              "#{session_name}:#{window_id}.#{pane_id} #{pane_pid}"});
    const QStringList facts = QString::fromUtf8(shown.standardOutput).trimmed().split(' ');
    ASSERT_EQ(facts.size(), 2);
    const auto target = TmuxNavigator::Target::fromAddress(facts[0]);
    ASSERT_TRUE(target);

    Execution execution;
    execution.role = ExecutionRole::agent;
    execution.pid = ProcessRef::local(facts[1].toInt());
    execution.host = ExecutionHost::foreignTmux(facts[0]);
    auto events = hub->subscribe(false);
    runTask(hosted->hold(execution, HostedKind{HostedKind::Foreign{navigator, *target}}, QString(),
                         std::nullopt, HistoryControl::foreign(navigator, facts[0]), std::nullopt));
    const QString prefix = "corvane-view-" + execution.id.description().left(8);
    EXPECT_EQ(record(execution).session, prefix + "-1");
    const auto hasView = [&](const QString& name) {
        return test::tmux(navigator, {"has-session", "-t", "=" + name}).exitCode == 0;
    };
    EXPECT_TRUE(runUntil([&] { return hasView(prefix + "-1"); }));

    // A replaced viewer shows a view of a new name.
    entry(execution).terminal->signal(SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !entry(execution).terminal; }));
    advance(200ms);
    ASSERT_TRUE(runUntil([&] { return entry(execution).terminal != nullptr; }));
    EXPECT_EQ(record(execution).session, prefix + "-2");
    EXPECT_TRUE(runUntil([&] { return hasView(prefix + "-2"); }));
    const auto output = gatherOutput(execution);

    ::kill(facts[1].toInt(), SIGKILL);
    const auto seen = eventsWithin(events, 1);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_NE(seen[0].as<ProcessEvent::Exited>(), nullptr);
    EXPECT_EQ(seen[0].as<ProcessEvent::Exited>()->execution.exit, ExitStatus::unknown());
    EXPECT_TRUE(record(execution).releasing);
    EXPECT_TRUE(runUntil([&] { return output->ended; }));
    EXPECT_TRUE(runUntil([&] { return !entry(execution).terminal; }));
    EXPECT_FALSE(hasView(prefix + "-2"));
    advance(2s);
    EXPECT_FALSE(entry(execution).terminal);
    EXPECT_EQ(record(execution).generation, 2);
}

TEST_F(HostedExits, TheSweepReportsMissingPanesOnceAndStopsWhenNothingRuns) {
    test::LogCapture errors;
    std::vector<Execution> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(start("sleep 1000"));
        hold(held.back());
    }
    // Three more panes that nobody here holds.
    for (int i = 0; i < 3; ++i)
        start("sleep 1000");
    EXPECT_TRUE(hosted->isSweeping());

    // A held process whose pane tmux does not list.
    pid_t stray = 0;
    const char* argv[] = {"sleep", "1000", nullptr};
    ASSERT_EQ(::posix_spawn(&stray, "/bin/sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    Execution missing;
    missing.pid = ProcessRef::local(stray);
    runTask(hosted->hold(missing, "vq-missing", std::nullopt, server, std::nullopt));

    const QString trouble =
        "tmux listed 5 panes, without 1 of the 3 sessions here, whose processes are running";
    advance(3s);
    ASSERT_TRUE(runUntil([&] { return hosted->sweepTrouble().has_value(); }));
    EXPECT_EQ(hosted->sweepTrouble(), trouble);
    advance(3s);
    runUntil([] { return false; }, 200ms);
    EXPECT_EQ(errors.take(QtCriticalMsg).filter("tmux listed").size(), 1);

    // Gone: the watch or the sweep records it, and the clearing is not logged.
    ::kill(stray, SIGKILL);
    ::waitpid(stray, nullptr, 0);
    ASSERT_TRUE(runUntil([&] { return !entries.at(missing.id).execution.isLive(); }));
    advance(3s);
    ASSERT_TRUE(runUntil([&] { return !hosted->sweepTrouble().has_value(); }));
    EXPECT_TRUE(errors.take(QtCriticalMsg).isEmpty());

    // The last own session ends: the next pass stops the sweep, and a new hold starts it again.
    for (const Execution& execution : held)
        ::kill(execution.pid->number(), SIGKILL);
    ASSERT_TRUE(
        runUntil([&] { return !entry(held[0]).execution.isLive() && !entry(held[1]).execution.isLive(); }));
    advance(3s);
    EXPECT_TRUE(runUntil([&] { return !hosted->isSweeping(); }));
    hold(start("sleep 1000"));
    EXPECT_TRUE(hosted->isSweeping());
}

TEST_F(HostedExits, ASweepFindsADeadPaneTheWatchMissed) {
    const Execution execution = start("read x; exit 4");
    hold(execution);
    // Stands for a watch that never reported.
    record(execution).exitWatch.reset();
    runUntil([] { return false; }, 50ms);
    EXPECT_TRUE(runTask(server.sendLiterally("\n", TmuxServer::sessionName(execution.id))));
    ASSERT_TRUE(runUntil([&] {
        const auto pane = runTask(server.pane(TmuxServer::sessionName(execution.id), std::nullopt));
        return pane && pane->isDead;
    }));
    runUntil([] { return false; }, 100ms);
    EXPECT_TRUE(entry(execution).execution.isLive());
    advance(3s);
    EXPECT_TRUE(runUntil([&] { return !entry(execution).execution.isLive(); }));
    const auto pane = runTask(server.pane(TmuxServer::sessionName(execution.id), std::nullopt));
    ASSERT_TRUE(pane && pane->exit());
    EXPECT_TRUE(entry(execution).execution.exit == ExitStatus::exited(4) ||
                entry(execution).execution.exit == pane->exit());
}

TEST_F(HostedExits, APaneTmuxNeverShowsDeadEndsAsUnknown) {
    const Execution execution = start(QStringLiteral("sleep 1000"));
    hold(execution);
    runTask(hosted->paneExited(execution.id));
    EXPECT_EQ(entry(execution).execution.exit, ExitStatus::unknown());
}
