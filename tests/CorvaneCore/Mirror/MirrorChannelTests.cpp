/*
 * Drives a Mirror against a fake remote computer and checks how it opens, paces, reopens and
 * closes its watch channel, and how it fetches, halts, saves and deletes. The fixture connects the
 * mirror with a session whose runner hands out channels the test ends and answers scripts by flags
 * the test sets. Ticks mostly go straight into the mirror through receive; raw bytes go through
 * the channel where its output itself is under test. The mirror's waits run on a virtual clock and
 * come due when a test advances it, while short real waits let queued coroutines run. So a test
 * first waits for a state such as isReopening, then advances the clock, then waits for the effect.
 */
#include "CorvaneCore/Mirror/Mirror.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Mirror/MirrorTable.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneModel/Processes/OutputPace.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Providers/StorageSlimming.h"
#include "support/Coroutines.h"
#include "support/LogCapture.h"
#include "FetchTestSupport.h"
#include "support/MinimalProvider.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace mirrorchanneltests {

using namespace std::chrono_literals;

// A watch channel whose output the test ends.
class HeldChannel final : public RemoteChannel {
public:
    // Runs until the sender finishes, which makes next() give nothing and so ends the generator.
    // To the mirror that is the remote side ending the channel.
    QCoro::AsyncGenerator<QByteArray> output() override {
        while (auto chunk = co_await chunks.next()) co_yield *chunk;
    }
    // Finishing the sender as well as setting the flag lets a reader suspended in output() wake
    // and end.
    QCoro::Task<void> close() override {
        closed = true;
        sender.finish();
        co_return;
    }
    Channel<QByteArray> chunks;
    // Made from chunks, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    ChannelSender<QByteArray> sender = chunks.sender();
    bool closed = false;
};

// Opens held channels and answers runs as the test says: the probe ("true") answers, fetches time out.
class HeldRunner final : public RemoteRunning {
public:
    // Tells the scripts apart by their body, in this order: a pace write, the probe, and anything
    // else counts as a fetch. The script is read before the one wait in here, and a fetch that
    // gets past that wait still fails.
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds, qint64) override {
        ++runs;
        if (script.body.contains(u"/pace")) {
            ++paceRuns;
            if (!paceAnswers) throw RemoteError::timedOut(10s);
            co_return RemoteRunResult{.output = "written\n"};
        }
        if (script.body == u"true") {
            if (!probeAnswers) throw RemoteError::timedOut(5s);
            co_return RemoteRunResult{};
        }
        fetchScripts.append(script.body);
        // Called as the fetch starts and before any hold, so a test sees the mirror's state as
        // this very fetch runs with it.
        if (onFetch) onFetch();
        // Each held fetch waits on a channel of its own, which the suspended coroutine keeps alive
        // through the shared pointer. The test releases it by sending any number to the matching
        // entry of fetches, after which the fetch times out like an unheld one.
        if (holdFetches) {
            auto held = std::make_shared<Channel<int>>();
            fetches.append(held->sender());
            co_await held->next();
        }
        throw RemoteError::timedOut(30s);
        co_return RemoteRunResult{};
    }
    // With `streamed` set, a fetch first hands over these frames as its output, then fails as `run` does.
    QCoro::Task<RemoteRunResult> runStreaming(const RemoteScript& script, std::chrono::milliseconds timeout,
                                              qint64 limit, std::shared_ptr<OutputPace> pace,
                                              std::shared_ptr<CommandOutputSink> sink) override {
        // The frames go out only for a script with a fetch's start mark, so probes and pace writes
        // print nothing. The noise line ahead of the mark is output that the reader has to skip.
        if (streamed && script.startMark.startsWith(u"CORVANE_FETCH_"))
            sink->take(QByteArray("noise\n" + script.startMark.toUtf8() + '\n' + *streamed));
        // The sink is not passed on, since it already has the frames and the rest of the run is
        // there only to fail.
        co_return co_await RemoteRunning::runStreaming(script, timeout, limit, std::move(pace), nullptr);
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript&) override {
        // Counted before the refusal, so opens is the number of attempts, while channels holds
        // only those that came to be.
        ++opens;
        if (refuseOpen) throw openFailure;
        auto channel = std::make_shared<HeldChannel>();
        // The list shares ownership, so a test can still end a channel or read its closed flag
        // after the mirror has let go of it.
        channels.append(channel);
        co_return channel;
    }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return {}; }

    int opens = 0;
    int runs = 0;
    int paceRuns = 0;
    bool paceAnswers = true;
    bool refuseOpen = false;
    RemoteError openFailure = RemoteError::unreachable(QStringLiteral("no master"));
    bool probeAnswers = true;
    std::function<void()> onFetch;
    bool holdFetches = false;
    std::optional<QByteArray> streamed;
    QStringList fetchScripts;
    QList<ChannelSender<int>> fetches;
    QList<std::shared_ptr<HeldChannel>> channels;
};

