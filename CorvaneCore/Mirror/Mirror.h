#pragma once

// The mirror's decisions over plain values: loading and checking a state with its copies, the published
// progress of a state, what one file needs, and the keys copies are told apart by.

#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneCore/Machines/MirrorRecords.h"
#include "CorvaneCore/Machines/RemoteWatchTables.h"
#include "CorvaneCore/Mirror/MirrorCompaction.h"
#include "CorvaneCore/Mirror/MirrorCopies.h"
#include "CorvaneCore/Mirror/MirrorLayout.h"
#include "CorvaneCore/Mirror/MirrorState.h"
#include "CorvaneCore/Mirror/MirrorWatcher.h"
#include "CorvaneCore/Mirror/RemoteFetchRequest.h"
#include "CorvaneCore/Mirror/RemoteFetchStream.h"
#include "CorvaneCore/Mirror/RemoteWatchRecords.h"
#include "CorvaneCore/Mirror/RemoteWatchState.h"
#include "CorvaneCore/Mirror/WatchChannel.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/MonotonicInstant.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace corvane {

class CommandRunning;
class FetchScript;
class MirrorFileSystem;
class MirrorTable;
class RemoteChannel;
class RemoteProcessSnapshot;
class SessionProvider;
class StorageSlimming;
class WallClock;
class WatchChannelScript;

// The newest value to every subscriber: a new one gets the current value at once, an equal value is not sent
// again, a subscriber that falls behind keeps the newest 64. Main thread, like the channels.
template <class T>
class MirrorBroadcast {
public:
    explicit MirrorBroadcast(std::optional<T> current = std::nullopt)
        : m_current(std::move(current)) {}

    Channel<T> stream() {
        auto channel = Channel<T>::keepingNewest(MachineMirroring::progressKept);
        auto sender = channel.sender();
        if (m_current) sender.send(*m_current);
        m_subscribers.append(std::move(sender));
        return channel;
    }
    // False when the value equals the last one sent.
    bool send(const T& value) {
        if (m_current && *m_current == value) return false;
        m_current = value;
        m_subscribers.removeIf([](const ChannelSender<T>& subscriber) { return subscriber.isConsumerGone(); });
        for (const auto& subscriber : std::as_const(m_subscribers)) subscriber.send(value);
        return true;
    }
    const std::optional<T>& current() const { return m_current; }
    qsizetype subscriberCount() const { return m_subscribers.size(); }

private:
    std::optional<T> m_current;
    QList<ChannelSender<T>> m_subscribers;
};

// One other computer's transcript mirror: it follows the computer's watch channel at the pace the system
// needs, fetches what changed into local copies, keeps "mirror-state.json", and hands the copies out as a
// read-only file system, a watcher and a process inspector. A main-thread object whose operations run one at
// a time between its waits; every task it starts holds it through its lifetime guard and checks the session
// and channel generations after each wait, so work of an earlier connection does nothing.
//
// Beside the instance, the mirror's decisions over plain values (loading, progress, needs, copy names).
class Mirror final : public QObject, public MachineMirroring {
public:
    using Seconds = std::chrono::duration<double>;

