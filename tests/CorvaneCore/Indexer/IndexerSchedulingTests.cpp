#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "IndexerFakes.h"
#include "support/Coroutines.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

using Reason = Indexer::RefreshReason;

// The indexer's log lines, debug ones included, while it lives.
class IndexerLogLines {
public:
    IndexerLogLines() {
        s_lines = &m_lines;
        QLoggingCategory::setFilterRules(QStringLiteral("app.corvane.Corvane.indexer.debug=true"));
        m_previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
                if (s_lines && QByteArray(context.category) == "app.corvane.Corvane.indexer")
                    s_lines->append(text);
            });
    }
    ~IndexerLogLines() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_lines = nullptr;
    }
    QStringList lines() const { return m_lines; }
    int count(const QString& part) const {
        int found = 0;
        for (const QString& line : m_lines)
            found += line.contains(part) ? 1 : 0;
        return found;
    }

private:
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Lets posted resumptions run.
void turnEventLoop() {
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents();
}

// A task begun now whose end the test can see without waiting for it.
struct Begun {
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
};

QCoro::Task<> markWhenDone(QCoro::Task<> task, Begun begun) {
    try {
        co_await std::move(task);
    } catch (...) {
        *begun.error = std::current_exception();
    }
    *begun.done = true;
}

Begun begin(QCoro::Task<> task) {
    Begun begun;
    markWhenDone(std::move(task), begun);
    return begun;
}

// Two scripted adapters (Claude Code then Codex) on a virtual clock, with a scripted watcher.
struct SchedulingRig {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<RecordingIngestionStore> store = std::make_shared<RecordingIngestionStore>();
    std::shared_ptr<AdapterScript> claude = std::make_shared<AdapterScript>();
    std::shared_ptr<AdapterScript> codex = std::make_shared<AdapterScript>();
    std::shared_ptr<ScriptedWatcher> watcher = std::make_shared<ScriptedWatcher>();
    std::shared_ptr<SystemFileSystem> files = std::make_shared<SystemFileSystem>();
    std::unique_ptr<Indexer> indexer;

    SchedulingRig() {
        codex->log = claude->log;
        claude->roots = {QStringLiteral("/claude-home")};
        claude->layout = {StoragePattern(QStringLiteral("projects"), 2, QStringLiteral("*.jsonl"),
                                         StoragePattern::Kind::appendOnly)};
        codex->roots = {QStringLiteral("/codex-home")};
        indexer = std::make_unique<Indexer>(
            store,
            QList<std::shared_ptr<const SessionProvider>>{
                std::make_shared<ScriptedAdapter>(ProviderID::claudeCode, claude),
                std::make_shared<ScriptedAdapter>(ProviderID::codex, codex)},
            watcher, files, std::make_shared<ProjectResolver>(nullptr, files, nullptr), nullptr, clock);
    }

    ~SchedulingRig() {
        // Work woken by the indexer's going ends at the next turns of the event loop.
        indexer.reset();
        turnEventLoop();
    }

    QStringList& log() { return *claude->log; }
    QStringList takeLog() { return std::exchange(*claude->log, {}); }
    void advance(std::chrono::nanoseconds by) {
        clock->advance(by);
        turnEventLoop();
    }
    void noteChange(const QString& path, FileChangeFlags flags = {}) {
        watcher->send(FileWatchEvent::changes({FileChange{path, Date(0), flags}}));
        turnEventLoop();
    }
};

const QStringList bothDiscover{QStringLiteral("claude discover"), QStringLiteral("codex discover")};
const QStringList bothFull{QStringLiteral("claude bootstrap"), QStringLiteral("claude discover"),
                           QStringLiteral("codex bootstrap"), QStringLiteral("codex discover")};

