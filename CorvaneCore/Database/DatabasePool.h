#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>

#include <exception>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace corvane::db {

// What a committed write touched, as the authorizer saw it while its statements were prepared.
struct DatabaseChange {
    QSet<QString> tables;
    // A table was created or dropped: every observation must fetch again.
    bool schemaChanged = false;
};

struct PoolConfiguration {
    // Runs on every new connection before its first statement (SQL functions are registered here).
    std::function<void(SQLite::Database&)> prepareConnection;
    int readerCount = 4;
    int busyTimeoutMilliseconds = 5000;
};

class DatabasePool;

// Emits on the pool's owning thread after every commit of the writer.
class DatabaseCommitNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void committed(const corvane::db::DatabaseChange& change);
};

// One writer connection on a serial worker and a few reader connections, all in WAL mode with foreign
// keys on. Statements never run on the caller's thread: `read` and `write` run a function on a pool
// thread inside a transaction and are awaited. An in-memory database has one connection, which serves
// reads too.
class DatabasePool : public std::enable_shared_from_this<DatabasePool> {
public:
    static std::shared_ptr<DatabasePool> open(const QString& path, PoolConfiguration configuration = {});
    static std::shared_ptr<DatabasePool> inMemory(PoolConfiguration configuration = {});
    ~DatabasePool();

    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;

    const QString& path() const { return m_path; }
    bool isInMemory() const { return m_readers.empty(); }

    // Runs `body(connection)` in an immediate transaction on the writer and commits; an exception rolls
    // back and reaches the awaiting caller unchanged. Observers learn of the commit afterwards.
    template <class F>
    auto write(F body) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>>;

    // Runs `body(connection)` in a deferred read transaction on a reader: a consistent snapshot of the
    // last commit.
    template <class F>
    auto read(F body) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>>;

    // Runs `body` on the writer outside any transaction the pool opens (migrations manage their own).
    template <class F>
    auto onWriter(F body) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>>;

    // Blocking forms for code that already runs on a worker thread (start-up's open, benchmarks). Never
    // call them on the main thread.
    template <class F>
    auto writeNow(F body) -> std::invoke_result_t<F, SQLite::Database&>;
    template <class F>
    auto readNow(F body) -> std::invoke_result_t<F, SQLite::Database&>;
    template <class F>
    auto onWriterNow(F body) -> std::invoke_result_t<F, SQLite::Database&>;

    // Lives on the thread that opened the pool; connect to `committed` to follow changes.
    DatabaseCommitNotifier* notifier() const { return m_notifier.get(); }

    // The tables a read touched; used by observations to decide which commits concern them.
    struct TrackedRead {
        QSet<QString> tables;
    };
    template <class F>
    auto trackedRead(F body) -> QCoro::Task<std::pair<std::invoke_result_t<F, SQLite::Database&>, TrackedRead>>;

private:
    DatabasePool() = default;

    struct Reader {
        std::unique_ptr<SQLite::Database> connection;
        bool busy = false;
    };

    void configure(SQLite::Database& connection, bool writer);
    SQLite::Database& acquireReader(size_t& index);
    void releaseReader(size_t index);

    // Runs on the writer thread; wraps a write in a transaction and collects the change.
    template <class R>
    R runWrite(const std::function<R(SQLite::Database&)>& body, DatabaseChange& change);
    void beginTracking(SQLite::Database& connection, DatabaseChange* writes, QSet<QString>* reads);
    void endTracking(SQLite::Database& connection);
    void publish(DatabaseChange change);

    template <class R, class F>
    static QCoro::Task<R> await(QThreadPool* pool, F job);

    QString m_path;
    PoolConfiguration m_configuration;
    std::unique_ptr<SQLite::Database> m_writer;
    std::vector<Reader> m_readers;
    std::mutex m_readersMutex;
    std::condition_variable m_readerFree;
    QThreadPool m_writerThread;
    QThreadPool m_readerThreads;
    std::unique_ptr<DatabaseCommitNotifier> m_notifier;
};

// ---- implementation of the templates ----