    struct Tuning {
        std::chrono::milliseconds fastTick{2000};
        std::chrono::milliseconds slowTick{10000};
        qint64 firstBatch = 4 * 1024 * 1024;
        qint64 smallestBatch = 1024 * 1024;
        qint64 largestBatch = 64 * 1024 * 1024;
        qint64 smallestRetry = 64 * 1024;
        double batchSeconds = 5.0;
        double attachedBatchSeconds = 10.0;
        double attachedShareOfLink = 0.5;
        qint64 linkProbeBytes = 8 * 1024 * 1024;
        std::chrono::milliseconds linkProbe{1000};
        std::chrono::milliseconds minimumDeadline{30000};
        std::chrono::milliseconds onceTimeout{10000};
        std::chrono::milliseconds probeTimeout{5000};
        QList<std::chrono::milliseconds> channelRetry{std::chrono::seconds(1), std::chrono::seconds(2),
                                                      std::chrono::seconds(5), std::chrono::seconds(15),
                                                      std::chrono::seconds(30)};
        std::chrono::milliseconds routineSave{60000};
        std::chrono::milliseconds soonSave{5000};
        int transcriptAppendsEvery = 2;
        bool compacts = true;
        std::chrono::milliseconds compactAfter{30 * 60 * 1000};
        std::chrono::milliseconds compactionEvery{5 * 60 * 1000};
        std::chrono::milliseconds compactionAtLaunch{30000};
        std::chrono::milliseconds compactionAfterSync{60000};
        std::chrono::milliseconds readerQuiet{10000};
        qint64 packFrom = 65536;
        // A fetch the measured link carries uncompressed within this goes uncompressed: about what starting
        // "gzip -1" behind the reader costs.
        std::chrono::milliseconds plainFetchWithin{4};
        // Once the first sync is done, a fetch channel is opened ahead of the next small batch and waits there,
        // so that a tick's appends do not wait for ssh to open one: for at most this long, and for batches of
        // at most this many bytes. Zero: no channel waits.
        std::chrono::milliseconds spareFetchFor{60000};
        qint64 spareFetchUpTo = 1024 * 1024;

        static Tuning standard() { return Tuning{}; }
        bool operator==(const Tuning&) const = default;
    };

    using SaveUrgency = MirrorCopies::SaveUrgency;
    using Slimmers = QHash<ProviderID, std::shared_ptr<const StorageSlimming>>;
    using Sample = std::pair<qint64, double>;

    enum class BatchOutcome { more, done };

    struct Planned {
        struct CopyTarget {
            qint64 bytes = 0;
            quint64 inode = 0;
            bool operator==(const CopyTarget&) const = default;
        };
        struct IncomingTarget {
            QString name;
            qint64 bytes = 0;
            bool operator==(const IncomingTarget&) const = default;
        };
        struct NewIncomingTarget {
            QString name;
            double listedModified = 0;
            bool operator==(const NewIncomingTarget&) const = default;
        };
        using Target = std::variant<CopyTarget, IncomingTarget, NewIncomingTarget>;

        RemoteFetchRequest request;
        Target target;
        MirrorState::Stat listed;
        // For an append whose overlap is the copy's own end: the copy's length to read it at, while the fetch
        // runs; the request's overlap is set then.
        std::optional<qint64> tailAt;
        // The copy's end could not be read: the answer for this request is not used.
        bool abandoned = false;
        bool operator==(const Planned&) const = default;
    };

    // Every mirror it makes runs local commands through this computer's runner; callable from any thread, the
    // mirror it answers lives on the main thread.
    using Factory = std::function<std::shared_ptr<MachineMirroring>(const MachineID&, const QString&)>;
    static Factory factory(Tuning tuning, Slimmers slimmers);
    // Each provider's slimming by id, a later provider of one id replacing an earlier one.
    static Slimmers slimmers(const QList<std::shared_ptr<const SessionProvider>>& providers);

    // `clock` paces the timers and gives the instants (the system's when none).
    Mirror(MachineID machine, QString folder, Tuning tuning, Slimmers slimmers, std::shared_ptr<CommandRunning> commands,
           std::shared_ptr<WallClock> clock = {});
    ~Mirror() override;
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;

    const QString& folder() const { return m_folder; }
    const MachineID& machine() const { return m_machine; }
    const Tuning& tuning() const { return m_tuning; }
    const Slimmers& slimmerMap() const { return m_slimmers; }

    std::shared_ptr<FileSystemReading> fileSystem() const override;
    std::shared_ptr<FileSystemWatching> watcher() const override;
    std::shared_ptr<ProcessInspecting> processInspector() const override;
    std::shared_ptr<RemoteFileWatcher> fileWatcher() const override;
    std::shared_ptr<GitMachineWatching> gitWatcher() const override;