// Gives each test a new mirror on an empty folder, not yet connected. The tests call connect
// themselves, because some set the runner's flags or subscribe to the mirror first.
class MirrorChannelTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Also called from inside a test to start over: runner and mirror are replaced, so the
        // counters begin at 0 again, while the clock and the local folder stay.
        runner = std::make_shared<HeldRunner>();
        mirror = std::make_shared<Mirror>(MachineID::fromIdentity("held"), local.path() + "/m", tuning(),
                                          Mirror::Slimmers{}, std::make_shared<SystemCommandRunner>(500ms), clock);
    }
    static Mirror::Tuning tuning() {
        Mirror::Tuning made;
        made.compacts = false;
        return made;
    }
    MirrorSession session(bool linux = true) const {
        MirrorSession made;
        made.remote = runner;
        // Without this the report names no system, which is how a test gets a computer that the
        // mirror opens no channel for.
        if (linux) made.report.system = RemoteConnectReport::Linux{};
        made.report.userland = RemoteConnectReport::Userland::gnu;
        made.report.stat = RemoteConnectReport::StatDialect::gnu;
        made.report.awkPath = QStringLiteral("/usr/bin/mawk");
        made.report.runtimeFolder = QStringLiteral("/run/x");
        made.report.runtimeState = RemoteConnectReport::RuntimeReady{};
        // The one root and pattern cover /home/u/.claude/projects/-p/a.jsonl, the file the
        // listings name. A path outside them would give the sync nothing to copy.
        made.roots = {{ProviderID::claudeCode, QStringLiteral("/home/u/.claude"),
                       {StoragePattern("projects", 2, "*.jsonl", StoragePattern::Kind::appendOnly)}}};
        return made;
    }
    void connect(bool linux = true) {
        // Returns when the connecting task is done. The channel may open later, so tests that need
        // it wait for hasChannel.
        auto connecting = mirror->connected(session(linux));
        test::runTask(std::move(connecting));
    }
    // A full tick of the channel listing the one file, every section answered.
    static RemoteWatchTick listing(qint64 number, qint64 size) {
        RemoteWatchTick::Parts parts;
        parts.number = number;
        parts.isFull = true;
        parts.complete = true;
        // listing(1, 1000) gives the value "7 1000 1700000000". A streamed frame for this file has
        // to repeat the 7 as its inode and the 1000 as its size to agree with the listing.
        parts.changes = {RemoteWatchChange::set(RemoteWatchSection::file,
                                                QStringLiteral("/home/u/.claude/projects/-p/a.jsonl"),
                                                QStringLiteral("7 %1 1700000000").arg(size))};
        return RemoteWatchTick::make(parts);
    }

    // A tick with every section answered and no agent live, from the loop given.
    static RemoteWatchTick calm(qint64 number, std::optional<RemoteWatchPace> pace = std::nullopt) {
        RemoteWatchTick::Parts parts;
        parts.number = number;
        parts.complete = true;
        // The same loop in each calm tick, so that a run of them reads as one loop going on. The
        // pace is left empty unless the test wants the loop to report one.
        parts.loop = RemoteWatchLoop{4242, QStringLiteral("99")};
        parts.pace = pace;
        return RemoteWatchTick::make(parts);
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Declared before the runner and the mirror, so it is destroyed after the fixture has let go
    // of them and the folder outlives their use of it.
    QTemporaryDir local;
    std::shared_ptr<HeldRunner> runner;
    std::shared_ptr<Mirror> mirror;
};

// The first open comes from connect, so before round i there have been i + 1 opens and after it i
// + 2. Six endings bring the count to 7.
TEST_F(MirrorChannelTests, endingsWaitOneTwoFiveFifteenThirtyAndThirtySecondsAndAGoodTickResetsTheWait) {
    auto endings = mirror->channelEnded();
    connect();
    ASSERT_TRUE(test::runUntil([&] { return mirror->hasChannel(); }));
    ASSERT_EQ(runner->opens, 1);
    const QList<std::chrono::seconds> waits{1s, 2s, 5s, 15s, 30s, 30s};
    for (qsizetype i = 0; i < waits.size(); ++i) {
        runner->channels.last()->sender.finish();
        ASSERT_TRUE(test::runUntil([&] { return mirror->isReopening(); }));
        // Stops 1 ms short of the wait. The condition that never holds then gives a reopening that
        // came too early 20 ms of real time to show itself.
        clock->advance(waits[i] - 1ms);
        test::runUntil([] { return false; }, 20ms);
        EXPECT_EQ(runner->opens, i + 1) << "reopened before " << waits[i].count() << " s";
        clock->advance(1ms);
        ASSERT_TRUE(test::runUntil([&] { return runner->opens == i + 2 && mirror->hasChannel(); }))
            << "not reopened after " << waits[i].count() << " s";
    }
    // A tick whose process sections all came resets the wait.
    mirror->receive(listing(1, 10));
    // The listing tick is complete, which is what clears the failures. Without that the next wait
    // would be 30 s and the single second below would not be enough.
    EXPECT_EQ(mirror->channelFailures(), 0);
    runner->channels.last()->sender.finish();
    ASSERT_TRUE(test::runUntil([&] { return mirror->isReopening(); }));
    clock->advance(1s);
    // Seven opens so far, and the eighth comes after 1 s, the first wait of the row again.
    EXPECT_TRUE(test::runUntil([&] { return runner->opens == 8; }));
    // One ping per ending.
    int pings = 0;
    // Reads until it has seven pings or the channel ends, and the 5 s limit keeps a missing ping
    // from hanging the test. Seven are due: six endings in the loop and the one after the good
    // tick.
    test::runTask([](Channel<std::monostate>& from, int& count) -> QCoro::Task<void> {
        while (count < 7) {
            const auto ping = co_await from.next();
            if (!ping) break;
            ++count;
        }
    }(endings, pings), 5s);
    EXPECT_EQ(pings, 7);
}

