#pragma once

#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/RemoteFiles/RemoteFileRequest.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneCore/RemoteFiles/ScriptQueue.h"
#include "CorvaneCore/RemoteMachines/MachineProjectFiles.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"

#include <QHash>
#include <QSet>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

class MachineFiles;
class MachineMirroring;
struct TransferPace;

// Another computer's project folders as a project file system: every operation is a script sent over the
// computer's ssh connection, and listings and stats asked at nearly the same moment share one script.
class RemoteProjectFileSystem final : public MachineProjectFiles,
                                      public std::enable_shared_from_this<RemoteProjectFileSystem> {
public:
    struct Tuning {
        std::chrono::milliseconds listingGather{5};
        qint64 listingBatch = 32;
        std::chrono::milliseconds statGather{5};
        qint64 statBatch = 64;
        // A batched stats script may run this long and 100 ms more per path.
        std::chrono::milliseconds statBatchDeadline{5000};
        std::chrono::milliseconds statDeadline{15000};
        qint64 unpacedBytes = 262144;
        std::chrono::milliseconds rereadPause{50};
        qint64 largestRead = 67108864;
        qint64 wholeFileRead = 8388608;
        qint64 copyChunk = 1048576;
        qint64 copySmallest = 262144;
        qint64 copyLargest = 8388608;
        std::chrono::milliseconds copyQuick{2000};
        std::chrono::milliseconds copySlow{8000};
        // A streamed copy stops as timed out when the link takes none of its bytes for this long, and in any case
        // once it took longer than a minute and its archive's time at this many bytes a second.
        std::chrono::milliseconds copyStall{60000};
        double copySlowestRate = 32768;

        static const Tuning standard;
    };

    // The connection the scripts go over, as the last connect gave it.
    struct Link {
        std::shared_ptr<RemoteRunning> remote;
        std::optional<RemoteFileDialect> dialect;
        QString home;
        bool isCaseSensitive = true;
        QStringList roots;
        // Why changes there are not followed (no awk there reads the watch loop's finds); none while they are.
        std::optional<QString> unfollowed;
    };

    struct ListingAsk {
        QString folder;
        bool showingHidden = false;
        bool operator==(const ListingAsk&) const = default;
    };

    // Several requests joined into one script: each runs in a subshell of its own after its mark line.
    struct Batch {
        RemoteScript script;
        QStringList marks;
        std::chrono::milliseconds timeout{0};
        qint64 outputLimit = 0;
    };
    struct BatchPiece {
        RemoteScript script;
        std::chrono::milliseconds timeout{0};
        qint64 outputLimit = 0;
    };

    RemoteProjectFileSystem(MachineID machine, std::shared_ptr<MachineMirroring> mirror,
                            std::shared_ptr<const MachineFiles> staging, Admission admission,
                            Tuning tuning = Tuning::standard, std::shared_ptr<WallClock> clock = {});
    ~RemoteProjectFileSystem() override;

    // Joining: a single request unchanged and without marks.
    static Batch batch(const QList<BatchPiece>& pieces);
    template <typename A>
    static Batch batch(const QList<RemoteFileRequest<A>>& requests) {
        QList<BatchPiece> pieces;
        for (const auto& request : requests) pieces.append({request.script, request.timeout, request.outputLimit});
        return batch(pieces);
    }
    // One part per mark, in mark order; none for a mark that never came.
    static QList<std::optional<RemoteRunResult>> parts(const RemoteRunResult& result, const QStringList& marks,
                                                       const QList<qint64>& limits);

    // The sentence for the person when a computer's files cannot be listed.
    static QString unlisted(const std::exception_ptr& error);
    // A short lower-case word naming the error, for log lines.
    static QString kind(const std::exception_ptr& error);

    // The error a caller sees for a failed run.
    std::exception_ptr mapped(const std::exception_ptr& error) const;
    // The refusal when the run certainly never started; none when the script may have run.
    std::optional<ProjectFileError> couldNotStart(const std::exception_ptr& error) const;
    // Throws `machineNotConnected` or `machineUnreachable`.
    Link admitted() const;
    ProjectFileError notAdmitted() const;

    bool hasConnected() const;

    // MachineProjectFiles
    QCoro::Task<QList<RemoteStagingFile>> stagingFilesToClean() const override;
    QCoro::Task<void> cleaned(QList<RemoteStagingFile> files, QStringList kept) const override;
    void connected(std::shared_ptr<RemoteRunning> remote, RemoteConnectReport report, QStringList roots) const override;
    bool isConnected() const override;
    // The paths this program wrote there; a follower that lags keeps the newest 256.
    Channel<QString> writes() const override;

    // Hands the path to every follower of `writes()`.
    void publish(const QString& path) const;
    // The word of a save's outcome in log lines.
    static QString word(const SaveOutcome& outcome);

    // ProjectFileSystem
    std::optional<MachineID> machine() const override { return m_id; }
    QString home() const override;
    bool isCaseSensitive() const override;
    QStringList protectedRoots() const override;
    std::optional<ReadOnlyCause> readOnlyCause() const override;
    QCoro::Task<FolderListing> list(QString path, bool showingHidden) const override;
    QCoro::Task<std::optional<FileStat>> stat(QString path) const override;
    QCoro::Task<std::optional<FilePeek>> peek(QString path) const override;
    QCoro::Task<std::optional<FileReading>> read(QString path, qint64 limit) const override;
    QCoro::Task<QString> resolve(QString path) const override;
    QCoro::Task<SaveOutcome> save(QByteArray data, QString path, SaveExpectation expecting, bool splittingHardLinks,
                                  bool droppingAccessList) const override;
    QCoro::Task<FileStat> createEmpty(QString path) const override;
    QCoro::Task<FileStat> createFolder(QString path) const override;
    QCoro::Task<FileMove> moveEntry(QString path, QString destination) const override;
    QCoro::Task<FileRemoval> removeEntry(QString path) const override;
    QCoro::Task<FileCopy> copyIn(QString source, QString destination, bool replacing,
                                 FileCopyProgressHandler progress) const override;
    // A stop ends the stream or the chunks in flight; the staging folder there is then removed.
    QCoro::Task<FileCopy> copyIn(std::optional<FileCopyPlan> plan, QString source, QString destination,
                                 bool replacing, FileCopyProgressHandler progress,
                                 CancellationToken stop = {}) const override;
    QCoro::Task<ProjectFileLister::Listing> listProject(QString path, bool showingHidden) const override;
    QCoro::AsyncGenerator<ProjectFileEvent> eventsUnder(QStringList folders) const override;
    QCoro::AsyncGenerator<ProjectFileEvent> eventsFiles(QStringList files) const override;
    QCoro::Task<std::optional<QString>> folderOfProcess(qint32 pid) const override;
    QCoro::Task<OpenedReading> openReading(QString path, qint64 limit) const override;
    QCoro::Task<StampedSave> saveStamped(QByteArray data, QString path, SaveExpectation expecting,
                                         bool splittingHardLinks, bool droppingAccessList) const override;
    std::optional<FileStamp> knownStamp(const QString& path) const override;
    std::optional<ProjectFileLister::Listing> recentProjectList(const QString& path, bool showingHidden,
                                                                std::chrono::milliseconds maxAge) const override;

    // The protected roots with their real paths, resolved there once per connection; throws when they
    // cannot be resolved.
    QCoro::Task<QStringList> currentProtectedRoots() const;

    using StatResult = RemoteFileScripts::StatResult;

private:
    struct Resolving;
    using Listings = ScriptQueue<ListingAsk, FolderListing>;
    using Stats = ScriptQueue<QString, std::optional<FileStat>>;

    QCoro::Task<Listings::Answers> runListings(QList<ListingAsk> asks) const;
    // The listing's word that changes there are not followed, for the outermost folder listed since the connect.
    std::optional<QString> unfollowedNotice(const QString& folder) const;
    QCoro::Task<Stats::Answers> runStats(QList<QString> paths) const;
    QCoro::Task<Stats::Result> statAlone(QString path, Link link) const;
    template <typename A>
    QCoro::Task<A> answer(RemoteFileRequest<A> request, Link link) const;
    // Runs the act; when its answer is lost, the look-only request tells whether it landed.
    template <typename A>
    QCoro::Task<A> answerOrLook(RemoteFileRequest<A> act, RemoteFileRequest<std::optional<A>> look, Link link) const;
    // Admitted, with a dialect, and the protected roots resolved.
    QCoro::Task<std::pair<Link, QStringList>> changing() const;
    QCoro::Task<OpenedReading> openReadingAfterRoots(QString path, qint64 limit, Link link) const;
    QCoro::Task<void> resolveRoots(Link link, qint64 connect) const;
    QCoro::Task<void> runRootResolution(std::shared_ptr<Resolving> resolving, Link link) const;
    QStringList protectedRootsLocked() const;
    // Copying in: one script of a copy, whose failure says whether it may have run (`CopyStepFailure`), and the
    // chunks of a plan sent into a staging folder; answers the number of chunk scripts.
    template <typename A>
    QCoro::Task<A> copyStep(RemoteFileRequest<A> request, std::optional<TransferPace> transfer, qint64 bytes) const;
    QCoro::Task<qint64> send(FileCopyPlan plan, QString staging, RemoteFileDialect dialect,
                             std::optional<TransferPace> transfer, FileCopyProgressHandler progress,
                             CancellationToken stop) const;
    // The plan as one archive unpacked there by tar, over a runner that can feed a script's input; false, with
    // nothing written, when the computer has no tar.
    QCoro::Task<bool> stream(FileCopyPlan plan, QString staging, std::optional<TransferPace> transfer,
                             FileCopyProgressHandler progress, CancellationToken stop) const;

    const MachineID m_id;
    const std::shared_ptr<MachineMirroring> m_mirror;
    const std::shared_ptr<const MachineFiles> m_staging;
    const Admission m_admission;
    const Tuning m_tuning;
    const std::shared_ptr<WallClock> m_clock;
    const std::shared_ptr<SerialQueue> m_serial;
    const Listings m_listings;
    const Stats m_stats;

    // Guards the fields below; never held across an await. They change from the protocol's const operations.
    mutable std::mutex m_lock;
    mutable std::optional<Link> m_link;
    mutable QStringList m_physical;
    mutable std::optional<QStringList> m_resolvedRoots;
    mutable std::shared_ptr<Resolving> m_resolvingRoots;
    mutable qint64 m_connects = 0;
    // The folders whose listing said that changes there are not followed, until the next connect: a folder below
    // one of them is not told again.
    mutable QStringList m_toldUnfollowed;
    // The last complete project lists, until the next connect.
    struct RememberedList {
        MonotonicInstant at;
        ProjectFileLister::Listing listing;
    };
    mutable QHash<ListingAsk, RememberedList> m_projectLists;
    // Staging files of saves under way, which a connection must not clean.
    mutable QSet<RemoteStagingFile> m_inFlight;
    struct WriteFollower {
        ChannelSender<QString> sender;
        CancellationRegistration leaving;
    };
    mutable std::map<quint64, WriteFollower> m_writeFollowers;
    mutable quint64 m_nextFollower = 0;
    mutable LifetimeGuard m_lifetime;
};

size_t qHash(const RemoteProjectFileSystem::ListingAsk& ask, size_t seed = 0) noexcept;

} // namespace corvane
