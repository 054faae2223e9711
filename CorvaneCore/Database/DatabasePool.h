#pragma once

#include "CorvaneCore/Concurrency/RunOnWorker.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

struct sqlite3_stmt;

namespace corvane::db {

// What a committed write touched, as the authorizer saw it while its statements were prepared.
struct DatabaseChange {
    QSet<QString> tables;
    // A table was created or dropped: every observation must fetch again.
    bool schemaChanged = false;
    // One of a run of writes whose last one comes soon (an index's backlog): an observation may wait for
    // it rather than fetch after each.
    bool moreToCome = false;
};

struct PoolConfiguration {
    // Runs on every new connection before its first statement (SQL functions are registered here).
    std::function<void(SQLite::Database&)> prepareConnection;
    int readerCount = 4;
    int busyTimeoutMilliseconds = 5000;
};

class DatabasePool;
class KeptStatements;
class ReaderStatements;

// While `connection` is a pool's writer inside one of its write transactions: the statement for `sql`
// that the writer keeps across its transactions, reset and without bindings, with the tables it writes
// counted in this transaction's change as though it had been prepared here. None on any other
// connection or outside such a write. Whoever keeps one beyond the transaction gets it reset.
std::shared_ptr<SQLite::Statement> keptStatement(SQLite::Database& connection, const std::string& sql);

// Emits `committed` on the writer's thread right after each commit; it belongs to no thread. Listeners
// connect with Qt::QueuedConnection and hear it on their own thread, whichever thread opened the pool.
class DatabaseCommitNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void committed(const corvane::db::DatabaseChange& change);
};

// How a write transaction reaches the disk: the index's own writes may lose the last commit to a power
// loss (the next pass redoes it); the person's own data is on disk when the write is acknowledged.
enum class Durability { normal, full };

// Whether more writes of the same run follow this one soon (`DatabaseChange::moreToCome`).
enum class WriteRun { last, moreToCome };

// One writer connection on a serial worker and a few reader connections, all in WAL mode with foreign
// keys on. Statements never run on the caller's thread: `read` and `write` run a function on a pool
// thread inside a transaction and are awaited. An in-memory database has one connection, which serves
// reads too.
class DatabasePool : public std::enable_shared_from_this<DatabasePool> {
public:
    // The connections are opened and configured on the writer's thread; the caller only awaits.
    static QCoro::Task<std::shared_ptr<DatabasePool>> open(QString path,
                                                           PoolConfiguration configuration = {});
    static QCoro::Task<std::shared_ptr<DatabasePool>> inMemory(PoolConfiguration configuration = {});
    ~DatabasePool();

    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;

    const QString& path() const { return m_path; }
    bool isInMemory() const { return m_readers.empty(); }
    // How many reads of a file can run at once.
    int readerCount() const { return static_cast<int>(m_readers.size()); }
    // How many of them no read holds at this moment.
    int freeReaderCount() const;

    // Runs `body(connection)` in an immediate transaction on the writer and commits; an exception rolls
    // back and reaches the awaiting caller unchanged. Observers learn of the commit afterwards.
    template <class F>
    auto write(F body, Durability durability = Durability::normal, WriteRun run = WriteRun::last)
        -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>>;

    // Runs `body(connection)` in a deferred read transaction on a reader: a consistent snapshot of the
    // last commit.
    template <class F>
    auto read(F body) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>>;

    // Runs `body` on the writer outside any transaction the pool opens (migrations manage their own).
    template <class F>
    auto onWriter(F body) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>>;

    // Blocking forms for code that already runs on a worker thread (benchmarks, tests' fixtures, cursor
    // lookups of a discovery). Never call them on the main thread. A write, and any read of an in-memory
    // database, waits for the writer's thread and never shares its connection; called from that thread
    // itself it would wait for ever and throws std::logic_error instead. A read of a file runs on the
    // caller's thread, on a reader connection it holds alone.
    template <class F>
    auto writeNow(F body, Durability durability = Durability::normal)
        -> std::invoke_result_t<F, SQLite::Database&>;
    template <class F>
    auto readNow(F body) -> std::invoke_result_t<F, SQLite::Database&>;
    template <class F>
    auto onWriterNow(F body) -> std::invoke_result_t<F, SQLite::Database&>;

