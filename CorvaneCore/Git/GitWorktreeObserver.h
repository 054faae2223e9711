#pragma once

#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Git/GitMachine.h"
#include "CorvaneCore/Git/GitTiming.h"
#include "CorvaneCore/Git/GitWorktree.h"
#include "CorvaneCore/Git/GitWorktreePaths.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/FileSystemWatching.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <exception>
#include <functional>
#include <memory>
#include <variant>

namespace corvane {

// What the observing side of the git service asks of the side that holds the subscribers.
class GitSubscriberDesk {
public:
    virtual ~GitSubscriberDesk();
    // Whether the window of the subscriber shows its status now; false for one that is gone.
    virtual bool isSeen(const QUuid& subscriber) const = 0;
    // Hands the observation to the subscriber unless it is gone or already has it.
    virtual void send(const GitObservation& observation, const QUuid& subscriber) = 0;
    // The record these subscribers were attached to has been stopped: each resolves its folder again.
    virtual void resolveAgain(const QList<QUuid>& subscribers) = 0;

protected:
    GitSubscriberDesk() = default;
};

// The observing side of the git service: one record per followed worktree, kept current by watching its
// files, with debounced HEAD checks and paced status checks, and published to its subscribers.
// Lives on the main thread; its deferred work holds it weakly and carries the record's key and id.
class GitWorktreeObserver {
public:
    // Each runs on a worker, as it may wait on a hung network volume.
    using FolderNames = std::function<QStringList(const QString&)>;
    using FolderTest = std::function<bool(const QString&)>;

    struct Setup {
        CommandRunning* runner = nullptr;
        FileSystemWatching* watcher = nullptr;
        WallClock* clock = nullptr;
        GitCommands commands{GitCommands::Fields{}};
        GitTiming timing;
        QString homeDirectory;
        FolderNames topLevelFolders = gitpaths::topLevelFolders;
        FolderTest isLocalVolume = gitpaths::isLocalVolume;
        FolderNames linkedWorktrees = gitpaths::linkedWorktrees;
        // Present for the service of another computer, whose git runs there.
        std::optional<GitServiceMachine> machine;
    };

    GitWorktreeObserver(Setup setup, GitSubscriberDesk& desk);
    ~GitWorktreeObserver();
    GitWorktreeObserver(const GitWorktreeObserver&) = delete;
    GitWorktreeObserver& operator=(const GitWorktreeObserver&) = delete;

    // The subscriber joins the record of the location's root: an existing one hands it what it last
    // published and checks again at once; a new one is made, watched and checked, its first checks taking
    // the early answers when they are given.
    void attach(const QUuid& subscriber, const GitWorktreeLocation& location, GitRefFormat format,
                std::optional<GitEarlyAnswers> early = std::nullopt);
    // The subscriber leaves the record under the key; a record left alone stops after the grace period.
    void detach(const QUuid& subscriber, const QString& key);
    // A window asks to look again: checks at once, or resolves again a folder that was no repository.
    void nudge(const QString& key);
    // The program itself wrote in the worktree under the key.
    void wrote(const QString& key);
    // Stops the record under the key at once and makes its subscribers resolve their folders again.
    void reresolve(const QString& key);

    // The record under the key, for the subscriber side's questions; none when there is none.
    const GitWorktree* worktree(const QString& key) const;

    // Runs one git command of the service.
    QCoro::Task<CommandResult> call(Command command);
    // Why another computer gave no answer, in words; none on this computer and for other errors.
    QCoro::Task<std::optional<GitObservation>> machineAway(std::exception_ptr error);
    // The other computer is connected again: records whose HEAD failed ask again at once.
    void machineConnected();

    // The watch stream of a worktree on another computer: its watcher's git events as file events, a
    // changed root asking for a rescan; a stream that ends at once without a watcher.
    static QCoro::AsyncGenerator<FileWatchEvent> machineEvents(GitWorktreeLocation location,
                                                               GitRefFormat format,
                                                               std::shared_ptr<GitMachineWatching> watcher);

    const GitTiming& timing() const { return m_timing; }
    const GitCommands& commands() const { return m_commands; }

private:
    using Shared = std::shared_ptr<GitWorktree>;

    GitWorktree* find(const QString& key, const QUuid& id) const;
    Shared findShared(const QString& key) const;
    MonotonicInstant now() const { return m_clock.monotonicNow(); }
    // Runs `act` at `due` unless the slot was armed again or cancelled, or this observer went.
    void schedule(GitTaskSlot& slot, MonotonicInstant due, std::function<void()> act);
    QCoro::Task<> timer(MonotonicInstant due, CancellationToken token, std::function<void()> act);

