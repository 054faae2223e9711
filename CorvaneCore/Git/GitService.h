#pragma once

#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Git/GitMachine.h"
#include "CorvaneCore/Git/GitObserving.h"
#include "CorvaneCore/Git/GitTiming.h"
#include "CorvaneCore/Git/GitWatchPump.h"
#include "CorvaneCore/Git/GitWorktreeObserver.h"
#include "CorvaneCore/Git/GitWriting.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"

#include <QHash>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

namespace corvane {

// The core's service for git, one for this computer and one per connected computer. It follows the
// worktrees that windows look at (subscriptions here, the checks in its observer) and carries out the
// person's stage, unstage, discard, diff and commit requests, one write after another per worktree.
// Lives on the main thread; its coroutines hold it weakly and end quietly once it is gone.
class GitService final : public GitObserving, public GitWriting, private GitSubscriberDesk {
public:
    using Timing = GitTiming;
    using Machine = GitServiceMachine;
    using Pulse = GitPulse;

    struct Setup {
        // The runner, watcher and clock outlive the service.
        CommandRunning* runner = nullptr;
        FileSystemWatching* watcher = nullptr;
        WallClock* clock = nullptr;
        GitCommands commands{GitCommands::Fields{}};
        Timing timing;
        QString homeDirectory;
        // The file-system reads behind the watch, each run on a worker.
        GitWorktreeObserver::FolderNames topLevelFolders = gitpaths::topLevelFolders;
        GitWorktreeObserver::FolderTest isLocalVolume = gitpaths::isLocalVolume;
        GitWorktreeObserver::FolderNames linkedWorktrees = gitpaths::linkedWorktrees;
        // Where a commit's pid file and stop marker live on this computer; by default the program's
        // runtime folder (made on first use, on a worker).
        std::function<std::optional<QString>()> markerFolder = defaultMarkerFolder;
    };

    // This computer's service.
    explicit GitService(Setup setup);
    // The service of another computer: `runner` runs over its connection. Nothing there is watched from
    // here: its working trees count as not watched.
    GitService(Machine machine, CommandRunning& runner, WallClock& clock, GitCommands commands,
               Timing timing);
    ~GitService() override;
    GitService(const GitService&) = delete;
    GitService& operator=(const GitService&) = delete;

    using GitObserving::observe;
    Channel<GitObservation> observe(const QString& folder, std::function<bool()> isSeen) override;
    void nudge(const QString& folder) override;
    void windowBecameKey(const QString& folder) override;

    using GitWriting::commit;
    QCoro::Task<GitWriteOutcome> stage(QStringList paths, QString folder) override;
    QCoro::Task<GitWriteOutcome> unstage(QStringList paths, QString folder) override;
    QCoro::Task<GitWriteOutcome> discard(QStringList paths, QString folder) override;
    QCoro::Task<GitCommitOutcome> commit(QString message, QList<GitChange> expecting,
                                         std::optional<GitListedHead> under, QString folder) override;
    QCoro::Task<> stopCommit(QString folder) override;
    // Stops every commit under way, each as `stopCommit` does (its process group asked to end, then
    // killed after its grace), and those not started yet; answers once each has been dealt with.
    QCoro::Task<> stopCommits();
    bool isCommitting() const { return !m_commitRuns.empty(); }
    QCoro::Task<GitDiffOutcome> diff(QString path, GitDiffSide side, QString folder) override;

    // The system itself wrote in the worktree under the key: it is checked again soon.
    void wrote(const QString& key);
    // Another computer is connected again: its waiting subscriptions and failed HEAD checks ask at once.
    void machineConnected();

    const GitCommands& commands() const { return m_commands; }
    const Timing& timing() const { return m_timing; }
    bool isMachine() const { return m_machine.has_value(); }
    // How many subscriptions exist, and how many worktrees the service follows now.
    int subscriberCount() const { return int(m_subscribers.size()); }
    const GitWorktree* worktree(const QString& key) const { return m_observer->worktree(key); }

