#pragma once

// What the Indexer's files share: its owned coroutines, its watches and background work.

#include "CorvaneCore/Concurrency/NextTurn.h"
#include "CorvaneCore/Indexer/IndexedFiles.h"
#include "CorvaneCore/Indexer/Indexer.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane {

// A coroutine that starts at once and is destroyed with its owner, wherever it is suspended. It awaits
// only awaiters that withdraw when destroyed (channels, watch streams), and reaches the indexer only
// synchronously between its suspensions, so it never runs against an indexer that has gone.
struct Indexer::Pump {
    struct promise_type {
        Pump get_return_object() { return Pump(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        // A stream that threw only ends the pump.
        void unhandled_exception() {}
    };

    Pump(Pump&& other) noexcept
        : handle(std::exchange(other.handle, {})) {}
    Pump& operator=(Pump&&) = delete;
    ~Pump() {
        if (handle) handle.destroy();
    }

    std::coroutine_handle<promise_type> handle;

private:
    explicit Pump(std::coroutine_handle<promise_type> h)
        : handle(h) {}
};

// The storage-root watch of one computer: its instances with their generations, and the pump that
// reads its watcher's stream.
struct Indexer::Watch {
    QHash<ProviderInstance, quint64> instances;
    std::shared_ptr<const IndexedFiles> files;
    std::unique_ptr<Pump> pump;
};

struct Indexer::Prefetched {
    // The stored cursor it began from.
    std::optional<IndexCursor> from;
    DiscoveryBatch batch;
};

struct Indexer::Prefetch {
    quint64 generation = 0;
    std::shared_ptr<IndexPass> pass;
    // Reads the stored cursors, then discovers from them; none when the cursors could not be read.
    // Taken by the pass that uses it; one let go unfinished ends on its worker and is dropped.
    std::optional<QCoro::Task<std::optional<Prefetched>>> discovery;
};

// The stamps of one instance's source cursors (`SourceCursors::stamps`), read from the store once for the
// discoveries that share one memo and kept as the indexer's own writes left them since: a backlog is worked
// off in many discoveries, each of which compares every listed file with its cursor. Only the indexer
// writes an instance's cursors, and a rebuild or a removed computer ends the memo first.
class Indexer::SourceStamps {
public:
    // The stamps the store holds now; read through `stored` at the first call, on the caller's thread.
    QHash<QString, IngestCursor> current(const SourceCursors& stored);
    // A write has committed these chunks' cursors. Never waits for a read of the store.
    void committed(const QList<QueryChunk>& chunks);
    // The memo's stamps of `entry`'s instance.
    static std::shared_ptr<SourceStamps> of(IndexPass& pass, const ProviderRegistry::Entry& entry);

private:
    void mergeCommitted();

    std::mutex m_lock;
    std::optional<QHash<QString, IngestCursor>> m_stamps;
    // Committed since the last call; merged at the next, also when the first read was under way.
    QList<std::pair<QString, IngestCursor>> m_committed;
};

// One piece of background work, cancelled by `stop()`.
struct Indexer::Background {
    CancellationSource source;
};

namespace indexing {

// The text of an error for the log.
QString errorText(const std::exception_ptr& error);
// The error for the log: what kind of failure it was in the clear, then its text, which may name files and
// is private.
QString loggedError(const std::exception_ptr& error);

} // namespace indexing

} // namespace corvane
