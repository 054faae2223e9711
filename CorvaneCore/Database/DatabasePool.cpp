#include "CorvaneCore/Database/DatabasePool.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>

#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

namespace corvane::db {

// Preparing a statement costs more than most index writes spend running it, and the triggers of the
// prompt tables make it dearer still. Each entry remembers what its authorizer reported, since a
// statement reused in a later transaction is not authorized again.
class KeptStatements {
public:
    struct Entry {
        std::shared_ptr<SQLite::Statement> statement;
        QSet<QString> writes;
        // The transaction that last had it: a first use in a transaction finds it clean and its tables
        // not yet counted.
        quint64 usedIn = 0;
    };
    // Enough for every fixed text of the index's writes; texts made to measure come and go.
    static constexpr size_t limit = 160;

    std::unordered_map<std::string, Entry> entries;
    // Handed out in the current transaction: reset when it ends, so none holds the database open.
    std::vector<std::shared_ptr<SQLite::Statement>> used;
    // Counts the transactions that used kept statements, from 1.
    quint64 transaction = 1;

    void release() {
        if (used.empty()) return;
        ++transaction;
        for (const std::shared_ptr<SQLite::Statement>& statement : used) {
            statement->tryReset();
            // Lets go of the bound texts; it cannot fail.
            try {
                statement->clearBindings();
            } catch (const std::exception&) {
            }
        }
        used.clear();
    }
    void makeRoom() {
        if (entries.size() < limit) return;
        // Those not in the current transaction's hands.
        for (auto it = entries.begin(); it != entries.end();)
            it = it->second.statement.use_count() == 1 ? entries.erase(it) : std::next(it);
    }
};

// A reader's statements kept across its reads, each with the tables it reads. Used only by the thread
// that holds the reader.
class ReaderStatements {
public:
    struct Entry {
        sqlite3_stmt* statement = nullptr;
        QSet<QString> reads;
    };
    // The texts of a few lists' filters; texts beyond are kept in place of the oldest ones.
    static constexpr size_t limit = 24;

    ReaderStatements() = default;
    ReaderStatements(const ReaderStatements&) = delete;
    ReaderStatements& operator=(const ReaderStatements&) = delete;
    ~ReaderStatements() { clear(); }

    void clear() {
        for (auto& [sql, entry] : entries)
            sqlite3_finalize(entry.statement);
        entries.clear();
    }

