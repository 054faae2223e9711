// File events and registry following: which computers are watched, which changes matter, the
// debouncing of changes into passes, and the safety timer.
#include "CorvaneCore/Indexer/Indexer_p.h"

#include <QUuid>

#include <algorithm>
#include <chrono>
#include <utility>

namespace corvane {

namespace {

using namespace std::chrono_literals;

// Every further change starts this wait anew.
constexpr std::chrono::nanoseconds quietPeriod = 500ms;
// Counted from the first change still waiting, so that changes arriving without a pause cannot put
// off the pass for good.
constexpr std::chrono::nanoseconds longestWait = 2s;
// Runs from the end of one timed pass to the start of the next sleep's end, so a long pass moves
// the later ones back.
constexpr std::chrono::nanoseconds safetyInterval = 60s;

} // namespace

// Runs until the channel gives no more changes. Both kinds of change renew the watch of the
// computer concerned, but only an addition asks for a refresh.
Indexer::Pump Indexer::follow(Channel<ProviderRegistry::Change> changes) {
    for (;;) {
        auto next = changes.next();
        std::optional<ProviderRegistry::Change> change = co_await next;
        if (!change) break;
        // Read after the wait, so the list may already hold later changes too; watchRoots() then
        // finds nothing new when their turn comes.
        const QList<ProviderRegistry::Entry> entries = m_registry->all();
        if (const auto* removed = std::get_if<ProviderRegistry::Removed>(&*change)) {
            m_health.remove(removed->instance);
            watchRoots(removed->instance.machine, entries);
        } else {
            const auto& added = std::get<ProviderRegistry::Added>(*change);
            watchRoots(added.entry.machine(), entries);
            refreshInBackground(RefreshReason::instancesChanged(), beginBackground());
        }
    }
}

// Makes the computer's single watch fit its present entries. One watch covers the roots of all its
// adapters, so a change to one of them replaces the whole watch.
void Indexer::watchRoots(const std::optional<MachineID>& machine,
                         const QList<ProviderRegistry::Entry>& entries) {
    QList<ProviderRegistry::Entry> own;
    QHash<ProviderInstance, quint64> instances;
    for (const ProviderRegistry::Entry& entry : entries) {
        if (entry.machine() != machine) continue;
        own.append(entry);
        instances.insert(entry.instance, entry.generation);
    }
    const auto found = m_watches.find(machine);
    if (found != m_watches.end()) {
        // The generations are compared as well, so an instance registered again under a new
        // generation gets a new watch, while an unchanged set keeps the running one.
        if (found->second->instances == instances) return;
        // Erased before the returns below, so a computer left without entries, roots or a watcher
        // keeps no outdated watch.
        m_watches.erase(found);
    }
    if (own.isEmpty()) return;

    QStringList roots;
    QList<std::shared_ptr<const SessionProvider>> providers;
    for (const ProviderRegistry::Entry& entry : std::as_const(own)) {
        roots.append(entry.provider->storageRoots());
        providers.append(entry.provider);
    }
    if (roots.isEmpty()) return;
    // The first entry's watcher serves all entries of the computer.
    const std::shared_ptr<FileSystemWatching> watcher = own.first().ports.watcher;
    if (!watcher) return;

    auto watch = std::make_unique<Watch>();
    watch->instances = std::move(instances);
    // Links are resolved only where the paths are this computer's.
    watch->files = std::make_shared<const IndexedFiles>(providers, !machine.has_value());
    watch->pump =
        std::make_unique<Pump>(pumpEvents(watcher->events(roots, watch->files->exclusions()), watch->files));
    m_watches[machine] = std::move(watch);
}

// Takes the stream and the shared files by value, so that both live in the coroutine's frame for
// as long as it is suspended between events.
Indexer::Pump Indexer::pumpEvents(QCoro::AsyncGenerator<FileWatchEvent> events,
                                  std::shared_ptr<const IndexedFiles> files) {
    auto it = co_await events.begin();
    while (it != events.end()) {
        consume(*it, *files);
        co_await ++it;
    }
}

void Indexer::consume(const FileWatchEvent& event, const IndexedFiles& files) {
    if (!event.isChanges()) return;
    const QList<FileChange> changes = event.changeList();
    // Only the latest change that matters counts.
    const auto latest = std::find_if(changes.crbegin(), changes.crend(),
                                     [&files](const FileChange& change) { return files.matters(change); });
    if (latest == changes.crend()) return;
    // Transcripts that a moved or remounted tree brings back are unchanged files, which only a sweep finds.
    if (std::any_of(changes.cbegin(), changes.cend(),
                    [&files](const FileChange& change) { return files.concernsWholeTree(change); }))
        m_pendingSweep = true;
    note(*latest);
}

// Replaces the waiting path and starts the debounce again. Only the last path noted reaches the
// refresh.
void Indexer::note(const FileChange& change) {
    m_pendingChange = change.path;
    const MonotonicInstant now = m_clock->monotonicNow();
    if (!m_pendingSince) m_pendingSince = now;
    const std::chrono::nanoseconds waited = now - *m_pendingSince;
    // A change 0.3 s after the first waits the full 500 ms; one after 1.8 s waits the 200 ms left
    // of the 2 s; one after 2 s or more waits no time, as the negative rest is raised to zero.
    const std::chrono::nanoseconds delay =
        std::max(std::chrono::nanoseconds(0), std::min(quietPeriod, longestWait - waited));
    if (m_debounceTask) m_debounceTask->cancel();
    // A new source is needed because the token of the old one stays cancelled.
    m_debounceTask.emplace();
    debounce(delay, m_debounceTask->token());
}

QCoro::Task<> Indexer::debounce(std::chrono::nanoseconds delay, CancellationToken token) {
    const auto alive = m_lifetime.watch();
    auto sleeping = m_clock->sleep(delay, token);
    co_await std::move(sleeping);
    // The guard is asked before any member is used, as the indexer may have gone during the sleep.
    // A debounce replaced by a newer change ends here through its token.
    if (alive.isGone() || token.isCancelled()) co_return;
    try {
        auto flushing = flushPendingChange(token);
        co_await alive(std::move(flushing));
    } catch (const CancellationError&) {
    }
}

QCoro::Task<> Indexer::flushPendingChange(CancellationToken token) {
    if (token.isCancelled() || !m_pendingChange) co_return;
    const auto alive = m_lifetime.watch();
    // The path and its start time are taken before the refresh, so a change noted during the pass
    // counts its own 2 s from the beginning.
    const QString path = *std::exchange(m_pendingChange, std::nullopt);
    m_pendingSince.reset();
    // The queued flag is only ever raised here, so a sweep that is already queued is kept when
    // this flush brings none.
    if (std::exchange(m_pendingSweep, false)) m_queuedSweep = true;
    // Kept apart from the debounce, so that a change noted during the pass starts a new debounce
    // instead of cancelling this flush; `stop()` still cancels it.
    const QUuid id = QUuid::createUuid();
    if (m_debounceTask) {
        m_flushes.emplace(id, std::move(*m_debounceTask));
        m_debounceTask.reset();
    }
    auto refreshing = refresh(RefreshReason::fileChange(path), token);
    co_await alive(std::move(refreshing));
    m_flushes.erase(id);
}

QCoro::Task<> Indexer::runSafetyTimer(CancellationToken token) {
    const auto alive = m_lifetime.watch();
    try {
        for (;;) {
            if (token.isCancelled()) co_return;
            // Sleeps first, so starting the timer causes no pass by itself.
            auto sleeping = m_clock->sleep(safetyInterval, token);
            co_await std::move(sleeping);
            if (alive.isGone() || token.isCancelled()) co_return;
            auto refreshing = refresh(RefreshReason::safetyTimer(), token);
            // Waiting for the pass keeps two passes of this timer from overlapping.
            co_await alive(std::move(refreshing));
        }
    } catch (const CancellationError&) {
    }
}

} // namespace corvane