namespace detail {
template <class R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
    R take()
    {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
    void take()
    {
        if (error) std::rethrow_exception(error);
    }
};

template <class R, class F>
Outcome<R> capture(F& job)
{
    Outcome<R> outcome;
    try {
        if constexpr (std::is_void_v<R>)
            job();
        else
            outcome.value.emplace(job());
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Guards a transaction: rolls back unless committed.
class TransactionGuard {
public:
    TransactionGuard(SQLite::Database& db, const char* begin) : m_db(db) { m_db.exec(begin); }
    ~TransactionGuard()
    {
        if (!m_done) {
            try {
                m_db.exec("ROLLBACK");
            } catch (...) {
            }
        }
    }
    void commit()
    {
        m_db.exec("COMMIT");
        m_done = true;
    }

private:
    SQLite::Database& m_db;
    bool m_done = false;
};
} // namespace detail

// g++ 12 destroys temporaries inside a co_await expression twice, so every awaited task and every lambda
// below is a named local first.
template <class R, class F>
QCoro::Task<R> DatabasePool::await(QThreadPool* pool, F job)
{
    auto wrapped = [job = std::move(job)]() mutable { return detail::capture<R>(job); };
    QFuture<detail::Outcome<R>> future = QtConcurrent::run(pool, std::move(wrapped));
    detail::Outcome<R> outcome = co_await future;
    co_return outcome.take();
}

template <class F>
auto DatabasePool::writeNow(F body) -> std::invoke_result_t<F, SQLite::Database&>
{
    using R = std::invoke_result_t<F, SQLite::Database&>;
    auto self = shared_from_this();
    DatabaseChange change;
    auto job = [&]() -> R { return runWrite<R>(std::function<R(SQLite::Database&)>(body), change); };
    QFuture<detail::Outcome<R>> future =
        QtConcurrent::run(&m_writerThread, [&job]() { return detail::capture<R>(job); });
    detail::Outcome<R> outcome = future.result();
    if (!outcome.error) publish(std::move(change));
    return outcome.take();
}

template <class F>
auto DatabasePool::write(F body) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>>
{
    using R = std::invoke_result_t<F, SQLite::Database&>;
    auto self = shared_from_this();
    auto change = std::make_shared<DatabaseChange>();
    std::function<R(SQLite::Database&)> fn(std::move(body));
    auto job = [self, change, fn]() { return self->runWrite<R>(fn, *change); };
    auto task = await<R>(&m_writerThread, std::move(job));
    if constexpr (std::is_void_v<R>) {
        co_await std::move(task);
        publish(std::move(*change));
    } else {
        R result = co_await std::move(task);
        publish(std::move(*change));
        co_return result;
    }
}

template <class R>
R DatabasePool::runWrite(const std::function<R(SQLite::Database&)>& body, DatabaseChange& change)
{
    SQLite::Database& db = *m_writer;
    beginTracking(db, &change, nullptr);
    struct EndTracking {
        DatabasePool* pool;
        SQLite::Database& db;
        ~EndTracking() { pool->endTracking(db); }
    } end{this, db};
    detail::TransactionGuard transaction(db, "BEGIN IMMEDIATE");
    if constexpr (std::is_void_v<R>) {
        body(db);
        transaction.commit();
    } else {
        R result = body(db);
        transaction.commit();
        return result;
    }
}

template <class F>
auto DatabasePool::onWriter(F body) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>>
{
    using R = std::invoke_result_t<F, SQLite::Database&>;
    auto self = shared_from_this();
    auto job = [self, body = std::move(body)]() mutable { return body(*self->m_writer); };
    auto task = await<R>(&m_writerThread, std::move(job));
    co_return co_await std::move(task);
}

template <class F>
auto DatabasePool::onWriterNow(F body) -> std::invoke_result_t<F, SQLite::Database&>
{
    using R = std::invoke_result_t<F, SQLite::Database&>;
    auto job = [&]() -> R { return body(*m_writer); };
    return QtConcurrent::run(&m_writerThread, [&job]() { return detail::capture<R>(job); }).result().take();
}

template <class F>
auto DatabasePool::readNow(F body) -> std::invoke_result_t<F, SQLite::Database&>
{
    using R = std::invoke_result_t<F, SQLite::Database&>;
    if (isInMemory()) {
        auto job = [&]() -> R {
            detail::TransactionGuard transaction(*m_writer, "BEGIN DEFERRED");
            if constexpr (std::is_void_v<R>) {
                body(*m_writer);
                transaction.commit();
            } else {
                R result = body(*m_writer);
                transaction.commit();
                return result;
            }
        };
        return QtConcurrent::run(&m_writerThread, [&job]() { return detail::capture<R>(job); }).result().take();
    }
    auto job = [&]() -> R {
        size_t index = 0;
        SQLite::Database& db = acquireReader(index);
        struct Release {
            DatabasePool* pool;
            size_t index;
            ~Release() { pool->releaseReader(index); }
        } release{this, index};
        detail::TransactionGuard transaction(db, "BEGIN DEFERRED");
        if constexpr (std::is_void_v<R>) {
            body(db);
            transaction.commit();
        } else {
            R result = body(db);
            transaction.commit();
            return result;
        }
    };
    return QtConcurrent::run(&m_readerThreads, [&job]() { return detail::capture<R>(job); }).result().take();
}

template <class F>
auto DatabasePool::read(F body) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database&>>
{
    static_assert(!std::is_void_v<std::invoke_result_t<F, SQLite::Database&>>, "a read returns what it read");
    auto task = trackedRead(std::move(body));
    auto tracked = co_await std::move(task);
    co_return std::move(tracked.first);
}

template <class F>
auto DatabasePool::trackedRead(F body)
    -> QCoro::Task<std::pair<std::invoke_result_t<F, SQLite::Database&>, TrackedRead>>
{
    using R = std::invoke_result_t<F, SQLite::Database&>;
    using Result = std::pair<R, TrackedRead>;
    auto self = shared_from_this();
    auto job = [self, body = std::move(body)]() mutable -> Result {
        const bool shared = self->isInMemory();
        size_t index = 0;
        SQLite::Database& db = shared ? *self->m_writer : self->acquireReader(index);
        struct Release {
            DatabasePool* pool;
            bool shared;
            size_t index;
            ~Release()
            {
                if (!shared) pool->releaseReader(index);
            }
        } release{self.get(), shared, index};
        TrackedRead tracked;
        self->beginTracking(db, nullptr, &tracked.tables);
        struct EndTracking {
            DatabasePool* pool;
            SQLite::Database& db;
            ~EndTracking() { pool->endTracking(db); }
        } end{self.get(), db};
        detail::TransactionGuard transaction(db, "BEGIN DEFERRED");
        R result = body(db);
        transaction.commit();
        return Result(std::move(result), std::move(tracked));
    };
    auto task = await<Result>(isInMemory() ? &m_writerThread : &m_readerThreads, std::move(job));
    co_return co_await std::move(task);
}

} // namespace corvane::db

Q_DECLARE_METATYPE(corvane::db::DatabaseChange)
