#include "CorvaneCore/Database/DatabaseMigrator.h"
#include "CorvaneCore/Database/DatabasePool.h"
#include "CorvaneCore/Database/ValueObservation.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <atomic>
#include <future>
#include <mutex>

using namespace corvane;
using namespace corvane::db;

namespace {

using test::runTask;

void spinUntil(const std::function<bool()>& condition, int ms = 5000) {
    test::runUntil(condition, std::chrono::milliseconds(ms));
}

qint64 fileSize(const QString& file) {
    return QFileInfo(file).size();
}

class DatabasePoolTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("index.sqlite")); }
};

// One write of a 150 kB row into `t`, as a write of `run`.
void insertBlob(DatabasePool& pool, WriteRun run) {
    runTask(pool.write([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (randomblob(150000))"); },
                       Durability::normal, run));
}

} // namespace

TEST_F(DatabasePoolTest, WritesCommitAndReadersSeeThem) {
    auto pool = runTask(DatabasePool::open(path()));
    runTask(pool->write([](SQLite::Database& db) {
        db.exec("CREATE TABLE t (v TEXT)");
        SQLite::Statement insert(db, "INSERT INTO t (v) VALUES (?)");
        insert.bind(1, "it's 100% \"quoted\" — ünïcode");
        insert.exec();
        return 0;
    }));
    const std::string v = runTask(pool->read([](SQLite::Database& db) {
        SQLite::Statement q(db, "SELECT v FROM t");
        q.executeStep();
        return q.getColumn(0).getString();
    }));
    EXPECT_EQ(v, "it's 100% \"quoted\" — ünïcode");
    const std::string mode = pool->readNow([](SQLite::Database& db) {
        SQLite::Statement q(db, "PRAGMA journal_mode");
        q.executeStep();
        return q.getColumn(0).getString();
    });
    EXPECT_EQ(mode, "wal");
    const int fk =
        pool->readNow([](SQLite::Database& db) { return db.execAndGet("PRAGMA foreign_keys").getInt(); });
    EXPECT_EQ(fk, 1);
}

