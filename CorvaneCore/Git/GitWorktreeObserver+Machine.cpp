// Worktrees on another computer: its watcher's events, the pulse, the paths written there, and why it
// gave no answer.
#include "CorvaneCore/Git/GitWorktreeObserver.h"

#include "CorvaneCore/Git/GitWatchPump.h"

namespace corvane {

namespace {

// Turns an event of the other computer's watcher into the local event type, so that receive
// handles both kinds of watch in the same way. A failed start keeps its reason and carries no
// changes.
FileWatchEvent machineWatchEvent(const ProjectFileEvent& event) {
    if (event.kind() == ProjectFileEvent::Kind::startFailed) return FileWatchEvent::startFailed(event.reason());
    QList<FileChange> changes;
    for (const ProjectFileChange& change : event.changeList()) {
        // Works on a copy of the flags. A change marked rootChanged leaves here marked mustRescan
        // with its other flags kept, so receive asks for head and changes instead of dropping the
        // worktree through reresolve.
        FileChangeFlags flags = change.flags;
        // A moved root there is looked at again, not resolved again.
        if (flags.contains(FileChangeFlags::rootChanged))
            flags = (flags - FileChangeFlags::rootChanged) | FileChangeFlags::mustRescan;
        changes.append(FileChange{.path = change.path, .observedAt = change.observedAt, .flags = flags});
    }
    return FileWatchEvent::changes(changes);
}

// Wraps a written path as an event with one change. The zero date and the empty flags carry no
// meaning here: the handler in openWrites reads the path alone.
QCoro::AsyncGenerator<FileWatchEvent> writtenPathEvents(QCoro::AsyncGenerator<QString> paths) {
    auto it = co_await paths.begin();
    while (it != paths.end()) {
        QList<FileChange> written;
        written.append(FileChange{.path = *it, .observedAt = Date(0), .flags = {}});
        FileWatchEvent event = FileWatchEvent::changes(written);
        co_yield event;
        co_await ++it;
    }
}

} // namespace

// The arguments are taken by value because they have to live in the generator's frame while it is
// suspended. Without a watcher the stream ends with no event, and the pulse is left to notice
// changes.
QCoro::AsyncGenerator<FileWatchEvent> GitWorktreeObserver::machineEvents(GitWorktreeLocation location,
                                                                         GitRefFormat format,
                                                                         std::shared_ptr<GitMachineWatching> watcher) {
    if (!watcher) co_return;
    const GitMachineWatch::Lists lists = GitMachineWatch::lists(location, format);
    auto source = watcher->gitEvents(lists.folders, lists.files);
    auto it = co_await source.begin();
    while (it != source.end()) {
        FileWatchEvent event = machineWatchEvent(*it);
        co_yield event;
        co_await ++it;
    }
}

// Gives nullopt when there is no machine or when Away::of does not recognise the error, so the
// result tells the caller whether the machine explains the failure.
QCoro::Task<std::optional<GitObservation>> GitWorktreeObserver::machineAway(std::exception_ptr error) {
    if (!m_machine) co_return std::nullopt;
    std::optional<GitMachineWatch::Away> away = GitMachineWatch::Away::of(error);
    if (!away) co_return std::nullopt;
    // The copy keeps both callbacks alive in this coroutine's frame across the awaits below.
    const GitServiceMachine machine = *m_machine;
    // "Not connected" is refined to "unreachable" if the machine offers that question and answers
    // yes; otherwise the first finding stands.
    if (away->kind() == GitMachineWatch::Away::Kind::notConnected && machine.isUnreachable) {
        auto asking = machine.isUnreachable();
        if (co_await m_lifetime(std::move(asking))) away = GitMachineWatch::Away::unreachable();
    }
    QString name;
    if (machine.name) {
        auto naming = machine.name();
        name = co_await m_lifetime(std::move(naming));
    }
    co_return GitObservation::unavailable(away->words(name));
}

// Asks for HEAD at once wherever its last reading failed. A connection does not turn a folder into
// a repository, so notARepository is left to nudge, which resolves the location again.
void GitWorktreeObserver::machineConnected() {
    // Walks a copy of the shared pointers, so a worktree removed from m_worktrees during the loop
    // neither upsets the iteration nor is freed under it.
    for (const Shared& worktree : QList<Shared>(m_worktrees.begin(), m_worktrees.end())) {
        if (worktree->headFailure && worktree->headFailure->kind() != GitObservation::Kind::notARepository)
            headDueNow(*worktree);
    }
}

void GitWorktreeObserver::startPulse(GitWorktree& worktree) {
    if (!m_machine) return;
    // A QCoro task starts at the call and runs on when its handle is dropped. The loop therefore
    // ends through the token from the armed slot, not through this local.
    auto loop = pulseLoop(worktree.key(), worktree.id, worktree.pulseTask.arm());
}

// Clock, pulse and watcher are taken into locals before the first await, so that waking and
// working out the interval do not read the observer's members. The observer itself is touched
// after alive has been tested.
QCoro::Task<> GitWorktreeObserver::pulseLoop(QString key, QUuid id, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    WallClock& clock = m_clock;
    const GitPulse pulse = m_machine->pulse;
    const std::shared_ptr<GitMachineWatching> watcher = m_machine->watcher;
    const auto interval = [&] { return watcher && watcher->isAtFastTick() ? pulse.fast : pulse.slow; };
    MonotonicInstant last = clock.monotonicNow();
    while (!cancelled.isCancelled()) {
        // Sleeps for the fast interval at most. Suppose fast is 5 s and slow 60 s: on the slow
        // tick the loop wakes after 5 s, sees that 60 s are not over and sleeps again. Had the
        // watcher gone over to the fast tick meanwhile, the pulse would go out at that waking.
        const MonotonicInstant due = std::min(last + interval(), clock.monotonicNow() + pulse.fast);
        auto sleeping = clock.sleepUntil(due, cancelled);
        if (!co_await std::move(sleeping)) co_return;
        // A change of tick takes effect within the fast interval.
        if (clock.monotonicNow() < last + interval()) continue;
        last = clock.monotonicNow();
        if (!alive.isGone()) this->pulse(key, id);
    }
}

// A worktree that nobody subscribes to or sees is skipped, but its loop goes on, so pulses resume
// by themselves once it is seen again.
void GitWorktreeObserver::pulse(const QString& key, const QUuid& id) {
    GitWorktree* worktree = find(key, id);
    if (!worktree || worktree->subscribers.isEmpty() || !isSeen(*worktree)) return;
    worktree->pulsePending = true;
    scheduleChanges(*worktree);
}

void GitWorktreeObserver::startWrites(GitWorktree& worktree) {
    if (!m_machine) return;
    GitWatchPump::release(std::move(worktree.writesPump));
    worktree.writesPump.reset();
    auto opening = openWrites(worktree.key(), worktree.id, worktree.writesTask.arm());
}

// Without a writes callback no pump is started. The caller must have made sure that m_machine is
// set.
QCoro::Task<> GitWorktreeObserver::openWrites(QString key, QUuid id, CancellationToken cancelled) {
    if (!m_machine->writes) co_return;
    std::optional<QCoro::AsyncGenerator<QString>> paths;
    try {
        auto asking = m_machine->writes();
        paths = co_await m_lifetime(std::move(asking));
    } catch (const CancellationError&) {
        co_return;
    }
    if (!paths || cancelled.isCancelled()) co_return;
    // The worktree is looked up again after the await, since it may have been stopped, or replaced
    // by another under the same key, which the id tells apart.
    GitWorktree* worktree = find(key, id);
    if (!worktree) co_return;
    const QString prefix = gitpaths::prefixBelow(key);
    worktree->writesPump = GitWatchPump::start(
        writtenPathEvents(std::move(*paths)),
        [this, key, id, prefix](const FileWatchEvent& event) {
            GitWorktree* current = find(key, id);
            if (!current) return;
            // The stream may name paths outside this worktree, so a path counts if it is the root
            // itself or begins with the prefix for what lies below it.
            for (const FileChange& change : event.changeList())
                if (change.path == key || change.path.startsWith(prefix)) markChanges(*current, false);
        },
        [] {});
}

} // namespace corvane