TEST(IndexerScheduling, ReasonsChooseTheirStepsAndLogTexts) {
    struct Case {
        Reason reason;
        const char* text;
        bool bootstrap;
        bool sweep;
    };
    const SessionKey key = SessionKey::session(ProviderID::codex, ProviderSessionID(QStringLiteral("s")));
    const Case cases[] = {
        {Reason::launch(), "launch", true, true},
        {Reason::backlog(), "backlog", false, false},
        {Reason::fileChange(QStringLiteral("/a")), "file change", true, false},
        {Reason::safetyTimer(), "safety timer", true, true},
        {Reason::sessionLaunched(key), "session launched", true, false},
        {Reason::userRequested(), "user requested", true, true},
        {Reason::instancesChanged(), "instances changed", true, true},
        {Reason::projectsResolved(), "projects resolved", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reason.logText(), QLatin1String(c.text));
        EXPECT_EQ(c.reason.asksForBootstrap(), c.bootstrap) << c.text;
        EXPECT_EQ(c.reason.asksForSweep(), c.sweep) << c.text;
    }
    EXPECT_NE(Reason::fileChange(QStringLiteral("/a")), Reason::fileChange(QStringLiteral("/b")));
}

TEST(IndexerScheduling, RequestsDuringAPassFoldIntoOneMorePass) {
    SchedulingRig rig;
    IndexerLogLines logged;
    rig.claude->holding = true;
    const Begun running = begin(rig.indexer->refresh(Reason::projectsResolved()));
    turnEventLoop();
    ASSERT_EQ(rig.log(), QStringList{QStringLiteral("claude discover")});

    // Both return at once; one asks for bootstrap steps, the other for a sweep.
    const Begun fileChange =
        begin(rig.indexer->refresh(Reason::fileChange(QStringLiteral("/claude-home/x"))));
    const Begun safety = begin(rig.indexer->refresh(Reason::safetyTimer()));
    EXPECT_TRUE(*fileChange.done);
    EXPECT_TRUE(*safety.done);
    EXPECT_EQ(rig.store->resumableReads, 0);

    rig.claude->release();
    turnEventLoop();
    EXPECT_TRUE(*running.done);
    EXPECT_EQ(rig.takeLog(), QStringList{QStringLiteral("claude discover")} +
                                 QStringList{QStringLiteral("codex discover")} + bothFull);
    EXPECT_EQ(rig.store->resumableReads, 2) << "the folded sweep runs once, over both instances";
    EXPECT_EQ(logged.count(QStringLiteral("index pass over 2 instances: projects resolved")), 2);
    EXPECT_EQ(logged.count(QStringLiteral("index pass finished")), 1);
    EXPECT_FALSE(rig.indexer->isPassing());
}

// A backlog batch that leaves more to read, told apart by its cursor.
DiscoveryBatch backlogBatch(int number) {
    return DiscoveryBatch{.hasMoreToRead = true, .cursor = IndexCursor{Date(number), std::nullopt}};
}

TEST(IndexerScheduling, BacklogPassesFollowEachOtherOnceTheirWritesAreIn) {
    SchedulingRig rig;
    rig.claude->discoveries = {backlogBatch(1), backlogBatch(2),
                               DiscoveryBatch{.cursor = IndexCursor{Date(3), std::nullopt}}};
    rig.store->holdingApply = true;
    const Begun running = begin(rig.indexer->refresh(Reason::backlog()));
    turnEventLoop();
    // The next slice is asked for while the first is written.
    EXPECT_EQ(rig.takeLog(), (QStringList{QStringLiteral("claude discover"), QStringLiteral("claude discover")}));
    rig.advance(200ms);
    EXPECT_TRUE(rig.log().isEmpty()) << "the run waits for the write, however long it takes";
    EXPECT_TRUE(rig.store->applied.empty());
    rig.store->releaseApply();
    turnEventLoop();
    // No clock moved: each pass follows the write of the one before. Codex, which has caught up, asks for its
    // next step beside each pass too, rather than after Claude Code's write in the next one.
    EXPECT_TRUE(*running.done) << "the third pass reported no backlog";
    EXPECT_EQ(rig.takeLog(), (QStringList{QStringLiteral("codex discover"), QStringLiteral("codex discover"),
                                          QStringLiteral("claude discover"), QStringLiteral("codex discover")}));
    EXPECT_EQ(rig.store->cursors.value(rig.indexer->registry().all().first().instance),
              (IndexCursor{Date(3), std::nullopt}));
    EXPECT_EQ(rig.claude->passes.size(), 3) << "each slice was discovered once";
    EXPECT_EQ(rig.codex->passes.size(), 3) << "so was each of Codex's steps";
    EXPECT_EQ(rig.clock->sleeperCount(), 0) << "no pause";
}

