/*
 * Keeps the file state that windows share and carries removals and moves to the buffer store, the
 * registered workspaces and the recent files. The order of those steps matters: workspaces hear of
 * a removal before the store forgets its buffers, but of a move after the store has made it.
 * Opened files go to the head of a bounded recent list, keyed so that a file opened again replaces
 * its earlier entry. The setters update the shared value before they tell anyone.
 */
#include "CorvaneUI/Editors/FileServices.h"

#include "CorvaneCore/Git/GitWriting.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"

#include <QDir>

namespace corvane {

namespace {

// The default lookup: it answers null for any computer.
QCoro::Task<std::shared_ptr<GitWriting>> noGitWriting(std::optional<MachineID>) {
    co_return std::shared_ptr<GitWriting>();
}

} // namespace

const QString& FileServices::showHiddenFilesKey() {
    static const QString key = QStringLiteral("ShowHiddenFiles");
    return key;
}

// Members are initialised in the order the header declares them. m_buffers has to stay ahead of
// m_fileSystems, which moves from the argument, and ahead of m_textSize, which reads the store.
FileServices::FileServices(FileSystems fileSystems, UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , m_buffers(std::make_unique<BufferStore>(fileSystems))
    , m_fileSystems(std::move(fileSystems))
    , m_gitWriting(noGitWriting)
    , m_defaults(defaults)
    , m_textSize(m_buffers->fontSize()) {
    if (m_defaults) {
        const std::optional<QJsonValue> stored = m_defaults->value(showHiddenFilesKey());
        // Only a stored false hides them; a missing value or one of another type counts as true.
        m_showsHiddenFiles = !stored || !stored->isBool() || stored->toBool();
    }
}

FileServices::FileServices(std::shared_ptr<const ProjectFileLister> lister,
                           std::shared_ptr<FileSystemWatching> watcher, QStringList protectedRoots,
                           UserDefaults* defaults, QObject* parent)
    : FileServices(FileSystems(LocalProjectFileSystem({.watcher = std::move(watcher),
                                                       .protectedRoots = std::move(protectedRoots),
                                                       .home = QDir::homePath(),
                                                       .lister = std::move(lister)})),
                   defaults, parent) {}

FileServices::~FileServices() = default;

QCoro::Task<std::shared_ptr<const ProjectFileSystem>>
FileServices::fileSystem(std::optional<MachineID> machine) const {
    return m_fileSystems.fileSystem(machine);
}

// An empty lookup puts the default back, so m_gitWriting can be called without a test.
void FileServices::setGitWriting(GitWritingLookup lookup) {
    m_gitWriting = lookup ? std::move(lookup) : GitWritingLookup(noGitWriting);
}

void FileServices::setShowsHiddenFiles(bool shows) {
    detail::requireMainThread();
    // Compared before the assignment, which would make the two equal.
    const bool changed = shows != m_showsHiddenFiles;
    m_showsHiddenFiles = shows;
    if (m_defaults) m_defaults->setValue(showHiddenFilesKey(), shows);
    if (changed) Q_EMIT showsHiddenFilesChanged();
}

// An equal size returns early, so a listener that sets the same size again starts no loop. The
// store has the new size before the signal and the callback go out. The size is not written to the
// defaults here.
void FileServices::setTextSize(qreal size) {
    detail::requireMainThread();
    if (size == m_textSize) return;
    m_textSize = size;
    m_buffers->setFontSize(size);
    Q_EMIT textSizeChanged();
    if (m_onTextSizeChange) m_onTextSizeChange();
}

QList<QUrl> FileServices::recentFiles() const {
    QList<QUrl> urls;
    // Entries of other computers are left out because their url holds only a path and does not say
    // which computer it belongs to.
    for (const RecentFile& entry : m_recent)
        if (!entry.key.machine) urls.append(entry.url);
    return urls;
}

void FileServices::noteOpened(const FileLocation& location) {
    detail::requireMainThread();
    if (!location.machine) {
        // The url keeps the path as opened, while the key comes from the resolved path. A file
        // opened once directly and once through a link therefore has one entry, with the latest
        // url.
        const QUrl url = QUrl::fromLocalFile(FilePaths::standardized(location.path));
        const QString resolved =
            FilePaths::key(ResolvedPaths::shared().resolved(url.path(QUrl::FullyDecoded)));
        note(RecentFile{url, FileKey{std::nullopt, resolved}});
        return;
    }
    const QString path = FilePathText::trimmed(location.path);
    FileKey key{location.machine, path};
    // Nothing is resolved for another computer here; an open buffer at this path lends its key,
    // and without one the trimmed path serves.
    for (const auto& buffer : m_buffers->buffers()) {
        if (buffer->machine() == location.machine && buffer->location().path == path) {
            key = buffer->id();
            break;
        }
    }
    note(RecentFile{QUrl::fromLocalFile(path), std::move(key)});
}

// Drops an earlier entry with the same key before adding the new one in front, so reopening moves
// a file up. Past recentLimit the oldest goes: the 101st entry pushes out the last.
void FileServices::note(RecentFile entry) {
    m_recent.removeIf([&](const RecentFile& other) { return other.key == entry.key; });
    m_recent.prepend(std::move(entry));
    if (m_recent.size() > recentLimit) m_recent.resize(recentLimit);
}

// Removals and moves.

void FileServices::registerWorkspace(Workspace& files) {
    // Sweeps out workspaces that have gone and any earlier entry for this one, so registering
    // twice does not notify it twice.
    detail::requireMainThread();
    m_workspaces.removeIf(
        [&](const WeakWorkspace& entry) { return entry.alive.expired() || entry.files == &files; });
    m_workspaces.append(WeakWorkspace{&files, files.m_alive});
}

// The raw pointer is used only while m_alive, which the workspace owns, still exists. The result
// is a separate list, so a workspace that registers during a notification does not disturb the
// caller's loop.
QList<FileServices::Workspace*> FileServices::liveWorkspaces() const {
    QList<Workspace*> live;
    for (const WeakWorkspace& entry : m_workspaces)
        if (!entry.alive.expired()) live.append(entry.files);
    return live;
}

// `on` is used without a test and must not be null.
void FileServices::entryRemoved(const FileRemoval& removal, const FileLocation& listed,
                                const std::shared_ptr<const ProjectFileSystem>& on) {
    detail::requireMainThread();
    // Collected first, since the workspaces are handed these buffers and the store forgets them
    // afterwards.
    const QList<std::shared_ptr<EditorBuffer>> buffers = m_buffers->buffersUnder(removal.path, *on);
    for (Workspace* files : liveWorkspaces())
        files->entryRemoved(removal, listed, buffers, *on);
    for (const auto& buffer : buffers)
        m_buffers->forget(buffer);
    // The key and the url can name different paths when a link was followed, so the key is tested
    // against the removed path and the url against the listed one; either match drops the entry.
    m_recent.removeIf([&](const RecentFile& entry) {
        return entry.key.machine == on->machine() &&
               (on->isAtOrUnder(entry.key.path, removal.path) ||
                on->isAtOrUnder(entry.url.path(QUrl::FullyDecoded), listed.path));
    });
}

void FileServices::entryMoved(const FileMove& move, const FileLocation& listedFrom,
                              const FileLocation& listedTo,
                              const std::shared_ptr<const ProjectFileSystem>& on) {
    detail::requireMainThread();
    // The store moves first because the workspaces are promised buffers that already have their
    // new keys.
    const auto moved = m_buffers->move(move, listedFrom.path, listedTo.path, on);
    for (Workspace* files : liveWorkspaces())
        files->entryMoved(move, listedFrom, listedTo, moved, *on);
    for (RecentFile& entry : m_recent) {
        if (entry.key.machine != on->machine()) continue;
        const QString urlPath = entry.url.path(QUrl::FullyDecoded);
        // The url is matched first against the listed paths and the key first against the move's
        // own, each falling back to the other pair. For a move from "/w/a" to "/w/b", "/w/a/x.txt"
        // becomes "/w/b/x.txt". A part that matches neither keeps its value, and the entry keeps
        // its place in the list.
        std::optional<QString> newURLPath = on->rebased(urlPath, listedFrom.path, listedTo.path);
        if (!newURLPath) newURLPath = on->rebased(urlPath, move.from, move.to);
        std::optional<QString> newKeyPath = on->rebased(entry.key.path, move.from, move.to);
        if (!newKeyPath) newKeyPath = on->rebased(entry.key.path, listedFrom.path, listedTo.path);
        if (!newURLPath && !newKeyPath) continue;
        entry = RecentFile{QUrl::fromLocalFile(newURLPath.value_or(urlPath)),
                           FileKey{entry.key.machine, newKeyPath.value_or(entry.key.path)}};
    }
}

} // namespace corvane