    // Record lifetime and the watch.
    void scheduleStop(GitWorktree& worktree);
    void stop(GitWorktree& worktree);
    void reresolve(GitWorktree& worktree);
    void startWatching(GitWorktree& worktree);
    QCoro::Task<> openWatch(QString key, QUuid id, QUuid token, CancellationToken cancelled);
    void streamStarted(const QString& key, const QUuid& token, const QSet<QString>& topLevel);
    void receive(const FileWatchEvent& event, const QString& key, const QUuid& token);
    void watchEnded(const QString& key, const QUuid& token);
    GitWorktree* current(const QString& key, const QUuid& token) const;
    void wake(GitWorktree& worktree, bool nudged);
    // An event named a top-level folder not seen before: the top level is listed again on a worker, and a
    // folder not there when the watch started restarts the watch.
    void listTopLevelAgain(GitWorktree& worktree, const QUuid& token);
    QCoro::Task<> relistTopLevel(QString key, QUuid token, CancellationToken cancelled);

    // Ignored folders and nested worktrees.
    QCoro::Task<QStringList> ignoredFolders(QStringList names, QString root);
    // Tests the volume of a new record's working tree on a worker (a home folder or one above it counts as
    // not watched, like a volume that is not local), then looks for nested worktrees.
    void examineVolume(GitWorktree& worktree);
    QCoro::Task<> readVolume(QString key, QUuid id, CancellationToken cancelled);
    // Reads the repository's linked worktrees on a worker, then checks which are gitlinks.
    void findNestedWorktrees(GitWorktree& worktree);
    QCoro::Task<> readLinkedWorktrees(QString key, QUuid id, CancellationToken cancelled);
    void checkGitlinks(GitWorktree& worktree);
    QCoro::Task<> listGitlinks(QString key, QUuid id, Command command, QStringList candidates,
                               QString prefix);
    void gitlinksChecked(const QString& key, const QUuid& id, const QStringList& candidates,
                         const QString& prefix, const std::optional<CommandResult>& result);

    // HEAD checks.
    struct HeadOutcome {
        std::optional<GitHeadAnswer> answer;
        std::optional<GitObservation> failure;
    };
    void runHeadSoon(GitWorktree& worktree, bool immediately);
    void headDueNow(GitWorktree& worktree);
    void scheduleHead(GitWorktree& worktree);
    QCoro::Task<> runHead(QString key, QUuid id);
    // `early`, when given, stands for the first git run.
    QCoro::Task<HeadOutcome> head(QString root, std::optional<CommandResult> early);
    // One git run of a HEAD check: its result, or the observation that says why there is none.
    QCoro::Task<std::variant<CommandResult, GitObservation>> headRun(QStringList arguments, QString root);
    void apply(const HeadOutcome& outcome, GitWorktree& worktree);
    void scheduleHeadRetry(GitWorktree& worktree);
    void scheduleHeadRetry(GitWorktree& worktree, MonotonicInstant at);
    void retryHead(const QString& key, const QUuid& id);

    // Status checks.
    void markChanges(GitWorktree& worktree, bool nudged);
    void scheduleChanges(GitWorktree& worktree);
    // An early answer taken now, if it is still recent; none else.
    std::optional<CommandResult> takeEarly(std::optional<CommandResult>& answer, const GitWorktree& worktree) const;
    QCoro::Task<> runChanges(QString key, QUuid id);
    bool isSeen(const GitWorktree& worktree) const;
    void scheduleChecking(GitWorktree& worktree);
    void checkingDue(const QString& key, const QUuid& id, MonotonicInstant since);

    // Another computer's pulse and written paths.
    bool isMachine() const { return m_machine.has_value(); }
    void startPulse(GitWorktree& worktree);
    QCoro::Task<> pulseLoop(QString key, QUuid id, CancellationToken cancelled);
    void pulse(const QString& key, const QUuid& id);
    void startWrites(GitWorktree& worktree);
    QCoro::Task<> openWrites(QString key, QUuid id, CancellationToken cancelled);

    // Publishing.
    void publish(GitWorktree& worktree);
    void holdFirstAnswer(GitWorktree& worktree);
    void releaseFirstAnswer(const QString& key, const QUuid& id);

    CommandRunning& m_runner;
    FileSystemWatching& m_watcher;
    WallClock& m_clock;
    const GitCommands m_commands;
    const GitTiming m_timing;
    const QString m_homeDirectory;
    const FolderNames m_topLevelFolders;
    const FolderTest m_isLocalVolume;
    const FolderNames m_linkedWorktrees;
    const std::optional<GitServiceMachine> m_machine;
    GitSubscriberDesk& m_desk;
    QHash<QString, Shared> m_worktrees;
    // Last, so that it is cancelled first: work resumed while the records go finds this observer gone.
    LifetimeGuard m_lifetime;
};

} // namespace corvane