    // Connect to `committed` (queued) to follow changes.
    DatabaseCommitNotifier* notifier() const { return m_notifier.get(); }
    // How many writes this pool has committed. A read begun once this was read sees all of them; an
    // unchanged count later means nothing was committed meanwhile.
    quint64 commitCount() const { return m_commits.load(); }

    // Reads on several connections at once see one state of the database when no write ran beside them:
    // take `writesEnded()` before the first of them begins, and ask `unchangedSince` with it once the
    // last has ended. Every write through the pool counts, a failed one too.
    quint64 writesEnded() const { return m_writesEnded.load(); }
    bool unchangedSince(quint64 writesEnded) const { return m_writesBegun.load() == writesEnded; }

    // Starts `job` on a reader's thread, where it may take a free reader with `tryReadNow`. Files only.
    void startBesideReads(std::function<void()> job) { m_readerThreads.start(std::move(job)); }
    // Runs `body` in a read transaction on a free reader connection, on the calling thread; false at once,
    // without running it, when every reader is taken. Never waits for a reader, so a read that already
    // holds one may call it.
    template <class F>
    bool tryReadNow(F& body);

    // While `connection` is one of this pool's readers inside a read: the statement for `sql` that the
    // reader keeps across its reads, reset and without bindings, with the tables it reads counted in a
    // tracked read as though it had been prepared there. The caller resets it before the read ends. None
    // on any other connection. Preparing a list's statements costs more than a part of it takes to read.
    sqlite3_stmt* keptReaderStatement(SQLite::Database& connection, const std::string& sql);

    // The tables a read touched; used by observations to decide which commits concern them.
    struct TrackedRead {
        QSet<QString> tables;
    };
    template <class F>
    auto trackedRead(F body)
        -> QCoro::Task<std::pair<std::invoke_result_t<F, SQLite::Database&>, TrackedRead>>;

private:
    DatabasePool(QString path, PoolConfiguration configuration);
    // Runs on the writer's thread.
    void openConnections();

    struct Reader {
        std::unique_ptr<SQLite::Database> connection;
        // Finalized before the connection closes.
        std::unique_ptr<ReaderStatements> statements;
        bool busy = false;
    };

    void configure(SQLite::Database& connection, bool writer);
    // Called on the writer's thread after each commit with the pages the write-ahead log holds.
    static int walCommitted(void* pool, sqlite3* connection, const char* database, int pages);
    // On the writer's thread before one of the index's own writes that is not one of a run: past its
    // bound, the log is copied into the database file first, so that the write starts it over. A person's
    // write and a run's writes never copy it.
    void boundLogBeforeWrite();
    SQLite::Database& acquireReader(size_t& index);
    SQLite::Database* tryAcquireReader(size_t& index);
    void releaseReader(size_t index);
    void beginTracking(SQLite::Database& connection, DatabaseChange* writes, QSet<QString>* reads,
                       KeptStatements* kept);
    void endTracking(SQLite::Database& connection);
    void publish(DatabaseChange change);
    // Throws std::logic_error on the writer's own thread, where a blocking call would wait for itself.
    void requireOffWriterThread() const;

    // Reads run on the writer's thread and connection when the database is in memory.
    QThreadPool* readThreads() { return isInMemory() ? &m_writerThread : &m_readerThreads; }

    // A connection to read on, held for one read: a free reader, or the writer of an in-memory database.
    class ReadLease {
    public:
        explicit ReadLease(DatabasePool& pool);
        ~ReadLease();
        ReadLease(const ReadLease&) = delete;
        ReadLease& operator=(const ReadLease&) = delete;
        SQLite::Database& connection() const { return *m_connection; }