    QCoro::Task<void> connected(MirrorSession session) override;
    QCoro::Task<void> disconnected() override;
    QCoro::Task<void> remove() override;
    Channel<MirrorProgress> progress() override;
    // The folder it was given, counted on a worker; none when a folder in it cannot be read.
    QCoro::Task<std::optional<qint64>> bytesOnDisk() override;
    Channel<std::monostate> channelEnded() override;
    Channel<HostingTick> hostingTicks() override;
    QCoro::Task<void> refreshNow() override;
    QCoro::Task<void> setViewerAttached(bool attached) override;
    QCoro::Task<void> setHostsSessions(bool hosts) override;
    QCoro::Task<std::optional<TransferPace>> beginTransfer(qint64 allowance) override;
    QCoro::Task<void> endTransfer(std::shared_ptr<OutputPace> pace) override;
    QCoro::Task<QMap<QString, QString>> physicalRoots() override;

    // A tick of the watch channel, as the reader hands it over.
    void receive(const RemoteWatchTick& tick);
    void scheduleSync();
    void stopSync();
    QCoro::Task<void> keepPace();

    // Compaction of quiet copies: a pass at a time, on its timer, after syncs; stopping waits for the pass.
    void scheduleCompaction(bool afterSync);
    QCoro::Task<void> stopCompaction();
    bool isCompacting() const { return m_compactionRun != nullptr; }
    // The candidates of a pass, in order.
    QStringList compactionCandidates();
    std::optional<MirrorCompaction::Job> compactionJob(const QString& path);
    // For tests: packs in place of the file system.
    void setPacker(MirrorCompaction::Packer packer) { m_packer = std::move(packer); }

    // What tests and the sync look at.
    qint64 batchBudget() const;
    std::optional<double> measuredRate() const;
    // The link's measured bytes a second, as they went over it; none before a measurement.
    std::optional<double> linkRate() const;
    std::optional<double> linkShare(std::optional<Sample> adding = std::nullopt) const;
    void noteBatch(qint64 bytes, double seconds);
    void noteLink(qint64 bytes, double seconds);
    QList<Planned> plan(qint64 budget);
    const QList<Sample>& rates() const { return m_rates; }
    const QList<Sample>& linkRates() const { return m_linkRates; }
    const WatchChannel::Pace& pace() const { return m_pace; }
    std::optional<std::chrono::milliseconds> channelInterval() const { return m_channelInterval; }
    int channelFailures() const { return m_channelFailures; }
    bool isConnected() const { return m_session.has_value(); }
    bool isSyncing() const { return m_syncTask; }
    bool isSyncHalted() const { return m_syncHalted; }
    std::optional<qint64> retryBudget() const { return m_retryBudget; }
    bool hasPendingSave() const { return m_saveDue.has_value(); }
    // Ends once every save asked for so far is on the disk.
    QCoro::Task<void> savesWritten();
    bool hasChannel() const { return m_channel != nullptr; }
    // The loop the open channel runs, as its first tick named it.
    const std::optional<RemoteWatchLoop>& channelLoop() const { return m_channelLoop; }
    // How long the open channel may stay silent before it counts as stalled: a few of its ticks and a tick's work.
    std::chrono::milliseconds channelSilenceLimit() const;
    bool isReopening() const { return m_reopen.has_value(); }
    std::shared_ptr<MirrorTable> table() const { return m_table; }
    // The pace of the oldest batch whose fetch runs, if any.
    std::shared_ptr<OutputPace> batchPace() const {
        return m_batchPaces.isEmpty() ? nullptr : m_batchPaces.first().pace;
    }
    // The batches whose fetches run at once, at most `batchesInFlight`.
    int batchesRunning() const { return m_batchesRunning; }
    // How many batches may fetch at once where the link outruns one: the next is planned, and its fetch
    // started, while the ones before it are still read there, inflated and written here.
    static constexpr int batchesInFlight = 3;
    QList<std::shared_ptr<OutputPace>> transferPaces() const { return m_transferPaces; }
    // Counts the fetch scripts run, for tests that prove nothing was fetched.
    qint64 fetchRuns() const { return m_fetchRuns; }
    void setLastTickForTesting(qint64 number, bool isFull) {
        m_lastTickNumber = number;
        m_lastTickWasFull = isFull;
    }

