// Which top-level folders the watch leaves out, and which linked worktrees inside a worktree are not its own.
#include "CorvaneCore/Git/GitWorktreeObserver.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"

#include "CorvaneModel/Foundation/PathKey.h"

#include <vector>

namespace corvane {

namespace {

// Names beyond this number are cut off before git is asked, so those folders simply stay watched.
constexpr qsizetype namesAskedAtMost = 1000;
// Each ignored name costs one ls-files call and the calls run side by side, so this also bounds
// how many run at once.
constexpr qsizetype ignoredExaminedAtMost = 12;
constexpr qsizetype foldersExcludedAtMost = 7;
// What matters is whether there is output at all: a single tracked file already rules a folder
// out, so a long listing is of no use.
constexpr qint64 trackedAnswerLimit = 1024;
const QLatin1String currentFolderPrefix("./");

// With -z git ends each entry with a NUL, so splitting leaves an empty last piece, which is
// skipped: "a\0b\0" gives "a" and "b".
QStringList nulSeparated(const QByteArray& output) {
    QStringList pieces;
    for (const QByteArray& piece : output.split('\0'))
        if (!piece.isEmpty()) pieces.append(QString::fromUtf8(piece));
    return pieces;
}

} // namespace

// Works in two steps: check-ignore picks the ignored names, then ls-files drops those that hold
// tracked files. Failures lean towards watching more, since a folder left out by mistake would
// hide its changes. Cancellation is passed on, so that openWatch ends instead of opening a watch.
QCoro::Task<QStringList> GitWorktreeObserver::ignoredFolders(QStringList names, QString root) {
    names.removeAll(QStringLiteral(".git"));
    if (names.size() > namesAskedAtMost) names.resize(namesAskedAtMost);
    if (names.isEmpty()) co_return QStringList();
    auto asking =
        m_commands.command({QStringLiteral("check-ignore"), QStringLiteral("--stdin"), QStringLiteral("-z")},
                           root, m_timing.callDeadline, Command::defaultOutputLimit);
    if (!asking) co_return QStringList();
    // "./" keeps a name beginning with ":" from reading as pathspec magic.
    QByteArray input;
    // "build" is sent as "./build" and a NUL. Git answers with the same spelling, so the prefix is
    // taken off again when the output is read.
    for (const QString& name : names)
        input += (currentFolderPrefix + name).toUtf8() + '\0';
    asking->standardInput = input;
    QStringList ignored;
    try {
        auto running = m_runner.run(*asking);
        const CommandResult result = co_await m_lifetime(std::move(running));
        // Exit code 1 from check-ignore means that none of the names is ignored, so this is an
        // ordinary empty answer as well as the way out on an error.
        if (result.exitCode != 0) co_return QStringList();
        for (QString name : nulSeparated(result.standardOutput)) {
            if (name.startsWith(currentFolderPrefix)) name.remove(0, currentFolderPrefix.size());
            ignored.append(name);
            if (ignored.size() == ignoredExaminedAtMost) break;
        }
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return QStringList();
    }
    // Every folder is asked at the same time; a folder that holds a tracked file stays watched.
    std::vector<QCoro::Task<CommandResult>> questions;
    // Runs parallel to ignored, while questions holds entries just for the commands that could be
    // built. With asked true, false, true, the third folder belongs to questions[1], which is why
    // question advances apart from i.
    std::vector<bool> asked;
    for (const QString& name : std::as_const(ignored)) {
        auto tracked = m_commands.pathspecCommand({QStringLiteral("ls-files"), QStringLiteral("-z")}, {name},
                                                  root, m_timing.callDeadline, trackedAnswerLimit);
        asked.push_back(tracked.has_value());
        if (tracked) questions.push_back(m_runner.run(*tracked));
    }
    QStringList excluded;
    size_t question = 0;
    for (qsizetype i = 0; i < ignored.size(); ++i) {
        if (!asked[static_cast<size_t>(i)]) continue;
        bool qualifies = false;
        try {
            // The answers are awaited in the order of the names, though the commands run together.
            // A failed one leaves qualifies false, and its folder stays watched.
            const CommandResult result = co_await m_lifetime(std::move(questions[question++]));
            qualifies = result.exitCode == 0 && result.standardOutput.isEmpty();
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
        }
        // Reaching the limit does not end the loop, so the remaining questions are still awaited.
        if (qualifies && excluded.size() < foldersExcludedAtMost)
            excluded.append(root + QLatin1Char('/') + ignored[i]);
    }
    co_return excluded;
}

// The volume counts as unknown until readVolume has its answer; a cancelled reading leaves it so.
void GitWorktreeObserver::examineVolume(GitWorktree& worktree) {
    worktree.volumeUnknown = true;
    auto task = readVolume(worktree.key(), worktree.id, worktree.volumeTask.arm());
}

QCoro::Task<> GitWorktreeObserver::readVolume(QString key, QUuid id, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    // This pointer serves to copy the root into the worker's lambda and must not be used after the
    // await, when the worktree may be gone.
    const GitWorktree* asked = find(key, id);
    if (!asked) co_return;
    bool watched = true;
    try {
        // Resolving the home folder's links reads the file system too.
        auto testing =
            runOnWorker([test = m_isLocalVolume, root = asked->location.root, home = m_homeDirectory] {
                // The home test comes first, so the volume of a home folder, or of one above it,
                // is not examined at all.
                return !gitpaths::isHomeOrAbove(root, home) && test(root);
            });
        watched = co_await m_lifetime(std::move(testing));
    } catch (const CancellationError&) {
        co_return;
    }
    // Whether the observer still exists has to be settled before find, which reads its members.
    if (alive.isGone() || cancelled.isCancelled()) co_return;
    GitWorktree* worktree = find(key, id);
    if (!worktree) co_return;
    worktree->volumeUnknown = false;
    worktree->onLocalVolume = watched;
    // A good answer does not set the flag back to true, because watchEnded may have cleared it in
    // the meantime.
    if (!watched) worktree->watchesWorkingTree = false;
    if (worktree->watchesWorkingTreeNow()) findNestedWorktrees(*worktree);
    publish(*worktree);
}

void GitWorktreeObserver::findNestedWorktrees(GitWorktree& worktree) {
    auto task = readLinkedWorktrees(worktree.key(), worktree.id, worktree.linkedTask.arm());
}

// Reads the worktrees linked to the common git directory on a worker, keeps those below this root
// in linkedInside and lets checkGitlinks sort them. Until that check answers, nestedWorktrees
// stays empty.
QCoro::Task<> GitWorktreeObserver::readLinkedWorktrees(QString key, QUuid id, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    const GitWorktree* asked = find(key, id);
    if (!asked) co_return;
    QStringList linked;
    try {
        // Each entry is a file to read, on a volume that may hang.
        auto reading = runOnWorker(
            [read = m_linkedWorktrees, common = asked->location.commonGitDirectory] { return read(common); });
        linked = co_await m_lifetime(std::move(reading));
    } catch (const CancellationError&) {
        co_return;
    }
    if (alive.isGone() || cancelled.isCancelled()) co_return;
    GitWorktree* worktree = find(key, id);
    if (!worktree) co_return;
    const QString prefix = gitpaths::prefixBelow(worktree->key());
    worktree->linkedInside.clear();
    for (const QString& path : std::as_const(linked))
        if (path.startsWith(prefix)) worktree->linkedInside.append(path);
    worktree->nestedWorktrees.clear();
    if (!worktree->linkedInside.isEmpty()) checkGitlinks(*worktree);
}

// One check runs at a time. A request made meanwhile sets gitlinksPending, which makes
// gitlinksChecked discard the running answer and ask again.
void GitWorktreeObserver::checkGitlinks(GitWorktree& worktree) {
    if (worktree.gitlinksChecking) {
        worktree.gitlinksPending = true;
        return;
    }
    if (worktree.linkedInside.isEmpty()) return;
    const QString prefix = gitpaths::prefixBelow(worktree.key());
    QStringList relative;
    // Git runs in the root, so the paths are given relative to it: with the prefix "/w/app/",
    // "/w/app/lib/sub" becomes "lib/sub".
    for (const QString& path : std::as_const(worktree.linkedInside))
        relative.append(path.mid(prefix.size()));
    auto listing = m_commands.pathspecCommand(
        {QStringLiteral("ls-files"), QStringLiteral("-s"), QStringLiteral("-z")}, relative,
        worktree.location.root, m_timing.callDeadline, Command::defaultOutputLimit);
    if (!listing) return;
    // Set once there is a command to run, because gitlinksChecked is what clears it, and before
    // the call, because the task starts running at once.
    worktree.gitlinksChecking = true;
    auto task = listGitlinks(worktree.key(), worktree.id, std::move(*listing), worktree.linkedInside, prefix);
}

// A failure other than cancellation goes on as an empty result, so that gitlinksChecked still
// clears the checking flag and serves a pending request.
QCoro::Task<> GitWorktreeObserver::listGitlinks(QString key, QUuid id, Command command,
                                                QStringList candidates, QString prefix) {
    std::optional<CommandResult> result;
    try {
        auto running = call(std::move(command));
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        co_return;
    } catch (...) {
    }
    gitlinksChecked(key, id, candidates, prefix, result);
}

void GitWorktreeObserver::gitlinksChecked(const QString& key, const QUuid& id, const QStringList& candidates,
                                          const QString& prefix, const std::optional<CommandResult>& result) {
    GitWorktree* worktree = find(key, id);
    if (!worktree) return;
    worktree->gitlinksChecking = false;
    // The answer is used if it belongs to the present linkedInside and no newer request waits.
    // Otherwise nestedWorktrees stays as it is.
    if (result && result->exitCode == 0 && worktree->linkedInside == candidates &&
        !worktree->gitlinksPending) {
        QSet<QString> gitlinks;
        for (const QString& entry : nulSeparated(result->standardOutput)) {
            // An entry reads "mode hash stage", a tab, then the path, and mode 160000 marks a
            // gitlink, the entry of a submodule. "160000 <hash> 0", a tab and "lib/sub" become
            // "/w/app/lib/sub" under the prefix "/w/app/", so that candidate is not listed as
            // nested.
            const qsizetype tab = entry.indexOf(QLatin1Char('\t'));
            if (entry.startsWith(QLatin1String("160000 ")) && tab >= 0)
                gitlinks.insert(prefix + entry.mid(tab + 1));
        }
        worktree->nestedWorktrees.clear();
        for (const QString& candidate : candidates)
            if (!gitlinks.contains(candidate)) worktree->nestedWorktrees.append(candidate);
    }
    // The flag is cleared before asking again. As gitlinksChecking is already false here, the call
    // starts a new listing instead of marking itself pending.
    if (worktree->gitlinksPending) {
        worktree->gitlinksPending = false;
        checkGitlinks(*worktree);
    }
}

} // namespace corvane