// The log says why a channel ended, as far as that names no path or text of the person.
TEST_F(MirrorChannelTests, theLogSaysWhyTheChannelEndedWithoutThePersonsPaths) {
    const struct {
        RemoteError failure;
        // What must follow "watch channel ended: " in the log. A known phrase is kept and the text
        // around it becomes "(<private>)"; where no phrase is known, only the kind of failure is
        // left.
        const char* logged;
    } cases[] = {
        {RemoteError::unreachable("Control socket connect(/home/pat/.ssh/cm-pat): Connection refused"),
         "unreachable: Connection refused (<private>)"},
        {RemoteError::unreachable("Connection to studio.pat.example closed by remote host."),
         "unreachable: closed by remote host (<private>)"},
        {RemoteError::unreachable("the channel ended"), "unreachable: the channel ended"},
        {RemoteError::unreadable("the start mark never came (exit 127): sh: /home/pat/x: not found"),
         "unreadable: the start mark never came (<private>)"},
        {RemoteError::unreachable("something new from ssh about /home/pat"), "unreachable (<private>)"},
        {RemoteError::timedOut(30s), "timed out: no answer within 30 s"},
    };
    runner->refuseOpen = true;
    for (const auto& row : cases) {
        // Set before the next attempt, as the runner throws whatever stands here when open is
        // called.
        runner->openFailure = row.failure;
        // A new capture for each row, so the lines of earlier endings do not count towards this
        // one.
        test::LogCapture log;
        const int opened = runner->opens;
        // The first row has no earlier failure to wait out, so connecting makes the attempt. Each
        // later row uses the reopening that the row before left waiting.
        if (opened == 0) {
            connect();
        } else {
            ASSERT_TRUE(test::runUntil([&] { return mirror->isReopening(); }));
            // A second at a time, so that only the one reopening comes due.
            for (int second = 0; second < 60 && runner->opens == opened; ++second) {
                // The waits grow from row to row, 1, 2, 5, 15 and then 30 s, so 60 steps are
                // enough for the longest. One big step could let a second reopening come due and
                // log twice.
                clock->advance(1s);
                test::runUntil([&] { return runner->opens > opened; }, 20ms);
            }
        }
        ASSERT_TRUE(test::runUntil([&] { return runner->opens == opened + 1 && mirror->isReopening(); }))
            << runner->opens << " opens";
        QStringList ended;
        for (const QString& line : log.take())
            if (line.contains(QStringLiteral("watch channel ended"))) ended.append(line);
        ASSERT_EQ(ended.size(), 1) << ended.join(u'|').toStdString();
        // Only the end is compared, so whatever the log puts in front of the message does not
        // matter.
        EXPECT_TRUE(ended.first().endsWith(QStringLiteral("watch channel ended: ") + QString::fromUtf8(row.logged)))
            << ended.first().toStdString();
        EXPECT_FALSE(ended.first().contains(QStringLiteral("pat"))) << ended.first().toStdString();
    }
}

TEST_F(MirrorChannelTests, threeCalmTicksAskTheLoopForTheSlowTickAndAPaceNotTakenByItsDeadlineReopens) {
    connect();
    ASSERT_TRUE(test::runUntil([&] { return mirror->hasChannel(); }));
    EXPECT_EQ(mirror->channelInterval(), 2s);
    mirror->receive(calm(1));
    mirror->receive(calm(2));
    test::runUntil([] { return false; }, 20ms);
    EXPECT_EQ(runner->paceRuns, 0) << "two calm ticks keep the fast tick";
    mirror->receive(calm(3));
    ASSERT_TRUE(test::runUntil([&] { return runner->paceRuns == 1; }));
    // The wish changes as soon as the pace is asked for; channelInterval follows only once the
    // loop reports it in a tick.
    EXPECT_EQ(mirror->pace().wanted(), 10s);
    // The loop reports the new pace: taken, no reopen.
    mirror->receive(calm(4, RemoteWatchPace{1, 10.0}));
    EXPECT_EQ(mirror->channelInterval(), 10s);
    test::runUntil([] { return false; }, 20ms);
    EXPECT_EQ(runner->opens, 1);

    // Hosted sessions keep the fast tick; this time the loop never reports it.
    test::runTask(mirror->setHostsSessions(true));
    // Wanting the fast tick back is a second pace write, to the same loop and over the same
    // channel.
    EXPECT_EQ(runner->paceRuns, 2);
    mirror->receive(calm(5));
    test::runUntil([] { return false; }, 20ms);
    EXPECT_EQ(runner->opens, 1) << "asked, before its deadline";
    clock->advance(40s);
    // This tick, like the fifth, carries no pace, so 40 s after the asking the loop has still not
    // confirmed it.
    mirror->receive(calm(6));
    ASSERT_TRUE(test::runUntil([&] { return runner->opens == 2 && mirror->hasChannel(); }));
    // The new channel starts at the wanted 2 s, with no pace write needed.
    EXPECT_EQ(mirror->channelInterval(), 2s);
}

