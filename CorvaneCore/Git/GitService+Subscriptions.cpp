// The git service's subscriptions: resolving folders to worktrees, reconnecting, nudging.
#include "CorvaneCore/Git/GitService.h"

#include "CorvaneModel/Foundation/PathKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

namespace corvane {

namespace {

// 16,777,216, passed as the output limit to the joint resolve call and to each single-value call;
// the first look on another computer gets no limit from here.
constexpr qint64 gitResolveOutputLimit = 16 * 1024 * 1024;

// Another computer's watch of the paths where `git init` would make a `.git`: each change there as an
// event; a watch that could not start says nothing, and the folder is asked again when the computer is.
QCoro::AsyncGenerator<FileWatchEvent> machineRepositoryEvents(std::shared_ptr<GitMachineWatching> watcher,
                                                              QStringList paths) {
    // The watcher and the paths are taken by value, so the coroutine's frame holds a share of the
    // watcher for as long as the events are being read.
    auto source = watcher->gitEvents({}, std::move(paths));
    auto it = co_await source.begin();
    while (it != source.end()) {
        const ProjectFileEvent& seen = *it;
        // Events of another kind are passed over without ending the loop.
        if (seen.kind() == ProjectFileEvent::Kind::changes) {
            QList<FileChange> changes;
            // The changes are copied out before the iterator moves on, since `seen` refers to the
            // item the iterator stands on.
            for (const ProjectFileChange& change : seen.changeList())
                changes.append(FileChange{.path = change.path, .observedAt = change.observedAt, .flags = {}});
            FileWatchEvent event = FileWatchEvent::changes(changes);
            co_yield event;
        }
        co_await ++it;
    }
}

} // namespace

// Registers a subscriber under a fresh id and starts resolving its folder. The caller gets the
// channel at once, and what is learned arrives on it later through send().
Channel<GitObservation> GitService::observe(const QString& folder, std::function<bool()> isSeen) {
    Channel<GitObservation> channel;
    const QUuid id = QUuid::createUuid();
    Subscriber subscriber;
    subscriber.directory = folder;
    subscriber.sender = channel.sender();
    // Without a predicate the subscriber counts as seen at all times, so isSeen() can call the
    // function without testing it.
    subscriber.isSeen = isSeen ? std::move(isSeen) : [] { return true; };
    // The window dropped its channel: the subscription ends, later and only while this service lives.
    subscriber.consumerLeft =
        subscriber.sender.consumerGone().onCancel([this, id, alive = m_lifetime.watch()] {
            // Queued through the application's event loop, so the subscriber is not erased from
            // inside the channel's own callback. `this` may be gone by the time the call runs,
            // which is why `alive` is asked before any member is touched.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, id, alive] {
                    if (!alive.isGone()) unsubscribe(id);
                },
                Qt::QueuedConnection);
        });
    // The subscriber has to be in the map before connecting starts: connect() looks it up by id
    // and returns at once when it finds nothing.
    m_subscribers.emplace(id, std::move(subscriber));
    startConnecting(id);
    return channel;
}

// Starts connect() without waiting for it. A QCoro task runs at once up to its first suspension
// and goes on after the task object is dropped, so part of connect() has already run when this
// returns.
void GitService::startConnecting(const QUuid& id) {
    auto connecting = connect(id);
}

// Harmless for an id that is unknown or already removed. A connect() still waiting for git finds
// the subscriber missing when it resumes and stops before it attaches anything.
void GitService::unsubscribe(const QUuid& id) {
    m_reconnects.erase(id);
    const auto found = m_subscribers.find(id);
    if (found == m_subscribers.end()) return;
    stopWatchingForRepository(found->second);
    // Copied out because erasing the entry destroys the key that detach() still needs.
    const std::optional<QString> key = found->second.worktree;
    m_subscribers.erase(found);
    if (key) m_observer->detach(id, *key);
}