TEST(IndexerScheduling, BacklogPassesKeepTheirMemosUntilAChange) {
    SchedulingRig rig;
    rig.claude->discoveries = {backlogBatch(1), backlogBatch(2), backlogBatch(3), backlogBatch(4),
                               backlogBatch(5), DiscoveryBatch{.cursor = IndexCursor{Date(6), std::nullopt}}};
    rig.store->holdingApply = true;
    const Begun running = begin(rig.indexer->refresh(Reason::backlog()));
    turnEventLoop();
    // Claude Code's write and Codex's, one after the other.
    for (int write = 0; write < 2; ++write) {
        rig.store->releaseOneApply();
        turnEventLoop();
    }
    // Slice 1 is in and slice 2's write waits; slice 3 was read beside it.
    const ProviderInstance claude = rig.indexer->registry().all().first().instance;
    EXPECT_EQ(rig.store->cursors.value(claude), (IndexCursor{Date(1), std::nullopt}));
    ASSERT_EQ(rig.claude->passes.size(), 3);
    EXPECT_EQ(rig.claude->passes[1], rig.claude->passes[0]) << "a pass that only goes on keeps its listing";
    EXPECT_EQ(rig.claude->passes[2], rig.claude->passes[0]);
    EXPECT_NE(rig.codex->passes.value(1), rig.claude->passes[1]) << "each instance has its own memo";
    EXPECT_EQ(rig.codex->passes.value(1), rig.codex->passes.value(0));

    // A change reported during a pass: the slice read ahead is let go, the next pass lists afresh, and
    // the one after keeps that listing.
    const Begun changed = begin(rig.indexer->refresh(Reason::fileChange(QStringLiteral("/claude-home/x"))));
    EXPECT_TRUE(*changed.done) << "folded into the run";
    rig.takeLog();
    rig.store->releaseOneApply();
    turnEventLoop();
    EXPECT_EQ(rig.store->cursors.value(claude), (IndexCursor{Date(2), std::nullopt}));
    // The bootstrap step's write of the pass the change asked for.
    rig.store->releaseOneApply();
    turnEventLoop();
    EXPECT_EQ(rig.takeLog(), (QStringList{QStringLiteral("codex discover"), QStringLiteral("claude bootstrap"),
                                          QStringLiteral("claude discover"), QStringLiteral("claude discover")}));
    // A pass with bootstrap steps pauses from its end once it is written.
    rig.store->releaseApply();
    turnEventLoop();
    EXPECT_EQ(rig.store->cursors.value(claude), (IndexCursor{Date(4), std::nullopt}))
        << "the slice read before the change was not written";
    rig.advance(50ms);
    EXPECT_EQ(rig.store->cursors.value(claude), (IndexCursor{Date(6), std::nullopt}))
        << "the backlog passes after it follow each other at once";
    ASSERT_EQ(rig.claude->passes.size(), 6);
    EXPECT_NE(rig.claude->passes[3], rig.claude->passes[2]);
    EXPECT_EQ(rig.claude->passes[4], rig.claude->passes[3]);
    EXPECT_EQ(rig.claude->passes[5], rig.claude->passes[3]);
    EXPECT_TRUE(*running.done);
}

