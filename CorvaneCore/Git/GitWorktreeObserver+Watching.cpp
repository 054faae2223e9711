// The watch of a worktree: where it looks, and what its events ask for.
#include "CorvaneCore/Git/GitWorktreeObserver.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Git/GitEventClassifier.h"
#include "CorvaneCore/Git/GitWatchPump.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/PathKey.h"

#include <algorithm>
#include <utility>

namespace corvane {

// Replaces the watch. The new token makes late events and the end of the former stream fail the
// test in current, so they are dropped. A running top-level listing is cancelled because openWatch
// makes its own.
void GitWorktreeObserver::startWatching(GitWorktree& worktree) {
    const QUuid token = QUuid::createUuid();
    worktree.watchToken = token;
    worktree.topLevelTask.cancel();
    worktree.topLevelPending = false;
    GitWatchPump::release(std::move(worktree.watchPump));
    worktree.watchPump.reset();
    auto opening = openWatch(worktree.key(), worktree.id, token, worktree.watchTask.arm());
}

// Opens the stream in steps, with awaits between them, and tests after these whether it is still
// wanted. A newer startWatching changes the token, so an opening that was overtaken ends without
// setting a pump.
QCoro::Task<> GitWorktreeObserver::openWatch(QString key, QUuid id, QUuid token,
                                             CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    const GitWorktree* worktree = find(key, id);
    if (!worktree) co_return;
    const GitWorktreeLocation location = worktree->location;
    if (isMachine()) {
        auto stream = machineEvents(location, worktree->refFormat, m_machine->watcher);
        streamStarted(key, token, {});
        // Asked again because streamStarted runs other methods of the observer. It comes before
        // the pump so that an early event's watchIncomplete is not wiped by the reset there.
        if (GitWorktree* watched = current(key, token)) {
            watched->watchPump = GitWatchPump::start(
                std::move(stream),
                [this, key, token](const FileWatchEvent& event) { receive(event, key, token); },
                [this, key, token] { watchEnded(key, token); });
        }
        co_return;
    }
    // If the working tree is not to be watched, or its folders cannot be listed, these two are the
    // whole watch: commits and staging are still noticed, edits to files are not.
    QStringList roots{location.gitDirectory, location.commonGitDirectory};
    QSet<QString> names;
    QStringList excluded;
    try {
        // A folder on a network volume can take long to list, and resolving the home folder's links
        // reads the file system too. The home folder and those above it are never watched whole.
        auto listing = runOnWorker([list = m_topLevelFolders, root = location.root,
                                    home = m_homeDirectory]() -> std::optional<QStringList> {
            if (gitpaths::isHomeOrAbove(root, home)) return std::nullopt;
            return list(root);
        });
        const std::optional<QStringList> folders = co_await m_lifetime(std::move(listing));
        // Leaves before ignoredFolders starts git processes for an opening that has been
        // cancelled.
        if (cancelled.isCancelled()) co_return;
        if (folders) {
            roots.prepend(location.root);
            names = QSet<QString>(folders->begin(), folders->end());
            auto asking = ignoredFolders(*folders, location.root);
            excluded = co_await std::move(asking);
        }
    } catch (const CancellationError&) {
        co_return;
    }
    if (alive.isGone() || cancelled.isCancelled()) co_return;
    // Git writes its objects here in bulk, while HEAD, the index and the references lie elsewhere,
    // so nothing that shows a change of state is lost. With the ignored folders, at most eight
    // paths are excluded.
    excluded.append(location.commonGitDirectory + QLatin1String("/objects"));
    if (!current(key, token)) co_return;
    auto stream = m_watcher.events(gitpaths::outermost(roots), excluded);
    streamStarted(key, token, names);
    // The worktree may have been stopped or given a newer watch while streamStarted ran; the
    // stream is then dropped with this frame.
    GitWorktree* watched = current(key, token);
    if (!watched) co_return;
    watched->watchPump = GitWatchPump::start(
        std::move(stream), [this, key, token](const FileWatchEvent& event) { receive(event, key, token); },
        [this, key, token] { watchEnded(key, token); });
}

// Stricter than find: a worktree keeps its id when its watch is replaced but gets a new token, so
// callbacks of an earlier watch find nothing here.
GitWorktree* GitWorktreeObserver::current(const QString& key, const QUuid& token) const {
    const Shared worktree = m_worktrees.value(key);
    return worktree && worktree->watchToken == token ? worktree.get() : nullptr;
}

void GitWorktreeObserver::streamStarted(const QString& key, const QUuid& token,
                                        const QSet<QString>& topLevel) {
    GitWorktree* worktree = current(key, token);
    if (!worktree) return;
    // Both sets begin alike and then part: foldersAtStart stays what this watch was opened with,
    // while topLevelSeen grows with the names that events bring.
    worktree->foldersAtStart = topLevel;
    worktree->topLevelSeen = topLevel;
    worktree->watchIncomplete = false;
    // Whatever happened between the former watch and this one raised no event, so git is asked
    // afresh. HEAD is included once it has been answered; before that, the first question is still
    // to come.
    markChanges(*worktree, false);
    if (worktree->headAnswer) runHeadSoon(*worktree, false);
}

// Gathers the targets of all changes first and acts on them afterwards, so an event with hundreds
// of paths asks for each kind of work once.
void GitWorktreeObserver::receive(const FileWatchEvent& event, const QString& key, const QUuid& token) {
    if (!current(key, token)) return;
    // Holds the worktree for the whole call, since reresolve takes it out of m_worktrees and the
    // reference below would otherwise be left hanging.
    const Shared keep = findShared(key);
    GitWorktree& worktree = *keep;
    if (event.isStartFailed()) {
        qCCritical(Log::git, "a worktree's watch did not start: %s", qUtf8Printable(event.reason()));
        return;
    }
    using Targets = GitEventClassifier::Targets;
    // On the branch "main" this is "refs/heads/main"; with a detached HEAD, or before the first
    // answer, there is no such reference.
    std::optional<QString> branchReference;
    if (worktree.headAnswer && worktree.headAnswer->head.kind() != GitHead::Kind::detached)
        branchReference = QLatin1String("refs/heads/") + worktree.headAnswer->head.text();
    const GitWorktreeLocation& location = worktree.location;
    // Built anew for each event, because the upstream, the branch and the nested worktrees can
    // change between two events.
    const GitEventClassifier classifier{
        .worktreeRoot = pathKey(location.root),
        .gitDirectory = pathKey(location.gitDirectory),
        .commonGitDirectory = pathKey(location.commonGitDirectory),
        .upstreamReferences = GitEventClassifier::upstreamReferencesFor(worktree.upstream),
        .nestedWorktrees = worktree.nestedWorktrees,
        .branchReference = branchReference,
    };
    const QString rootKey = pathKey(location.root);
    Targets targets;
    bool rootChanged = false;
    bool newTopLevel = false;
    bool incomplete = false;
    for (const FileChange& change : event.changeList()) {
        const QString path = pathKey(change.path);
        if (change.flags.contains(FileChangeFlags::rootChanged)) rootChanged = true;
        // A rescan means that the event may not name every changed path, so head and changes are
        // both asked for, whatever the path itself says.
        if (change.flags.contains(FileChangeFlags::mustRescan))
            targets |= Targets{std::uint8_t(Targets::head | Targets::changes)};
        if (change.flags.contains(FileChangeFlags::watchIncomplete)) incomplete = true;
        targets |= classifier.classify(path);
        // A change at the root of a linked worktree may mean that it was removed or made again, so
        // the list is read anew.
        if (worktree.linkedInside.contains(path)) targets |= Targets{Targets::worktrees};
        // There the watcher reports files, and ORIG_HEAD alone may tell of a reset.
        if (isMachine() && (path == pathKey(location.gitDirectory) + QLatin1String("/ORIG_HEAD") ||
                            path == pathKey(location.commonGitDirectory) + QLatin1String("/ORIG_HEAD")))
            targets |= Targets{Targets::head};
        if (const auto name = gitpaths::topLevelName(path, rootKey)) {
            // The name is remembered at once, so it asks for one listing per watch however many
            // changes lie below it. It may also be a plain file; relistTopLevel decides that.
            if (!worktree.topLevelSeen.contains(*name)) {
                worktree.topLevelSeen.insert(*name);
                newTopLevel = true;
            }
        }
    }
    // The other targets are dropped, as they refer to a location that may no longer hold. After
    // reresolve the worktree is stopped, so nothing more may be started on it.
    if (rootChanged) {
        reresolve(worktree);
        return;
    }
    if (incomplete && worktree.watchesWorkingTreeNow()) {
        // Changes in the unwatched part would go unseen: say so, as for a volume that is not local.
        worktree.watchIncomplete = true;
        publish(worktree);
    }
    // A new watch lists the top level itself, so a separate listing is needed just when the watch
    // stays.
    if (targets.contains(Targets::watch))
        startWatching(worktree);
    else if (newTopLevel && worktree.watchesWorkingTreeNow())
        listTopLevelAgain(worktree, token);
    // Reading the linked worktrees leads on to checkGitlinks, so the second branch serves the case
    // where only the index entries may have changed.
    if (targets.contains(Targets::worktrees) && !isMachine() && worktree.watchesWorkingTreeNow()) {
        findNestedWorktrees(worktree);
    } else if (targets.contains(Targets::gitlinks) && !worktree.linkedInside.isEmpty()) {
        // The former answer may no longer hold, so no worktree counts as nested until the check
        // has answered.
        worktree.nestedWorktrees.clear();
        checkGitlinks(worktree);
    }
    if (targets.contains(Targets::head)) {
        runHeadSoon(worktree, false);
    } else if (worktree.headFailure && worktree.headFailure->kind() != GitObservation::Kind::notARepository &&
               !targets.isEmpty()) {
        // While HEAD fails, other git activity brings the retry forward.
        const MonotonicInstant due = worktree.lastHeadStarted.value_or(now()) + m_timing.changesMinimumGap;
        // The retry is moved forward, not back. With the last start at 100 s and a gap of 2 s, due
        // is 102 s: a retry set for 130 s moves to 102 s, one set for 101 s stays. If it is
        // already 110 s, max makes it run now.
        if (!worktree.headRetryDue || *worktree.headRetryDue > due)
            scheduleHeadRetry(worktree, std::max(now(), due));
    }
    if (targets.contains(Targets::changes) || (targets.contains(Targets::upstream) && worktree.upstream))
        markChanges(worktree, false);
}

void GitWorktreeObserver::listTopLevelAgain(GitWorktree& worktree, const QUuid& token) {
    // A listing held by a hung volume is not joined by another: its answer asks again.
    if (worktree.topLevelTask.isArmed()) {
        worktree.topLevelPending = true;
        return;
    }
    auto listing = relistTopLevel(worktree.key(), token, worktree.topLevelTask.arm());
}

// Finds out whether a name first seen in an event is a new folder. If so the watch is opened
// again, which lets ignoredFolders leave the folder out.
QCoro::Task<> GitWorktreeObserver::relistTopLevel(QString key, QUuid token, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    const GitWorktree* asked = current(key, token);
    if (!asked) co_return;
    QStringList folders;
    try {
        auto listing =
            runOnWorker([list = m_topLevelFolders, root = asked->location.root] { return list(root); });
        folders = co_await m_lifetime(std::move(listing));
    } catch (const CancellationError&) {
        co_return;
    }
    if (alive.isGone() || cancelled.isCancelled()) co_return;
    // A newer watch lists the top level itself.
    GitWorktree* worktree = current(key, token);
    if (!worktree) co_return;
    // The listing is done, so the slot has to be freed here; while it stayed armed,
    // listTopLevelAgain would merely mark further requests as pending.
    worktree->topLevelTask.cancel();
    const bool pending = std::exchange(worktree->topLevelPending, false);
    if (!worktree->watchesWorkingTreeNow()) co_return;
    // Compared with foldersAtStart, since receive has already put the new name into topLevelSeen.
    // If the watch began with "src" and "out" appears, "out" is missing from the first set and
    // counts as added.
    const bool added = std::any_of(folders.begin(), folders.end(), [&](const QString& name) {
        return !worktree->foldersAtStart.contains(name);
    });
    if (added)
        startWatching(*worktree);
    else if (pending)
        listTopLevelAgain(*worktree, token);
}

// The end of a replaced watch is ignored. On a machine the flag stays set because the pulse still
// finds changes; locally the loss is published and the watch is not opened again here.
void GitWorktreeObserver::watchEnded(const QString& key, const QUuid& token) {
    GitWorktree* worktree = current(key, token);
    if (!worktree) return;
    if (isMachine()) {
        qCInfo(Log::git, "a worktree's watch on its machine ended; the pulse goes on");
        return;
    }
    worktree->watchesWorkingTree = false;
    publish(*worktree);
}

} // namespace corvane