    struct Need {
        struct Touch {
            double listedModified = 0;
            bool operator==(const Touch&) const = default;
        };
        struct Append {
            qint64 copyBytes = 0;
            bool operator==(const Append&) const = default;
        };
        struct ContinueIncoming {
            MirrorState::Incoming incoming;
            bool operator==(const ContinueIncoming&) const = default;
        };
        struct Promote {
            MirrorState::Incoming incoming;
            bool operator==(const Promote&) const = default;
        };
        struct Nothing {
            bool operator==(const Nothing&) const = default;
        };
        struct CreateEmpty {
            bool operator==(const CreateEmpty&) const = default;
        };
        struct StartIncoming {
            bool operator==(const StartIncoming&) const = default;
        };
        std::variant<Touch, Append, ContinueIncoming, Promote, Nothing, CreateEmpty, StartIncoming> value;
        bool operator==(const Need&) const = default;
    };

    // The state of "mirror-state.json" in the machine's folder with every copy checked and the mirror folder
    // cleared of what no entry accounts for; a fresh state (and no copies) when the file is missing or does
    // not count. Never fails.
    static MirrorState load(const MachineID& machine, const QString& folder, const QString& mirrorFolder);
    // Writes "mirror-state.json" (0600) into the machine's folder (made 0700 with its missing parents),
    // replacing the old file in one rename; the error's text when it could not.
    static std::optional<QString> writeState(const MirrorState& state, const QString& folder);
    static MirrorProgress progress(const MirrorState& state);
    // The bytes the files under the mirror folder take, as the progress counts a copy: a packed one by its
    // blocks, any other by its length. Links are not followed; a folder that is not there counts 0. None
    // when a folder under it cannot be read. Blocking.
    static std::optional<qint64> bytesUnder(const QString& mirrorFolder);
    static Need need(const MirrorState::Entry& entry);
    // A transcript of the "claude" agent: an append-only pattern below a folder of its root.
    static bool isTranscript(const MirrorLayout::Match& match);
    // The folder's components, NUL, and the name lowercased: copies that differ only in the name's case meet.
    static QString copyNameKey(const QString& path);

    static inline const QString stateFileName = QStringLiteral("mirror-state.json");

private:
    // Channel
    void startChannel();
    QCoro::Task<void> runChannel(MirrorSession session, std::shared_ptr<WatchChannelScript> script, qint64 generation);
    QCoro::Task<void> read(std::shared_ptr<RemoteChannel> channel, std::shared_ptr<WatchChannelScript> script,
                           qint64 generation, LifetimeGuard::Watch alive);
    // `error` is written for the log, its private parts marked.
    void channelEnded(qint64 generation, std::optional<QString> error);
    QCoro::Task<void> watchSilence(std::shared_ptr<RemoteChannel> channel, qint64 generation, CancellationToken token);
    QCoro::Task<void> reopenAfter(std::chrono::nanoseconds delay, qint64 session, qint64 channel, CancellationToken token);
    QCoro::Task<void> stopChannel();
    void setChannelInterval(std::optional<std::chrono::milliseconds> interval);
    void startPaceTask();