// The loop ticks at its pace; a channel that prints nothing for a few of its ticks and a tick's work has stalled there.
TEST_F(MirrorChannelTests, aChannelSilentPastItsTicksIsClosedAndOpenedAgainAtALimitItsPaceSets) {
    connect();
    ASSERT_TRUE(test::runUntil([&] { return mirror->hasChannel(); }));
    // 3 × 2 s + 10 s = 16 s.
    EXPECT_EQ(mirror->channelSilenceLimit(), 16s) << "three 2 s ticks and the 10 s of a one-tick read";
    const auto first = runner->channels.last();
    // Output puts the limit off.
    clock->advance(15s);
    // Sent through the channel as bytes and not through receive, because it is the output itself
    // that starts the silence count again.
    first->sender.send("#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\n");
    test::runUntil([] { return false; }, 20ms);
    // 30 s since the opening, well past 16, but only 15 since the last output. The single second
    // further down makes it 16.
    clock->advance(15s);
    test::runUntil([] { return false; }, 20ms);
    EXPECT_FALSE(first->closed);
    test::LogCapture log;
    clock->advance(1s);
    ASSERT_TRUE(test::runUntil([&] { return first->closed && mirror->isReopening(); }));
    EXPECT_EQ(log.count(QStringLiteral("mirror %1: the watch channel said nothing for 16 s; it is closed and opened again")
                            .arg(MachineID::fromIdentity("held").rawValue())),
              1);
    // A channel closed for silence counts as an ending like another, so the first wait of 1 s
    // applies.
    clock->advance(1s);
    ASSERT_TRUE(test::runUntil([&] { return runner->opens == 2 && mirror->hasChannel(); }));

    // At the slow tick, or once it is asked for, the loop has longer.
    for (int i = 1; i <= 3; ++i) mirror->receive(calm(i));
    ASSERT_TRUE(test::runUntil([&] { return runner->paceRuns == 1; }));
    // 3 × 10 s + 10 s = 40 s. It holds from the asking on, before the loop has confirmed, so a
    // loop that has already slowed down is not taken for a stalled one.
    EXPECT_EQ(mirror->channelSilenceLimit(), 40s);
    mirror->receive(calm(4, RemoteWatchPace{1, 10.0}));
    EXPECT_EQ(mirror->channelSilenceLimit(), 40s);
    const auto second = runner->channels.last();
    // The clock has not moved since this channel opened, so 39 s is one second short of the limit.
    clock->advance(39s);
    test::runUntil([] { return false; }, 20ms);
    EXPECT_FALSE(second->closed);
    clock->advance(1s);
    EXPECT_TRUE(test::runUntil([&] { return second->closed; }));
}

TEST_F(MirrorChannelTests, aPaceThatCannotBeWrittenReopensTheChannelAtTheNewTick) {
    runner->paceAnswers = false;
    connect();
    ASSERT_TRUE(test::runUntil([&] { return mirror->hasChannel(); }));
    for (int i = 1; i <= 3; ++i) mirror->receive(calm(i));
    // The clock is not advanced in this test, so this reopening does not sit out the 1 s wait that
    // follows an ending.
    ASSERT_TRUE(test::runUntil([&] { return runner->opens == 2 && mirror->hasChannel(); }));
    EXPECT_EQ(runner->paceRuns, 1);
    EXPECT_EQ(mirror->channelInterval(), 10s);
}

TEST_F(MirrorChannelTests, hostingTicksFollowTicksWhoseProcessSectionsCame) {
    // Subscribed before connecting, so that the first hosting tick cannot be missed.
    auto ticks = mirror->hostingTicks();
    connect();
    RemoteWatchTick::Parts parts;
    parts.number = 1;
    parts.complete = true;
    // The 1 and the 3 of the value are what the checks below read back as a dead pane with status
    // 3.
    parts.changes = {RemoteWatchChange::set(RemoteWatchSection::pane, QStringLiteral("vq-1"),
                                            QStringLiteral("77 1 3  vq-1"))};
    mirror->receive(RemoteWatchTick::make(parts));
    // An agent section that did not come whole: no hosting tick, the reading counts it.
    parts.number = 2;
    parts.changes.clear();
    parts.failed = QSet<RemoteWatchSection>{RemoteWatchSection::agent};
    mirror->receive(RemoteWatchTick::make(parts));
    parts.number = 3;
    // Clears the failure but leaves the changes empty, so the third tick says only that nothing
    // changed.
    parts.failed.reset();
    mirror->receive(RemoteWatchTick::make(parts));
    QList<HostingTick> got;
    test::runTask([](Channel<HostingTick>& from, QList<HostingTick>& into) -> QCoro::Task<void> {
        while (into.size() < 2) {
            auto tick = co_await from.next();
            if (!tick) break;
            into.append(*tick);
        }
    }(ticks, got), 5s);
    ASSERT_EQ(got.size(), 2);
    ASSERT_TRUE(got[0].panes.contains(QStringLiteral("vq-1")));
    EXPECT_TRUE(got[0].panes[QStringLiteral("vq-1")].first().isDead);
    EXPECT_EQ(got[0].panes[QStringLiteral("vq-1")].first().deadStatus, 3);
    // The third tick brought no pane of its own, yet its hosting tick still has vq-1: hosting
    // ticks carry the panes as known so far, not just the changes of one tick.
    EXPECT_EQ(got[1], got[0]);
}