// Takes a subscriber from any state to one of three: attached to a worktree, waiting for a retry,
// or watching for a repository to appear. Old ties are cut first, so a subscriber is never
// attached twice.
QCoro::Task<> GitService::connect(QUuid id) {
    const auto found = m_subscribers.find(id);
    // One resolve at a time for each subscriber; a second request during it is dropped, not
    // queued.
    if (found == m_subscribers.end() || found->second.isConnecting) co_return;
    Subscriber& subscriber = found->second;
    // The key is cleared in the same step that reads it, so the subscriber already counts as
    // unattached while detach() runs. resolveAgain() clears it beforehand, and then nothing is
    // detached here.
    if (const auto key = std::exchange(subscriber.worktree, std::nullopt)) m_observer->detach(id, *key);
    stopWatchingForRepository(subscriber);
    subscriber.isConnecting = true;

    const auto alive = m_lifetime.watch();
    auto resolving = resolve(subscriber.directory);
    Resolution resolution;
    try {
        resolution = co_await alive(std::move(resolving));
    } catch (const CancellationError&) {
        // Left without touching a member, because the service itself may be what has gone.
        co_return;
    }
    // The map may have changed during the wait, so the subscriber is looked up afresh; the
    // reference taken above may no longer point at anything.
    const auto again = m_subscribers.find(id);
    if (again == m_subscribers.end()) co_return;
    again->second.isConnecting = false;
    // A resolution carries either an observation, meaning no worktree was found, or a worktree,
    // never both.
    if (resolution.observation) {
        send(*resolution.observation, id);
        // A settled answer is not retried, as asking again would give the same.
        // scheduleReconnect() narrows this further by kind, and a folder that is no repository
        // waits for a change on disk instead of a timer.
        if (!resolution.isSettled) scheduleReconnect(id, *resolution.observation);
        if (resolution.observation->kind() == GitObservation::Kind::notARepository) watchForRepository(id);
        co_return;
    }
    // Success starts the backoff over: the next failure waits the shortest delay again.
    again->second.failedResolves = 0;
    // Drops a retry that is still pending, as when a nudge got here before the timer did.
    m_reconnects.erase(id);
    // The same key is used later to detach, to nudge and to look up the record, so it must be the
    // path key of the root and not the folder the subscriber named.
    again->second.worktree = pathKey(resolution.worktree->location.root);
    m_observer->attach(id, resolution.worktree->location, resolution.worktree->format,
                       std::move(resolution.early));
}