TEST_F(DatabasePoolTest, FailedWriteRollsBackAndRethrows) {
    auto pool = runTask(DatabasePool::open(path()));
    pool->writeNow([](SQLite::Database& db) { db.exec("CREATE TABLE t (v INTEGER NOT NULL)"); });
    EXPECT_THROW(runTask(pool->write([](SQLite::Database& db) {
                     db.exec("INSERT INTO t VALUES (1)");
                     throw std::runtime_error("boom");
                     return 0;
                 })),
                 std::runtime_error);
    EXPECT_THROW(runTask(pool->write([](SQLite::Database& db) {
                     db.exec("INSERT INTO t VALUES (2)");
                     db.exec("INSERT INTO t VALUES (NULL)");
                     return 0;
                 })),
                 SQLite::Exception);
    EXPECT_EQ(
        pool->readNow([](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM t").getInt(); }),
        0);
}

TEST_F(DatabasePoolTest, ReadsBesideOneAnotherKnowWhetherAWriteRanMeanwhile) {
    PoolConfiguration configuration;
    configuration.readerCount = 2;
    auto pool = runTask(DatabasePool::open(path(), configuration));
    pool->writeNow([](SQLite::Database& db) { db.exec("CREATE TABLE t (v INTEGER)"); });
    quint64 ended = pool->writesEnded();
    EXPECT_TRUE(pool->unchangedSince(ended));
    pool->writeNow([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (1)"); });
    EXPECT_FALSE(pool->unchangedSince(ended));
    // A failed write and a body run on the writer count too, and end.
    ended = pool->writesEnded();
    EXPECT_THROW(pool->writeNow([](SQLite::Database& db) { db.exec("INSERT INTO nowhere VALUES (1)"); }),
                 SQLite::Exception);
    EXPECT_FALSE(pool->unchangedSince(ended));
    ended = pool->writesEnded();
    pool->onWriterNow([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (2)"); });
    EXPECT_FALSE(pool->unchangedSince(ended));
    EXPECT_TRUE(pool->unchangedSince(pool->writesEnded()));

    // A read that holds one reader takes the other beside it without waiting, and is told at once when
    // none is free.
    const int seen = pool->readNow([&](SQLite::Database&) {
        int besideSeen = -1;
        auto beside = [&](SQLite::Database& other) {
            besideSeen = other.execAndGet("SELECT count(*) FROM t").getInt();
            auto third = [](SQLite::Database&) {};
            EXPECT_FALSE(pool->tryReadNow(third));
        };
        EXPECT_TRUE(pool->tryReadNow(beside));
        return besideSeen;
    });
    EXPECT_EQ(seen, 2);
}

TEST_F(DatabasePoolTest, SQLiteKeepsNoMemoryStatistics) {
    auto pool = runTask(DatabasePool::open(path()));
    pool->writeNow([](SQLite::Database& db) { db.exec("CREATE TABLE t (v TEXT)"); });
    // Counting every allocation takes a process-wide mutex on each; with the count off, none is kept.
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

TEST_F(DatabasePoolTest, PreparationRunsOnEveryConnection) {
    std::atomic<int> prepared = 0;
    PoolConfiguration configuration;
    configuration.readerCount = 3;
    configuration.prepareConnection = [&](SQLite::Database& db) {
        ++prepared;
        sqlite3_create_function_v2(
            db.getHandle(), "answer", 0, SQLITE_UTF8, nullptr,
            [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int(context, 42); }, nullptr,
            nullptr, nullptr);
    };
    auto pool = runTask(DatabasePool::open(path(), configuration));
    EXPECT_EQ(prepared.load(), 4);
    EXPECT_EQ(pool->readNow([](SQLite::Database& db) { return db.execAndGet("SELECT answer()").getInt(); }),
              42);
    EXPECT_EQ(pool->writeNow([](SQLite::Database& db) { return db.execAndGet("SELECT answer()").getInt(); }),
              42);
}

// A task that outlives the pool's owners ends it when its frame goes, on the main thread; closing the
// connections copies the log back, which must not stall the window.
TEST_F(DatabasePoolTest, APoolLetGoLastByAnAwaitedWriteEndsOffTheMainThread) {
    struct Closes {
        std::mutex mutex;
        std::vector<QThread*> threads;
    } closes;
    PoolConfiguration configuration;
    configuration.readerCount = 2;
    // A function's destructor runs as its connection closes.
    configuration.prepareConnection = [&closes](SQLite::Database& db) {
        sqlite3_create_function_v2(
            db.getHandle(), "noted", 0, SQLITE_UTF8, &closes,
            [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int(context, 1); }, nullptr,
            nullptr, [](void* data) {
                auto* noted = static_cast<Closes*>(data);
                const std::lock_guard lock(noted->mutex);
                noted->threads.push_back(QThread::currentThread());
            });
    };
    auto pool = runTask(DatabasePool::open(path(), configuration));
    auto writing = pool->write([](SQLite::Database& db) { db.exec("CREATE TABLE t (v TEXT)"); });
    pool.reset();
    runTask(std::move(writing));
    spinUntil([&] {
        const std::lock_guard lock(closes.mutex);
        return closes.threads.size() == 3;
    });
    const std::lock_guard lock(closes.mutex);
    ASSERT_EQ(closes.threads.size(), 3u) << "the writer and both readers closed";
    for (QThread* thread : closes.threads) EXPECT_NE(thread, QCoreApplication::instance()->thread());
}

TEST_F(DatabasePoolTest, ObservationFollowsOnlyTheTablesItReads) {
    auto pool = runTask(DatabasePool::open(path()));
    pool->writeNow([](SQLite::Database& db) {
        db.exec("CREATE TABLE a (v INTEGER)");
        db.exec("CREATE TABLE b (v INTEGER)");
    });
    QList<int> seen;
    ValueObservation<int> observation(
        pool, [](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM a").getInt(); },
        [&](const int& v) { seen.append(v); });
    observation.start();
    spinUntil([&] { return seen.size() == 1; });
    ASSERT_EQ(seen, QList<int>{0});

    runTask(pool->write([](SQLite::Database& db) { return db.exec("INSERT INTO a VALUES (1)"); }));
    spinUntil([&] { return seen.size() == 2; });
    EXPECT_EQ(seen, (QList<int>{0, 1}));

    // A commit elsewhere, and one that leaves the value as it was, deliver nothing.
    runTask(pool->write([](SQLite::Database& db) { return db.exec("INSERT INTO b VALUES (1)"); }));
    runTask(pool->write([](SQLite::Database& db) { return db.exec("UPDATE a SET v = 5"); }));
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(seen, (QList<int>{0, 1}));

    // Dropping and recreating tables wakes every observer.
    runTask(pool->write([](SQLite::Database& db) {
        db.exec("DROP TABLE a");
        db.exec("CREATE TABLE a (v INTEGER)");
        return 0;
    }));
    spinUntil([&] { return seen.size() == 3; });
    EXPECT_EQ(seen, (QList<int>{0, 1, 0}));
}

// A run of writes that says more follows is read once, when its last write commits or, without one, when
// the spacing has passed since the first; an observation that does not coalesce reads each.
TEST_F(DatabasePoolTest, ACoalescingObservationReadsARunOfWritesOnce) {
    auto pool = runTask(DatabasePool::open(path()));
    pool->writeNow([](SQLite::Database& db) { db.exec("CREATE TABLE a (v INTEGER)"); });
    const auto count = [](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM a").getInt(); };
    QList<int> run, spaced, each;
    int runFetches = 0;
    // Waits for the run's last write: its spacing is longer than any test.
    ValueObservation<int> following(
        pool,
        [&](SQLite::Database& db) {
            ++runFetches;
            return count(db);
        },
        [&](const int& v) { run.append(v); });
    following.coalesceRuns(std::chrono::hours(1));
    following.start();
    ValueObservation<int> quick(pool, count, [&](const int& v) { spaced.append(v); });
    quick.coalesceRuns(std::chrono::milliseconds(20));
    quick.start();
    ValueObservation<int> plain(pool, count, [&](const int& v) { each.append(v); });
    plain.start();
    spinUntil([&] { return run.size() == 1 && spaced.size() == 1 && each.size() == 1; });

    const auto insert = [&](WriteRun kind) {
        runTask(pool->write([](SQLite::Database& db) { return db.exec("INSERT INTO a VALUES (1)"); },
                            Durability::normal, kind));
        // Each commit reaches the observations before the next.
        const qsizetype expected = each.size() + 1;
        spinUntil([&] { return each.size() >= expected; });
    };
    for (int i = 0; i < 3; ++i)
        insert(WriteRun::moreToCome);
    EXPECT_EQ(each, (QList<int>{0, 1, 2, 3}));
    spinUntil([&] { return spaced.size() >= 2 && spaced.last() == 3; });
    EXPECT_EQ(spaced.last(), 3) << "a run without its last write is read after the spacing";
    EXPECT_EQ(run, QList<int>{0});

    insert(WriteRun::last);
    spinUntil([&] { return run.size() == 2; });
    EXPECT_EQ(run, (QList<int>{0, 4})) << "one read for the run, at its last write";
    EXPECT_EQ(runFetches, 2);
}

TEST_F(DatabasePoolTest, ObservationReportsAFailureOnce) {
    auto pool = runTask(DatabasePool::open(path()));
    int errors = 0, values = 0;
    ValueObservation<int> observation(
        pool, [](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM missing").getInt(); },
        [&](const int&) { ++values; }, [&](std::exception_ptr) { ++errors; });
    observation.start();
    spinUntil([&] { return errors > 0; });
    pool->writeNow([](SQLite::Database& db) { db.exec("CREATE TABLE missing (v)"); });
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(values, 0);
}

TEST_F(DatabasePoolTest, ObservationDestroyedWhileItFetchesDeliversNothing) {
    auto pool = runTask(DatabasePool::open(path()));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> fetching = false;
    int values = 0, errors = 0;
    auto observation = std::make_unique<ValueObservation<int>>(
        pool,
        [&, released](SQLite::Database&) {
            fetching = true;
            released.wait();
            return 1;
        },
        [&](const int&) { ++values; }, [&](std::exception_ptr) { ++errors; });
    observation->start();
    spinUntil([&] { return fetching.load(); });
    observation.reset();
    release.set_value();
    runTask(pool->read([](SQLite::Database& db) { return db.execAndGet("SELECT 1").getInt(); }));
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(values, 0);
    EXPECT_EQ(errors, 0);
}

// Commits leave the copy of the write-ahead log into the database file to a checkpoint beside the writer:
// it must still happen, and the log must stay bounded however fast the commits come.
TEST_F(DatabasePoolTest, CommittedPagesReachTheDatabaseFileAndTheLogStaysBounded) {
    auto pool = runTask(DatabasePool::open(path()));
    pool->writeNow([](SQLite::Database& db) { db.exec("CREATE TABLE t (v BLOB)"); });
    constexpr int commits = 300;
    qint64 largestLog = 0;
    for (int i = 0; i < commits; ++i) {
        pool->writeNow([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (randomblob(150000))"); });
        largestLog = std::max(largestLog, fileSize(path() + QStringLiteral("-wal")));
    }
    constexpr qint64 written = qint64(commits) * 150'000;
    // 4,000 pages of 4 KiB, and the commit that passed them.
    EXPECT_LT(largestLog, 4000 * 4096 + 2 * 150'000) << "the log grew with the commits";
    spinUntil([&] { return fileSize(path()) >= written / 2; });
    EXPECT_GE(fileSize(path()), written / 2) << "nothing copied the log into the database file";
    const qint64 rows = pool->readNow([](SQLite::Database& db) {
        return db.execAndGet("SELECT COUNT(*) FROM t").getInt64();
    });
    EXPECT_EQ(rows, commits);
}

// A run of writes (an index's backlog) is not slowed by copies of the log: nothing is copied while it goes
// on, however large the log grows; once its last write has committed, the log is copied beside the writer
// and a later write starts it over.
TEST_F(DatabasePoolTest, ARunOfWritesLeavesTheLogToTheCopyAfterItsLastWrite) {
    auto pool = runTask(DatabasePool::open(path()));
    pool->writeNow([](SQLite::Database& db) { db.exec("CREATE TABLE t (v BLOB)"); });
    const auto insert = [&](WriteRun run) { insertBlob(*pool, run); };
    const qint64 before = fileSize(path());
    constexpr int commits = 200;
    for (int i = 0; i < commits; ++i)
        insert(WriteRun::moreToCome);
    EXPECT_EQ(fileSize(path()), before) << "a write of the run copied the log";
    EXPECT_GT(fileSize(path() + QStringLiteral("-wal")), 4000 * 4096);
    insert(WriteRun::last);
    constexpr qint64 written = qint64(commits) * 150'000;
    spinUntil([&] { return fileSize(path()) >= written; }, 20000);
    EXPECT_GE(fileSize(path()), written) << "nothing copied the run's log into the database file";
    // The log's frames, as a connection of its own sees them.
    const auto logFrames = [&] {
        SQLite::Database other(path().toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement checkpoint(other, "PRAGMA wal_checkpoint(PASSIVE)");
        return checkpoint.executeStep() ? checkpoint.getColumn(1).getInt() : -1;
    };
    spinUntil(
        [&] {
            insert(WriteRun::last);
            return logFrames() < 1000;
        },
        20000);
    EXPECT_LT(logFrames(), 1000) << "the log did not start over";
}

// A reader that holds an older state stops the copy of a run's log short; the rest is copied beside the
// writer once the reader lets go, with no write to ask for it.
TEST_F(DatabasePoolTest, ACopyAReaderStoppedShortEndsOnceTheReaderLetsGo) {
    auto pool = runTask(DatabasePool::open(path()));
    pool->writeNow([](SQLite::Database& db) { db.exec("CREATE TABLE t (v BLOB)"); });
    const auto insert = [&](WriteRun run) { insertBlob(*pool, run); };
    for (int i = 0; i < 20; ++i)
        insert(WriteRun::moreToCome);
    auto reader = std::make_unique<SQLite::Database>(path().toStdString(), SQLite::OPEN_READONLY);
    reader->exec("BEGIN");
    EXPECT_EQ(reader->execAndGet("SELECT count(*) FROM t").getInt(), 20);
    for (int i = 0; i < 20; ++i)
        insert(WriteRun::moreToCome);
    insert(WriteRun::last);
    // Copied as far as the reader lets it.
    spinUntil([&] { return fileSize(path()) >= 20 * 150'000; }, 20000);
    const qint64 shortOfIt = fileSize(path());
    EXPECT_LT(shortOfIt, 40 * 150'000) << "the copy passed the reader's state";
    reader->exec("COMMIT");
    reader.reset();
    spinUntil([&] { return fileSize(path()) >= 41 * 150'000; }, 20000);
    EXPECT_GE(fileSize(path()), 41 * 150'000) << "the rest waited for a write";
}

// The writer keeps its statements across writes; each write must still name the tables they change
// (through triggers too), a schema change must not break them, and none may hold the database open.
TEST_F(DatabasePoolTest, AKeptStatementNamesItsTablesInEveryWriteAndHoldsNothingOpen) {
    auto pool = runTask(DatabasePool::open(path()));
    const auto createTables = [](SQLite::Database& db) {
        db.exec("CREATE TABLE a (v INTEGER)");
        db.exec("CREATE TABLE log (v INTEGER)");
        db.exec("CREATE TRIGGER a_logged AFTER INSERT ON a BEGIN INSERT INTO log VALUES (new.v); END");
    };
    pool->writeNow(createTables);
    std::mutex mutex;
    QList<QSet<QString>> changes;
    QObject::connect(
        pool->notifier(), &DatabaseCommitNotifier::committed, pool->notifier(),
        [&](const DatabaseChange& change) {
            const std::lock_guard lock(mutex);
            changes.append(change.tables);
        },
        Qt::DirectConnection);
    const std::string insert = "INSERT INTO a VALUES (?)";
    const auto insertKept = [&](int value) {
        return pool->writeNow([&](SQLite::Database& db) {
            std::shared_ptr<SQLite::Statement> statement = keptStatement(db, insert);
            EXPECT_TRUE(statement);
            if (!statement) return static_cast<SQLite::Statement*>(nullptr);
            statement->bind(1, value);
            statement->exec();
            return statement.get();
        });
    };
    const auto lastChange = [&] {
        const std::lock_guard lock(mutex);
        return changes.isEmpty() ? QSet<QString>() : changes.last();
    };
    const QSet<QString> written{QStringLiteral("a"), QStringLiteral("log")};

    SQLite::Statement* first = insertKept(1);
    EXPECT_EQ(lastChange(), written);
    EXPECT_EQ(insertKept(2), first) << "the statement was not kept";
    EXPECT_EQ(lastChange(), written) << "a kept statement's tables went unreported";

    // Prepared again by SQLite after the tables were made anew.
    pool->writeNow([&](SQLite::Database& db) {
        db.exec("DROP TABLE a");
        db.exec("DROP TABLE log");
        createTables(db);
    });
    insertKept(3);
    EXPECT_EQ(lastChange(), written);

    // A read left mid-way keeps no snapshot once its write has ended.
    pool->writeNow([](SQLite::Database& db) {
        std::shared_ptr<SQLite::Statement> rows = keptStatement(db, "SELECT v FROM log");
        ASSERT_TRUE(rows);
        EXPECT_TRUE(rows->executeStep());
        db.exec("INSERT INTO a VALUES (4)");
    });
    SQLite::Database other(path().toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement checkpoint(other, "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(checkpoint.executeStep());
    EXPECT_EQ(checkpoint.getColumn(0).getInt(), 0) << "a kept statement holds the log";
    EXPECT_EQ(other.execAndGet("SELECT count(*) FROM log").getInt(), 2);

    // Outside a write there is nothing kept to hand out.
    EXPECT_FALSE(pool->onWriterNow([&](SQLite::Database& db) { return bool(keptStatement(db, insert)); }));
    EXPECT_FALSE(pool->readNow([&](SQLite::Database& db) { return bool(keptStatement(db, insert)); }));
}

// A reader's kept statement is prepared once, and an observation that reads through it follows its tables
// on every fetch, not only on the one that prepared it.
TEST_F(DatabasePoolTest, AReaderKeepsItsStatementsAndTheirTablesAcrossReads) {
    PoolConfiguration configuration;
    configuration.readerCount = 1;
    auto pool = runTask(DatabasePool::open(path(), configuration));
    pool->writeNow([](SQLite::Database& db) { db.exec("CREATE TABLE a (v INTEGER)"); });
    std::mutex mutex;
    std::vector<sqlite3_stmt*> statements;
    QList<int> seen;
    ValueObservation<int> observation(
        pool,
        [&](SQLite::Database& db) {
            sqlite3_stmt* statement = pool->keptReaderStatement(db, "SELECT count(*) FROM a");
            EXPECT_TRUE(statement);
            if (!statement) return -1;
            {
                const std::lock_guard lock(mutex);
                statements.push_back(statement);
            }
            EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
            const int count = sqlite3_column_int(statement, 0);
            sqlite3_reset(statement);
            return count;
        },
        [&](const int& v) { seen.append(v); });
    observation.start();
    spinUntil([&] { return seen.size() == 1; });
    for (int value = 1; value <= 2; ++value) {
        runTask(pool->write([](SQLite::Database& db) { return db.exec("INSERT INTO a VALUES (1)"); }));
        spinUntil([&] { return seen.size() == value + 1; });
    }
    EXPECT_EQ(seen, (QList<int>{0, 1, 2})) << "a fetch through a kept statement lost its tables";
    const std::lock_guard lock(mutex);
    ASSERT_GE(statements.size(), 3u);
    EXPECT_TRUE(std::all_of(statements.begin(), statements.end(),
                            [&](sqlite3_stmt* statement) { return statement == statements.front(); }))
        << "the statement was not kept";
    // Only a pool's readers keep statements.
    EXPECT_FALSE(pool->onWriterNow(
        [&](SQLite::Database& db) { return pool->keptReaderStatement(db, "SELECT 1") != nullptr; }));
}

TEST_F(DatabasePoolTest, InMemoryPoolServesReadsOnItsOneConnection) {
    auto pool = runTask(DatabasePool::inMemory());
    EXPECT_TRUE(pool->isInMemory());
    pool->writeNow([](SQLite::Database& db) { db.exec("CREATE TABLE t (v); INSERT INTO t VALUES (7)"); });
    EXPECT_EQ(
        runTask(pool->read([](SQLite::Database& db) { return db.execAndGet("SELECT v FROM t").getInt(); })),
        7);
}

// A discovery looks cursors up with blocking reads from its workers while the indexer writes: a call
// queued behind the writer's transaction must wait for it, never run beside it on the same connection.
TEST_F(DatabasePoolTest, BlockingCallsMadeWhileTheWriterIsBusyWaitForItsTransaction) {
    for (const bool inMemory : {true, false}) {
        const QString name = inMemory ? "in memory" : "a file";
        auto pool = runTask(inMemory ? DatabasePool::inMemory() : DatabasePool::open(path()));
        pool->writeNow([](SQLite::Database& db) { db.exec("CREATE TABLE t (v INTEGER)"); });
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> holding = false;
        auto held = pool->write([&holding, released](SQLite::Database& db) {
            db.exec("INSERT INTO t VALUES (1)");
            holding = true;
            released.wait();
        });
        spinUntil([&] { return holding.load(); });

        const auto count = [](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM t").getInt(); };
        auto reading = std::async(std::launch::async, [&] { return pool->readNow(count); });
        auto writing = std::async(std::launch::async, [&] {
            pool->writeNow([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (2)"); });
        });
        auto onWriter = std::async(std::launch::async, [&] { return pool->onWriterNow(count); });
        EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << name.toStdString();
        release.set_value();
        runTask(std::move(held));

        EXPECT_NO_THROW(writing.get()) << name.toStdString();
        EXPECT_GE(onWriter.get(), 1) << name.toStdString();
        int seen = -1;
        EXPECT_NO_THROW(seen = reading.get()) << name.toStdString();
        // The one connection of memory is read only after the held write.
        EXPECT_GE(seen, inMemory ? 1 : 0) << name.toStdString();
        EXPECT_EQ(runTask(pool->read(count)), 2) << name.toStdString();
        const auto nested = [pool](SQLite::Database&) {
            pool->writeNow([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (3)"); });
        };
        EXPECT_THROW(runTask(pool->onWriter(nested)), std::logic_error)
            << name.toStdString() << ": a blocking call from the writer's own thread";
    }
}

namespace {
DatabaseMigrator migratorWith(QStringList* log, int count) {
    DatabaseMigrator migrator;
    const char* ids[] = {"v1.durable", "v1.derived", "v2.durable", "v2.derived"};
    for (int i = 0; i < count; ++i) {
        const QString id = QString::fromLatin1(ids[i]);
        const auto kind = id.endsWith(QLatin1String("durable")) ? DatabaseMigrator::Kind::durable
                                                                : DatabaseMigrator::Kind::derived;
        migrator.registerMigration(id, kind, [log, id](SQLite::Database& db) {
            log->append(id);
            if (id == QLatin1String("v1.durable")) db.exec("CREATE TABLE person (name TEXT)");
            if (id.endsWith(QLatin1String("derived")))
                db.exec("DROP TABLE IF EXISTS derived; CREATE TABLE derived (v)");
        });
    }
    migrator.setDerivedRebuild([log](SQLite::Database& db) {
        log->append(QStringLiteral("rebuild"));
        db.exec("DROP TABLE IF EXISTS derived; CREATE TABLE derived (v)");
    });
    return migrator;
}
} // namespace

TEST_F(DatabasePoolTest, MigratorRunsEachMigrationOnceInOrder) {
    SQLite::Database db(path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    QStringList log;
    EXPECT_EQ(migratorWith(&log, 2).migrate(db), (QStringList{"v1.durable", "v1.derived"}));
    db.exec("INSERT INTO person VALUES ('ada'); INSERT INTO derived VALUES (1)");
    // A newer build adds two migrations: only those run, and the person's row survives.
    EXPECT_EQ(migratorWith(&log, 4).migrate(db), (QStringList{"v2.durable", "v2.derived"}));
    EXPECT_EQ(migratorWith(&log, 4).migrate(db), QStringList{});
    EXPECT_EQ(db.execAndGet("SELECT name FROM person").getString(), "ada");
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM derived").getInt(), 0);
}

TEST_F(DatabasePoolTest, MigratorRefusesNewerDurableSchemaButRebuildsNewerDerived) {
    SQLite::Database db(path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    QStringList log;
    migratorWith(&log, 4).migrate(db);
    // An older build that knows only the derived step after it: the unknown derived step is forgotten and
    // the derived tables rebuilt.
    db.exec("DELETE FROM corvane_migrations WHERE identifier = 'v2.durable'");
    log.clear();
    DatabaseMigrator older = migratorWith(&log, 2);
    older.migrate(db);
    EXPECT_EQ(log, QStringList{"rebuild"});
    EXPECT_EQ(DatabaseMigrator::appliedMigrations(db), (QStringList{"v1.durable", "v1.derived"}));

    db.exec("INSERT INTO corvane_migrations (identifier, kind) VALUES ('v9.durable', 'durable')");
    EXPECT_THROW(older.migrate(db), DatabaseMigrator::UnknownDurableMigration);
}

TEST_F(DatabasePoolTest, FailedMigrationIsRolledBackAndNotRecorded) {
    SQLite::Database db(path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    DatabaseMigrator migrator;
    migrator.registerMigration(
        QStringLiteral("ok"), DatabaseMigrator::Kind::durable,
        [](SQLite::Database& db) { db.exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)"); });
    migrator.registerMigration(
        QStringLiteral("bad"), DatabaseMigrator::Kind::durable, [](SQLite::Database& db) {
            db.exec("CREATE TABLE child (p INTEGER REFERENCES parent(id)); INSERT INTO child VALUES (9)");
        });
    EXPECT_THROW(migrator.migrate(db), std::runtime_error);
    EXPECT_EQ(DatabaseMigrator::appliedMigrations(db), QStringList{"ok"});
    EXPECT_FALSE(db.tableExists("child"));
}
