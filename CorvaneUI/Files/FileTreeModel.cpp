/*
 * Reads the folders of a file tree lazily and turns the answers into nodes and notice rows. Asking
 * for the rows of an unread folder calls read(), which registers a run in m_reads and starts
 * runRead() and cue(). runRead() lists the folder on a later turn and hands the result to
 * finish(), which swaps in the children, sets the notices and reports through onChange or
 * onProgressChange. Reads of one folder are chained, so their answers land in the order they were
 * asked for. Coroutines can outlive the model, so after an await they check the lifetime watch
 * before touching its members.
 */
#include "CorvaneUI/Files/FileTreeModel_p.h"

#include "CorvaneCore/Concurrency/NextTurn.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Machines/UnderlyingText.h"

#include <chrono>

namespace corvane {

using namespace std::chrono_literals;

namespace detail {

namespace {

// Suspends a coroutine until a Completion is done. The completion is handed the Resumption, so the
// destructor withdraws it when the frame is destroyed while still suspended; otherwise a later
// complete() could resume a dead frame.
class CompletionAwaiter {
public:
    explicit CompletionAwaiter(std::shared_ptr<Completion> completion)
        : m_completion(std::move(completion)) {}
    ~CompletionAwaiter() {
        if (m_resumption) m_resumption->withdraw();
    }
    bool await_ready() const noexcept { return m_completion->done; }
    void await_suspend(std::coroutine_handle<> handle) {
        m_resumption = Resumption::of(handle);
        m_completion->wait(m_resumption);
    }
    // After a normal resumption nothing is left to withdraw, so the destructor skips that step.
    void await_resume() noexcept { m_resumption.reset(); }

private:
    std::shared_ptr<Completion> m_completion;
    std::shared_ptr<Resumption> m_resumption;
};

} // namespace

// Takes the pointer by value so that the frame keeps the completion alive while it waits. One that
// is already done returns without suspending.
QCoro::Task<void> completed(std::shared_ptr<Completion> completion) {
    if (completion->done) co_return;
    CompletionAwaiter finishing(std::move(completion));
    co_await finishing;
}

} // namespace detail

bool FileNotice::isInPlace() const {
    // The in-place kinds are those finish() sets while the folder has no children to show: after a
    // failed read, or before any read got through.
    switch (kind.kind) {
    case Kind::Case::cantBeRead:
    case Kind::Case::unreadWhileAway:
    case Kind::Case::tooManyTerminals:
        return true;
    case Kind::Case::namesCantBeShown:
    case Kind::Case::listingNotice:
        return false;
    }
    return false;
}

// The initializers depend on the order of the member declarations: path reads this->entry because
// the parameter has been moved from, and m_resolved copies resolvedKey before m_listedKey moves
// it.
FileNode::FileNode(FileEntry entry, std::weak_ptr<FileNode> parent, QString key,
                   std::optional<MachineID> machine, bool folds, std::optional<FileKey> resolvedKey,
                   std::optional<QString> resolvedPath)
    : entry(std::move(entry))
    , parent(std::move(parent))
    , key(std::move(key))
    , machine(std::move(machine))
    , path(FilePathText::trimmed(this->entry.url))
    , resolvedPath(std::move(resolvedPath))
    , m_folds(folds)
    , m_resolved(resolvedKey)
    , m_listedKey(std::move(resolvedKey)) {}

// Computed on first use and cached, unless the listing supplied a key. A node on another computer
// uses its path as it stands; a local one resolves the path first. The result goes into m_resolved
// only, so that update() still compares new listings with what the last listing said.
FileKey FileNode::resolvedKey() const {
    if (m_resolved) return *m_resolved;
    FileKey made =
        machine ? FileKey{machine, path} : FileKey{std::nullopt, FilePaths::key(FilePaths::resolved(path))};
    if (m_folds) made.path = made.path.toLower();
    m_resolved = made;
    return made;
}

bool FileNode::update(FileEntry newEntry, std::optional<FileKey> newResolvedKey,
                      std::optional<QString> newResolvedPath) {
    // The url is left out of the comparison: a changed name is found by finish(), which compares
    // the names of old and new rows.
    const bool same = newEntry.isDirectory == entry.isDirectory &&
                      newEntry.isSymbolicLink == entry.isSymbolicLink &&
                      newEntry.isHidden == entry.isHidden && newResolvedKey == m_listedKey &&
                      newResolvedPath == resolvedPath;
    if (newEntry.url != entry.url) path = FilePathText::trimmed(newEntry.url);
    entry = std::move(newEntry);
    // Without a listed key this clears the cached one, so resolvedKey() derives it again from the
    // new path.
    m_resolved = newResolvedKey;
    m_listedKey = std::move(newResolvedKey);
    resolvedPath = std::move(newResolvedPath);
    return !same;
}

FileTreeModel::FileTreeModel(FileLocation location, bool showsHidden,
                             std::shared_ptr<const ProjectFileSystem> fileSystem, WallClock& clock)
    : m_location(std::move(location))
    , m_fileSystem(std::move(fileSystem))
    , m_clock(&clock)
    , m_showsHidden(showsHidden) {
    const QString trimmed = FilePathText::trimmed(m_location.path);
    // Adds the slash only when trimming left none, so a root that is itself "/" does not become
    // "//".
    m_root = trimmed.endsWith(u'/') ? trimmed : trimmed + u'/';
    // Paths keep their case on this computer, so the canonical root is not lower-cased there.
    m_canonicalRoot = isRemote() ? m_fileSystem->matchKey(m_location.path)
                                 : FilePaths::key(FilePaths::canonicalDirectory(m_location.path));
    FileEntry entry{m_root, FilePathText::name(trimmed), true, false, false};
    m_rootNode = std::make_shared<FileNode>(std::move(entry), std::weak_ptr<FileNode>(), QString(),
                                            m_location.machine, folds(), std::nullopt, std::nullopt);
    m_rootNode->isExpanded = true;
    m_folders.insert(QString(), m_rootNode);
}

FileTreeModel::~FileTreeModel() {
    for (const auto& watch : std::as_const(m_folderWatches))
        endWatch(watch);
    if (m_watching) endWatch(m_watching);
    // The flush is cancelled before the waiting coroutines are released below.
    if (m_flushing) m_flushing->cancel();
    // Whoever waits for a read still out goes on at the next turn and sees the tree gone, instead of
    // staying suspended until the computer answers, which may be never: a frame left waiting then
    // holds its nodes for good. The read itself still ends when its listing does.
    for (const Read& running : std::as_const(m_reads))
        for (auto run = running.run; run; run = run->predecessor.lock())
            run->complete();
    // Reads of a remote root may be waiting for this resolution as well, so they are released too.
    if (m_rootResolution) m_rootResolution->complete();
}

void FileTreeModel::changed(const std::shared_ptr<FileNode>& node) {
    if (onChange) onChange(node == m_rootNode ? nullptr : node);
}

QList<std::shared_ptr<FileNode>> FileTreeModel::children(const std::shared_ptr<FileNode>& folder) {
    if (folder->children) return *folder->children;
    // A folder that could not be read for lack of a connection or a channel still has no children.
    // Without this check, each request for its rows would start another read that may fail the
    // same way.
    if (!m_unreadWhileAway.contains(folder.get()) && !m_unreadForTerminals.contains(folder.get()))
        read(folder, false);
    return {};
}

// Children come first and notices after them; row() and rowCount() rely on the same order.
QList<FileTreeModel::Row> FileTreeModel::rows(const std::shared_ptr<FileNode>& folder) {
    QList<Row> made;
    for (const auto& child : children(folder))
        made.append(child);
    for (const auto& notice : notices(folder))
        made.append(notice);
    return made;
}

QList<std::shared_ptr<FileNotice>> FileTreeModel::notices(const std::shared_ptr<FileNode>& folder) const {
    return m_noticeRows.value(folder.get());
}

int FileTreeModel::rowCount(const std::shared_ptr<FileNode>& folder) {
    return static_cast<int>(children(folder).size() + notices(folder).size());
}

FileTreeModel::Row FileTreeModel::row(int index, const std::shared_ptr<FileNode>& folder) const {
    const qsizetype count = folder->children ? folder->children->size() : 0;
    if (index < count) return folder->children->at(index);
    // Notices are numbered on from the children: with 3 children, index 3 is the first notice.
    return m_noticeRows.value(folder.get()).at(index - count);
}

bool FileTreeModel::isReadingSlowly(const std::shared_ptr<FileNode>& folder) const {
    return m_slow.contains(folder.get());
}

std::optional<QString> FileTreeModel::problem(const std::shared_ptr<FileNode>& folder) const {
    const auto found = m_problems.constFind(folder->key);
    if (found == m_problems.cend()) return std::nullopt;
    return *found;
}

std::optional<FileTreeModel::SlowRefresh>
FileTreeModel::slowRefresh(const std::shared_ptr<FileNode>& folder) const {
    if (!isRemote()) return std::nullopt;
    const qint64 count = m_entryCounts.value(folder->key, 0);
    // Exactly 5000 entries still give no answer; 5001 give 10 seconds together with that count.
    if (count <= 5000) return std::nullopt;
    return SlowRefresh{10, count};
}

QCoro::Task<QList<std::shared_ptr<FileNode>>> FileTreeModel::loadChildren(std::shared_ptr<FileNode> folder) {
    if (folder->children && !m_reads.contains(folder.get()))
        co_return QList<std::shared_ptr<FileNode>>(*folder->children);
    // Joins a read already under way. Unlike children(), this also tries folders marked as unread
    // while away or for lack of terminals.
    auto run = read(folder, false);
    auto waiting = detail::completed(run);
    co_await std::move(waiting);
    // Uses the folder and not the model, which may be gone by now. A folder still unread gives an
    // empty list.
    co_return folder->children.value_or(QList<std::shared_ptr<FileNode>>());
}

// Without `again`, a running read is shared and its run returned. With it, a new read is queued
// behind the running one, for callers that need a listing begun after their request. The path and
// the hidden setting are fixed here, not when the queued read gets its turn.
std::shared_ptr<FileTreeModel::ReadRun> FileTreeModel::read(const std::shared_ptr<FileNode>& node,
                                                            bool again) {
    std::shared_ptr<ReadRun> predecessor;
    if (const auto running = m_reads.constFind(node.get()); running != m_reads.cend()) {
        if (!again) return running->run;
        predecessor = running->run;
    }
    const int serial = ++m_readSerial;
    QString path = node->path;
    if (isRemote() && node != m_rootNode && node->resolvedPath) path = *node->resolvedPath;
    auto run = std::make_shared<ReadRun>();
    run->predecessor = predecessor;
    // Replaces the entry of a running read, so m_reads holds the newest run of a folder; older
    // ones are reached through their predecessors.
    m_reads.insert(node.get(), Read{serial, run});
    // The returned tasks are dropped on purpose: QCoro tasks start at once and run on without
    // their handle.
    runRead(node, serial, run, std::move(predecessor), std::move(path), m_showsHidden);
    cue(node, serial);
    return run;
}

QCoro::Task<void> FileTreeModel::runRead(std::shared_ptr<FileNode> node, int serial,
                                         std::shared_ptr<ReadRun> run, std::shared_ptr<ReadRun> predecessor,
                                         QString path, bool showsHidden) {
    const auto alive = m_lifetime.watch();
    bool answer = false;
    // Answers land from the event loop, never inside the call that asked for the rows.
    NextTurn turn;
    co_await turn;
    // Waits for the earlier read so that an older listing cannot land on top of a newer one.
    if (predecessor) {
        auto waiting = detail::completed(predecessor);
        co_await std::move(waiting);
    }
    if (!alive.isGone()) {
        if (isRemote() && node == m_rootNode) {
            auto resolving = resolvedRoot();
            const std::optional<QString> resolved = co_await std::move(resolving);
            if (resolved && !alive.isGone()) path = *resolved;
        }
    }
    if (!alive.isGone()) {
        // The local copy keeps the file system alive during the listing, even if the model is
        // destroyed meanwhile.
        const std::shared_ptr<const ProjectFileSystem> fileSystem = m_fileSystem;
        Listed result;
        try {
            auto listing = fileSystem->list(path, showsHidden);
            FolderListing listed = co_await std::move(listing);
            result = std::move(listed);
        } catch (...) {
            result = std::current_exception();
        }
        if (!alive.isGone()) answer = finish(node, serial, result);
    }
    // Runs on every path, also when the model is gone, so that no waiter stays suspended. The
    // value is set first because waiters may look at it once they resume.
    run->value = answer;
    run->complete();
}

QCoro::Task<void> FileTreeModel::cue(std::shared_ptr<FileNode> node, int serial) {
    const auto alive = m_lifetime.watch();
    auto sleeping = m_clock->sleep(150ms, alive.token());
    co_await std::move(sleeping);
    if (alive.isGone()) co_return;
    const auto running = m_reads.constFind(node.get());
    // If the read has ended there is nothing to show; if a newer one took its place, that one has
    // its own cue.
    if (running == m_reads.cend() || running->serial != serial) co_return;
    if (m_slow.contains(node.get())) co_return;
    m_slow.insert(node.get());
    if (onProgressChange) onProgressChange(node);
}

// Shares one resolution among the reads of a remote root and keeps a successful path for later
// ones. A failure gives no path, and runRead() then lists the root by its original path.
QCoro::Task<std::optional<QString>> FileTreeModel::resolvedRoot() {
    const auto alive = m_lifetime.watch();
    if (auto stored = m_rootResolution) {
        auto waiting = detail::completed(stored);
        co_await std::move(waiting);
        if (stored->path) co_return std::optional<QString>(stored->path);
        if (alive.isGone()) co_return std::nullopt;
    }
    auto resolution = std::make_shared<RootResolution>();
    m_rootResolution = resolution;
    const std::shared_ptr<const ProjectFileSystem> fileSystem = m_fileSystem;
    try {
        auto resolving = fileSystem->resolve(m_location.path);
        const QString resolved = co_await std::move(resolving);
        resolution->path = FilePathText::trimmed(resolved);
    } catch (...) {
    }
    resolution->complete();
    // A failed attempt is forgotten so that the next read tries again, but only while it is still
    // the stored one; a newer attempt must stay. The lifetime check has to come before the member
    // is read.
    if (!resolution->path && !alive.isGone() && m_rootResolution == resolution) m_rootResolution.reset();
    co_return std::optional<QString>(resolution->path);
}

// Applies one answer and returns whether the child rows changed; a change of notices or styling
// alone is reported but returns false.
bool FileTreeModel::finish(const std::shared_ptr<FileNode>& node, int serial, const Listed& result) {
    bool wasSlow = false;
    // An older read finds a newer serial here and leaves the entry and the slow cue alone. If read
    // 7 was slow and read 8 is queued, the cue stays on until 8 ends.
    if (const auto running = m_reads.find(node.get());
        running != m_reads.end() && running->serial == serial) {
        m_reads.erase(running);
        wasSlow = m_slow.remove(node.get());
    }
    // With no row change to report, a cue that just went away still has to be announced.
    const auto nothingVisible = [&] {
        if (wasSlow && onProgressChange) onProgressChange(node);
        return false;
    };

    if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
        std::optional<ProjectFileError> fileError;
        try {
            std::rethrow_exception(*error);
        } catch (const ProjectFileError& thrown) {
            fileError = thrown;
        } catch (...) {
        }
        using K = ProjectFileError::Kind;
        // Marks a remote folder that was never read and gives it a notice in place of contents. A
        // folder that already has children keeps them, so a lost connection does not empty the
        // tree. The children stay unset, which still counts as unread.
        const auto unread = [&](QSet<const FileNode*>& set, FileNotice::Kind kind) -> std::optional<bool> {
            if (node->children || !isRemote()) return std::nullopt;
            set.insert(node.get());
            if (setNotices({kind}, node)) {
                changed(node);
                return false;
            }
            return std::nullopt;
        };
        if (fileError && fileError->kind() == K::tooManyChannels) {
            if (const auto answer = unread(m_unreadForTerminals, FileNotice::Kind::tooManyTerminals()))
                return *answer;
            return nothingVisible();
        }
        if (fileError &&
            (fileError->kind() == K::machineNotConnected || fileError->kind() == K::machineUnreachable)) {
            if (const auto answer = unread(m_unreadWhileAway, FileNotice::Kind::unreadWhileAway()))
                return *answer;
            return nothingVisible();
        }
        const QString words = underlyingText(*error);
        m_problems.insert(node->key, words);
        m_unreadWhileAway.remove(node.get());
        m_unreadForTerminals.remove(node.get());
        const bool hadNone = !node->children;
        const bool hadSome = node->children && !node->children->isEmpty();
        // Must run while the old children are still in the list, before it is replaced by an empty
        // one.
        for (const auto& child : node->children.value_or(QList<std::shared_ptr<FileNode>>()))
            forgetFolders(child);
        node->children = QList<std::shared_ptr<FileNode>>();
        const bool noticesChanged = setNotices({FileNotice::Kind::cantBeRead(words)}, node);
        // A second failure with the same words on an already empty folder changes nothing and is
        // not reported as a row change.
        if (hadNone || hadSome || noticesChanged) {
            if (hadSome && m_isFollowing) followShownFolders();
            changed(node);
            return hadNone || hadSome;
        }
        return nothingVisible();
    }