TEST_F(MirrorChannelTests, aMirrorDroppedWhileItsWorkWaitsLeavesNothingRunningAgainstIt) {
    // Reading a channel, a sync's fetch running and a save sleeping.
    runner->holdFetches = true;
    connect();
    ASSERT_TRUE(test::runUntil([&] { return mirror->hasChannel(); }));
    // Keeps the channel alive past the mirror, so its closed flag can still be read.
    auto reading = runner->channels.last();
    mirror->receive(listing(1, 1000));
    ASSERT_TRUE(test::runUntil([&] { return runner->fetches.size() == 1; }));
    EXPECT_TRUE(mirror->hasPendingSave());
    // Drops the fixture's reference. None of the suspended work may keep the mirror alive, or its
    // channel would stay open and the next check would fail.
    mirror.reset();
    EXPECT_TRUE(test::runUntil([&] { return reading->closed; })) << "the watch channel was left open";
    // The fetch now resumes and times out with its mirror gone, and the 120 s after it wake
    // whatever still sleeps on the clock. Work that reached for the mirror here would touch freed
    // memory.
    runner->fetches.first().send(1);
    clock->advance(120s);
    test::runUntil([] { return false; }, 50ms);

    // Sleeping before a reopen.
    SetUp();
    connect();
    ASSERT_TRUE(test::runUntil([&] { return mirror->hasChannel(); }));
    runner->channels.last()->sender.finish();
    ASSERT_TRUE(test::runUntil([&] { return mirror->isReopening(); }));
    mirror.reset();
    // Past the 1 s wait before the reopen. The count must stay at the one open that connect made
    // on the new runner.
    clock->advance(5s);
    test::runUntil([] { return false; }, 50ms);
    EXPECT_EQ(runner->opens, 1);
}

// A provider whose slimming is given.
class SlimmingProvider final : public test::MinimalProvider {
public:
    SlimmingProvider(ProviderID id, std::shared_ptr<const StorageSlimming> slimming)
        : MinimalProvider(id)
        , m_slimming(std::move(slimming)) {}
    std::shared_ptr<const StorageSlimming> storageSlimming() const override { return m_slimming; }

private:
    std::shared_ptr<const StorageSlimming> m_slimming;
};

// Changes no line. The factory test needs two separate objects of it, to tell by their address
// which one was kept.
class NoSlimming final : public StorageSlimming {
public:
    qint64 version() const override { return 1; }
    bool slims(const StoragePattern&) const override { return false; }
    std::optional<QByteArray> slimmed(const QByteArray& line) const override { return line; }
};

