/*
 * Handles dragging the tree's entries out and dropping things in. startDrag packs the selection,
 * keeps it in m_dragged while the drag runs and clears it after; validateDrop settles the folder
 * and the action, and acceptDrop makes the same decision again before it starts any work. A drop
 * from this outline moves the nodes in m_dragged, while other sources are judged by their MIME
 * data and the actions they offer. The work runs in coroutines through the callbacks in m_files,
 * and a move inside the tree or a drop of local files that yields a single entry makes it the
 * pending selection.
 */
#include "CorvaneUI/FileViews/FileTreeCoordinator.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Drags/MachineFileDrag.h"
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/FileViews/FileTreeItems.h"

#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

namespace corvane {

namespace {

// The folder a row stands for as a drop target: itself, a file's folder, the root for none.
std::shared_ptr<FileNode> dropDestination(const std::shared_ptr<FileNode>& proposed,
                                          const std::shared_ptr<FileNode>& root) {
    if (!proposed) return root;
    if (proposed->isDirectory()) return proposed;
    // The link to the parent is weak; a file whose parent has gone falls back to the root.
    auto parent = proposed->parent.lock();
    return parent ? parent : root;
}

// Covers the ASCII control characters and DEL, so a line break or a tab in a file name counts.
bool holdsControl(const QString& path) {
    return std::any_of(path.begin(), path.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

std::optional<dev_t> volumeOf(const QString& path) {
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link counts for the volume that holds the
    // link, not for its target's.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return info.st_dev;
}

} // namespace

QMimeData* FileTreeCoordinator::mimeData(const QList<std::shared_ptr<FileNode>>& nodes) const {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QList<MachineFileDrag::File> remote;
    for (const auto& node : nodes) {
        if (node->machine)
            remote.append({node->machine->rawValue(), node->path});
        else
            urls.append(QUrl::fromLocalFile(node->url()));
    }
    // A format is left out when it has no entries: outsideDrop refuses data that carries the
    // program's own format without a readable row, so an empty one would keep a purely local drag
    // from being dropped on another panel.
    if (!urls.isEmpty()) data->setUrls(urls);
    if (!remote.isEmpty()) MachineFileDrag::write(*data, remote);
    return data;
}

void FileTreeCoordinator::dragBegan(const QList<std::shared_ptr<FileNode>>& nodes) {
    // These strong pointers keep the dragged nodes alive until dragEnded, even if the tree lets go
    // of them meanwhile.
    m_dragged = nodes;
    endRename(true);
}

void FileTreeCoordinator::dragEnded() {
    m_dragged.clear();
}

void FileTreeCoordinator::startDrag() {
    if (!m_outline) return;
    const QList<std::shared_ptr<FileNode>> nodes = selectedNodes();
    if (nodes.isEmpty()) return;
    auto* drag = new QDrag(m_outline);
    // The drag takes ownership of the MIME data.
    drag->setMimeData(mimeData(nodes));
    const QModelIndex first = m_items->indexOf(nodes.first().get());
    if (first.isValid()) drag->setPixmap(m_outline->viewport()->grab(m_outline->visualRect(first)));
    // Must come before exec: the drop lands while exec is still running, and validateDrop and
    // acceptDrop read m_dragged then.
    dragBegan(nodes);
    // exec handles events until the drag is over, and the coordinator can be destroyed in that
    // time.
    const QPointer<FileTreeCoordinator> self(this);
    // Copying only, so that no other program moves a project's files away; panels of this program read
    // the source and move.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (self) dragEnded();
}

std::shared_ptr<FileNode>
FileTreeCoordinator::dropFolder(const std::shared_ptr<FileNode>& proposed,
                                const QList<std::shared_ptr<FileNode>>& carrying) const {
    if (!m_tree || carrying.isEmpty()) return nullptr;
    const std::shared_ptr<FileNode> destination = dropDestination(proposed, m_tree->rootNode());
    // Refused when every carried entry already lies there. With one entry from /p/a and one from
    // /p/b dropped on /p/a the drop stands, and the whole list goes on to the move.
    if (std::all_of(carrying.begin(), carrying.end(),
                    [&](const auto& node) { return node->parent.lock() == destination; }))
        return nullptr;
    // A folder goes neither into itself nor below itself.
    for (auto step = destination; step; step = step->parent.lock())
        if (carrying.contains(step)) return nullptr;
    return destination;
}

// Unlike dropFolder this tests nothing about what is carried, since a drop from outside brings no
// nodes of this tree to compare.
std::shared_ptr<FileNode> FileTreeCoordinator::folderFor(const std::shared_ptr<FileNode>& proposed) const {
    if (!m_tree) return nullptr;
    return dropDestination(proposed, m_tree->rootNode());
}

// An empty list and no list mean different things: data without URLs gives an empty list, so that
// entries of another computer can still be judged, while a single unusable URL gives none and
// refuses the whole drop.
std::optional<QStringList> FileTreeCoordinator::droppedPaths(const QMimeData& data) {
    QStringList paths;
    if (!data.hasUrls()) return paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isValid() || url.scheme() != QStringLiteral("file") || !url.isLocalFile())
            return std::nullopt;
        // isLocalFile goes by the scheme alone, and toLocalFile turns a host into a path like
        // "//server/x", which would pass the test for a leading slash below.
        if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost")) return std::nullopt;
        const QString path = url.toLocalFile();
        if (!path.startsWith(u'/') || holdsControl(path)) return std::nullopt;
        paths.append(path);
    }
    return paths;
}

bool FileTreeCoordinator::isFromAnotherVolume(const QStringList& paths, const QString& folder) {
    const std::optional<dev_t> destination = volumeOf(folder);
    // Not knowing counts as another volume, here and for a file that cannot be examined;
    // outsideDrop then prefers a copy where one is offered, which leaves the source in place.
    if (!destination) return true;
    return std::any_of(paths.begin(), paths.end(),
                       [&](const QString& path) { return volumeOf(path) != destination; });
}

std::optional<FileTreeCoordinator::OutsideDrop>
FileTreeCoordinator::outsideDrop(const QStringList& files, const QList<MachineRow>& machineRows,
                                 Qt::DropActions allowed, const FileLocation& into, bool fromAnotherVolume) {
    const bool copies = allowed.testFlag(Qt::CopyAction);
    const bool moves = allowed.testFlag(Qt::MoveAction);
    // Entries of another computer take precedence: once there are rows, the local files are not
    // looked at.
    if (machineRows.isEmpty()) {
        if (files.isEmpty()) return std::nullopt;
        // Local files go to another computer as a copy, even when the source offers just a move.
        if (into.machine) {
            if (copies || moves) return OutsideDrop{OutsideDrop::LocalFiles{files, true}};
            return std::nullopt;
        }
        // Where both actions are offered, the volume decides: /p/a.txt dropped on /p/src is moved
        // if both lie on one volume and copied if not. A source that offers no copy still gets a
        // move across volumes.
        if (fromAnotherVolume && copies) return OutsideDrop{OutsideDrop::LocalFiles{files, true}};
        if (moves) {
            const QString folder = FilePaths::standardized(into.path);
            // A move into the folder that already holds all the files is no drop; one file from
            // elsewhere is enough to let the whole list through. The copy further down has no such
            // test.
            if (std::all_of(files.begin(), files.end(), [&](const QString& file) {
                    return FilePaths::standardized(FilePathText::parent(file)) == folder;
                }))
                return std::nullopt;
            return OutsideDrop{OutsideDrop::LocalFiles{files, false}};
        }
        if (copies) return OutsideDrop{OutsideDrop::LocalFiles{files, true}};
        return std::nullopt;
    }
    // Rows can be moved within their own computer and nowhere else: a folder on this computer, a
    // single row from a different one, or a source that does not allow moving refuses the drop.
    if (!into.machine || !moves) return std::nullopt;
    QList<FileLocation> locations;
    for (const MachineRow& row : machineRows) {
        if (row.machine != *into.machine) return std::nullopt;
        locations.append({into.machine, FilePathText::trimmed(row.path)});
    }
    const QString folder = FilePathText::trimmed(into.path);
    if (std::all_of(locations.begin(), locations.end(), [&](const FileLocation& location) {
            return FilePathText::parent(location.path) == folder;
        }))
        return std::nullopt;
    return OutsideDrop{OutsideDrop::MachineFiles{locations}};
}

std::optional<FileTreeCoordinator::OutsideDrop>
FileTreeCoordinator::outsideDrop(const QMimeData& data, Qt::DropActions allowed,
                                 const FileNode& folder) const {
    QList<MachineRow> rows;
    if (data.hasFormat(MachineFileDrag::type())) {
        // A row whose machine cannot be read is skipped, and the remaining ones still count.
        for (const MachineFileDrag::File& file : MachineFileDrag::files(data))
            if (const auto machine = MachineID::fromRaw(file.machine)) rows.append({*machine, file.path});
        // Data of ours that says nothing readable is refused, not taken for its plain text or URLs.
        if (rows.isEmpty()) return std::nullopt;
    }
    const std::optional<QStringList> paths = droppedPaths(data);
    if (!paths) return std::nullopt;
    const FileLocation into = folder.location();
    // For a folder on another computer the volume is not asked for, as its path says nothing about
    // this computer's disks.
    const bool another = !into.machine && isFromAnotherVolume(*paths, into.path);
    return outsideDrop(*paths, rows, allowed, into, another);
}

FileTreeCoordinator::DropTarget FileTreeCoordinator::validateDrop(const QMimeData& data,
                                                                  const QObject* source,
                                                                  Qt::DropActions possible,
                                                                  const std::shared_ptr<FileNode>& proposed) {
    DropTarget target;
    // No source means the drag came from another program, except where there is no outline at all:
    // then it counts as internal and m_dragged is used.
    const bool internal = source ? source == m_outline.data() : !m_outline;
    if (internal) {
        // A refused drop leaves the folder null, which acceptDrop turns into false.
        target.folder = dropFolder(proposed, m_dragged);
        if (target.folder) target.action = Qt::MoveAction;
        return target;
    }
    // Another widget of this program: whatever it carries, it is not files of a panel.
    if (source && !qobject_cast<const FileOutlineView*>(source)) return target;
    const std::shared_ptr<FileNode> folder = folderFor(proposed);
    if (!folder) return target;
    // A panel of this program offers copying only to keep other programs from moving; here it may move.
    const Qt::DropActions allowed = source ? Qt::DropActions(Qt::CopyAction | Qt::MoveAction) : possible;
    target.outside = outsideDrop(data, allowed, *folder);
    if (!target.outside) return target;
    target.folder = folder;
    // Entries of another computer leave this pointer null and so report a move.
    const auto* local = std::get_if<OutsideDrop::LocalFiles>(&target.outside->what);
    target.action = local && local->copying ? Qt::CopyAction : Qt::MoveAction;
    return target;
}

bool FileTreeCoordinator::acceptDrop(const QMimeData& data, const QObject* source, Qt::DropActions possible,
                                     const std::shared_ptr<FileNode>& proposed) {
    const DropTarget target = validateDrop(data, source, possible, proposed);
    if (target.action == Qt::IgnoreAction || !target.folder) return false;
    if (target.outside)
        drop(*target.outside, target.folder);
    else
        drop(QList<std::shared_ptr<FileNode>>(m_dragged), target.folder);
    return true;
}

void FileTreeCoordinator::drop(const QList<std::shared_ptr<FileNode>>& nodes,
                               const std::shared_ptr<FileNode>& folder) {
    QList<FileLocation> sources;
    for (const auto& node : nodes)
        sources.append(node->location());
    std::optional<QString> newURL;
    // The new place is worked out before the move starts. "a.txt" dropped on /p/src gives
    // /p/src/a.txt, a folder "lib" gives /p/src/lib/, and on "/" the separator is not doubled:
    // /a.txt. With several entries nothing is selected afterwards.
    if (nodes.size() == 1) {
        const QString base = FilePathText::trimmed(folder->path);
        newURL = (base == QStringLiteral("/") ? base : base + u'/') + nodes.first()->name() +
                 (nodes.first()->isDirectory() ? QStringLiteral("/") : QString());
    }
    if (m_tree && folder != m_tree->rootNode() && !folder->isExpanded) expandNode(folder);
    runMove(std::move(sources), folder->location(), std::move(newURL));
}

void FileTreeCoordinator::drop(const OutsideDrop& drop, const std::shared_ptr<FileNode>& folder) {
    if (m_tree && folder != m_tree->rootNode() && !folder->isExpanded) expandNode(folder);
    if (const auto* local = std::get_if<OutsideDrop::LocalFiles>(&drop.what))
        runDropFiles(local->paths, folder->location(), local->copying);
    else
        runMachineMove(std::get<OutsideDrop::MachineFiles>(drop.what).locations, folder->location());
}

// The parameters are taken by value because the coroutine outlives its caller's locals once it
// suspends.
QCoro::Task<void> FileTreeCoordinator::runMove(QList<FileLocation> sources, FileLocation target,
                                               std::optional<QString> newURL) {
    if (!m_files.move) co_return;
    // Waiting through this watch throws CancellationError when the coordinator has gone, so the
    // handler must return without touching a member.
    const auto alive = m_lifetime.watch();
    // The local copy keeps the callable and what it captured alive until the move ends, whatever
    // becomes of m_files.
    const auto move = m_files.move;
    auto moving = move(std::move(sources), std::move(target));
    try {
        co_await alive(std::move(moving));
    } catch (const CancellationError&) {
        co_return;
    }
    if (!newURL) co_return;
    m_pendingSelection = newURL;
    selectPending();
}

QCoro::Task<void> FileTreeCoordinator::runDropFiles(QStringList paths, FileLocation target, bool copying) {
    if (!m_files.dropFiles) co_return;
    const auto alive = m_lifetime.watch();
    const auto dropFiles = m_files.dropFiles;
    auto dropping = dropFiles(std::move(paths), std::move(target), copying);
    QStringList made;
    try {
        made = co_await alive(std::move(dropping));
    } catch (const CancellationError&) {
        co_return;
    }
    // Several new files, or none, leave the pending selection as it was.
    if (made.size() != 1) co_return;
    m_pendingSelection = FilePathText::trimmed(made.first());
    selectPending();
}

// Needs no lifetime watch, because it touches no member after the wait; for the same reason the
// moved entries do not become the pending selection.
QCoro::Task<void> FileTreeCoordinator::runMachineMove(QList<FileLocation> sources, FileLocation target) {
    if (!m_files.move) co_return;
    const auto move = m_files.move;
    auto moving = move(std::move(sources), std::move(target));
    co_await std::move(moving);
}

} // namespace corvane