// The discoveries of a backlog run compare every listed file with its cursor: the stamps of the cursors are
// read from the store once for the run's memo and follow the run's own writes, the one under way included;
// a change that lets the memo go reads them afresh.
TEST(IndexerScheduling, BacklogSlicesReadTheCursorsOnceAndSeeWhatTheRunWrote) {
    SchedulingRig rig;
    IngestCursor stored;
    stored.size = 5;
    rig.store->stamps->insert(QStringLiteral("old"), stored);
    const auto slice = [](int number) {
        DiscoveryBatch batch = backlogBatch(number);
        QueryChunk chunk;
        chunk.source.key = QStringLiteral("slice %1").arg(number);
        chunk.cursor.size = quint64(number);
        batch.queryChunks.append(chunk);
        return batch;
    };
    rig.claude->discoveries = {slice(1), slice(2), slice(3), slice(4)};
    const Begun running = begin(rig.indexer->refresh(Reason::backlog()));
    turnEventLoop();
    rig.advance(50ms);
    rig.advance(50ms);
    const auto sizes = [](std::initializer_list<std::pair<const char*, quint64>> entries) {
        QHash<QString, quint64> out;
        for (const auto& [key, size] : entries)
            out.insert(QString::fromLatin1(key), size);
        return out;
    };
    ASSERT_GE(rig.claude->stampsSeen.size(), 4);
    EXPECT_EQ(rig.claude->stampsSeen[0], sizes({{"old", 5}}));
    // Read while the first slice was written: its cursor is laid over what is stored.
    EXPECT_EQ(rig.claude->stampsSeen[1], sizes({{"old", 5}, {"slice 1", 1}}));
    EXPECT_EQ(rig.claude->stampsSeen[2], sizes({{"old", 5}, {"slice 1", 1}, {"slice 2", 2}}));
    EXPECT_EQ(rig.claude->stampsSeen[3], sizes({{"old", 5}, {"slice 1", 1}, {"slice 2", 2}, {"slice 3", 3}}));
    // Codex's steps read once too: one read for each instance's memo.
    EXPECT_EQ(*rig.store->stampReads, 2);

    // A change lets the memos go: the next pass reads what the store holds.
    const int before = *rig.store->stampReads;
    begin(rig.indexer->refresh(Reason::fileChange(QStringLiteral("/claude-home/x"))));
    rig.advance(50ms);
    rig.advance(50ms);
    rig.advance(50ms);
    EXPECT_GT(*rig.store->stampReads, before);
    EXPECT_TRUE(*running.done);
}

TEST(IndexerScheduling, ABacklogPassIsFollowedAtOnceAndOneWithBootstrapStepsPausesFromItsEnd) {
    struct Case {
        Reason reason;
        // How long after the first pass's writes, the first held for 30 ms, the next pass comes.
        std::chrono::milliseconds nextPassAfter;
        int firstPassWrites;
    };
    const Case cases[] = {{Reason::backlog(), 0ms, 2},
                          {Reason::fileChange(QStringLiteral("/claude-home/x")), 50ms, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.logText().toStdString());
        SchedulingRig rig;
        rig.claude->discoveries = {backlogBatch(1), backlogBatch(2),
                                   DiscoveryBatch{.cursor = IndexCursor{Date(3), std::nullopt}}};
        rig.store->holdingApply = true;
        const Begun running = begin(rig.indexer->refresh(c.reason));
        turnEventLoop();
        rig.advance(30ms);
        EXPECT_TRUE(rig.store->applied.empty());
        // The first pass's writes, Claude Code's and Codex's, one by one; the next pass's first write is held
        // where it starts.
        for (int write = 0; write < c.firstPassWrites; ++write) {
            rig.store->releaseOneApply();
            turnEventLoop();
        }
        ASSERT_EQ(rig.store->applied.size(), size_t(c.firstPassWrites));
        if (c.nextPassAfter > 0ms) {
            EXPECT_EQ(rig.store->applyGate.size(), 0u) << "the pause has begun";
            rig.advance(c.nextPassAfter - 1ms);
            EXPECT_EQ(rig.store->applyGate.size(), 0u) << "the pause is not over";
            rig.advance(1ms);
        }
        EXPECT_EQ(rig.store->applyGate.size(), 1u) << "the next pass has begun";
        EXPECT_EQ(rig.clock->sleeperCount(), 0);
        rig.store->releaseApply();
        turnEventLoop();
        if (c.reason.kind() != Reason::Kind::backlog) continue;
        EXPECT_TRUE(*running.done);
        const ProviderInstance claude = rig.indexer->registry().all().first().instance;
        EXPECT_EQ(rig.store->cursors.value(claude), (IndexCursor{Date(3), std::nullopt}));
    }
}

