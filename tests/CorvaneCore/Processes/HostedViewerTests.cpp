// Viewers of held sessions against Debian's tmux on a private socket, their timers on a virtual clock.
#include "HostedTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <csignal>
#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runTask;
using corvane::test::runUntil;

namespace {

const QString echoingScript = QStringLiteral("while read l; do echo \"got:$l\"; done");

// This process's tmux children that name `word` or, ended but not reaped, no longer say what they named.
QSet<QString> tmuxChildrenNaming(const QString& word) {
    QSet<QString> found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (!line.left(close).endsWith("(tmux") || fields.size() < 2 || fields[1].toLongLong() != ::getpid())
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (fields[0] == "Z" ||
            (command.open(QIODevice::ReadOnly) && command.readAll().contains(word.toUtf8())))
            found.insert(pid);
    }
    return found;
}

} // namespace

class HostedViewers : public test::HostedFixture {};

TEST_F(HostedViewers, ShowTheSessionAndPassTypedBytesToTheNextViewer) {
    auto activity = hub->subscribe(true);
    const Execution execution = start(echoingScript);
    hold(execution);
    ASSERT_TRUE(entry(execution).terminal);
    EXPECT_EQ(record(execution).generation, 1);
    const auto output = gatherOutput(execution);

    runTask(entry(execution).io->send("one\r"));
    ASSERT_TRUE(runUntil([&] { return output->bytes.contains("got:one"); })) << output->bytes.toStdString();
    auto firstActivity = [&]() -> QCoro::Task<std::optional<ProcessEvent>> {
        co_return co_await activity.next();
    };
    const auto event = runTask(firstActivity(), 5s);
    ASSERT_TRUE(event && event->isActivity());
    EXPECT_EQ(event->as<ProcessEvent::Activity>()->execution, execution.id);

    // A second attach, or one on an unknown execution, changes nothing.
    EXPECT_FALSE(runTask(hosted->attach(execution.id)));
    EXPECT_FALSE(runTask(hosted->attach(ExecutionID())));
    EXPECT_EQ(record(execution).generation, 1);

    // Typed while no viewer is attached: it waits in the slot for the next one.
    entry(execution).terminal->signal(SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !entry(execution).terminal; }));
    runTask(entry(execution).io->send("two\r"));
    advance(199ms);
    EXPECT_FALSE(entry(execution).terminal);
    advance(1ms);
    ASSERT_TRUE(runUntil([&] { return entry(execution).terminal != nullptr; }));
    EXPECT_EQ(record(execution).generation, 2);
    EXPECT_TRUE(runUntil([&] { return output->bytes.contains("got:two"); })) << output->bytes.toStdString();

    // A releasing session gets no viewer.
    entry(execution).terminal->signal(SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !entry(execution).terminal; }));
    record(execution).releasing = true;
    EXPECT_FALSE(runTask(hosted->attach(execution.id)));
    advance(1s);
    EXPECT_FALSE(entry(execution).terminal);
}

TEST_F(HostedViewers, EndedViewersComeBackAfterGrowingDelaysUntilTheSixth) {
    const Execution execution = start(QStringLiteral("sleep 1000"));
    hold(execution);
    const auto output = gatherOutput(execution);
    const auto endViewer = [&] {
        entry(execution).terminal->signal(SIGKILL);
        return runUntil([&] { return !entry(execution).terminal; });
    };

    for (int ended = 1; ended <= 5; ++ended) {
        ASSERT_TRUE(endViewer());
        const auto delay = std::chrono::milliseconds(200 * ended);
        advance(delay - 10ms);
        EXPECT_FALSE(entry(execution).terminal) << "after end " << ended;
        advance(10ms);
        ASSERT_TRUE(runUntil([&] { return entry(execution).terminal != nullptr; })) << "after end " << ended;
        EXPECT_EQ(record(execution).generation, ended + 1);
    }
    ASSERT_TRUE(endViewer());
    advance(5s);
    EXPECT_FALSE(entry(execution).terminal);
    EXPECT_EQ(record(execution).failedAttaches, 6);
    EXPECT_FALSE(runTask(server.pane(TmuxServer::sessionName(execution.id), std::nullopt))->isDead);

    // Once something attaches again, an end long after that attach counts as the first again.
    ASSERT_TRUE(runTask(hosted->attach(execution.id)));
    advance(11s);
    ASSERT_TRUE(endViewer());
    advance(200ms);
    EXPECT_TRUE(runUntil([&] { return entry(execution).terminal != nullptr; }));
    EXPECT_EQ(record(execution).failedAttaches, 1);
}

