/*
 * Checks how watch tables are digested into a tick, how ticks are handed out to followers, and
 * what a mirror answers when it overrides none of the defaults. Values reach the tests through
 * channels: a sender puts them in, and a reading coroutine, run to its end by `runTask`, collects
 * them into a list to compare. Sending comes before reading throughout, so what a channel still
 * holds at the read shows how much it keeps. A read that asks for more values than were sent ends
 * when its channel is finished, so the sender has to be gone by then.
 */
#include "CorvaneCore/RemoteScripts/HostingTick.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"

#include "support/Coroutines.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

// Collects up to `count` values and stops early when the channel finishes, which `next()` reports
// as an empty optional. A shorter list therefore means a finished channel; while the channel stays
// open and empty, the task keeps waiting.
template <class T>
QCoro::Task<QList<T>> take(Channel<T>& channel, int count) {
    QList<T> values;
    while (values.size() < count) {
        std::optional<T> value = co_await channel.next();
        if (!value) break;
        values.append(std::move(*value));
    }
    co_return values;
}

RemoteAgent agent(qint32 pid, std::optional<quint64> ticks, std::optional<QString> text) {
    RemoteAgent agent;
    agent.pid = pid;
    agent.startTicks = ticks;
    agent.startedAtText = std::move(text);
    return agent;
}

// An agent's start is written as one string: its ticks when known, else its text. Agent 200 has
// both and yields "5123", 201 has just the text, and 300 has just ticks and yields "77".
TEST(HostingTick, DigestsTheWatchTables) {
    RemoteWatchTables tables;
    tables.panes.insert(QStringLiteral("vq-a"), {RemotePane{QStringLiteral("vq-a"), 100, false, {}, {}},
                                                  RemotePane{QStringLiteral("vq-a"), 101, true, 1, {}}});
    // Names "a" and "e" share pid 200, and 203 has no row among the agents below.
    tables.pidFiles = {{QStringLiteral("a"), 200}, {QStringLiteral("b"), 201}, {QStringLiteral("c"), 202},
                       {QStringLiteral("d"), 203}, {QStringLiteral("e"), 200}};
    tables.agents = {{200, agent(200, 5123, QStringLiteral("Tue Mar  4 09:05:01 2025"))},
                     {201, agent(201, std::nullopt, QStringLiteral("Tue Mar  4 09:05:02 2025"))},
                     {202, agent(202, std::nullopt, std::nullopt)},
                     {300, agent(300, 77, std::nullopt)}};

    const HostingTick tick = HostingTick::fromTables(tables);
    EXPECT_EQ(tick.panes, tables.panes);
    EXPECT_EQ(tick.pidFiles, tables.pidFiles);
    // 202 knows no start and 203 is no agent: neither has an entry; 200, named twice, has one.
    EXPECT_EQ(tick.starts, (QHash<qint32, QString>{{200, QStringLiteral("5123")},
                                                   {201, QStringLiteral("Tue Mar  4 09:05:02 2025")}}));
    // Unlike `starts`, this map has an entry for each agent in the tables: 202 stays with an empty
    // string, and 300 is here although no pid file names it.
    EXPECT_EQ(tick.agents, (QHash<qint32, QString>{{200, QStringLiteral("5123")},
                                                   {201, QStringLiteral("Tue Mar  4 09:05:02 2025")},
                                                   {202, QString()},
                                                   {300, QStringLiteral("77")}}));
    // Equal ticks must hash alike, so digesting the same tables a second time has to give the same
    // hash.
    EXPECT_EQ(qHash(tick), qHash(HostingTick::fromTables(tables)));
}

// A tick told from others by one pid file entry, so that a test can see which ones arrived and in
// what order.
HostingTick numbered(int n) {
    HostingTick tick;
    tick.pidFiles.insert(QStringLiteral("n"), n);
    return tick;
}