TEST(IndexerScheduling, AFailedBacklogWriteEndsTheRunAndARequestFoldedInDuringItStillRuns) {
    for (const bool folds : {false, true}) {
        SCOPED_TRACE(folds ? "a request folded in" : "nothing folded in");
        SchedulingRig rig;
        rig.claude->discoveries = {backlogBatch(1), backlogBatch(2)};
        rig.store->holdingApply = true;
        const Begun running = begin(rig.indexer->refresh(Reason::backlog()));
        turnEventLoop();
        // The next slice is read while the first is written.
        EXPECT_EQ(rig.takeLog(),
                  (QStringList{QStringLiteral("claude discover"), QStringLiteral("claude discover")}));
        rig.advance(30ms);
        if (folds) {
            const Begun changed =
                begin(rig.indexer->refresh(Reason::fileChange(QStringLiteral("/claude-home/x"))));
            EXPECT_TRUE(*changed.done) << "folded into the run";
        }
        rig.store->failApply = true;
        rig.store->releaseApply();
        turnEventLoop();
        // The slice read beside the write that failed is let go, and with no backlog there is no pause:
        // the folded request's pass follows at once and discovers afresh.
        const QStringList first{QStringLiteral("codex discover")};
        EXPECT_EQ(rig.takeLog(), folds ? first + bothFull : first);
        EXPECT_TRUE(*running.done);
        EXPECT_EQ(rig.clock->sleeperCount(), 0);
        EXPECT_TRUE(rig.store->cursors.isEmpty());
        EXPECT_TRUE(rig.claude->discoveries.empty());
    }
}

TEST(IndexerScheduling, SettleWaitsForTheBacklogPassOfStart) {
    SchedulingRig rig;
    runTask(rig.indexer->start());
    EXPECT_EQ(rig.takeLog(),
              (QStringList{QStringLiteral("claude bootstrap"), QStringLiteral("codex bootstrap")}));
    EXPECT_EQ(rig.store->resumableReads, 2) << "start sweeps";
    EXPECT_EQ(rig.indexer->watchedMachines().size(), 1);

    rig.claude->holding = true;
    const Begun settling = begin(rig.indexer->settle());
    turnEventLoop();
    EXPECT_EQ(rig.log(), QStringList{QStringLiteral("claude discover")})
        << "the backlog pass runs discovery only";
    EXPECT_FALSE(*settling.done);
    rig.claude->release();
    turnEventLoop();
    EXPECT_TRUE(*settling.done);
    // Idle now: at once.
    const Begun again = begin(rig.indexer->settle());
    EXPECT_TRUE(*again.done);
}

TEST(IndexerScheduling, StopEndsTheBackgroundRunBeforeItsNextInstance) {
    SchedulingRig rig;
    IndexerLogLines logged;
    runTask(rig.indexer->start());
    rig.takeLog();
    rig.claude->holding = true;
    turnEventLoop();
    ASSERT_EQ(rig.log(), QStringList{QStringLiteral("claude discover")});
    const Begun settling = begin(rig.indexer->stopAndSettle());
    EXPECT_TRUE(rig.indexer->watchedMachines().isEmpty());
    EXPECT_EQ(rig.indexer->registry().subscriberCount(), 1) << "unsubscribing takes a turn of the event loop";
    rig.claude->release();
    turnEventLoop();
    EXPECT_TRUE(*settling.done);
    EXPECT_FALSE(rig.indexer->isPassing());
    EXPECT_EQ(rig.log(), QStringList{QStringLiteral("claude discover")}) << "Codex is not reached";
    EXPECT_EQ(logged.count(QStringLiteral("index pass finished")), 0);
    EXPECT_EQ(rig.indexer->registry().subscriberCount(), 0);
    EXPECT_EQ(rig.watcher->liveCount(), 0);

    // The safety timer went with the rest; requests still run passes.
    rig.takeLog();
    rig.advance(61s);
    EXPECT_TRUE(rig.log().isEmpty());
    runTask(rig.indexer->refresh(Reason::backlog()));
    EXPECT_EQ(rig.takeLog(), bothDiscover);
}

TEST(IndexerScheduling, ACancelledRefreshStopsBeforeTheNextInstance) {
    SchedulingRig rig;
    CancellationSource source;
    rig.claude->holding = true;
    const Begun running = begin(rig.indexer->refresh(Reason::safetyTimer(), source.token()));
    const Begun settling = begin(rig.indexer->settle());
    turnEventLoop();
    source.cancel();
    rig.claude->release();
    turnEventLoop();
    EXPECT_TRUE(*running.done);
    EXPECT_TRUE(*settling.done);
    EXPECT_EQ(rig.log(),
              (QStringList{QStringLiteral("claude bootstrap"), QStringLiteral("claude discover")}));
    EXPECT_EQ(rig.store->resumableReads, 0) << "no sweep after a cancelled walk";
}