    private:
        DatabasePool& m_pool;
        SQLite::Database* m_connection;
        std::optional<size_t> m_reader;
    };

    // Records, while it lives, what the connection's statements write and read.
    class TrackingScope {
    public:
        TrackingScope(DatabasePool& pool, SQLite::Database& connection, DatabaseChange* writes,
                      QSet<QString>* reads, KeptStatements* kept = nullptr)
            : m_pool(pool)
            , m_connection(connection) {
            m_pool.beginTracking(m_connection, writes, reads, kept);
        }
        ~TrackingScope() { m_pool.endTracking(m_connection); }
        TrackingScope(const TrackingScope&) = delete;
        TrackingScope& operator=(const TrackingScope&) = delete;

    private:
        DatabasePool& m_pool;
        SQLite::Database& m_connection;
    };

    // Runs on the writer thread: wraps a write in a transaction, then tells the observers what it changed.
    template <class F>
    auto runWrite(F& body, Durability durability, WriteRun run = WriteRun::last)
        -> std::invoke_result_t<F&, SQLite::Database&>;
    template <class F>
    auto runRead(F& body, QSet<QString>* tables) -> std::invoke_result_t<F&, SQLite::Database&>;

    QString m_path;
    PoolConfiguration m_configuration;
    std::unique_ptr<SQLite::Database> m_writer;
    // The writer's statements kept across its writes; declared after the writer, so gone before it.
    std::unique_ptr<KeptStatements> m_kept;
    // The writer pool's one thread, which never expires; known once the connections are open.
    std::thread::id m_writerThreadID;
    std::vector<Reader> m_readers;
    mutable std::mutex m_readersMutex;
    std::condition_variable m_readerFree;
    QThreadPool m_writerThread;
    QThreadPool m_readerThreads;
    // Copies the write-ahead log into the database file beside the writer, on a connection of its own,
    // so that a commit never waits for that copy and its flush to the disk.
    std::unique_ptr<SQLite::Database> m_checkpointer;
    QThreadPool m_checkpointThread;
    std::atomic<bool> m_checkpointing{false};
    std::atomic<bool> m_checkpointWanted{false};
    std::atomic<bool> m_closing{false};
    // The pages the log held after the last commit, and after the last commit of a run of writes. Both
    // are the writer thread's.
    int m_logPages = 0;
    int m_logOfRun = 0;
    // Whether the write under way on the writer is one of a run with more to come, and whether the last
    // write was.
    bool m_runGoesOn = false;
    bool m_lastWriteInRun = false;
    std::mutex m_checkpointMutex;
    std::unique_ptr<DatabaseCommitNotifier> m_notifier;
    std::atomic<quint64> m_commits{0};
    std::atomic<quint64> m_writesBegun{0};
    std::atomic<quint64> m_writesEnded{0};

    // Counts a write from before it begins until after it ended, however it ends.
    class WriteCount {
    public:
        explicit WriteCount(DatabasePool& pool)
            : m_pool(pool) {
            ++m_pool.m_writesBegun;
        }
        ~WriteCount() { ++m_pool.m_writesEnded; }
        WriteCount(const WriteCount&) = delete;
        WriteCount& operator=(const WriteCount&) = delete;

    private:
        DatabasePool& m_pool;
    };
};

// ---- implementation of the templates ----

