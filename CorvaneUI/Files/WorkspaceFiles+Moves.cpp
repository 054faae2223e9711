// Moves and removals made in any window, followed by this window's tabs, saved tabs and trees.

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"

namespace corvane {

using namespace workspacefiles;

// Carries a finished move or removal into this window's open tabs, saved tabs and trees.
// entryMoved and entryRemoved each try two spellings of the path, the listed one and the one in
// the move or removal record, and also accept a tab whose buffer is in the given set. Both loop
// over copies of the root keys and tabs, because their edits change the originals. The functions
// at the end serve the file operations by dropping nested entries and wording refusals.
void WorkspaceFiles::entryMoved(const FileMove& move, const FileLocation& from, const FileLocation& to,
                                const QHash<FileKey, std::shared_ptr<EditorBuffer>>& buffers,
                                const ProjectFileSystem& on) {
    // The listed pair of paths is tried first, then the recorded pair. An empty result means the
    // path lies outside the move.
    const auto rebased = [&](const QString& path) -> std::optional<QString> {
        if (auto moved = on.rebased(path, from.path, to.path)) return moved;
        return on.rebased(path, move.from, move.to);
    };
    const QList<std::shared_ptr<EditorBuffer>> moved = buffers.values();
    bool changed = false;
    const QList<FileKey> roots = m_editors.keys();
    for (const FileKey& root : roots) {
        const QList<Editor> before = m_editors.value(root).files;
        for (const Editor& tab : before) {
            if (!tab.isFile() || tab.location.machine != from.machine) continue;
            const auto buffer = tab.buffer();
            const bool bufferMoved = buffer && moved.contains(buffer);
            std::optional<QString> path = rebased(tab.location.path);
            // Neither pair covers the tab's path, yet its buffer moved, so the buffer's new
            // location decides.
            if (!path && bufferMoved) path = buffer->location().path;
            if (!path) continue;
            Tabs* tabs = strip(root);
            // Looked up again by id, because handling an earlier tab may have changed the strip
            // since the copy was made.
            const Editor* now = tabs ? tabs->find(tab.id) : nullptr;
            if (!now) continue;
            Editor updated = *now;
            updated.location = FileLocation{from.machine, *path};
            updated.url = fileURL(*path);
            // A tab with a moved buffer takes the buffer's id as its key, so the two stay matched;
            // other tabs get a key worked out from the new place.
            updated.fileKey = bufferMoved ? buffer->id() : fileKey(updated.location, updated.url);
            tabs->replace(tab.id, updated);
            changed = true;
            // A move can change the kind of file, and only Markdown keeps its preview.
            if (updated.showsPreview && buffer && !buffer->isMarkdown()) setPreview(false, tab.id, root);
            // Cards and failures describe what was found at the old path, so they are loaded
            // again. Text stays, as its buffer carries it, and unread tabs are left alone.
            const auto kind = updated.content.kind();
            if ((kind == EditorContent::Kind::card || kind == EditorContent::Kind::failed) &&
                !m_unread.contains(tab.id)) {
                strip(root)->setContent(EditorContent::loading(), tab.id);
                load(*strip(root)->find(tab.id), false);
            }
        }
    }
    if (changed) Q_EMIT editorsChanged();

    // Saved tabs are plain paths with no buffer to ask, so a path outside the move stays as it
    // was.
    const auto rebasedOrSame = [&](const QString& path) { return rebased(path).value_or(path); };
    for (Private::RestoredTabs& saved : m_private->restoredFiles) {
        if (saved.root.machine != from.machine) continue;
        for (QString& path : saved.files)
            path = rebasedOrSame(path);
        if (saved.front) saved.front = rebasedOrSame(*saved.front);
        for (QString& path : saved.previews)
            path = rebasedOrSame(path);
    }
    for (const auto& tree : std::as_const(m_trees))
        if (tree->location().machine == from.machine) tree->entryMoved(from.path, to.path);
    if (changed) stateChanged();
}

void WorkspaceFiles::entryRemoved(const FileRemoval& removal, const FileLocation& listed,
                                  const QList<std::shared_ptr<EditorBuffer>>& buffers,
                                  const ProjectFileSystem& on) {
    // True for the removed entry itself and for what lies below it, in either spelling.
    const auto gone = [&](const QString& path) {
        return on.isAtOrUnder(path, listed.path) || on.isAtOrUnder(path, removal.path);
    };
    const QList<FileKey> roots = m_editors.keys();
    for (const FileKey& root : roots) {
        const QList<Editor> before = m_editors.value(root).files;
        for (const Editor& tab : before) {
            if (!tab.isFile()) continue;
            const auto buffer = tab.buffer();
            // The buffer is asked first, so a tab that reached the file by another path closes
            // too. The path test covers tabs without a buffer in the set, such as cards and
            // failures.
            if (buffer && buffers.contains(buffer))
                removeTab(tab.id, root, true);
            else if (tab.location.machine == listed.machine && gone(tab.location.path))
                removeTab(tab.id, root, false);
        }
    }
    for (auto it = m_private->restoredFiles.begin(); it != m_private->restoredFiles.end();) {
        Private::RestoredTabs& saved = *it;
        if (saved.root.machine != listed.machine) {
            ++it;
            continue;
        }
        saved.files.removeIf(gone);
        saved.previews.removeIf(gone);
        // The front path must not name a file that is no longer in the list.
        if (saved.front && gone(*saved.front)) saved.front.reset();
        // A root left without saved files loses its whole record.
        if (saved.files.isEmpty())
            it = m_private->restoredFiles.erase(it);
        else
            ++it;
    }
    for (const auto& tree : std::as_const(m_trees))
        if (tree->location().machine == listed.machine) tree->entryChanged(listed.path);
}

// -- shared by the file operations --

QList<FileLocation> WorkspaceFiles::outermost(const QList<FileLocation>& entries) {
    QList<FileLocation> kept;
    for (const FileLocation& entry : entries) {
        // An entry is dropped when another on the same machine contains it: of /a, /a/b and /c,
        // the first and last stay. An entry's path relative to itself is empty, so it does not
        // count as inside itself, and equal entries do not rule each other out.
        const bool inside = std::any_of(entries.cbegin(), entries.cend(), [&](const FileLocation& other) {
            if (other.machine != entry.machine) return false;
            const auto relative = FilePathText::relative(entry.path, other.path);
            return relative && !relative->isEmpty();
        });
        if (!inside) kept.append(entry);
    }
    return kept;
}

// Gives a tail for a refusal's reason, hence the leading full stop. One name "a.txt" with the verb
// "deleted" gives ". “a.txt” was deleted before it"; three names give ". 3 items were deleted
// before it"; none give an empty string.
QString WorkspaceFiles::before(const QStringList& names, const QString& verb) {
    if (names.isEmpty()) return QString();
    if (names.size() == 1)
        return QStringLiteral(". \u201c") + names.first() + QStringLiteral("\u201d was ") + verb +
               QStringLiteral(" before it");
    return QStringLiteral(". ") + QString::number(names.size()) + QStringLiteral(" items were ") + verb +
           QStringLiteral(" before it");
}

// No machine means this computer, which has no connection to blame and so gets its own wording.
ProjectFileError WorkspaceFiles::unreachable(const std::optional<MachineID>& machine) {
    if (machine) return ProjectFileError::machineNotConnected(*machine);
    return ProjectFileError::failed(QStringLiteral("this computer\u2019s files can\u2019t be reached"));
}

} // namespace corvane
