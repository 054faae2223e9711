#pragma once

#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Indexer/WaiterList.h"
#include "CorvaneCore/Store/IngestionStore.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/FileChange.h"
#include "CorvaneModel/Foundation/MonotonicInstant.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Providers/ParseHealth.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace corvane {

class IndexedFiles;
class ProjectResolver;

// Keeps the index database current with the transcripts the agents write, on this computer and on
// every connected one. Its unit of work is the index pass: one walk over every registered instance in
// registration order (bootstrap and discovery steps, then maybe a sweep of deleted transcripts). At most
// one pass runs at a time; requests that arrive meanwhile fold into a few flags and are served by the
// run under way. File events, registry changes and a 60-second safety timer ask for passes.
//
// A main-thread service. Destroying it while passes or background work are suspended is safe: they end
// at their next resumption without touching it, and callers awaiting it get CancellationError.
class Indexer final : public QObject {
    Q_OBJECT
public:
    // Why a pass is asked for.
    class RefreshReason {
    public:
        enum class Kind {
            launch,
            backlog,
            fileChange,
            safetyTimer,
            sessionLaunched,
            userRequested,
            instancesChanged,
            projectsResolved,
        };

        static RefreshReason launch() { return RefreshReason(Kind::launch, {}); }
        static RefreshReason backlog() { return RefreshReason(Kind::backlog, {}); }
        static RefreshReason fileChange(QString path) {
            return RefreshReason(Kind::fileChange, std::move(path));
        }
        static RefreshReason safetyTimer() { return RefreshReason(Kind::safetyTimer, {}); }
        static RefreshReason sessionLaunched(SessionKey key) {
            return RefreshReason(Kind::sessionLaunched, std::move(key));
        }
        static RefreshReason userRequested() { return RefreshReason(Kind::userRequested, {}); }
        static RefreshReason instancesChanged() { return RefreshReason(Kind::instancesChanged, {}); }
        static RefreshReason projectsResolved() { return RefreshReason(Kind::projectsResolved, {}); }

        Kind kind() const { return m_kind; }
        // The text the pass log shows.
        QString logText() const;
        bool asksForBootstrap() const;
        bool asksForSweep() const;

        bool operator==(const RefreshReason&) const = default;

    private:
        using Payload = std::variant<std::monostate, QString, SessionKey>;
        RefreshReason(Kind kind, Payload payload)
            : m_kind(kind)
            , m_payload(std::move(payload)) {}
        Kind m_kind;
        // Tells reasons apart only; a pass never reads it.
        Payload m_payload;
    };

    // Folder path key → project.
    using Projects = QMap<QString, ProjectRef>;

    // The way the core graph builds it: the shared registry, resolver and computers' resolvers.
    Indexer(std::shared_ptr<IngestionStore> store, std::shared_ptr<ProviderRegistry> registry,
            std::shared_ptr<ProjectResolver> projects,
            std::shared_ptr<MachineProjectResolvers> machineProjects, std::shared_ptr<WallClock> clock,
            QObject* parent = nullptr);
    // With a registry of its own over this computer's providers and ports, and no computers' resolvers.
    Indexer(std::shared_ptr<IngestionStore> store,
            const QList<std::shared_ptr<const SessionProvider>>& providers,
            std::shared_ptr<FileSystemWatching> watcher, std::shared_ptr<FileSystemReading> fileSystem,
            std::shared_ptr<ProjectResolver> projects, std::shared_ptr<ProcessInspecting> processInspector,
            std::shared_ptr<WallClock> clock, QObject* parent = nullptr);
    ~Indexer() override;

    ProviderRegistry& registry() const { return *m_registry; }

    // Bootstraps every registered instance, sweeps, watches the storage roots and begins following the
    // registry, the safety timer and a backlog pass. Returns at once when a pass or another start is
    // under way; a start that found a pass running starts when that run has ended.
    QCoro::Task<> start();
    // Asks for a pass. Returns when the passes it ran have finished, or at once when a run was under way
    // (the request then folds into it). Cancelling `token` ends the run before its next instance.
    QCoro::Task<> refresh(RefreshReason reason, CancellationToken token = CancellationToken());
    // Returns when no pass runs and the backlog pass that `start()` began has returned.
    QCoro::Task<> settle();
    // Cancels the background work: registry following, watches, safety timer, debouncing, flushes and
    // the waiting projects pass. Passes still run when asked for.
    void stop();
    // `stop()`, then waits once for a running pass to end.
    QCoro::Task<> stopAndSettle();
    // Drops and rebuilds the derived index, then starts again. Fails with the store's error, after
    // starting again on the index as it was.
    QCoro::Task<> rebuild();
    // The running parse tally of each instance.
    QHash<ProviderInstance, ParseHealth> parseHealth() const { return m_health; }

    // The projects of `folders` on `machine` (absent: this computer). Never fails.
    QCoro::Task<Projects> projects(QStringList folders, std::optional<MachineID> machine);
    // This computer's folders through `resolver`, at most 8 at once. Never fails.
    static QCoro::Task<Projects> resolve(QStringList folders, std::shared_ptr<ProjectResolver> resolver);
    // Late answers of a computer's resolver, written at the start of the next pass, which it asks for.
    void foldersResolved(Projects answers, const MachineID& machine);

    // Whether a pass run, a start's bootstrap or a rebuild holds the indexer.
    bool isPassing() const { return m_isPassing; }
    // The computers whose storage roots are watched now (absent: this computer).
    QList<std::optional<MachineID>> watchedMachines() const;

private:
    struct Pump;
    struct Watch;
    struct Background;