TEST_F(HostedViewers, AStalledViewLosesItsViewerUntilItCatchesUp) {
    auto tight = settings();
    tight.highWaterMark = 64 * 1024;
    tight.lowWaterMark = 16 * 1024;
    make(std::move(tight));
    const Execution execution = start(QStringLiteral("exec yes 0123456789abcdefghijklmnopqrstuvwxyz"));
    hold(execution);
    const auto buffer = entry(execution).buffer;
    const auto viewer = entry(execution).terminal;
    // The holder hears of a pause through the event loop, and its stall wait starts only then: the
    // clock moves once that wait sleeps beside the sweep's.
    ASSERT_TRUE(hosted->isSweeping());
    const auto pauseHeard = [&](int stallWaits) {
        return runUntil([&] { return buffer->isReaderPaused() && clock->sleeperCount() == 1 + stallWaits; });
    };
    ASSERT_TRUE(pauseHeard(1));

    // Reading within the stall limit keeps the viewer, even though the flood pauses it again.
    advance(500ms);
    const auto takeDownToLowWater = [&] {
        auto taking = [&]() -> QCoro::Task<void> {
            while (buffer->isReaderPaused())
                co_await buffer->next();
        };
        runTask(taking(), 10s);
    };
    takeDownToLowWater();
    ASSERT_TRUE(pauseHeard(2));
    advance(500ms);
    EXPECT_EQ(entry(execution).terminal, viewer);
    EXPECT_FALSE(record(execution).droppedForStall);

    // Paused for the whole limit: dropped, and not replaced while the view stays behind.
    advance(500ms);
    EXPECT_TRUE(record(execution).droppedForStall);
    ASSERT_TRUE(runUntil([&] { return !entry(execution).terminal; }));
    advance(2s);
    EXPECT_FALSE(entry(execution).terminal);
    EXPECT_EQ(record(execution).generation, 1);

    takeDownToLowWater();
    ASSERT_TRUE(runUntil([&] { return entry(execution).terminal != nullptr; }));
    EXPECT_FALSE(record(execution).droppedForStall);
    EXPECT_EQ(record(execution).generation, 2);
}

TEST_F(HostedViewers, ALateEndingOfAReplacedViewerOnlyClosesItsTerminal) {
    const Execution execution = start(QStringLiteral("sleep 1000"));
    hold(execution);
    const auto first = entry(execution).terminal;
    first->signal(SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !entry(execution).terminal; }));
    advance(200ms);
    ASSERT_TRUE(runUntil([&] { return entry(execution).terminal != nullptr; }));
    const auto second = entry(execution).terminal;

    runTask(HostedSessionsProbe::viewerEnded(*hosted, execution.id, 1, first));
    EXPECT_EQ(entry(execution).terminal, second);
    EXPECT_EQ(entry(execution).slot->terminal(), second);
    EXPECT_EQ(record(execution).generation, 2);
    EXPECT_EQ(record(execution).failedAttaches, 1);
}

TEST_F(HostedViewers, AViewerMadeWhileItsSessionBeganReleasingIsLetGo) {
    const Execution execution = start(QStringLiteral("sleep 1000"));
    hold(execution);
    entry(execution).terminal->signal(SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !entry(execution).terminal; }));

    // Ended viewers of earlier holders in this process may be waiting to be reaped.
    const QString session = TmuxServer::sessionName(execution.id);
    const QSet<QString> before = tmuxChildrenNaming(session);

    // The attach has passed its checks and is making its viewer when the release begins.
    auto attaching = hosted->attach(execution.id);
    record(execution).releasing = true;
    EXPECT_FALSE(runTask(std::move(attaching)));
    EXPECT_FALSE(entry(execution).terminal);
    EXPECT_FALSE(entry(execution).slot->terminal());
    EXPECT_EQ(record(execution).generation, 1);
    // The viewer it made is hung up and reaped.
    EXPECT_TRUE(runUntil([&] { return (tmuxChildrenNaming(session) - before).isEmpty(); }));
}

TEST_F(HostedViewers, GoingWhileAViewerIsMadeLeavesItsEntryUntouched) {
    const Execution execution = start(QStringLiteral("sleep 1000"));
    hold(execution);
    entry(execution).terminal->signal(SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !entry(execution).terminal; }));

    // The attach is making its viewer on a worker when its holder goes.
    auto attaching = hosted->attach(execution.id);
    hosted.reset();
    EXPECT_THROW(runTask(std::move(attaching)), CancellationError);
    EXPECT_FALSE(entry(execution).terminal);
    EXPECT_FALSE(entry(execution).slot->terminal());
}