    // The runtime folder, as a path key.
    static std::optional<QString> defaultMarkerFolder();
    // The subject of a commit message: its first line that is not blank and not a comment.
    static std::optional<QString> subject(const QString& message);
    // Whether a runner's error proves that nothing reached git.
    static bool sentNothing(const std::exception_ptr& error);

private:
    struct Subscriber {
        QString directory;
        ChannelSender<GitObservation> sender;
        CancellationRegistration consumerLeft;
        std::function<bool()> isSeen;
        std::optional<QString> worktree;
        bool isConnecting = false;
        std::optional<GitObservation> last;
        int failedResolves = 0;
        // While the folder is in no repository: the watch for a `.git` made in it or in a folder above it.
        std::shared_ptr<GitWatchPump> repositoryWatch;
    };

    // What a resolve gives: a worktree, or an observation to show instead.
    struct Resolution {
        std::optional<GitMachineLocation> worktree;
        std::optional<GitObservation> observation;
        // The observation will not change by asking again (an answer that cannot be read): no
        // reconnect is scheduled; a nudge still asks again.
        bool isSettled = false;
        // Another computer's HEAD and status, asked in the same run.
        std::optional<GitEarlyAnswers> early;
    };

    // The classification of a git call that threw.
    struct CallFailure {
        bool unavailable = false;
        QString text;
    };

    struct WriteTail {
        QUuid id;
        // Finishes when the write that queued it has finished.
        std::shared_ptr<Channel<bool>> done;
    };

    struct CommitRun {
        QString key;
        qint64 order = 0;
        QString token;
        bool stopRequested = false;
        bool started = false;
        std::optional<QString> folder;
        bool callEnded = false;
        int stopsInFlight = 0;
        bool signalled = false;
        bool marked = false;
    };

    enum class StopAnswer { signalled, marked, nothingDone };

    // Whether HEAD holds the commit a run asked for.
    struct Made {
        enum class Kind { made, unknown, notMade };
        Kind kind = Kind::notMade;
        QString text;
    };

    GitService(Setup setup, std::optional<Machine> machine);

    // GitSubscriberDesk.
    bool isSeen(const QUuid& subscriber) const override;
    void send(const GitObservation& observation, const QUuid& subscriber) override;
    void resolveAgain(const QList<QUuid>& subscribers) override;

    // Subscriptions.
    void unsubscribe(const QUuid& id);
    QCoro::Task<> connect(QUuid id);
    void startConnecting(const QUuid& id);
    void scheduleReconnect(const QUuid& id, const GitObservation& sent);
    QCoro::Task<> reconnectAfter(QUuid id, std::chrono::nanoseconds delay, CancellationToken token);
    // A folder in no repository on this computer is watched for a repository made there or above it, and
    // resolved again a moment after one appears; the watch ends with the next resolve.
    void watchForRepository(const QUuid& id);
    void repositoryMayExist(const QUuid& id);
    void stopWatchingForRepository(Subscriber& subscriber);
    QCoro::Task<Resolution> resolve(QString folder);
    // The locations asked one value at a time; none when a call fails or an answer cannot be read.
    QCoro::Task<std::optional<GitMachineLocation>> resolveValueByValue(QString folder);
    QCoro::Task<std::optional<GitObservation>> machineAway(std::exception_ptr error);

    // Calls and their failures.
    struct Attempt {
        std::optional<CommandResult> result;
        std::exception_ptr error;
    };
    QCoro::Task<CommandResult> call(Command command);
    // The call, with what it threw as a value.
    QCoro::Task<Attempt> attempt(Command command);
    // Another computer's resolve, HEAD and status in one run: the resolve's answer and the others, or
    // none when that run must give way to the calls one by one (it failed short of the computer being
    // away, or the shell there could not run git).
    struct FirstLook {
        Attempt resolve;
        std::optional<GitEarlyAnswers> early;
    };
    QCoro::Task<std::optional<FirstLook>> lookFirst(QString folder);
    QCoro::Task<CommandResult> callStop(Command command);
    QCoro::Task<CallFailure> failure(std::exception_ptr error, std::chrono::nanoseconds deadline);

