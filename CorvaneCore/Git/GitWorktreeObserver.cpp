// The observing side's records: attaching, stopping, timers and the service's git calls.
#include "CorvaneCore/Git/GitWorktreeObserver.h"

#include "CorvaneModel/Foundation/PathKey.h"

namespace corvane {

GitSubscriberDesk::~GitSubscriberDesk() = default;

// Runner, watcher and clock are kept as references, so the pointers in setup must not be null and
// what they point to must outlive the observer, as must the desk.
GitWorktreeObserver::GitWorktreeObserver(Setup setup, GitSubscriberDesk& desk)
    : m_runner(*setup.runner)
    , m_watcher(*setup.watcher)
    , m_clock(*setup.clock)
    , m_commands(std::move(setup.commands))
    , m_timing(setup.timing)
    , m_homeDirectory(std::move(setup.homeDirectory))
    , m_topLevelFolders(std::move(setup.topLevelFolders))
    , m_isLocalVolume(std::move(setup.isLocalVolume))
    , m_linkedWorktrees(std::move(setup.linkedWorktrees))
    , m_machine(std::move(setup.machine))
    , m_desk(desk) {}

// Ends the timers and loops of the worktrees while the members they use still exist.
GitWorktreeObserver::~GitWorktreeObserver() {
    for (const Shared& worktree : std::as_const(m_worktrees))
        worktree->cancelEverything();
}

// The id tells a worktree from a later one with the same root. The plain pointer is good until the
// next await; after that it has to be looked up again.
GitWorktree* GitWorktreeObserver::find(const QString& key, const QUuid& id) const {
    const Shared worktree = m_worktrees.value(key);
    return worktree && worktree->id == id ? worktree.get() : nullptr;
}

GitWorktreeObserver::Shared GitWorktreeObserver::findShared(const QString& key) const {
    return m_worktrees.value(key);
}

const GitWorktree* GitWorktreeObserver::worktree(const QString& key) const {
    return m_worktrees.value(key).get();
}

void GitWorktreeObserver::schedule(GitTaskSlot& slot, MonotonicInstant due, std::function<void()> act) {
    auto task = timer(due, slot.arm(), std::move(act));
}

// The token is tested again because a cancellation may arrive between the end of the sleep and the
// resumption. The check of alive guards act, which may capture the observer.
QCoro::Task<> GitWorktreeObserver::timer(MonotonicInstant due, CancellationToken token,
                                         std::function<void()> act) {
    const auto alive = m_lifetime.watch();
    auto sleeping = m_clock.sleepUntil(due, token);
    const bool reached = co_await std::move(sleeping);
    if (!reached || token.isCancelled() || alive.isGone()) co_return;
    act();
}

// Subscribers of the same root share one worktree, found by its path key. A newcomer is sent the
// last published state at once, then a fresh look is started for everyone.
void GitWorktreeObserver::attach(const QUuid& subscriber, const GitWorktreeLocation& location,
                                 GitRefFormat format, std::optional<GitEarlyAnswers> early) {
    const QString key = pathKey(location.root);
    if (const Shared existing = findShared(key)) {
        existing->subscribers.insert(subscriber);
        // A subscriber that comes within the grace time keeps the worktree with its watch and its
        // answers.
        existing->stopTask.cancel();
        if (existing->published) m_desk.send(*existing->published, subscriber);
        wake(*existing, true);
        return;
    }
    const auto worktree = std::make_shared<GitWorktree>(location);
    worktree->refFormat = format;
    worktree->subscribers.insert(subscriber);
    // Must come before the calls below: the tasks they start run at once and look the worktree up
    // in this map.
    m_worktrees.insert(key, worktree);
    if (isMachine())
        worktree->watchesWorkingTree = true;
    else
        examineVolume(*worktree);
    startWatching(*worktree);
    if (isMachine()) {
        startPulse(*worktree);
        startWrites(*worktree);
    }
    markChanges(*worktree, false);
    // After the first reason to look, so that any later one asks git afresh.
    if (early) {
        worktree->earlyHead = std::move(early->head);
        worktree->earlyStatus = std::move(early->status);
        worktree->earlyTakenAt = early->takenAt;
        worktree->earlyCost = early->cost;
    }
    // Comes after the early answers are stored, so that the first look at HEAD can find them.
    headDueNow(*worktree);
}

void GitWorktreeObserver::detach(const QUuid& subscriber, const QString& key) {
    const Shared worktree = findShared(key);
    if (!worktree) return;
    worktree->subscribers.remove(subscriber);
    if (worktree->subscribers.isEmpty()) scheduleStop(*worktree);
}

void GitWorktreeObserver::scheduleStop(GitWorktree& worktree) {
    // Both tests are repeated when the time is up, because by then someone may have subscribed
    // again or another worktree may hold the key.
    schedule(worktree.stopTask, now() + m_timing.grace, [this, key = worktree.key(), id = worktree.id] {
        GitWorktree* current = find(key, id);
        if (current && current->subscribers.isEmpty()) stop(*current);
    });
}

// The entry is removed if it still holds this very worktree. That can free it, so a caller that
// goes on using the reference must hold a Shared.
void GitWorktreeObserver::stop(GitWorktree& worktree) {
    worktree.cancelEverything();
    const QString key = worktree.key();
    if (m_worktrees.value(key).get() == &worktree) m_worktrees.remove(key);
}

void GitWorktreeObserver::reresolve(const QString& key) {
    if (const Shared worktree = findShared(key)) reresolve(*worktree);
}

// Order matters: the subscribers are copied before stop, and the desk is asked after it, so that
// an attach following from this makes a new worktree instead of finding the old one.
void GitWorktreeObserver::reresolve(GitWorktree& worktree) {
    const Shared keep = findShared(worktree.key());
    const QList<QUuid> subscribers = worktree.subscribers.values();
    stop(worktree);
    m_desk.resolveAgain(subscribers);
}

void GitWorktreeObserver::nudge(const QString& key) {
    const Shared worktree = findShared(key);
    if (!worktree) return;
    // Asking HEAD again at the same location would not help here, so the location itself is
    // resolved anew.
    if (worktree->headFailure && worktree->headFailure->kind() == GitObservation::Kind::notARepository)
        reresolve(*worktree);
    else
        wake(*worktree, true);
}

void GitWorktreeObserver::wrote(const QString& key) {
    const Shared worktree = findShared(key);
    if (!worktree) return;
    // Set before nudge, so that the look which nudge starts already finds it.
    worktree->wrote = true;
    nudge(key);
}

void GitWorktreeObserver::wake(GitWorktree& worktree, bool nudged) {
    // An early head was taken before this request and may be out of date, so git has to be asked.
    worktree.earlyHead.reset();
    headDueNow(worktree);
    markChanges(worktree, nudged);
}

QCoro::Task<CommandResult> GitWorktreeObserver::call(Command command) {
    // The runner outlives the service; nothing of this object is touched after the run.
    CommandRunning& runner = m_runner;
    auto running = runner.run(std::move(command));
    co_return co_await std::move(running);
}

} // namespace corvane