    // Ticks
    void noteResolved(const QMap<QString, QString>& resolved);
    void noteFolders(const RemoteWatchTick& tick);
    void noteListing(const QString& path, const RemoteFileStat& stat);
    void noteCompleteListing();
    void reconcileSmallFiles(const QHash<QString, QString>& smallFiles);
    void finishChange();
    void settleFirstSync();
    void publishProgress();
    // Copying stopped for the reason given, or goes on again (none); published with the progress.
    void noteStopped(std::optional<QString> why);
    void markDirty(SaveUrgency urgency);
    QCoro::Task<void> saveAfter(MonotonicInstant due, CancellationToken token);
    void save();
    void cancelSave();
    // Writes the state files handed to it on a worker, one at a time and in order.
    class StateWriter;
    static std::shared_ptr<StateWriter> makeStateWriter(const QString& machine, const QString& folder);
    static void writeStateLater(const std::shared_ptr<StateWriter>& writer, MirrorState state);
    // Blocks until the writer is idle, dropping a state that still waits when `discarding`.
    static void settleStateWriter(const std::shared_ptr<StateWriter>& writer, bool discarding);
    void storeReading(const RemoteWatchTables& tables, std::chrono::nanoseconds interval);

    // Sync
    QCoro::Task<void> runSync(QUuid token, qint64 generation);
    // A batch whose fetch was started: the reader applies its chunks as they come and answers its outcome.
    struct BatchRun;
    struct Begun {
        BatchOutcome outcome = BatchOutcome::done;
        std::shared_ptr<BatchRun> run;
    };
    // Plans a batch and starts its fetch; without a fetch, what the batch answered.
    Begun beginBatch(qint64 generation, ChannelSender<int> ending);
    bool batchesMayOverlap() const;
    QCoro::Task<void> readBatch(std::shared_ptr<BatchRun> run, qint64 generation);
    QCoro::Task<BatchOutcome> readFetch(std::shared_ptr<BatchRun> run, qint64 generation);
    void endBatch(const BatchRun& run);
    // Reads the copies' ends that the planned appends check their answers against.
    void readCopyTails(BatchRun& run);
    void applyLocalNeeds();
    QCoro::Task<BatchOutcome> failed(std::exception_ptr error, qint64 budget, MirrorSession session);
    bool apply(const RemoteFetchChunk& chunk, const Planned& planned);
    void dropIncoming(const QString& path);
    void giveUp(const QString& path);
    QCoro::Task<void> probeLink(std::shared_ptr<OutputPace> pace);
    // The fetch channel opened ahead of the next batch: its shell waits for the fetch script on its input.
    struct SpareFetch;
    void keepSpareFetch();
    void dropSpareFetch();
    // Whether the spare is waiting and may take a batch of `bytes`.
    bool spareFetchFits(qint64 bytes, bool paced) const;

    // Compaction
    struct CompactionRun {
        std::atomic<bool> cancelled{false};
        bool ended = false;
        QList<ChannelSender<int>> waiters;
    };
    struct CompactionTally {
        int swapped = 0;
        qint64 before = 0;
        qint64 after = 0;
    };
    void startCompactionTimer();
    QCoro::Task<void> compactOnATimer();
    void startCompaction();
    QCoro::Task<void> runCompaction(qint64 epoch, std::shared_ptr<CompactionRun> run);
    QCoro::Task<void> compactionPass(qint64 epoch, std::shared_ptr<CompactionRun> run);
    QCoro::Task<void> compact(MirrorCompaction::Job job, qint64 epoch, std::shared_ptr<CompactionRun> run,
                              std::shared_ptr<CompactionTally> tally);
    QCoro::Task<bool> swapCompacted(MirrorCompaction::Job job, MirrorCompaction::Outcome outcome, qint64 epoch,
                                    std::shared_ptr<CompactionRun> run);
    MirrorCompaction::Pattern compactionPattern(const QString& path, const MirrorLayout& layout);
    std::shared_ptr<const StorageSlimming> slimmer(const MirrorLayout::Match& match) const;
    bool readRecently(const QString& path) const;
    double quietLine() const;

    QString logId() const { return m_machine.rawValue(); }
    MonotonicInstant now() const;
    bool syncIsCurrent(const QUuid& token, qint64 generation) const;