TEST_F(MirrorChannelTests, theFactoryMakesAMirrorOnAWorkerForTheMainThreadWithTheLaterSlimmingOfAKind) {
    const auto first = std::make_shared<NoSlimming>();
    const auto second = std::make_shared<NoSlimming>();
    // Two providers of one kind with a provider that has no slimming between them: the kind gets a
    // single entry, the later one's, and the provider without gets none.
    const auto slimmers = Mirror::slimmers({std::make_shared<SlimmingProvider>(ProviderID::claudeCode, first),
                                            std::make_shared<test::MinimalProvider>(ProviderID::codex),
                                            std::make_shared<SlimmingProvider>(ProviderID::claudeCode, second)});
    ASSERT_EQ(slimmers.size(), 1);
    EXPECT_EQ(slimmers.value(ProviderID::claudeCode), second);

    const auto factory = Mirror::factory(tuning(), slimmers);
    const QString folder = local.path() + "/made";
    // The lambda refers to factory and folder on this stack, which holds because the task is run
    // to its end before either goes away.
    auto making = runOnWorker([&] { return factory(MachineID::fromIdentity("made"), folder); });
    const auto made = test::runTask(std::move(making));
    auto* mirror = dynamic_cast<Mirror*>(made.get());
    ASSERT_TRUE(mirror);
    // A QObject belongs to the thread that made it unless it is moved, so the factory has to hand
    // the mirror to the main thread before the worker returns it.
    EXPECT_EQ(mirror->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(mirror->folder(), folder);
    EXPECT_EQ(mirror->pace().fast, 2s);
    EXPECT_EQ(mirror->pace().slow, 10s);
    // Before any tick has said otherwise, agents are taken to be live.
    EXPECT_TRUE(mirror->pace().agentsLive);
    EXPECT_FALSE(mirror->isConnected());
    auto progress = made->progress();
    // A new subscriber gets the current progress at once, here the default value, without anything
    // having happened.
    const auto first_ = test::runTask([](Channel<MirrorProgress>& from) -> QCoro::Task<std::optional<MirrorProgress>> {
        co_return co_await from.next();
    }(progress), 5s);
    EXPECT_EQ(first_, MirrorProgress{});
}

TEST_F(MirrorChannelTests, aChannelThatPrintsGarbageChangesNothingAndIsReopenedWhenItEnds) {
    connect();
    ASSERT_TRUE(test::runUntil([&] { return mirror->hasChannel(); }));
    // Gives the table a file first, so that the comparison below is not between two empty states.
    mirror->receive(listing(1, 10));
    const MirrorState before = mirror->table()->snapshot();
    runner->channels.last()->sender.send("not a record\n\x01\x02 nor this\n");
    // Tabs without any text, a line that splits into fields which are all empty.
    runner->channels.last()->sender.send("\t\t\n");
    test::runUntil([] { return false; }, 50ms);
    EXPECT_EQ(mirror->table()->snapshot(), before);
    EXPECT_TRUE(mirror->hasChannel());
    runner->channels.last()->sender.finish();
    ASSERT_TRUE(test::runUntil([&] { return mirror->isReopening(); }));
    clock->advance(1s);
    EXPECT_TRUE(test::runUntil([&] { return runner->opens == 2; }));
    // The listed file outlives the reopening, as a new channel starts from the table as it stands.
    EXPECT_EQ(mirror->table()->snapshot().files, before.files);
}

TEST_F(MirrorChannelTests, aRefusedChannelIsNotRetriedAndRefreshWithoutAConnectionRunsNothing) {
    auto refreshing = mirror->refreshNow();
    // Refreshing needs a session to run in, so without one the task fails and no script reaches
    // the runner.
    EXPECT_THROW(test::runTask(std::move(refreshing)), RemoteError);
    EXPECT_EQ(runner->runs, 0);

    // A system the watch script does not read: logged once, no channel, nothing retried.
    connect(false);
    // Far past the longest wait of 30 s, so a retry that had been planned would have come due.
    clock->advance(120s);
    test::runUntil([] { return false; }, 50ms);
    EXPECT_EQ(runner->opens, 0);
    EXPECT_FALSE(mirror->isReopening());
}

TEST_F(MirrorChannelTests, aFetchThatTimesOutHalvesTheBudgetDownToSixtyFourKiBAndThenHalts) {
    QList<std::optional<qint64>> budgets;
    // Notes the budget each fetch runs with. The first has none of its own and uses the usual 4
    // MiB.
    runner->onFetch = [&] { budgets.append(mirror->retryBudget()); };
    connect();
    // 500 MiB, more than any budget, so there is something to fetch at each try.
    mirror->receive(listing(1, 500 << 20));
    ASSERT_TRUE(test::runUntil([&] { return mirror->isSyncHalted(); }));
    // Seven fetches: the usual budget, then 2 MiB, 1 MiB and so on down to 64 KiB. The seventh one
    // failing halts the sync, since the budget goes no lower. The probe answers in between; if it
    // did not, the first failure would halt at once.
    const QList<std::optional<qint64>> expected{std::nullopt, 2 << 20, 1 << 20, 512 << 10,
                                                256 << 10,    128 << 10, 64 << 10};
    EXPECT_EQ(budgets, expected);
    // Halted: only a new connection syncs again.
    mirror->scheduleSync();
    EXPECT_FALSE(mirror->isSyncing());
}

// The chunks of a fetch are applied as they come: what was judged sound before its run failed stays.
TEST_F(MirrorChannelTests, aFetchAppliesWhatCameBeforeItsRunFailedAndRetriesWithHalfTheBudget) {
    const QString path = QStringLiteral("/home/u/.claude/projects/-p/a.jsonl");
    // 999 letters and a line end make 1,000 bytes, the size in both the listing and the frame.
    const QByteArray body = QByteArray(999, 'l') + '\n';
    // Compressed, because no link has been measured here and fetches then go through gzip.
    runner->streamed = test::gzipped(test::frame(path.toUtf8(), 0, body, "7", "1000"));
    runner->holdFetches = true;
    // Gives -1 both for a file not listed and for one without a copy, so neither is mistaken for a
    // copy of 0 bytes.
    const auto copied = [&] {
        return mirror->table()->read([&](const MirrorState& state, const MirrorLayout&) -> qint64 {
            const auto entry = state.files.constFind(path);
            return entry != state.files.cend() && entry->copy ? entry->copy->bytes : -1;
        });
    };
    connect();
    mirror->receive(listing(1, 1000));
    ASSERT_TRUE(test::runUntil([&] { return runner->fetches.size() == 1; }));
    EXPECT_TRUE(test::runUntil([&] { return copied() == 1000; })) << "written while the run still went";
    // Both are changed before the release, so that a further fetch would neither bring the frames
    // again nor hang.
    runner->streamed.reset();
    runner->holdFetches = false;
    runner->fetches.first().send(1);
    // Half of the usual 4 MiB, though the file had arrived whole: the run itself still failed.
    ASSERT_TRUE(test::runUntil([&] { return mirror->retryBudget() == (2 << 20); }));
    // The next batch has nothing left to fetch.
    EXPECT_TRUE(test::runUntil([&] { return !mirror->isSyncing(); }));
    // The applied copy already has all 1,000 bytes, so the retry finds no work and starts no
    // second run.
    EXPECT_EQ(mirror->fetchRuns(), 1);
    QFile copy(mirror->table()->copyPath(path));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), body);
}