TEST(IndexerScheduling, SafetyTimerRefreshesSixtySecondsAfterThePreviousOne) {
    SchedulingRig rig;
    runTask(rig.indexer->start());
    turnEventLoop();
    rig.takeLog();
    const int sweeps = rig.store->resumableReads;
    rig.advance(59s);
    EXPECT_TRUE(rig.log().isEmpty());
    rig.advance(1s);
    EXPECT_EQ(rig.takeLog(), bothFull);
    EXPECT_EQ(rig.store->resumableReads, sweeps + 2);
}

TEST(IndexerScheduling, StartDuringAPassWaitsForTheRunToEnd) {
    SchedulingRig rig;
    rig.claude->holding = true;
    const Begun running = begin(rig.indexer->refresh(Reason::sessionLaunched(
        SessionKey::session(ProviderID::claudeCode, ProviderSessionID(QStringLiteral("s"))))));
    turnEventLoop();
    const Begun starting = begin(rig.indexer->start());
    EXPECT_TRUE(*starting.done) << "returns at once";
    EXPECT_EQ(rig.indexer->registry().subscriberCount(), 0);
    EXPECT_TRUE(rig.indexer->watchedMachines().isEmpty());

    rig.claude->release();
    turnEventLoop();
    EXPECT_TRUE(*running.done);
    EXPECT_EQ(rig.indexer->registry().subscriberCount(), 1) << "started once the run had ended";
    EXPECT_EQ(rig.indexer->watchedMachines().size(), 1);
    runTask(rig.indexer->settle());
    rig.takeLog();
    rig.advance(60s);
    EXPECT_EQ(rig.takeLog(), bothFull) << "with its safety timer";
}

TEST(IndexerScheduling, AFailedRebuildStartsAgainAndRethrows) {
    SchedulingRig rig;
    rig.claude->bootstrapBatch.health.filesSeen = 3;
    runTask(rig.indexer->start());
    runTask(rig.indexer->settle());
    ASSERT_EQ(rig.indexer->parseHealth().value(ProviderInstance::local(ProviderID::claudeCode)).filesSeen, 3);

    rig.store->failRebuild = true;
    rig.claude->bootstrapBatch.health.filesSeen = 1;
    EXPECT_THROW(runTask(rig.indexer->rebuild()), std::runtime_error);
    EXPECT_EQ(rig.store->rebuilds, 1);
    EXPECT_EQ(rig.indexer->watchedMachines().size(), 1) << "indexing goes on";
    EXPECT_EQ(rig.indexer->parseHealth().value(ProviderInstance::local(ProviderID::claudeCode)).filesSeen, 1)
        << "the tally restarts with the rebuild";
    turnEventLoop();
    EXPECT_EQ(rig.indexer->registry().subscriberCount(), 1);
}

TEST(IndexerScheduling, ChangesAreDebounced) {
    struct Case {
        const char* name;
        // Milliseconds between changes, and how many.
        int every;
        int changes;
        // Milliseconds after the first change at which file-change passes begin.
        QList<int> passesAt;
    };
    const Case cases[] = {
        {"one change waits half a second of quiet", 0, 1, {500}},
        {"a steady stream flushes every two seconds, then after its last change",
         100,
         45,
         {2000, 4000, 4900}},
    };
    for (const Case& c : cases) {
        SchedulingRig rig;
        runTask(rig.indexer->start());
        runTask(rig.indexer->settle());
        rig.takeLog();
        QList<int> passes;
        for (int at = 0; at <= 5000; at += 10) {
            if (at % std::max(c.every, 1) == 0 && at / std::max(c.every, 1) < c.changes)
                rig.noteChange(QStringLiteral("/claude-home/projects/p/s.jsonl"));
            if (rig.log().contains(QStringLiteral("claude bootstrap"))) passes.append(at);
            rig.takeLog();
            rig.advance(10ms);
        }
        // A pass starts when the clock reaches its moment; it is seen at that step.
        QList<int> expected;
        for (int at : c.passesAt)
            expected.append(at);
        EXPECT_EQ(passes, expected) << c.name;
    }
}