TEST(HostingTickCast, AFollowerThatFallsBehindSeesTheSixteenNewest) {
    auto cast = std::make_unique<HostingTickCast>();
    Channel<HostingTick> slow = cast->stream();
    Channel<HostingTick> other = cast->stream();
    for (int n = 0; n < 20; ++n) cast->send(numbered(n));
    cast.reset(); // finishes the streams after what they hold
    // Asking for 100 drains the stream. Of the ticks 0 to 19 the oldest four are gone, so position
    // 0 holds tick 4 and position 15 holds tick 19.
    const QList<HostingTick> seen = test::runTask(take(slow, 100));
    ASSERT_EQ(seen.size(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(seen[i], numbered(i + 4));
    EXPECT_EQ(test::runTask(take(other, 100)).size(), 16) << "each stream is its own subscription";
}

TEST(HostingTickCast, ADroppedFollowerIsForgottenAndTheOthersGoOn) {
    HostingTickCast cast;
    Channel<HostingTick> kept = cast.stream();
    {
        // The inner scope ends this follower's channel before the next send. The count is read
        // after that send, and the kept follower must still hold both ticks in order.
        Channel<HostingTick> dropped = cast.stream();
        cast.send(numbered(1));
        EXPECT_EQ(test::runTask(take(dropped, 1)), QList{numbered(1)});
    }
    cast.send(numbered(2));
    EXPECT_EQ(cast.subscriberCount(), 1);
    EXPECT_EQ(test::runTask(take(kept, 2)), (QList{numbered(1), numbered(2)}));
}

// A bound of 0 means no limit here: all 10000 values wait in the channel before the first is read,
// and each must come back at its own position.
TEST(FanOut, AnUnboundedSubscriberLosesNoneOfManyValues) {
    FanOut<int> hub(0);
    Channel<int> reader = hub.subscribe();
    for (int n = 0; n < 10000; ++n) hub.send(n);
    const QList<int> seen = test::runTask(take(reader, 10000));
    ASSERT_EQ(seen.size(), 10000);
    for (int n = 0; n < 10000; ++n)
        if (seen[n] != n) FAIL() << "value " << n << " read as " << seen[n];
}

// Only what a conformer must supply; the defaults under test are the interface's own.
class BareMirror final : public MachineMirroring {
public:
    std::shared_ptr<FileSystemReading> fileSystem() const override { return nullptr; }
    std::shared_ptr<FileSystemWatching> watcher() const override { return nullptr; }
    std::shared_ptr<ProcessInspecting> processInspector() const override { return nullptr; }
    QCoro::Task<void> connected(MirrorSession) override { co_return; }
    QCoro::Task<void> disconnected() override { co_return; }
    QCoro::Task<void> remove() override { co_return; }
    Channel<MirrorProgress> progress() override { return Channel<MirrorProgress>::keepingNewest(progressKept); }
    Channel<std::monostate> channelEnded() override { return Channel<std::monostate>::keepingNewest(endingsKept); }
    QCoro::Task<void> refreshNow() override { co_return; }
    QCoro::Task<void> setViewerAttached(bool) override { co_return; }
    QCoro::Task<void> setHostsSessions(bool) override { co_return; }
    std::shared_ptr<RemoteFileWatcher> fileWatcher() const override { return nullptr; }
    QCoro::Task<QMap<QString, QString>> physicalRoots() override { co_return {}; }
};

TEST(MachineMirroring, DefaultsTickNothingPaceNothingAndWatchNoGit) {
    BareMirror mirror;
    Channel<HostingTick> ticks = mirror.hostingTicks();
    // One value is asked for and an empty list comes back, which `take` gives just when the
    // channel has finished; an open channel without ticks would leave this waiting.
    EXPECT_TRUE(test::runTask(take(ticks, 1)).isEmpty()) << "finished at once";
    // No transfer token is handed out by default, and ending a transfer with a null one must be
    // harmless, so callers can pair the two calls without asking whether the mirror paces.
    EXPECT_EQ(test::runTask(mirror.beginTransfer(1 << 20)), std::nullopt);
    test::runTask(mirror.endTransfer(nullptr));
    EXPECT_EQ(mirror.gitWatcher(), nullptr);
}

} // namespace
} // namespace corvane