    const FolderListing& listing = std::get<FolderListing>(result);
    m_problems.remove(node->key);
    m_unreadWhileAway.remove(node.get());
    m_unreadForTerminals.remove(node.get());
    // Names that cannot be shown count too: 4990 entries and 20 such names make 5010, which
    // slowRefresh() treats as large.
    if (isRemote()) m_entryCounts.insert(node->key, listing.entries.size() + listing.unshowableCount);
    Nodes made = nodes(listing, node);
    const bool hadNone = !node->children;
    bool removed = false;
    bool renamed = hadNone;
    if (node->children) {
        // Old and new rows are compared by object, since an item listed again keeps its node.
        QSet<const FileNode*> kept;
        for (const auto& child : std::as_const(made.nodes))
            kept.insert(child.get());
        for (const auto& old : std::as_const(*node->children)) {
            if (kept.contains(old.get())) continue;
            removed = true;
            forgetFolders(old);
        }
        // A removal already settles the answer. Otherwise a different size means additions, and at
        // equal size any position with another name counts, so "a, b" turning into "b, a" is a
        // change.
        if (!removed) {
            if (node->children->size() != made.nodes.size()) {
                renamed = true;
            } else {
                for (qsizetype i = 0; i < made.nodes.size() && !renamed; ++i)
                    renamed = node->children->at(i)->name() != made.nodes.at(i)->name();
            }
        }
    }
    node->children = std::move(made.nodes);
    // Called on its own line, after the children are swapped in: inside the conditions below it
    // could be skipped, and views must find both parts up to date when changed() runs.
    const bool noticesChanged = setNotices(noticeKinds(listing), node);
    if (hadNone || removed || renamed) {
        if (removed && m_isFollowing) followShownFolders();
        changed(node);
        return true;
    }
    if (noticesChanged || made.restyled) {
        changed(node);
        return false;
    }
    return nothingVisible();
}