    // The write queue.
    template <class T>
    QCoro::Task<T> queued(QString key, std::function<QCoro::Task<T>()> write);
    QCoro::Task<GitWriteOutcome> write(QStringList verb, QStringList paths, QString folder);
    QCoro::Task<GitWriteOutcome> runWrite(QStringList verb, QStringList paths, QString folder);
    QCoro::Task<std::optional<QString>> linkTarget(QString path, QString folder);

    // Commits.
    // The check of what is staged through the whole status: a refusal, or HEAD's commit (absent on a
    // branch without commits).
    struct StatusCheck {
        std::optional<GitCommitOutcome> refusal;
        std::optional<QString> headCommit;
    };
    // HEAD's commit when the index and HEAD are as they were when the worktree's list was last read and
    // that list stages what `expecting` stages; absent when git must be asked.
    std::optional<std::optional<QString>> stagedSinceListed(const QString& key,
                                                            const QList<GitChange>& expecting,
                                                            const std::optional<GitListedHead>& under) const;
    QCoro::Task<StatusCheck> checkByStatus(QSet<StagedEntry> expected, std::optional<GitListedHead> under,
                                           QString folder);
    QCoro::Task<GitCommitOutcome> runCommit(QUuid id, QString message, QList<GitChange> expecting,
                                            std::optional<GitListedHead> under, QString folder);
    QCoro::Task<GitCommitOutcome> afterCommitCall(QUuid id, QString message,
                                                  std::optional<QString> headCommit,
                                                  QList<GitChange> expecting, QString folder,
                                                  std::optional<QString> markers, CommandResult result);
    QCoro::Task<GitCommitOutcome> afterCommitThrew(QUuid id, QString message,
                                                   std::optional<QString> headCommit,
                                                   QList<GitChange> expecting, QString folder,
                                                   std::optional<QString> markers, std::exception_ptr error);
    QCoro::Task<std::optional<QString>> commitFolder();
    QCoro::Task<std::optional<StopAnswer>> endCommit(QString token, QString folder);
    QCoro::Task<> removeMarker(QString token, QString folder);
    QCoro::Task<> waitForStops(QUuid id);
    // Stops the commit run `id` as the Stop button does.
    QCoro::Task<> stopRun(QUuid id);
    QCoro::Task<std::optional<QString>> shortName(QString revision, QString folder);
    CommitRun* run(const QUuid& id);

    // Verification of an interrupted commit.
    QCoro::Task<Made> madeAnyway(QString message, std::optional<QString> on, QSet<StagedEntry> staged,
                                 QString folder);
    QCoro::Task<bool> isKept(QString message, QString stored, QString folder);
    QCoro::Task<std::optional<bool>> treeHolds(QSet<StagedEntry> entries, QString commit, QString folder);

    CommandRunning& m_runner;
    WallClock& m_clock;
    const GitCommands m_commands;
    const Timing m_timing;
    const std::optional<Machine> m_machine;
    const std::function<std::optional<QString>()> m_markerFolder;
    // This computer's watcher; none for another computer's service.
    FileSystemWatching* m_watcher = nullptr;
    std::unique_ptr<FileSystemWatching> m_noLocalWatch;
    std::unique_ptr<GitWorktreeObserver> m_observer;

    std::map<QUuid, Subscriber> m_subscribers;
    std::map<QUuid, CancellationSource> m_reconnects;
    QHash<QString, WriteTail> m_writeTails;
    std::map<QUuid, CommitRun> m_commitRuns;
    qint64 m_commitsAsked = 0;

    // Last, so that it is cancelled first.
    LifetimeGuard m_lifetime;
};

} // namespace corvane
