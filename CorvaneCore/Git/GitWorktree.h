#pragma once

#include "CorvaneCore/Git/GitIndexStamp.h"
#include "CorvaneCore/Git/GitWorktreeLocation.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/MonotonicInstant.h"
#include "CorvaneModel/Projects/GitChange.h"
#include "CorvaneModel/Processes/CommandResult.h"
#include "CorvaneModel/Projects/GitStatus.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class GitWatchPump;

// One piece of deferred work of a worktree record (a timer, a loop): arming it cancels what it held.
class GitTaskSlot {
public:
    // Cancels the work held so far and gives the token of the new work.
    CancellationToken arm();
    void cancel();
    bool isArmed() const { return m_source.has_value(); }

private:
    std::optional<CancellationSource> m_source;
};

// Another computer's answers to HEAD and the status, asked in the run that resolved the folder, for the
// record's first checks; each is taken once, while it is still recent.
struct GitEarlyAnswers {
    std::optional<CommandResult> head;
    std::optional<CommandResult> status;
    MonotonicInstant takenAt;
    // What the whole run took, counted as the status's cost.
    std::chrono::nanoseconds cost{0};
};

// The git service's record of one followed worktree, shared by every subscriber whose folder lies in it.
// Deferred work carries the record's key and `id` and does nothing once the record under the key has
// another `id` or is gone.
class GitWorktree {
public:
    using Duration = std::chrono::nanoseconds;

    // A new record with a new identity, its changes being checked and its first answer held back.
    explicit GitWorktree(GitWorktreeLocation location);
    ~GitWorktree();
    GitWorktree(const GitWorktree&) = delete;
    GitWorktree& operator=(const GitWorktree&) = delete;

    // The path key of the root, under which the service files the record.
    QString key() const;
    // Cancels every task and the watch; the watch token is cleared, so late events are ignored.
    void cancelEverything();

    const QUuid id;
    const GitWorktreeLocation location;
    QSet<QUuid> subscribers;
    bool watchesWorkingTree = true;
    // The volume test runs on a worker (a hung network mount must not hold the main thread); until it
    // answers the working tree counts as not watched and the first answer waits for it within its hold.
    bool volumeUnknown = false;
    // The volume test found the worktree on a local volume, where its git files are read in process.
    bool onLocalVolume = false;
    GitTaskSlot volumeTask;
    // The current watch could not place all its watches (the per-user limit): until the next watch the
    // working tree counts as not watched.
    bool watchIncomplete = false;
    bool watchesWorkingTreeNow() const { return watchesWorkingTree && !watchIncomplete && !volumeUnknown; }
    GitRefFormat refFormat = GitRefFormat::files;

    // The watch: its token, the task that opens it and the loop that reads it.
    std::optional<QUuid> watchToken;
    GitTaskSlot watchTask;
    std::shared_ptr<GitWatchPump> watchPump;
    GitTaskSlot stopTask;

    // HEAD checks.
    std::optional<GitHeadAnswer> headAnswer;
    std::optional<GitObservation> headFailure;
    qint64 generation = 0;
    bool headRunning = false;
    std::optional<MonotonicInstant> headFirstPending;
    std::optional<MonotonicInstant> headLastPending;
    GitTaskSlot headTimer;
    int headRetries = 0;
    GitTaskSlot headRetryTimer;
    std::optional<MonotonicInstant> lastHeadStarted;
    std::optional<MonotonicInstant> headRetryDue;

    // The top-level folders of the working tree when the watch started, and those seen in events since.
    QSet<QString> foldersAtStart;
    QSet<QString> topLevelSeen;
    // The listing of the top level that an event naming a folder not seen before asks for, on a worker:
    // one at a time, and one more once it answers when later events named other new folders meanwhile.
    GitTaskSlot topLevelTask;
    bool topLevelPending = false;
    // Linked worktrees of the repository inside this one, and those of them that are not its gitlinks.
    QStringList linkedInside;
    QStringList nestedWorktrees;
    // The read of the linked worktrees' files on a worker; a newer read cancels an older one.
    GitTaskSlot linkedTask;
    bool gitlinksChecking = false;
    bool gitlinksPending = false;

    // The first checks' answers, already in; none once taken or once something asked to look again.
    std::optional<CommandResult> earlyHead;
    std::optional<CommandResult> earlyStatus;
    MonotonicInstant earlyTakenAt;
    std::chrono::nanoseconds earlyCost{0};

    // Status checks.
    ChangeState changes = ChangeState::checking();
    std::optional<GitUpstream> upstream;
    std::optional<GitChangeList> changeList;
    // The last list read between two equal stamps of the index and HEAD, for a commit's check.
    std::optional<GitStagedSeen> stagedSeen;
    bool changesRunning = false;
    std::optional<MonotonicInstant> changesPendingSince;
    std::optional<MonotonicInstant> awaitingSince;
    bool nudgePending = false;
    bool headMoved = false;
    bool wrote = false;
    std::optional<MonotonicInstant> lastRunEnded;
    std::optional<Duration> estimate;
    int consecutiveTimeouts = 0;
    bool givenUp = false;
    GitTaskSlot changesTimer;
    GitTaskSlot checkingTimer;

    // Another computer's pulse and written paths.
    bool pulsePending = false;
    int machineFailures = 0;
    GitTaskSlot pulseTask;
    GitTaskSlot writesTask;
    std::shared_ptr<GitWatchPump> writesPump;

    // Publishing.
    std::optional<GitObservation> published;
    bool holdingFirstAnswer = true;
    GitTaskSlot holdTask;
};

} // namespace corvane