// Replaces the notices of a folder and returns whether they differ, order included. A notice of an
// equal kind keeps its object, so views can go on using it as a row identity.
bool FileTreeModel::setNotices(const QList<FileNotice::Kind>& kinds, const std::shared_ptr<FileNode>& node) {
    const QList<std::shared_ptr<FileNotice>> current = m_noticeRows.value(node.get());
    QList<FileNotice::Kind> currentKinds;
    for (const auto& notice : current)
        currentKinds.append(notice->kind);
    if (currentKinds == kinds) return false;
    QList<std::shared_ptr<FileNotice>> made;
    for (const auto& kind : kinds) {
        std::shared_ptr<FileNotice> reused;
        for (const auto& notice : current)
            if (notice->kind == kind) {
                reused = notice;
                break;
            }
        made.append(reused ? reused : std::make_shared<FileNotice>(kind, node));
    }
    // Folders without notices have no entry; lookups then give an empty list.
    if (made.isEmpty())
        m_noticeRows.remove(node.get());
    else
        m_noticeRows.insert(node.get(), std::move(made));
    return true;
}

// Drops what the model holds for a folder and the folders below it. The sets and m_noticeRows are
// keyed by raw pointer, so entries left behind could be taken for those of a new node at the same
// address.
void FileTreeModel::forgetFolders(const std::shared_ptr<FileNode>& node) {
    if (!node->isDirectory()) return;
    // The key may already belong to a newer node of the same name, whose entries must stay.
    if (const auto found = m_folders.constFind(node->key); found != m_folders.cend() && *found == node) {
        m_folders.remove(node->key);
        m_entryCounts.remove(node->key);
    }
    m_noticeRows.remove(node.get());
    m_unreadWhileAway.remove(node.get());
    m_unreadForTerminals.remove(node.get());
    for (const auto& child : node->children.value_or(QList<std::shared_ptr<FileNode>>()))
        forgetFolders(child);
}

} // namespace corvane