    // Lifecycle and scheduling.
    QCoro::Task<> startAfterRun(CancellationToken token);
    QCoro::Task<> backlogRefresh(CancellationToken token);
    void wakeSettleWaiters() { m_settleWaiters.wakeAll(); }
    CancellationToken beginBackground();

    // Passes.
    QCoro::Task<> runBootstrap(ProviderRegistry::Entry entry, std::shared_ptr<IndexPass> pass);
    // A backlog run's next discovery of one instance, begun once this pass has written its batch, so that
    // its files are read during the pause.
    struct Prefetch;
    struct Prefetched;
    class SourceStamps;
    // Uses `ahead` when it began from the cursor stored now, with the same memo; gives the discovery it
    // began for the next pass when the batch left more to read.
    QCoro::Task<std::shared_ptr<Prefetch>> runDiscovery(ProviderRegistry::Entry entry,
                                                        std::shared_ptr<IndexPass> pass,
                                                        std::shared_ptr<Prefetch> ahead = nullptr);
    // Begins the instance's next discovery from its stored cursors, read meanwhile.
    std::shared_ptr<Prefetch> prefetch(ProviderRegistry::Entry entry, std::shared_ptr<IndexPass> pass);
    QCoro::Task<std::optional<Prefetched>> discoverAhead(ProviderRegistry::Entry entry,
                                                              std::shared_ptr<IndexPass> pass);
    // Begins the instance's next discovery while `batch` is written, from the cursors its write leaves:
    // the batch's own cursor and its chunks' source cursors over those stored.
    std::shared_ptr<Prefetch> prefetchBeside(ProviderRegistry::Entry entry, std::shared_ptr<IndexPass> pass,
                                             const DiscoveryBatch& batch);
    QCoro::Task<std::optional<Prefetched>> discoverBeside(ProviderRegistry::Entry entry,
                                                          std::shared_ptr<IndexPass> pass,
                                                          std::optional<IndexCursor> from,
                                                          QHash<QString, QByteArray> written);
    // Writes a step's batch; `stored` is the cursor the step began from. The memo's stamps learn the
    // cursors it committed.
    QCoro::Task<> apply(DiscoveryBatch batch, ProviderRegistry::Entry entry,
                        std::optional<IndexCursor> stored, std::shared_ptr<IndexPass> pass);
    // Marks the transcripts gone since indexing and files again the sessions whose missing folder is back.
    QCoro::Task<> sweepDeletedTranscripts(QList<ProviderRegistry::Entry> entries, CancellationToken token);
    QCoro::Task<> markDeletedTranscripts(ProviderRegistry::Entry entry);
    // Lists again the sessions whose transcript, marked deleted, is there again. Before a pass's steps: a
    // bootstrap or a discovery that came first would read again what a copy put back holds.
    QCoro::Task<> listReturnedTranscripts(QList<ProviderRegistry::Entry> entries, CancellationToken token);
    QCoro::Task<> unmarkReturnedTranscripts(ProviderRegistry::Entry entry);
    QCoro::Task<> refileReturnedFolders(QList<ProviderRegistry::Entry> entries, CancellationToken token);
    // What a computer's resolver calls with its late answers.
    MachineProjectResolving::Answered lateAnswers(const MachineID& machine);
    QCoro::Task<> applyResolvedFolders(QList<ProviderRegistry::Entry> entries);

    // File events and registry following.
    Pump follow(Channel<ProviderRegistry::Change> changes);
    Pump pumpEvents(QCoro::AsyncGenerator<FileWatchEvent> events, std::shared_ptr<const IndexedFiles> files);
    void watchRoots(const std::optional<MachineID>& machine, const QList<ProviderRegistry::Entry>& entries);
    void consume(const FileWatchEvent& event, const IndexedFiles& files);
    void note(const FileChange& change);
    QCoro::Task<> debounce(std::chrono::nanoseconds delay, CancellationToken token);
    QCoro::Task<> flushPendingChange(CancellationToken token);
    QCoro::Task<> runSafetyTimer(CancellationToken token);
    QCoro::Task<> refreshInBackground(RefreshReason reason, CancellationToken token);
    QCoro::Task<> askForProjectsPass(CancellationToken token);

    std::shared_ptr<IngestionStore> m_store;
    std::shared_ptr<ProviderRegistry> m_registry;
    std::shared_ptr<ProjectResolver> m_projects;
    std::shared_ptr<MachineProjectResolvers> m_machineProjects;
    std::shared_ptr<WallClock> m_clock;

    QHash<ProviderInstance, ParseHealth> m_health;
    QHash<MachineID, Projects> m_resolvedFolders;
    // The missing folders of each computer that its resolver was last asked about by a sweep.
    QHash<MachineID, QSet<QString>> m_askedMissing;
    std::optional<CancellationSource> m_resolvedPass;
    std::map<std::optional<MachineID>, std::unique_ptr<Watch>> m_watches;
    std::unique_ptr<Pump> m_following;
    bool m_isPassing = false;
    bool m_wantsAnotherPass = false;
    bool m_queuedBootstrap = false;
    bool m_queuedSweep = false;
    std::vector<std::shared_ptr<Background>> m_background;
    bool m_hasBacklog = false;
    std::optional<QString> m_pendingChange;
    // The pending change may have brought a whole tree back: its pass sweeps.
    bool m_pendingSweep = false;
    std::optional<MonotonicInstant> m_pendingSince;
    std::optional<CancellationSource> m_debounceTask;
    std::map<QUuid, CancellationSource> m_flushes;
    WaiterList m_settleWaiters;
    bool m_backlogPending = false;
    bool m_starting = false;
    // A start that found a pass running waits for that run's end.
    bool m_startWaiting = false;

    // Last, so that it is cancelled first when the indexer goes.
    LifetimeGuard m_lifetime;
};

} // namespace corvane