    std::unordered_map<std::string, Entry> entries;
};

namespace {

struct Tracking {
    DatabaseChange* writes = nullptr;
    QSet<QString>* reads = nullptr;
    SQLite::Database* connection = nullptr;
    KeptStatements* kept = nullptr;
};

// A connection is used by one thread at a time and tracking never nests, so one record per thread does.
thread_local Tracking tracking;

// Called while statements of `connection` are prepared: records which tables a write changes and a read
// reads, while the connection is tracked.
int authorize(void* connection, int action, const char* a1, const char* a2, const char*, const char*) {
    const Tracking* current = &tracking;
    if (current->connection != connection) return SQLITE_OK;
    switch (action) {
    case SQLITE_READ:
        if (current->reads && a1) current->reads->insert(QString::fromUtf8(a1));
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (current->writes && a1) current->writes->tables.insert(QString::fromUtf8(a1));
        break;
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_VTABLE:
        if (current->writes) {
            current->writes->schemaChanged = true;
            if (a1) current->writes->tables.insert(QString::fromUtf8(a1));
        }
        break;
    case SQLITE_ALTER_TABLE:
        if (current->writes) {
            current->writes->schemaChanged = true;
            if (a2) current->writes->tables.insert(QString::fromUtf8(a2));
        }
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

// SQLite keeps its memory statistics under one process-wide mutex taken on every allocation, and this
// build of the library has no lookaside memory, so parallel reads queued on that mutex. Nothing here reads
// the statistics. It can only be set before SQLite starts; a library already started keeps them.
void stopMemoryStatistics() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace

DatabasePool::DatabasePool(QString path, PoolConfiguration configuration)
    : m_path(std::move(path))
    , m_configuration(std::move(configuration))
    , m_notifier(std::make_unique<DatabaseCommitNotifier>()) {
    qRegisterMetaType<DatabaseChange>();
    // The notifier emits on the writer's thread and receives nothing, so it keeps no thread: the thread
    // that opened the pool may end long before the pool does.
    m_notifier->moveToThread(nullptr);
    stopMemoryStatistics();
    m_writerThread.setMaxThreadCount(1);
    m_writerThread.setExpiryTimeout(-1);
    m_checkpointThread.setMaxThreadCount(1);
    if (m_path != QStringLiteral(":memory:"))
        m_readerThreads.setMaxThreadCount(std::max(1, m_configuration.readerCount));
}

QCoro::Task<std::shared_ptr<DatabasePool>> DatabasePool::open(QString path, PoolConfiguration configuration) {
    std::shared_ptr<DatabasePool> pool(new DatabasePool(std::move(path), std::move(configuration)));
    auto job = [raw = pool.get()] { raw->openConnections(); };
    auto task = runOnWorker(std::move(job), &pool->m_writerThread);
    co_await std::move(task);
    co_return pool;
}

QCoro::Task<std::shared_ptr<DatabasePool>> DatabasePool::inMemory(PoolConfiguration configuration) {
    auto task = open(QStringLiteral(":memory:"), std::move(configuration));
    co_return co_await std::move(task);
}

void DatabasePool::openConnections() {
    m_writerThreadID = std::this_thread::get_id();
    m_kept = std::make_unique<KeptStatements>();
    const std::string file = m_path.toStdString();
    // A connection is only ever used by one thread at a time (the writer's, or the one holding a reader's
    // lease), so SQLite's own per-call locking would only cost time.
    m_writer = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE |
                                                            SQLite::OPEN_NOMUTEX);
    configure(*m_writer, true);
    if (m_path == QStringLiteral(":memory:")) return;
    m_checkpointer = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    m_checkpointer->setBusyTimeout(m_configuration.busyTimeoutMilliseconds);
    // A connection learns that the file keeps a write-ahead log only once it has read it.
    m_checkpointer->exec("PRAGMA journal_mode");
    // Replaces SQLite's own automatic checkpoint, which runs inside the committing write.
    sqlite3_wal_hook(m_writer->getHandle(), &DatabasePool::walCommitted, this);
    for (int i = 0; i < m_readerThreads.maxThreadCount(); ++i) {
        Reader reader;
        reader.connection =
            std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
        configure(*reader.connection, false);
        reader.statements = std::make_unique<ReaderStatements>();
        m_readers.push_back(std::move(reader));
    }
}

DatabasePool::~DatabasePool() {
    m_closing = true;
    m_writerThread.waitForDone();
    m_readerThreads.waitForDone();
    m_checkpointThread.waitForDone();
}

HeldPool::~HeldPool() {
    // A use count of one may grow only through this hold, which nobody else sees: it is the last.
    if (!m_pool || m_pool.use_count() != 1 || m_pool->isInMemory()) return;
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) return;
    // The application waits for the global pool's jobs before it ends.
    QThreadPool::globalInstance()->start([pool = std::move(m_pool)]() mutable { pool.reset(); });
}

namespace {

// SQLite's own threshold for a checkpoint.
constexpr int checkpointPages = 1000;
// How far the log may run ahead of the copies beside before one of the index's writes copies it first.
constexpr int logBoundPages = 4000;
// A copy that a reader's older state stopped short is tried again this often, this many times at most,
// while no commit asks for another.
constexpr std::chrono::milliseconds copyRetryPause{20};
constexpr int copyRetries = 250;

} // namespace

int DatabasePool::walCommitted(void* context, sqlite3*, const char*, int pages) {
    auto* pool = static_cast<DatabasePool*>(context);
    pool->m_logPages = pages;
    // What a run left in the log, which its copy beside works through first; none once the log started over.
    if (pool->m_runGoesOn || pages < pool->m_logOfRun) pool->m_logOfRun = pool->m_runGoesOn ? pages : 0;
    // Never copied here: this runs inside the commit, whose writer (a person's, maybe) would wait for the
    // copy and its flush. While a run of writes goes on (an index's backlog) the log is left to grow, so
    // that their copies and flushes do not slow the run; its last write has it copied.
    if (pages < checkpointPages || pool->m_runGoesOn) return SQLITE_OK;
    pool->m_checkpointWanted = true;
    if (pool->m_checkpointing.exchange(true)) return SQLITE_OK;
    pool->m_checkpointThread.start([pool] {
        for (;;) {
            pool->m_checkpointWanted = false;
            // A passive checkpoint copies what no reader still needs and never blocks the writer. Its
            // failures are those of a busy database, which a later commit's checkpoint retries. One that
            // a reader stopped short is tried again here, so that a run's log is not left to the writer.
            for (int attempt = 0; attempt <= copyRetries && !pool->m_closing; ++attempt) {
                if (attempt > 0) std::this_thread::sleep_for(copyRetryPause);
                int logged = 0;
                int copied = 0;
                {
                    const std::lock_guard checkpoint(pool->m_checkpointMutex);
                    sqlite3_wal_checkpoint_v2(pool->m_checkpointer->getHandle(), "main",
                                              SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
                }
                if (copied >= logged || pool->m_checkpointWanted) break;
            }
            pool->m_checkpointing = false;
            // Commits made meanwhile are copied too, by this job or by the one a commit has just begun.
            if (!pool->m_checkpointWanted || pool->m_checkpointing.exchange(true)) break;
        }
    });
    return SQLITE_OK;
}

void DatabasePool::boundLogBeforeWrite() {
    // A run's log is copied beside once its last write has committed, not by that write nor by the writes
    // after it: only what they added counts.
    if (!m_checkpointer || m_lastWriteInRun || m_logPages - m_logOfRun < logBoundPages) return;
    // The log starts over only at a write that begins after a complete copy, which copies beside never
    // reach while commits come faster. Between its transactions the writer holds no statement open, so
    // SQLite lets it copy what is left, once a copy under way beside has ended. Its failures are those
    // of a busy database, which the next write retries.
    const std::lock_guard checkpoint(m_checkpointMutex);
    sqlite3_wal_checkpoint_v2(m_writer->getHandle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void DatabasePool::configure(SQLite::Database& connection, bool writer) {
    connection.setBusyTimeout(m_configuration.busyTimeoutMilliseconds);
    if (writer && m_path != QStringLiteral(":memory:")) connection.exec("PRAGMA journal_mode = WAL");
    connection.exec("PRAGMA foreign_keys = ON");
    // The default 2 MiB page cache cannot hold the sessions table of a large index, so every list would
    // read it again from the file; pages are taken only as they are used.
    connection.exec("PRAGMA cache_size = -32768");
    if (writer) connection.exec("PRAGMA synchronous = NORMAL");
    if (!writer) connection.exec("PRAGMA query_only = ON");
    if (m_configuration.prepareConnection) m_configuration.prepareConnection(connection);
    // Installed once: setting an authorizer expires every statement of the connection, the kept ones too.
    // It records nothing until the connection is tracked.
    sqlite3_set_authorizer(connection.getHandle(), authorize, &connection);
}

SQLite::Database& DatabasePool::acquireReader(size_t& index) {
    std::unique_lock lock(m_readersMutex);
    for (;;) {
        for (size_t i = 0; i < m_readers.size(); ++i) {
            if (!m_readers[i].busy) {
                m_readers[i].busy = true;
                index = i;
                return *m_readers[i].connection;
            }
        }
        m_readerFree.wait(lock);
    }
}

SQLite::Database* DatabasePool::tryAcquireReader(size_t& index) {
    std::lock_guard lock(m_readersMutex);
    for (size_t i = 0; i < m_readers.size(); ++i) {
        if (!m_readers[i].busy) {
            m_readers[i].busy = true;
            index = i;
            return m_readers[i].connection.get();
        }
    }
    return nullptr;
}

int DatabasePool::freeReaderCount() const {
    std::lock_guard lock(m_readersMutex);
    return static_cast<int>(std::count_if(m_readers.cbegin(), m_readers.cend(),
                                          [](const Reader& reader) { return !reader.busy; }));
}

void DatabasePool::releaseReader(size_t index) {
    {
        std::lock_guard lock(m_readersMutex);
        m_readers[index].busy = false;
    }
    m_readerFree.notify_one();
}

DatabasePool::ReadLease::ReadLease(DatabasePool& pool)
    : m_pool(pool) {
    if (pool.isInMemory()) {
        m_connection = pool.m_writer.get();
    } else {
        size_t index = 0;
        m_connection = &pool.acquireReader(index);
        m_reader = index;
    }
}

DatabasePool::ReadLease::~ReadLease() {
    if (m_reader) m_pool.releaseReader(*m_reader);
}

void DatabasePool::beginTracking(SQLite::Database& connection, DatabaseChange* writes, QSet<QString>* reads,
                                 KeptStatements* kept) {
    tracking = Tracking{writes, reads, &connection, kept};
}

void DatabasePool::endTracking(SQLite::Database&) {
    if (tracking.kept) tracking.kept->release();
    tracking = Tracking{};
}

std::shared_ptr<SQLite::Statement> keptStatement(SQLite::Database& connection, const std::string& sql) {
    KeptStatements* kept = tracking.kept;
    if (!kept || tracking.connection != &connection || !tracking.writes) return nullptr;
    DatabaseChange& writes = *tracking.writes;
    if (const auto found = kept->entries.find(sql); found != kept->entries.end()) {
        KeptStatements::Entry& entry = found->second;
        if (entry.usedIn == kept->transaction) {
            entry.statement->tryReset();
            entry.statement->clearBindings();
        } else {
            entry.usedIn = kept->transaction;
            writes.tables.unite(entry.writes);
            kept->used.push_back(entry.statement);
        }
        return entry.statement;
    }
    // Prepared against a change of its own, so that what it writes is known apart from the rest.
    DatabaseChange own;
    tracking.writes = &own;
    std::shared_ptr<SQLite::Statement> statement;
    try {
        statement = std::make_shared<SQLite::Statement>(connection, sql);
    } catch (...) {
        tracking.writes = &writes;
        throw;
    }
    tracking.writes = &writes;
    writes.tables.unite(own.tables);
    // One that changes the schema is prepared for each use, as it ever was.
    if (own.schemaChanged) {
        writes.schemaChanged = true;
        return statement;
    }
    kept->makeRoom();
    kept->entries.emplace(sql, KeptStatements::Entry{statement, own.tables, kept->transaction});
    kept->used.push_back(statement);
    return statement;
}

sqlite3_stmt* DatabasePool::keptReaderStatement(SQLite::Database& connection, const std::string& sql) {
    ReaderStatements* statements = nullptr;
    for (const Reader& reader : m_readers)
        if (reader.connection.get() == &connection) statements = reader.statements.get();
    if (!statements) return nullptr;
    QSet<QString>* reads = tracking.connection == &connection ? tracking.reads : nullptr;
    if (const auto found = statements->entries.find(sql); found != statements->entries.end()) {
        sqlite3_reset(found->second.statement);
        sqlite3_clear_bindings(found->second.statement);
        if (reads) reads->unite(found->second.reads);
        return found->second.statement;
    }
    if (statements->entries.size() >= ReaderStatements::limit) statements->clear();
    // Prepared against a record of its own, so that what it reads is known for its later uses.
    ReaderStatements::Entry entry;
    const Tracking outer = tracking;
    tracking = Tracking{nullptr, &entry.reads, &connection, nullptr};
    const int status = sqlite3_prepare_v3(connection.getHandle(), sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &entry.statement, nullptr);
    tracking = outer;
    if (status != SQLITE_OK) {
        sqlite3_finalize(entry.statement);
        throw SQLite::Exception(connection.getHandle(), status);
    }
    if (reads) reads->unite(entry.reads);
    sqlite3_stmt* statement = entry.statement;
    statements->entries.emplace(sql, std::move(entry));
    return statement;
}

void DatabasePool::requireOffWriterThread() const {
    if (std::this_thread::get_id() == m_writerThreadID)
        throw std::logic_error("a blocking database call on the writer's own thread would wait for itself");
}

void DatabasePool::publish(DatabaseChange change) {
    ++m_commits;
    if (change.tables.isEmpty() && !change.schemaChanged) return;
    Q_EMIT m_notifier->committed(change);
}

} // namespace corvane::db