namespace detail {
template <class R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
    R take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

// Runs `job` on a thread of `pool` and blocks until it ends; its exception is rethrown unchanged. The job
// never runs on the caller's thread: QFuture::result() would run a job still queued right there (Qt takes
// it from the pool), and a job queued behind the writer's current one would then use the writer's
// connection from a second thread, in the middle of the writer's transaction.
template <class F>
auto runAndWait(QThreadPool* pool, F& job) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    Outcome<R> outcome;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    pool->start([&] {
        try {
            if constexpr (std::is_void_v<R>)
                job();
            else
                outcome.value.emplace(job());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        // Told under the lock: the waiter cannot return, and take `ended` with it, before this is done.
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_one();
    });
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
    return outcome.take();
}

// Guards a transaction: rolls back unless committed.
class TransactionGuard {
public:
    TransactionGuard(SQLite::Database& db, const char* begin)
        : m_db(db) {
        m_db.exec(begin);
    }
    ~TransactionGuard() {
        if (!m_done) {
            try {
                m_db.exec("ROLLBACK");
            } catch (...) {
            }
        }
    }
    void commit() {
        m_db.exec("COMMIT");
        m_done = true;
    }

private:
    SQLite::Database& m_db;
    bool m_done = false;
};

// Runs `body(db)` in a transaction opened with `begin` and commits when it returns.
template <class F>
auto inTransaction(SQLite::Database& db, const char* begin, F& body)
    -> std::invoke_result_t<F&, SQLite::Database&> {
    TransactionGuard transaction(db, begin);
    if constexpr (std::is_void_v<std::invoke_result_t<F&, SQLite::Database&>>) {
        body(db);
        transaction.commit();
    } else {
        auto result = body(db);
        transaction.commit();
        return result;
    }
}

// Raises the writer's synchronous level for one transaction and lowers it again afterwards.
class SynchronousScope {
public:
    SynchronousScope(SQLite::Database& db, Durability durability)
        : m_db(db)
        , m_raised(durability == Durability::full) {
        if (m_raised) m_db.exec("PRAGMA synchronous = FULL");
    }
    ~SynchronousScope() {
        if (!m_raised) return;
        try {
            m_db.exec("PRAGMA synchronous = NORMAL");
        } catch (...) {
        }
    }
    SynchronousScope(const SynchronousScope&) = delete;
    SynchronousScope& operator=(const SynchronousScope&) = delete;

private:
    SQLite::Database& m_db;
    bool m_raised;
};
} // namespace detail

template <class F>
auto DatabasePool::runWrite(F& body, Durability durability, WriteRun run)
    -> std::invoke_result_t<F&, SQLite::Database&> {
    const WriteCount counted(*this);
    DatabaseChange change;
    change.moreToCome = run == WriteRun::moreToCome;
    if (durability == Durability::normal && run == WriteRun::last) boundLogBeforeWrite();
    const auto transaction = [&] {
        // For the commit's hook: only this write's commit is one of a run.
        m_runGoesOn = run == WriteRun::moreToCome;
        struct RunEnds {
            bool& goesOn;
            bool& lastInRun;
            ~RunEnds() {
                lastInRun = goesOn;
                goesOn = false;
            }
        } runEnds{m_runGoesOn, m_lastWriteInRun};
        detail::SynchronousScope synchronous(*m_writer, durability);
        TrackingScope tracking(*this, *m_writer, &change, nullptr, m_kept.get());
        return detail::inTransaction(*m_writer, "BEGIN IMMEDIATE", body);
    };
    if constexpr (std::is_void_v<std::invoke_result_t<F&, SQLite::Database&>>) {
        transaction();
        publish(std::move(change));
    } else {
        auto result = transaction();
        publish(std::move(change));
        return result;
    }
}

template <class F>
auto DatabasePool::runRead(F& body, QSet<QString>* tables) -> std::invoke_result_t<F&, SQLite::Database&> {
    ReadLease lease(*this);
    TrackingScope tracking(*this, lease.connection(), nullptr, tables);
    return detail::inTransaction(lease.connection(), "BEGIN DEFERRED", body);
}

// g++ 12 destroys temporaries inside a co_await expression twice, so every awaited task and every lambda
// below is a named local first.

template <class F>
auto DatabasePool::writeNow(F body, Durability durability) -> std::invoke_result_t<F, SQLite::Database&> {
    requireOffWriterThread();
    auto job = [&] { return runWrite(body, durability); };
    return detail::runAndWait(&m_writerThread, job);
}