// Whatever stops the copy is said with the progress, and what lets it go on again takes the words back.
TEST_F(MirrorChannelTests, theProgressSaysWhyTheCopyStoppedUntilItGoesOn) {
    auto seen = std::make_shared<QList<MirrorProgress>>();
    // This coroutine goes on after the statement has ended. Its state is therefore passed as
    // parameters, which live in its frame; captures would be gone with the lambda.
    startDetached([](std::shared_ptr<Channel<MirrorProgress>> progress,
                     std::shared_ptr<QList<MirrorProgress>> into) -> QCoro::Task<void> {
        while (auto value = co_await progress->next()) into->append(*value);
    }(std::make_shared<Channel<MirrorProgress>>(mirror->progress()), seen));
    // Empty both before the first progress and while the copy goes on. The checks for going on
    // therefore also ask that something was seen.
    const auto stopped = [&]() -> std::optional<QString> { return seen->isEmpty() ? std::nullopt : seen->last().stopped; };
    connect();

    // A full tick whose listing failed: nothing can be copied until one succeeds.
    test::LogCapture log;
    RemoteWatchTick::Parts parts;
    parts.number = 1;
    parts.isFull = true;
    parts.failed = QSet<RemoteWatchSection>{RemoteWatchSection::file};
    mirror->receive(RemoteWatchTick::make(parts));
    // The same failure again, to show that it is logged when it starts and not once more at each
    // tick.
    parts.number = 2;
    mirror->receive(RemoteWatchTick::make(parts));
    ASSERT_TRUE(test::runUntil([&] { return stopped().has_value(); })) << "no progress said so";
    EXPECT_EQ(*stopped(), "the agents' folders there could not be listed");
    EXPECT_EQ(log.count(QStringLiteral("mirror %1: the computer's listing of the agents' folders failed; nothing is "
                                       "copied until one succeeds")
                            .arg(MachineID::fromIdentity("held").rawValue())),
              1)
        << "once, not at every tick";

    // The listing comes: the words go.
    runner->holdFetches = true;
    mirror->receive(listing(3, 1000));
    EXPECT_TRUE(test::runUntil([&] { return !seen->isEmpty() && !seen->last().stopped; }));

    // A computer that stops answering halts the copy until the next connect.
    ASSERT_TRUE(test::runUntil([&] { return runner->fetches.size() == 1; }));
    // Set before the fetch is released: the fetch times out, the probe that follows goes
    // unanswered, and that halts the copy at once instead of halving the budget.
    runner->probeAnswers = false;
    runner->holdFetches = false;
    runner->fetches.first().send(1);
    ASSERT_TRUE(test::runUntil([&] { return mirror->isSyncHalted(); }));
    EXPECT_TRUE(test::runUntil([&] { return stopped().has_value(); }));
    EXPECT_EQ(stopped().value_or(QString()), "the computer stopped answering; copying goes on at the next connect");
    runner->probeAnswers = true;
    runner->holdFetches = true;
    // Connecting again on the same mirror is what lifts the halt, with no new listing sent.
    connect();
    EXPECT_TRUE(test::runUntil([&] { return !seen->isEmpty() && !seen->last().stopped; }));
    // A fetch held at the test's end would leave its sync suspended for good.
    runner->holdFetches = false;
    for (ChannelSender<int>& fetch : runner->fetches) fetch.send(1);
    test::runUntil([] { return false; }, std::chrono::milliseconds(50));
}

TEST_F(MirrorChannelTests, aFetchOnAComputerThatDoesNotAnswerTheProbeHaltsAtOnce) {
    runner->probeAnswers = false;
    connect();
    mirror->receive(listing(1, 1000));
    ASSERT_TRUE(test::runUntil([&] { return mirror->isSyncHalted(); }));
    // Still empty: the halt came from the probe, before any budget was halved.
    EXPECT_FALSE(mirror->retryBudget());
}

// gzip's process costs about 4 ms: a fetch the measured link carries uncompressed sooner goes so, and without a
// measurement every fetch is compressed.
TEST_F(MirrorChannelTests, aFetchGoesUncompressedOnlyWhereTheMeasuredLinkCarriesItSoonerThanGzipStarts) {
    // 1,000 bytes at 262,144 a second take about 3.8 ms, under gzip's 4 ms, so they go plain. At
    // 131,072 a second, measured as 262,144 bytes in 2 s, they take about 7.6 ms and are
    // compressed.
    const struct {
        const char* what;
        std::optional<Mirror::Sample> link;
        bool plain;
    } cases[] = {
        {"no measurement", std::nullopt, false},
        {"1,000 bytes at 262,144 a second", Mirror::Sample(262144, 1), true},
        {"1,000 bytes at 131,072 a second", Mirror::Sample(262144, 2), false},
    };
    for (const auto& c : cases) {
        runner = std::make_shared<HeldRunner>();
        runner->holdFetches = true;
        // A folder for each case, so that no state saved by the one before is read.
        mirror = std::make_shared<Mirror>(MachineID::fromIdentity("held"), local.path() + "/m-" + c.what, tuning(),
                                          Mirror::Slimmers{}, std::make_shared<SystemCommandRunner>(500ms), clock);
        // Measured before the listing arrives, as the choice is made when the fetch's script is
        // put together.
        if (c.link) mirror->noteLink(c.link->first, c.link->second);
        connect();
        mirror->receive(listing(1, 1000));
        ASSERT_TRUE(test::runUntil([&] { return runner->fetches.size() == 1; })) << c.what;
        const QString& body = runner->fetchScripts.last();
        // A script ends in one of these two lines, so each case checks that its own is there and
        // the other is not.
        EXPECT_EQ(body.contains(u"-- \"$VQ_P\" ne\n"), c.plain) << c.what;
        EXPECT_EQ(body.contains(u"-- \"$VQ_P\" pe | gzip -1\n"), !c.plain) << c.what;
        runner->holdFetches = false;
        // With the probe unanswered the released fetch halts the sync, so no coroutine is left
        // suspended when the next case replaces the mirror.
        runner->probeAnswers = false;
        runner->fetches.first().send(1);
        ASSERT_TRUE(test::runUntil([&] { return mirror->isSyncHalted(); })) << c.what;
        test::runTask(mirror->disconnected());
    }
}