// Asks git which worktree the folder belongs to. Every failure but the end of the service comes
// back as an observation; that one is thrown on to connect().
QCoro::Task<GitService::Resolution> GitService::resolve(QString folder) {
    const QStringList& arguments =
        m_machine ? GitCommands::machineResolveArguments() : GitCommands::resolveArguments();
    const auto command = m_commands.command(arguments, folder, m_timing.callDeadline, gitResolveOutputLimit);
    if (!command) co_return Resolution{std::nullopt, GitObservation::gitNotFound()};
    const auto alive = m_lifetime.watch();
    const bool onMachine = m_machine.has_value();
    const auto deadline = m_timing.callDeadline;

    std::optional<CommandResult> result;
    std::exception_ptr error;
    std::optional<GitEarlyAnswers> early;
    // Another computer is asked once, each answer costing a round trip there.
    std::optional<FirstLook> first;
    if (onMachine) {
        auto looking = lookFirst(folder);
        // An empty first look is no failure: the plain resolve call below is then made as it would
        // be on this computer.
        first = co_await alive(std::move(looking));
    }
    if (first) {
        result = std::move(first->resolve.result);
        error = first->resolve.error;
        early = std::move(first->early);
    } else {
        try {
            auto calling = call(*command);
            result = co_await alive(std::move(calling));
        } catch (const CancellationError&) {
            // Only the end of the service is passed on. A call cancelled while the service lives
            // is an ordinary failed call and is reported as one.
            if (alive.isGone()) throw;
            error = std::current_exception();
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error) {
        // Whether the other computer is away is settled first, since that explains the error
        // better than the wording of the failed git call would.
        auto asking = machineAway(error);
        if (auto away = co_await alive(std::move(asking)))
            co_return Resolution{std::nullopt, std::move(away)};
        co_return Resolution{std::nullopt, GitCommands::failure(error, deadline)};
    }
    if (result->exitCode != 0) co_return Resolution{std::nullopt, GitCommands::failure(*result)};
    std::optional<GitMachineLocation> location;
    if (onMachine) {
        location = GitCommands::machineLocation(*result);
    } else if (const auto local = GitCommands::location(*result)) {
        // A local answer is given the files format outright; only the answer from another computer
        // brings a format of its own.
        location = GitMachineLocation{*local, GitRefFormat::files};
    }
    // A folder whose name holds a line feed makes the joint answer ambiguous: each value alone is not.
    if (!location) {
        auto asking = resolveValueByValue(folder);
        location = co_await alive(std::move(asking));
    }
    if (!location) {
        // Neither the joint answer nor the single values could be read. The `true` marks this as
        // settled, so connect() sends it but plans no retry, although its kind is `unavailable`.
        co_return Resolution{std::nullopt,
                             GitObservation::unavailable(
                                 QStringLiteral("Git answered in a shape Corvane does not understand.")),
                             true};
    }
    // `early` is filled only by a first look; after a plain call it is empty, and attach() gets
    // nothing in advance.
    co_return Resolution{std::move(location), std::nullopt, false, std::move(early)};
}

// Tries to get the resolve, HEAD and status in one round trip. An empty result means "ask call by
// call"; a filled one holds either the resolve's result or the error that showed the computer to
// be away.
QCoro::Task<std::optional<GitService::FirstLook>> GitService::lookFirst(QString folder) {
    // The mark goes into the command and then to the parser of its output. A fresh UUID, written
    // as 32 hex digits, makes it practically impossible for git's own text to contain it.
    const QString mark = QStringLiteral("CORVANE_GIT_") + QUuid::createUuid().toString(QUuid::Id128);
    const auto command = m_commands.firstLookCommand(folder, mark, m_timing.callDeadline);
    if (!command) co_return std::nullopt;
    const auto alive = m_lifetime.watch();
    // Taken before the call, so that `cost` covers the whole round trip.
    const MonotonicInstant started = m_clock.monotonicNow();
    auto trying = attempt(*command);
    Attempt ran = co_await alive(std::move(trying));
    if (ran.error) {
        // Away is what the resolve alone would have met too; anything else (the status outran the resolve's
        // deadline, say) is asked again call by call.
        auto asking = machineAway(ran.error);
        if (co_await alive(std::move(asking))) co_return FirstLook{std::move(ran), std::nullopt};
        co_return std::nullopt;
    }
    GitCommands::FirstLook look = GitCommands::firstLook(*ran.result, mark);
    // 126 and 127 are the shell's: git itself was not run, and the call alone words that its own way.
    if (!look.resolve || look.resolve->exitCode == 126 || look.resolve->exitCode == 127) co_return std::nullopt;
    std::optional<GitEarlyAnswers> early;
    // Early answers count only when the resolve succeeded and at least one of the two was read.
    // Otherwise the resolve's result is still returned, without them.
    if (look.resolve->exitCode == 0 && (look.head || look.status))
        early = GitEarlyAnswers{.head = std::move(look.head),
                                .status = std::move(look.status),
                                .takenAt = m_clock.monotonicNow(),
                                .cost = m_clock.monotonicNow() - started};
    co_return FirstLook{Attempt{std::move(look.resolve), nullptr}, std::move(early)};
}

// One git call for each value, all or nothing: a single failure gives an empty result, which
// resolve() reports as an answer it cannot understand.
QCoro::Task<std::optional<GitMachineLocation>> GitService::resolveValueByValue(QString folder) {
    const auto alive = m_lifetime.watch();
    QStringList values;
    for (const QString& value : GitCommands::resolveValues(m_machine.has_value())) {
        const auto command = m_commands.command(GitCommands::valueArguments(value), folder,
                                                m_timing.callDeadline, gitResolveOutputLimit);
        if (!command) co_return std::nullopt;
        std::optional<CommandResult> result;
        try {
            auto calling = call(*command);
            result = co_await alive(std::move(calling));
        } catch (const CancellationError&) {
            if (alive.isGone()) throw;
            co_return std::nullopt;
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
        if (result->exitCode != 0) co_return std::nullopt;
        const std::optional<QString> read = GitCommands::singleValue(*result);
        if (!read) co_return std::nullopt;
        // The values are told apart only by their position, so they must stay in the order
        // resolveValues() gave.
        values.append(*read);
    }
    co_return GitCommands::locationOfValues(values);
}

// Plans another connect() after a refusal or an unavailable answer, waiting longer after each
// failure in a row. Other kinds are not retried on a timer.
void GitService::scheduleReconnect(const QUuid& id, const GitObservation& sent) {
    if (sent.kind() != GitObservation::Kind::refused && sent.kind() != GitObservation::Kind::unavailable)
        return;
    const auto found = m_subscribers.find(id);
    if (found == m_subscribers.end()) return;
    const int failures = ++found->second.failedResolves;
    // Doubles from 1: the first failure gives 1, the fourth 1 << 3 = 8, the ninth 256, and later
    // ones stay there, which also keeps the shift in range. With a headRetry of 2 s the fourth
    // failure waits 16 s, unless headRetryCap is lower.
    const double factor = failures > 9 ? 256.0 : double(1 << (failures - 1));
    const auto delay = std::min(std::chrono::nanoseconds(qint64(double(m_timing.headRetry.count()) * factor)),
                                m_timing.headRetryCap);
    // emplace() leaves an existing entry as it is, so without this the new wait would run on the
    // old token.
    m_reconnects.erase(id);
    const auto [entry, inserted] = m_reconnects.emplace(id, CancellationSource());
    auto waiting = reconnectAfter(id, delay, entry->second.token());
}

// Sleeps, then connects again unless the wait was cancelled, the subscriber left or it has a
// worktree by now.
QCoro::Task<> GitService::reconnectAfter(QUuid id, std::chrono::nanoseconds delay, CancellationToken token) {
    const auto alive = m_lifetime.watch();
    auto sleeping = m_clock.sleep(delay, token);
    const bool slept = co_await std::move(sleeping);
    // The sleep is not wrapped in `alive`, so the service's life is tested by hand here, before
    // the first use of a member.
    if (!slept || token.isCancelled() || alive.isGone()) co_return;
    m_reconnects.erase(id);
    const auto found = m_subscribers.find(id);
    if (found != m_subscribers.end() && !found->second.worktree) startConnecting(id);
}

// Waits for a `.git` to appear for a subscriber whose folder is in no repository. Does nothing
// when there is no watcher or a watch is already running.
void GitService::watchForRepository(const QUuid& id) {
    const auto found = m_subscribers.find(id);
    const std::shared_ptr<GitMachineWatching> machineWatcher = m_machine ? m_machine->watcher : nullptr;
    if ((!m_watcher && !machineWatcher) || found == m_subscribers.end() || found->second.repositoryWatch) return;
    // `git init` makes a `.git` folder: in the folder itself or, for a repository around it, in one above.
    // Here each is watched from its nearest folder that exists, which sees only what is made in it; on
    // another computer its watch loop looks at each path at every tick.
    QStringList roots;
    // Climbs to the root, one path for each level: /srv/app/lib gives /srv/app/lib/.git,
    // /srv/app/.git, /srv/.git and /.git. The root is a case of its own because appending to it
    // would give //.git.
    for (QString folder = QDir::cleanPath(found->second.directory);;) {
        roots.append(folder == u"/" ? QStringLiteral("/.git") : folder + QStringLiteral("/.git"));
        const QString parent = QFileInfo(folder).path();
        if (parent == folder || folder == u"/" || parent.isEmpty()) break;
        folder = parent;
    }
    // The callback holds the id and not the subscriber, which may have been erased when an event
    // comes. What changed does not matter; any event leads to another resolve.
    found->second.repositoryWatch = GitWatchPump::start(
        m_watcher ? m_watcher->events(roots, {}) : machineRepositoryEvents(machineWatcher, roots),
        [this, id](const FileWatchEvent&) { repositoryMayExist(id); }, [] {});
}

// Ends the watch at the first event, so a burst of changes leads to one resolve. If the folder
// still is no repository, connect() sets up a new watch, and send() drops the repeated
// observation.
void GitService::repositoryMayExist(const QUuid& id) {
    const auto found = m_subscribers.find(id);
    if (found == m_subscribers.end() || found->second.worktree || found->second.isConnecting) return;
    stopWatchingForRepository(found->second);
    // A moment later, once git has written what makes the folder a repository.
    m_reconnects.erase(id);
    const auto [entry, inserted] = m_reconnects.emplace(id, CancellationSource());
    // A fixed wait that leaves failedResolves alone, since this is no retry after a failure.
    auto waiting = reconnectAfter(id, m_timing.headDebounceCap, entry->second.token());
}

void GitService::stopWatchingForRepository(Subscriber& subscriber) {
    // The field is emptied before the release, which also lets watchForRepository() start a new
    // watch later.
    if (subscriber.repositoryWatch) GitWatchPump::release(std::exchange(subscriber.repositoryWatch, nullptr));
}

// An unknown subscriber counts as not seen.
bool GitService::isSeen(const QUuid& subscriber) const {
    const auto found = m_subscribers.find(subscriber);
    return found != m_subscribers.end() && found->second.isSeen();
}

void GitService::send(const GitObservation& observation, const QUuid& subscriber) {
    const auto found = m_subscribers.find(subscriber);
    // Only a repeat of the last observation is dropped: A, A, B, A goes out as A, B, A.
    if (found == m_subscribers.end() || found->second.last == observation) return;
    found->second.last = observation;
    found->second.sender.send(observation);
}

// Clearing the key here keeps connect() from detaching, so any detaching is left to the caller. A
// subscriber already connecting loses its key but gets no second resolve.
void GitService::resolveAgain(const QList<QUuid>& subscribers) {
    for (const QUuid& id : subscribers) {
        const auto found = m_subscribers.find(id);
        if (found == m_subscribers.end()) continue;
        found->second.worktree.reset();
        startConnecting(id);
    }
}

// Attached subscribers are refreshed through their worktree, once even if several share it.
// Unattached ones resolve right away instead of waiting out their backoff, and those already
// connecting are left alone.
void GitService::nudge(const QString& folder) {
    const QString key = pathKey(folder);
    // Gathered first: nudging a record may make its subscribers resolve again.
    QStringList worktrees;
    QList<QUuid> toConnect;
    for (const auto& [id, subscriber] : m_subscribers) {
        if (pathKey(subscriber.directory) != key) continue;
        if (subscriber.worktree) {
            if (!worktrees.contains(*subscriber.worktree)) worktrees.append(*subscriber.worktree);
        } else if (!subscriber.isConnecting) {
            toConnect.append(id);
        }
    }
    for (const QString& worktree : worktrees)
        m_observer->nudge(worktree);
    for (const QUuid& id : toConnect)
        startConnecting(id);
}

// Nudges the folder only if something may have been missed while the window was in the background.
void GitService::windowBecameKey(const QString& folder) {
    const QString key = pathKey(folder);
    for (const auto& [id, subscriber] : m_subscribers) {
        if (pathKey(subscriber.directory) != key) continue;
        const GitWorktree* record =
            subscriber.worktree ? m_observer->worktree(*subscriber.worktree) : nullptr;
        // With a record, a nudge is needed when the repository is on another computer, the working
        // tree is not being watched, or HEAD failed or was given up. Without one, it is needed
        // unless a resolve is already running.
        const bool needs =
            record ? (m_machine || !record->watchesWorkingTreeNow() || record->headFailure || record->givenUp)
                   : !subscriber.isConnecting;
        if (needs) {
            nudge(folder);
            // One subscriber in need is enough, as nudge() covers all of the folder's. Returning
            // also matters because nudge() can alter the map this loop walks.
            return;
        }
    }
}

} // namespace corvane
