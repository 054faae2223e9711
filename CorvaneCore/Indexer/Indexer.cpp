// The indexer's construction, start, scheduling of passes, settling, stopping and rebuilding.
#include "CorvaneCore/Indexer/Indexer_p.h"

#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneModel/Files/MirrorError.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QSet>
#include <QThreadPool>

#include <chrono>
#include <cstring>

namespace corvane {

namespace indexing {

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString loggedError(const std::exception_ptr& error) {
    QString kind;
    try {
        std::rethrow_exception(error);
    } catch (const MirrorError& mirror) {
        kind = mirror.kind() == MirrorError::Kind::pending ? QStringLiteral("the copy from that computer is not here yet")
                                                            : QStringLiteral("not among the files copied from that computer");
    } catch (const SystemError& system) {
        kind = system.operation();
        if (system.code() != 0) kind += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(system.code()));
    } catch (...) {
    }
    const QString text = Log::privateText(errorText(error));
    return kind.isEmpty() ? text : kind + QStringLiteral(" (") + text + u')';
}

} // namespace indexing

namespace {

constexpr std::chrono::milliseconds backlogPause{50};

// A pass's memo can hold the listing of thousands of transcripts: whoever lets go of it last, it is
// freed on a worker thread rather than in a stall of the main thread.
std::shared_ptr<IndexPass> newIndexPass() {
    return std::shared_ptr<IndexPass>(new IndexPass, [](IndexPass* pass) {
        if (QThreadPool* pool = QThreadPool::globalInstance())
            pool->start([pass] { delete pass; });
        else
            delete pass;
    });
}

} // namespace

QString Indexer::RefreshReason::logText() const {
    switch (m_kind) {
    case Kind::launch:
        return QStringLiteral("launch");
    case Kind::backlog:
        return QStringLiteral("backlog");
    case Kind::fileChange:
        return QStringLiteral("file change");
    case Kind::safetyTimer:
        return QStringLiteral("safety timer");
    case Kind::sessionLaunched:
        return QStringLiteral("session launched");
    case Kind::userRequested:
        return QStringLiteral("user requested");
    case Kind::instancesChanged:
        return QStringLiteral("instances changed");
    case Kind::projectsResolved:
        return QStringLiteral("projects resolved");
    }
    return {};
}

bool Indexer::RefreshReason::asksForBootstrap() const {
    return m_kind != Kind::backlog && m_kind != Kind::projectsResolved;
}

bool Indexer::RefreshReason::asksForSweep() const {
    return m_kind == Kind::launch || m_kind == Kind::safetyTimer || m_kind == Kind::userRequested ||
           m_kind == Kind::instancesChanged;
}