    const MachineID m_machine;
    const QString m_folder;
    std::shared_ptr<MirrorTable> m_table;
    std::shared_ptr<MirrorWatcher> m_announcer;
    std::shared_ptr<RemoteProcessSnapshot> m_snapshot;
    MirrorBroadcast<MirrorProgress> m_progressCast;
    MirrorSignal m_endings;
    std::unique_ptr<HostingTickCast> m_hostingCast;
    const Tuning m_tuning;
    const Slimmers m_slimmers;
    const std::shared_ptr<CommandRunning> m_commands;
    const std::shared_ptr<WallClock> m_clock;
    std::shared_ptr<RemoteFileWatcher> m_projectFiles;
    std::shared_ptr<MirrorFileSystem> m_fileSystem;
    std::unique_ptr<MirrorCopies> m_copies;

    std::optional<MirrorSession> m_session;
    qint64 m_sessionGeneration = 0;
    qint64 m_channelGeneration = 0;
    std::shared_ptr<RemoteChannel> m_channel;
    // When the open channel last printed anything, and the generation of one ended for its silence.
    MonotonicInstant m_channelHeard{};
    std::optional<qint64> m_silentChannel;
    bool m_channelTask = false;
    std::optional<CancellationSource> m_reopen;
    int m_channelFailures = 0;
    RemoteWatchState m_watch;
    WatchChannel::Pace m_pace;
    std::optional<std::chrono::milliseconds> m_channelInterval;
    std::optional<RemoteWatchTables> m_cachedTables;
    qint64 m_reportedMalformed = 0;
    QMap<QString, QString> m_resolvedRoots;
    std::optional<RemoteWatchLoop> m_channelLoop;
    quint64 m_nextPaceGeneration = 0;
    std::optional<std::pair<std::chrono::milliseconds, MonotonicInstant>> m_paceAsked;
    bool m_paceWriting = false;
    qint64 m_lastTickNumber = 0;
    bool m_lastTickWasFull = false;
    bool m_syncTask = false;
    QUuid m_syncToken = QUuid::createUuid();
    bool m_syncAgain = false;
    bool m_syncHalted = false;
    bool m_viewerAttached = false;
    QList<Sample> m_rates;
    QList<Sample> m_linkRates;
    struct BatchPace {
        std::shared_ptr<OutputPace> pace;
        bool probing = false;
        // Another batch fetched beside it, so its output's pace is not the link's.
        bool overlapped = false;
    };
    // The paces of the batches whose fetches run, oldest first.
    QList<BatchPace> m_batchPaces;
    // The paths those batches fetch: no other batch plans them until their batch has ended.
    QSet<QString> m_fetching;
    int m_batchesRunning = 0;
    QList<std::shared_ptr<OutputPace>> m_transferPaces;
    std::optional<qint64> m_retryBudget;
    bool m_syncLeftWork = false;
    QHash<QString, MirrorState::Stat> m_awaitingTick;
    std::optional<quint64> m_progressGeneration;
    std::optional<QString> m_stopped;
    std::optional<QString> m_progressStopped;
    bool m_listingFailed = false;
    std::optional<MonotonicInstant> m_saveDue;
    std::optional<CancellationSource> m_saveTask;
    bool m_deleting = false;
    std::shared_ptr<CompactionRun> m_compactionRun;
    bool m_compactionAgain = false;
    qint64 m_compactionEpoch = 0;
    std::optional<MonotonicInstant> m_lastCompaction;
    QHash<QString, MirrorState::Copy> m_compactionRefused;
    QHash<QString, MirrorCompaction::Pattern> m_compactionPatterns;
    MirrorCompaction::Packer m_packer = &MirrorCompaction::packWithFileSystem;
    double m_clockSkew = 0;
    qint64 m_fetchRuns = 0;
    std::shared_ptr<SpareFetch> m_spareFetch;
    std::shared_ptr<StateWriter> m_writer;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