TEST_F(HostedViewers, GoingWhileItsWorkWaitsLeavesNothingRunningAgainstIt) {
    // A hold waiting for the environment when the holder goes.
    auto slow = settings();
    slow.viewerEnvironment = [clock = clock]() -> QCoro::Task<QMap<QString, QString>> {
        auto waiting = clock->sleep(10s);
        co_await std::move(waiting);
        co_return QMap<QString, QString>{{"TERM", "xterm-256color"}};
    };
    make(std::move(slow));
    const Execution waiting = start(QStringLiteral("sleep 1000"));
    auto holding =
        hosted->hold(waiting, TmuxServer::sessionName(waiting.id), std::nullopt, server, std::nullopt);
    hosted.reset();
    advance(10s);
    EXPECT_THROW(runTask(std::move(holding)), CancellationError);
    EXPECT_FALSE(entry(waiting).terminal);

    // A sweep, a reattach delay and a stall wait asleep, and a viewer's end on its way.
    make({});
    const Execution execution = start(QStringLiteral("sleep 1000"));
    hold(execution);
    entry(execution).terminal->signal(SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !entry(execution).terminal; }));
    ASSERT_TRUE(runTask(hosted->attach(execution.id)));
    entry(execution).terminal->signal(SIGKILL);
    hosted.reset();
    advance(5s);
    runUntil([] { return false; }, 200ms);
    EXPECT_EQ(clock->sleeperCount(), 0);
    EXPECT_EQ(record(execution).generation, 2);

    // The checks after arming a burst of exit watches, waiting for their shared pane listing.
    make({});
    std::vector<Execution> burst;
    for (int i = 0; i < 3; ++i) {
        burst.push_back(start(QStringLiteral("sleep 1000")));
        auto holding = hosted->hold(burst.back(), TmuxServer::sessionName(burst.back().id), std::nullopt, server,
                                    std::nullopt);
    }
    hosted.reset();
    runUntil([] { return false; }, 200ms);
    for (const Execution& held : burst) EXPECT_TRUE(entry(held).execution.isLive());
}

TEST_F(HostedViewers, GoingDetachesItsViewersAndLeavesTheSessionsRunning) {
    const auto clients = [this](const QString& session) {
        const CommandResult listed =
            runTask(server.run({"list-clients", "-t", session, "-F", "#{client_pid}"}, false));
        return QString::fromUtf8(listed.standardOutput).split(u'\n', Qt::SkipEmptyParts).size();
    };
    const Execution execution = start(QStringLiteral("sleep 1000"));
    hold(execution);
    const QString session = TmuxServer::sessionName(execution.id);
    const std::weak_ptr<PseudoTerminal> viewer = entry(execution).terminal;
    ASSERT_FALSE(viewer.expired());
    ASSERT_TRUE(runUntil([&] { return clients(session) == 1; }));

    hosted.reset();
    EXPECT_FALSE(entry(execution).terminal);
    EXPECT_FALSE(entry(execution).slot->terminal());
    // Nothing waits for the session's end: the viewer goes, and with it what its reading held.
    EXPECT_TRUE(runUntil([&] { return viewer.expired() && hub.use_count() == 1; }));
    EXPECT_TRUE(runUntil([&] { return clients(session) == 0; }));
    EXPECT_EQ(runTask(server.presence(session)), TmuxServer::Presence::present);
    EXPECT_TRUE(entry(execution).execution.isLive());
}

TEST_F(HostedViewers, AHoldWhoseFirstViewerFailsStillWatchesTheSession) {
    // The session is released while its first viewer waits for the environment, so it gets none.
    auto refusing = settings();
    refusing.viewerEnvironment = [this]() -> QCoro::Task<QMap<QString, QString>> {
        for (auto& [id, held] : entries)
            held.hosted->releasing = true;
        co_return QMap<QString, QString>{{"TERM", "xterm-256color"}};
    };
    make(std::move(refusing));
    const Execution execution = start(QStringLiteral("read x; exit 2"));
    hold(execution);
    EXPECT_FALSE(entry(execution).terminal);
    EXPECT_EQ(record(execution).generation, 0);
    EXPECT_TRUE(record(execution).exitWatch);
    EXPECT_TRUE(hosted->isSweeping());

    EXPECT_TRUE(runTask(server.sendLiterally("\n", TmuxServer::sessionName(execution.id))));
    EXPECT_TRUE(runUntil([&] { return !entry(execution).execution.isLive(); }));
}