Indexer::Indexer(std::shared_ptr<IngestionStore> store, std::shared_ptr<ProviderRegistry> registry,
                 std::shared_ptr<ProjectResolver> projects,
                 std::shared_ptr<MachineProjectResolvers> machineProjects, std::shared_ptr<WallClock> clock,
                 QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_registry(std::move(registry))
    , m_projects(std::move(projects))
    , m_machineProjects(std::move(machineProjects))
    , m_clock(std::move(clock)) {}

Indexer::Indexer(std::shared_ptr<IngestionStore> store,
                 const QList<std::shared_ptr<const SessionProvider>>& providers,
                 std::shared_ptr<FileSystemWatching> watcher, std::shared_ptr<FileSystemReading> fileSystem,
                 std::shared_ptr<ProjectResolver> projects,
                 std::shared_ptr<ProcessInspecting> processInspector, std::shared_ptr<WallClock> clock,
                 QObject* parent)
    : Indexer(std::move(store),
              std::make_shared<ProviderRegistry>(
                  providers, ProviderRegistry::MachinePorts{.fileSystem = std::move(fileSystem),
                                                            .watcher = std::move(watcher),
                                                            .processInspector = std::move(processInspector),
                                                            .link = std::nullopt}),
              std::move(projects), nullptr, std::move(clock), parent) {}

Indexer::~Indexer() {
    stop();
}

QList<std::optional<MachineID>> Indexer::watchedMachines() const {
    QList<std::optional<MachineID>> machines;
    for (const auto& watch : m_watches)
        machines.append(watch.first);
    return machines;
}

CancellationToken Indexer::beginBackground() {
    m_background.push_back(std::make_shared<Background>());
    return m_background.back()->source.token();
}

QCoro::Task<> Indexer::start() {
    if (m_isPassing) {
        // A pass run holds the indexer (a refresh can come before start-up reaches here): start once it
        // has ended, rather than leaving the run without watches or timers. Another start under way
        // needs nothing more.
        if (!m_starting && !m_startWaiting) {
            m_startWaiting = true;
            startAfterRun(beginBackground());
        }
        co_return;
    }
    const auto alive = m_lifetime.watch();
    m_isPassing = true;
    m_starting = true;

    // Subscribed before the entries are read, so that no change between the two is lost.
    Channel<ProviderRegistry::Change> changes = m_registry->changes();
    m_following = std::make_unique<Pump>(follow(std::move(changes)));

    const QList<ProviderRegistry::Entry> entries = m_registry->all();
    auto listing = listReturnedTranscripts(entries, CancellationToken());
    co_await alive(std::move(listing));
    for (const ProviderRegistry::Entry& entry : entries) {
        auto bootstrapping = runBootstrap(entry, newIndexPass());
        co_await alive(std::move(bootstrapping));
    }
    auto sweeping = sweepDeletedTranscripts(entries, CancellationToken());
    co_await alive(std::move(sweeping));

    QList<std::optional<MachineID>> machines;
    for (const ProviderRegistry::Entry& entry : entries)
        if (!machines.contains(entry.machine())) machines.append(entry.machine());
    for (const auto& machine : machines)
        watchRoots(machine, entries);

    runSafetyTimer(beginBackground());
    m_backlogPending = true;
    backlogRefresh(beginBackground());

    m_isPassing = false;
    m_starting = false;
    wakeSettleWaiters();
}

QCoro::Task<> Indexer::startAfterRun(CancellationToken token) {
    const auto alive = m_lifetime.watch();
    while (m_isPassing) {
        {
            auto waiting = m_settleWaiters.wait();
            co_await waiting;
        }
        if (alive.isGone()) co_return;
    }
    m_startWaiting = false;
    if (token.isCancelled()) co_return;
    try {
        auto starting = start();
        co_await alive(std::move(starting));
    } catch (const CancellationError&) {
    }
}

QCoro::Task<> Indexer::backlogRefresh(CancellationToken token) {
    const auto alive = m_lifetime.watch();
    // Begins after the start that asks for it has let go of the indexer.
    NextTurn nextTurn;
    co_await nextTurn;
    if (alive.isGone()) co_return;
    try {
        auto refreshing = refresh(RefreshReason::backlog(), token);
        co_await alive(std::move(refreshing));
    } catch (const CancellationError&) {
        co_return;
    }
    m_backlogPending = false;
    wakeSettleWaiters();
}

QCoro::Task<> Indexer::refreshInBackground(RefreshReason reason, CancellationToken token) {
    const auto alive = m_lifetime.watch();
    NextTurn nextTurn;
    co_await nextTurn;
    if (alive.isGone()) co_return;
    try {
        auto refreshing = refresh(std::move(reason), token);
        co_await std::move(refreshing);
    } catch (const CancellationError&) {
    }
}

QCoro::Task<> Indexer::refresh(RefreshReason reason, CancellationToken token) {
    if (m_isPassing) {
        m_wantsAnotherPass = true;
        if (reason.asksForBootstrap()) m_queuedBootstrap = true;
        if (reason.asksForSweep()) m_queuedSweep = true;
        co_return;
    }
    const auto alive = m_lifetime.watch();
    m_isPassing = true;
    // The memos of a pass that goes on only to work off a backlog: what they listed stands until the
    // watcher reports a change, so the next slice is not found by listing every transcript again.
    QHash<ProviderInstance, std::shared_ptr<IndexPass>> backlogMemos;
    // The discoveries begun for the next pass, which it uses only with its kept memos.
    QHash<ProviderInstance, std::shared_ptr<Prefetch>> prefetches;
    for (;;) {
        m_wantsAnotherPass = false;
        m_hasBacklog = false;
        const bool bootstraps = reason.asksForBootstrap() || m_queuedBootstrap;
        const bool sweeps = reason.asksForSweep() || m_queuedSweep;
        m_queuedBootstrap = false;
        m_queuedSweep = false;
        // A pass that only works off a backlog is followed at once by the next, whose slice was read while
        // it wrote: the writes space the run. A sweep or a bootstrap can take long after the write: their
        // passes pause from their end, so that the indexer's other work gets its turn.
        const bool backlogOnly = !bootstraps && !sweeps;

        const QList<ProviderRegistry::Entry> entries = m_registry->all();
        qCDebug(Log::indexer, "index pass over %lld instances: %s", static_cast<long long>(entries.size()),
                qUtf8Printable(reason.logText()));
        auto applying = applyResolvedFolders(entries);
        co_await alive(std::move(applying));
        if (sweeps) {
            auto listing = listReturnedTranscripts(entries, token);
            co_await alive(std::move(listing));
        }

        QHash<ProviderInstance, std::shared_ptr<IndexPass>> passMemos;
        QHash<ProviderInstance, std::shared_ptr<Prefetch>> nextPrefetches;
        bool cancelled = false;
        for (const ProviderRegistry::Entry& entry : entries) {
            if (token.isCancelled()) {
                cancelled = true;
                break;
            }
            // One memo for both steps of one instance.
            std::shared_ptr<IndexPass> pass = bootstraps ? nullptr : backlogMemos.value(entry.instance);
            if (!pass) pass = newIndexPass();
            passMemos.insert(entry.instance, pass);
            if (bootstraps) {
                auto bootstrapping = runBootstrap(entry, pass);
                co_await alive(std::move(bootstrapping));
            }
            const std::shared_ptr<Prefetch> ahead = bootstraps ? nullptr : prefetches.take(entry.instance);
            auto discovering = runDiscovery(entry, pass, ahead);
            std::shared_ptr<Prefetch> next = co_await alive(std::move(discovering));
            if (next) nextPrefetches.insert(entry.instance, std::move(next));
        }
        if (cancelled) break;
        // While the run goes on, an instance that has caught up discovers its next step during the pause
        // too: otherwise it waits for the workers that the others' slices keep busy.
        if (m_hasBacklog && !sweeps && !token.isCancelled()) {
            for (const ProviderRegistry::Entry& entry : entries) {
                if (nextPrefetches.contains(entry.instance) || !m_registry->isCurrent(entry)) continue;
                nextPrefetches.insert(entry.instance, prefetch(entry, passMemos.value(entry.instance)));
            }
        }
        if (sweeps) {
            auto sweeping = sweepDeletedTranscripts(entries, token);
            co_await alive(std::move(sweeping));
        }
        if (m_hasBacklog && !token.isCancelled()) {
            if (backlogOnly) {
                // What waits on this thread (file events, requests to fold in, the lists) goes first.
                NextTurn turn;
                co_await alive(turn);
            } else {
                auto pausing = m_clock->sleep(backlogPause, token);
                co_await alive(std::move(pausing));
            }
        }
        // A change reported meanwhile (or waiting out its debounce) may have moved any file: list afresh.
        if (m_wantsAnotherPass || m_pendingChange || sweeps) {
            backlogMemos.clear();
            prefetches.clear();
        } else {
            backlogMemos = std::move(passMemos);
            prefetches = std::move(nextPrefetches);
        }
        if ((m_wantsAnotherPass || m_hasBacklog) && !token.isCancelled()) continue;
        qCDebug(Log::indexer, "index pass finished");
        break;
    }
    m_isPassing = false;
    wakeSettleWaiters();
}

QCoro::Task<> Indexer::settle() {
    const auto alive = m_lifetime.watch();
    while (m_isPassing || m_backlogPending) {
        {
            auto waiting = m_settleWaiters.wait();
            co_await waiting;
        }
        alive.throwIfGone();
    }
}

void Indexer::stop() {
    for (const auto& work : std::exchange(m_background, {}))
        work->source.cancel();
    m_startWaiting = false;
    m_following.reset();
    m_watches.clear();
    if (m_debounceTask) m_debounceTask->cancel();
    m_debounceTask.reset();
    for (auto& flush : std::exchange(m_flushes, {}))
        flush.second.cancel();
    m_pendingChange.reset();
    m_pendingSince.reset();
    m_pendingSweep = false;
    if (m_resolvedPass) m_resolvedPass->cancel();
    m_resolvedPass.reset();
}

QCoro::Task<> Indexer::stopAndSettle() {
    const auto alive = m_lifetime.watch();
    stop();
    if (m_isPassing) {
        {
            auto waiting = m_settleWaiters.wait();
            co_await waiting;
        }
        alive.throwIfGone();
    }
}

QCoro::Task<> Indexer::rebuild() {
    const auto alive = m_lifetime.watch();
    auto stopping = stopAndSettle();
    co_await std::move(stopping);
    m_isPassing = true;
    m_health.clear();
    std::exception_ptr failure;
    try {
        auto rebuilding = m_store->rebuildDerivedData();
        co_await alive(std::move(rebuilding));
    } catch (...) {
        if (alive.isGone()) throw;
        failure = std::current_exception();
    }
    m_isPassing = false;
    wakeSettleWaiters();
    // A failed rebuild left the index as it was: index it again rather than stay stopped.
    auto starting = start();
    co_await alive(std::move(starting));
    if (failure) std::rethrow_exception(failure);
}

} // namespace corvane