TEST_F(MirrorChannelTests, budgetsAndPacesFollowTheMeasuredRates) {
    EXPECT_EQ(mirror->batchBudget(), 4194304);
    mirror->noteBatch(100 * 1024, 1);
    EXPECT_TRUE(mirror->rates().isEmpty()) << "a sample under 256 KiB is ignored";
    // 500,000 bytes in 5 s are 100,000 a second. At that rate the batch shrinks from 4 MiB to 1
    // MiB.
    mirror->noteBatch(500000, 5);
    EXPECT_EQ(mirror->batchBudget(), 1048576);
    for (int i = 0; i < 6; ++i) mirror->noteBatch(20000000, 1);
    // Seven samples have counted and the last six are kept. The slow first one has dropped out,
    // which is why the budget can rise to 64 MiB.
    EXPECT_EQ(mirror->rates().size(), 6);
    EXPECT_EQ(mirror->rates().first(), Mirror::Sample(20000000, 1));
    EXPECT_EQ(mirror->batchBudget(), 67108864);

    mirror->noteLink(1000000, 1);
    mirror->noteLink(3000000, 1);
    // Half of all bytes over all seconds, with the sample given counted in: 4,262,144 bytes in 2.5
    // s are 1,704,857.6 a second, and half of that is 852,428.8.
    EXPECT_DOUBLE_EQ(*mirror->linkShare(Mirror::Sample(262144, 0.5)), 852428.8);
    // One byte under 256 KiB, so the sample is left out: 4,000,000 bytes in 2 s, halved. The
    // sample from the line before was not kept either, or it would show here.
    EXPECT_DOUBLE_EQ(*mirror->linkShare(Mirror::Sample(262143, 0.5)), 1000000);

    auto first = test::runTask(mirror->beginTransfer(0));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->pace->rate()) << "no viewer: not paced";
    // The rate it would be held to with a viewer attached, known from the start although nothing
    // is paced yet.
    EXPECT_DOUBLE_EQ(*first->attachedRate, 1000000);
    test::runTask(mirror->setViewerAttached(true));
    // Attaching a viewer reaches transfers already under way through the pace they share with the
    // mirror.
    EXPECT_DOUBLE_EQ(*first->pace->rate(), 1000000);
    auto second = test::runTask(mirror->beginTransfer(0));
    // The full share again: it is not divided between the two transfers.
    EXPECT_DOUBLE_EQ(*second->pace->rate(), 1000000);
    test::runTask(mirror->endTransfer(first->pace));
    EXPECT_EQ(mirror->transferPaces().size(), 1);
    test::runTask(mirror->setViewerAttached(false));
    EXPECT_FALSE(second->pace->rate());
    // The mirror let go of this pace when the transfer ended, so the viewer leaving no longer
    // reaches it and its last rate stays.
    EXPECT_TRUE(first->pace->rate()) << "an ended transfer is left alone";
}

TEST_F(MirrorChannelTests, deleteEmptiesTheMirrorAndAPendingSaveDoesNotBringTheStateBack) {
    connect();
    const QString stateFile = local.path() + "/m/mirror-state.json";
    // Waits until the saves in hand are on disk; without it the file might not be there yet.
    test::runTask(mirror->savesWritten());
    EXPECT_TRUE(QFileInfo::exists(stateFile)) << "a connection saves";
    // A listing that changed: a routine save is pending.
    RemoteWatchTick::Parts parts;
    parts.number = 2;
    parts.complete = true;
    parts.changes = {RemoteWatchChange::set(RemoteWatchSection::file,
                                            QStringLiteral("/home/u/.claude/projects/-p/b.jsonl"),
                                            QStringLiteral("8 10 1700000000"))};
    // Changes the table, so a save is put off to a later time on the clock. Deleting has to happen
    // while it still waits.
    mirror->receive(RemoteWatchTick::make(parts));
    EXPECT_TRUE(mirror->hasPendingSave());
    auto removing = mirror->remove();
    test::runTask(std::move(removing));
    EXPECT_FALSE(QFileInfo::exists(stateFile));
    EXPECT_FALSE(QFileInfo::exists(local.path() + "/m/mirror"));
    // Well past the time the pending save was due. Had the deletion not cancelled it, the save
    // would write the state file into the emptied folder.
    clock->advance(120s);
    test::runUntil([] { return false; }, 50ms);
    EXPECT_FALSE(QFileInfo::exists(stateFile));
    // The state in memory goes with the files, and so does the connection, so no later save has
    // old entries to write.
    EXPECT_TRUE(mirror->table()->snapshot().files.isEmpty());
    EXPECT_FALSE(mirror->isConnected());
}

} // namespace mirrorchanneltests
} // namespace corvane