// A pool held by a task that may outlive the pool's owners (an awaiting coroutine, a catch-up after a run of
// writes). The pool's end waits for its threads and closes its connections, the last of which copies the
// write-ahead log back into the file: tens of milliseconds after a large index. When the last hold goes on
// the main thread, as a task's frame does after its last wait, that end is handed to a worker.
class HeldPool {
public:
    explicit HeldPool(std::shared_ptr<DatabasePool> pool)
        : m_pool(std::move(pool)) {}
    ~HeldPool();
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    DatabasePool* operator->() const { return m_pool.get(); }
    DatabasePool& operator*() const { return *m_pool; }
    const std::shared_ptr<DatabasePool>& shared() const { return m_pool; }

private:
    std::shared_ptr<DatabasePool> m_pool;
};

// The awaiting coroutines hold the pool; the jobs only point at it. A job's function object may be
// destroyed on the worker after the coroutine has let the pool go, and the last reference dropped there
// would make the pool wait for its own thread. While a job runs, its coroutine is suspended (and holds
// the pool), or the pool's destructor is waiting for the job.

template <class F>
auto DatabasePool::write(F body, Durability durability, WriteRun run)
    -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>> {
    const HeldPool self(shared_from_this());
    auto job = [pool = this, durability, run, body = std::move(body)]() mutable {
        return pool->runWrite(body, durability, run);
    };
    auto task = runOnWorker(std::move(job), &m_writerThread);
    co_return co_await std::move(task);
}

template <class F>
auto DatabasePool::onWriter(F body) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>> {
    const HeldPool self(shared_from_this());
    auto job = [pool = this, body = std::move(body)]() mutable {
        const WriteCount counted(*pool);
        return body(*pool->m_writer);
    };
    auto task = runOnWorker(std::move(job), &m_writerThread);
    co_return co_await std::move(task);
}

template <class F>
auto DatabasePool::onWriterNow(F body) -> std::invoke_result_t<F, SQLite::Database&> {
    requireOffWriterThread();
    auto job = [&] {
        const WriteCount counted(*this);
        return body(*m_writer);
    };
    return detail::runAndWait(&m_writerThread, job);
}

template <class F>
auto DatabasePool::readNow(F body) -> std::invoke_result_t<F, SQLite::Database&> {
    if (!isInMemory()) return runRead(body, nullptr);
    requireOffWriterThread();
    auto job = [&] { return runRead(body, nullptr); };
    return detail::runAndWait(&m_writerThread, job);
}

template <class F>
bool DatabasePool::tryReadNow(F& body) {
    if (isInMemory()) return false;
    size_t index = 0;
    SQLite::Database* connection = tryAcquireReader(index);
    if (!connection) return false;
    struct Release {
        DatabasePool& pool;
        size_t index;
        ~Release() { pool.releaseReader(index); }
    } release{*this, index};
    detail::inTransaction(*connection, "BEGIN DEFERRED", body);
    return true;
}

template <class F>
auto DatabasePool::read(F body) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>> {
    static_assert(!std::is_void_v<std::invoke_result_t<F, SQLite::Database&>>, "a read returns what it read");
    auto task = trackedRead(std::move(body));
    auto tracked = co_await std::move(task);
    co_return std::move(tracked.first);
}

template <class F>
auto DatabasePool::trackedRead(F body)
    -> QCoro::Task<std::pair<std::invoke_result_t<F, SQLite::Database&>, TrackedRead>> {
    using Result = std::pair<std::invoke_result_t<F, SQLite::Database&>, TrackedRead>;
    const HeldPool self(shared_from_this());
    auto job = [pool = this, body = std::move(body)]() mutable {
        TrackedRead tracked;
        auto result = pool->runRead(body, &tracked.tables);
        return Result(std::move(result), std::move(tracked));
    };
    auto task = runOnWorker(std::move(job), readThreads());
    co_return co_await std::move(task);
}

} // namespace corvane::db

Q_DECLARE_METATYPE(corvane::db::DatabaseChange)