TEST(IndexerScheduling, OneBatchOfManyChangesMakesOnePass) {
    SchedulingRig rig;
    runTask(rig.indexer->start());
    runTask(rig.indexer->settle());
    rig.takeLog();
    QList<FileChange> batch;
    for (int i = 0; i < 100; ++i)
        batch.append({QStringLiteral("/claude-home/projects/p/%1.jsonl").arg(i), Date(0), {}});
    batch.append({QStringLiteral("/claude-home/projects/p/ignored.txt"), Date(0), {}});
    rig.watcher->send(FileWatchEvent::changes(batch));
    // Changes that do not matter make no pass at all.
    rig.watcher->send(FileWatchEvent::changes({{QStringLiteral("/claude-home/other/s.jsonl"), Date(0), {}}}));
    turnEventLoop();
    rig.advance(3s);
    EXPECT_EQ(rig.takeLog(), bothFull);
}

TEST(IndexerScheduling, RegistryChangesRewatchAndAskForPasses) {
    SchedulingRig rig;
    runTask(rig.indexer->start());
    runTask(rig.indexer->settle());
    ASSERT_EQ(rig.watcher->liveCount(), 1);
    rig.takeLog();

    const MachineID builder = MachineID::fromIdentity(QStringLiteral("builder"));
    auto remote = std::make_shared<AdapterScript>();
    remote->log = rig.claude->log;
    remote->roots = {QStringLiteral("/mirror/builder/claude")};
    auto mirrorWatcher = std::make_shared<ScriptedWatcher>();
    const ProviderRegistry::MachinePorts ports{rig.files, mirrorWatcher, nullptr, std::nullopt};
    // A computer connects with two agents: each asks for a pass; the requests fold into one run.
    rig.indexer->registry().add({builder, ProviderID::claudeCode},
                                std::make_shared<ScriptedAdapter>(ProviderID::claudeCode, remote), ports);
    rig.indexer->registry().add({builder, ProviderID::codex},
                                std::make_shared<ScriptedAdapter>(ProviderID::codex, remote), ports);
    turnEventLoop();
    runTask(rig.indexer->settle());
    EXPECT_EQ(rig.indexer->watchedMachines().size(), 2);
    EXPECT_EQ(mirrorWatcher->liveCount(), 1);
    EXPECT_EQ(rig.log().count(QStringLiteral("claude bootstrap")), 4) << rig.log().join(", ").toStdString();

    // Replaced with the same roots: the watch restarts (new generation); removal drops it without a pass.
    const std::size_t subscribed = mirrorWatcher->subscriptions().size();
    rig.indexer->registry().add({builder, ProviderID::codex},
                                std::make_shared<ScriptedAdapter>(ProviderID::codex, remote), ports);
    turnEventLoop();
    EXPECT_EQ(mirrorWatcher->subscriptions().size(), subscribed + 1);
    EXPECT_EQ(mirrorWatcher->liveCount(), 1);
    runTask(rig.indexer->settle());
    rig.takeLog();
    rig.indexer->registry().removeMachine(builder);
    turnEventLoop();
    EXPECT_EQ(mirrorWatcher->liveCount(), 0);
    EXPECT_EQ(rig.indexer->watchedMachines().size(), 1);
    EXPECT_TRUE(rig.log().isEmpty());

    // A computer whose adapters have no storage roots is indexed but not watched.
    rig.indexer->registry().add(
        {builder, ProviderID::codex},
        std::make_shared<ScriptedAdapter>(ProviderID::codex, std::make_shared<AdapterScript>()), ports);
    turnEventLoop();
    EXPECT_EQ(rig.indexer->watchedMachines().size(), 1);
    EXPECT_EQ(mirrorWatcher->liveCount(), 0);
}

TEST(IndexerScheduling, DestroyedWhileSuspendedEverywhere) {
    auto rig = std::make_unique<SchedulingRig>();
    runTask(rig->indexer->start());
    rig->claude->holding = true;
    turnEventLoop();
    // A backlog pass held in an adapter, a waiting settle, a debounce and the safety timer asleep.
    const Begun settling = begin(rig->indexer->settle());
    rig->noteChange(QStringLiteral("/claude-home/projects/p/s.jsonl"));
    rig->indexer.reset();
    rig->claude->release();
    turnEventLoop();
    rig->advance(120s);
    EXPECT_TRUE(*settling.done);
    EXPECT_TRUE(*settling.error) << "the caller learns that the indexer went";
    EXPECT_EQ(rig->watcher->liveCount(), 0);
}

} // namespace
