/*
 * Builds the tree's context menu and carries out the remove and rename commands on the selection.
 * fillMenu rebuilds the menu for the clicked entry and settles at that moment which entries its
 * items act on; many of the actions then go through optional callbacks in m_files and do nothing
 * where one is unset. Protected entries are held back on both routes: the menu disables the item,
 * the commands beep.
 */
#include "CorvaneUI/FileViews/FileTreeCoordinator.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/FileViews/FileTreeItems.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QMenu>

namespace corvane {

namespace {

QList<FileLocation> locationsOf(const QList<std::shared_ptr<FileNode>>& nodes) {
    QList<FileLocation> locations;
    for (const auto& node : nodes)
        locations.append(node->location());
    return locations;
}

} // namespace

QList<std::shared_ptr<FileNode>>
FileTreeCoordinator::entriesActedOnFrom(const std::shared_ptr<FileNode>& node) const {
    const QList<std::shared_ptr<FileNode>> selected = selectedNodes();
    // A click inside the selection acts on all of it, a click outside on the clicked entry alone:
    // with a and b selected, the menu of c removes c and leaves a and b.
    if (selected.contains(node)) return selected;
    return {node};
}

bool FileTreeCoordinator::isProtected(const FileNode& node) const {
    // Entries of another computer, and a host without the callback, count as unprotected with no
    // lookup.
    if (node.machine || !m_files.isProtected) return false;
    return m_files.isProtected(FilePaths::key(FilePaths::resolved(node.url())));
}

void FileTreeCoordinator::fillMenu(QMenu& menu, const QModelIndex& clicked) {
    // Clearing deletes the actions the menu owns, and with them the connections of the last
    // filling.
    menu.clear();
    if (!m_outline) return;
    // Null for a click on empty space; the menu then holds just the two New items and the hidden
    // files switch. The actions capture the shared pointer, so the node lives on if the tree
    // reloads while the menu is open.
    const std::shared_ptr<FileNode> node = m_items->node(clicked);
    const bool isFile = node && !node->isDirectory();
    const bool isLocal = node && !node->machine;
    const QPointer<FileTreeCoordinator> self(this);
    const auto item = [&](const QString& title, std::function<void()> action) {
        QAction* added = menu.addAction(title);
        connect(added, &QAction::triggered, this, [self, action = std::move(action)] {
            if (self) action();
        });
        return added;
    };

    if (isFile) {
        item(QStringLiteral("Open"), [this, node] { open(*node, true); });
        if (isLocal)
            item(QStringLiteral("Open with Default App"), [this, node] {
                if (m_files.openExternally) m_files.openExternally(node->url());
            });
        menu.addSeparator();
        QStringList mentioned;
        const QList<std::shared_ptr<FileNode>> selected = selectedNodes();
        if (selected.contains(node)) {
            // Folders in the selection are left out. The list cannot end up empty, since the
            // clicked file is itself in it.
            for (const auto& chosen : selected)
                if (!chosen->isDirectory()) mentioned.append(chosen->url());
        } else {
            mentioned.append(node->url());
        }
        QAction* mention = item(QStringLiteral("Mention in Session"), [this, mentioned] {
            if (m_files.mention) m_files.mention(mentioned);
        });
        mention->setToolTip(
            QStringLiteral("Type ") +
            (mentioned.size() == 1 ? QStringLiteral("this file") : QStringLiteral("these files")) +
            QStringLiteral(" into the prompt of the session in front"));
        mention->setEnabled(m_files.canMention && m_files.canMention());
        menu.addSeparator();
    }

    const std::optional<QString> folder = targetFolder(node);
    item(QStringLiteral("New File\u2026"), [this, folder] {
        if (m_files.askForNewFile) m_files.askForNewFile(folder);
    });
    item(QStringLiteral("New Folder\u2026"), [this, folder] {
        if (m_files.askForNewFolder) m_files.askForNewFolder(folder);
    });
    menu.addSeparator();

    if (node) {
        QAction* rename = item(QStringLiteral("Rename"), [this, node] { beginRename(node); });
        rename->setEnabled(!isProtected(*node));
        const QList<std::shared_ptr<FileNode>> removed = entriesActedOnFrom(node);
        QAction* remove =
            item(isLocal ? QStringLiteral("Move to Trash") : QStringLiteral("Delete\u2026"), [this, removed] {
                if (!removed.isEmpty() && m_files.askToRemove) m_files.askToRemove(locationsOf(removed));
            });
        // The key is the outline's own; the menu only shows it.
        remove->setShortcut(QKeySequence(Qt::Key_Delete));
        // Ties the key to the widget holding the action, so that it does not compete with the
        // outline's own handling.
        remove->setShortcutContext(Qt::WidgetShortcut);
        // One protected entry disables removal for the whole list; the others are not removed
        // without it.
        remove->setEnabled(
            !removed.isEmpty() &&
            std::none_of(removed.begin(), removed.end(), [this](const auto& n) { return isProtected(*n); }));
        menu.addSeparator();
        if (isLocal)
            item(QStringLiteral("Reveal in the File Manager"), [this, node] {
                if (m_files.revealExternally) m_files.revealExternally(node->url());
            });
        item(QStringLiteral("Copy Path"), [this, node] {
            if (m_files.copyToPasteboard)
                m_files.copyToPasteboard(node->machine ? node->path : FilePathText::trimmed(node->url()));
        });
        item(QStringLiteral("Copy Relative Path"), [this, node] {
            if (!m_tree || !m_files.copyToPasteboard) return;
            // An entry without a relative path leaves the pasteboard as it was.
            if (const auto relative = m_tree->relativePath(node->url())) m_files.copyToPasteboard(*relative);
        });
        menu.addSeparator();
    }

    const bool shows = m_files.showsHiddenFiles && m_files.showsHiddenFiles();
    item(shows ? QStringLiteral("Hide Hidden Files") : QStringLiteral("Show Hidden Files"), [this] {
        // The title shows the state at filling time, but the action reads it again and flips what
        // holds at the click. Without a getter the files count as hidden, so the call asks to show
        // them.
        if (m_files.setShowsHiddenFiles)
            m_files.setShowsHiddenFiles(!(m_files.showsHiddenFiles && m_files.showsHiddenFiles()));
    });
}

void FileTreeCoordinator::removeSelected() {
    const QList<std::shared_ptr<FileNode>> nodes = selectedNodes();
    // An empty selection passes in silence, while a single protected entry beeps and stops the
    // removal before askToRemove is called.
    if (nodes.isEmpty()) return;
    for (const auto& node : nodes)
        if (isProtected(*node)) return beep::play();
    if (m_files.askToRemove) m_files.askToRemove(locationsOf(nodes));
}

void FileTreeCoordinator::renameSelected() {
    const QList<std::shared_ptr<FileNode>> nodes = selectedNodes();
    // Here an empty selection beeps, as do several entries. The size test comes first so that
    // first() is not reached on an empty list.
    if (nodes.size() != 1 || isProtected(*nodes.first())) return beep::play();
    beginRename(nodes.first());
}

} // namespace corvane
