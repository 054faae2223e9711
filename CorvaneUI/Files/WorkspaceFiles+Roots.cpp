// The panel root on this computer or another, its tree, and the Open File finder.

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/OpenFileModel.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"

#include <QFileInfo>

namespace corvane {

using namespace workspacefiles;

// Keeps the panel's root folder, the file system it is read through, its tree, and the finder that
// searches it. followRoot and followMachineRoot both lead to follow, which drops what belonged to
// the old root before it shows the new one. A root on another machine may start without a file
// system; found or machineAnswered then brings one, and take passes it on to the tree. Trees stay
// in m_trees under their root's key, so coming back to a root finds its tree again. The finder and
// the suffix searches reuse what has already been listed where they can.
bool WorkspaceFiles::isRoot(const std::optional<MachineID>& machine) const {
    const auto root = rootLocation();
    return root && root->machine == machine;
}

// m_hasRootFileSystem mirrors the pointer, so both are set here together; setting the pointer
// alone would leave the flag stale.
void WorkspaceFiles::setRootFileSystem(std::shared_ptr<const ProjectFileSystem> fileSystem) {
    m_rootFileSystem = std::move(fileSystem);
    m_hasRootFileSystem = m_rootFileSystem != nullptr;
}

// A folder on this computer comes with its file system at once, so nothing has to be asked for. No
// root at all clears the location and the URL, and problem may say why.
void WorkspaceFiles::followRoot(std::optional<QUrl> root, std::optional<QString> problem) {
    std::optional<FileLocation> location;
    if (root) location = FileLocation{std::nullopt, pathOf(*root)};
    follow(location, root, std::make_shared<LocalProjectFileSystem>(m_services.fileSystems().local),
           std::move(problem));
}

// Returns true when the caller still has to get a file system for this root. Following the current
// root again only clears the problem and leaves tree, tabs and selection alone. A new root borrows
// the file system of its kept tree, if there is one.
bool WorkspaceFiles::followMachineRoot(const FileLocation& root) {
    if (const auto current = rootKey(); current && *current == rootKey(root)) {
        m_rootProblem = std::nullopt;
        return m_rootFileSystem == nullptr;
    }
    std::shared_ptr<const ProjectFileSystem> kept;
    if (const auto tree = m_trees.value(rootKey(root))) kept = tree->fileSystem();
    follow(root, std::nullopt, kept, std::nullopt);
    // Must come after follow, which resets the flag to false.
    m_isAskingForFileSystem = m_rootFileSystem == nullptr;
    return m_rootFileSystem == nullptr;
}

// Takes the answer to a lookup made for root. The panel may have moved on meanwhile, so an answer
// for another root is ignored, and a file system already in place is kept. A null answer still
// ends the asking.
void WorkspaceFiles::found(std::shared_ptr<const ProjectFileSystem> fileSystem, const FileLocation& root) {
    if (rootLocation() != root) return;
    m_isAskingForFileSystem = false;
    if (fileSystem && !m_rootFileSystem) take(std::move(fileSystem));
}

// Unlike found, this replaces a file system already held, and the tree is told of the new one.
void WorkspaceFiles::machineAnswered(const MachineID& machine,
                                     std::shared_ptr<const ProjectFileSystem> fileSystem) {
    if (!isRoot(machine)) return;
    m_isAskingForFileSystem = false;
    take(std::move(fileSystem));
}

// The same root again changes only the problem and, for another machine, fills in a missing file
// system. A different root first clears what was tied to the old one, then sets the new location,
// and only then shows the tree and opens restored tabs, since those steps read the location.
void WorkspaceFiles::follow(std::optional<FileLocation> location, std::optional<QUrl> url,
                            std::shared_ptr<const ProjectFileSystem> fileSystem,
                            std::optional<QString> problem) {
    m_rootProblem = problem;
    const std::optional<FileKey> next = location ? std::optional(rootKey(*location)) : std::nullopt;
    if (next == rootKey()) {
        if (location && location->machine && fileSystem && !m_rootFileSystem) take(std::move(fileSystem));
        return;
    }
    // The old tree stops watching but stays in m_trees with its expanded folders.
    if (m_tree) m_tree->stopWatching();
    m_wantsEditorFocus = false;
    dropLineRequest();
    hideGoToLine();
    m_panelSelectionFolder.reset();
    m_panelSelectedFiles = QList<QUrl>();
    if (m_comparing) stopComparing();
    m_rootURL = url;
    setRootFileSystem(location ? fileSystem : nullptr);
    m_isAskingForFileSystem = false;
    // Not removed when the panel moves to another root: savedState needs it to find the folder
    // that a strip of tabs belongs to.
    if (location) m_rootsByKey.insert(*next, *location);
    m_rootLocation = location;
    // showTree returns early when the panel is hidden or the file system is missing. Without this
    // reset the old root's tree would then stay on show.
    setTree(nullptr);
    showTree();
    openRestoredTabs();
    followFrontDiff();
}

void WorkspaceFiles::take(std::shared_ptr<const ProjectFileSystem> fileSystem) {
    setRootFileSystem(std::move(fileSystem));
    if (!m_tree)
        showTree();
    else
        m_tree->answered(m_rootFileSystem);
}

// Does nothing until the panel is visible, a root is set and its file system is there, so callers
// need not check these first.
void WorkspaceFiles::showTree() {
    const auto root = rootLocation();
    if (!isPanelVisible() || !root || !m_rootFileSystem) return;
    const FileKey key = rootKey(*root);
    const bool showsHidden = m_services.showsHiddenFiles();
    if (const auto kept = m_trees.value(key)) {
        if (kept->showsHidden() != showsHidden) kept->setShowsHidden(showsHidden);
        // A kept tree was not watched while another root was shown, so a local one is read again;
        // a remote one is handed the current file system.
        if (!root->machine)
            kept->refreshEverything();
        else
            kept->answered(m_rootFileSystem);
        setTree(kept);
    } else {
        std::shared_ptr<FileTreeModel> tree;
        if (!root->machine && m_rootURL)
            tree = std::make_shared<FileTreeModel>(
                FileLocation{std::nullopt, pathOf(*m_rootURL)}, showsHidden,
                std::make_shared<LocalProjectFileSystem>(m_services.fileSystems().local), *m_clock);
        else
            tree = std::make_shared<FileTreeModel>(*root, showsHidden, m_rootFileSystem, *m_clock);
        // Asking for the root's rows reads it.
        tree->rowCount(tree->rootNode());
        // take also removes the record, so from here on savedState has only the tree to ask about
        // this root. A record left behind would bring back folders that were since collapsed.
        const auto expansion = m_private->restoredExpansion.take(key);
        tree->expand(expansion.folders);
        m_trees.insert(key, tree);
        setTree(tree);
    }
    m_tree->startWatching();
}

// -- the finder --

void WorkspaceFiles::showFinder() {
    m_private->finderLocation.reset();
    const auto root = rootLocation();
    if (!root || !m_rootFileSystem) return;
    QStringList unsaved;
    QString prefix;
    if (m_rootURL) {
        prefix = FilePaths::standardized(pathOf(*m_rootURL));
        // The closing slash keeps /w/app from matching /w/app2/x.cpp. A root of "/" already ends
        // in one and gets no second.
        if (!prefix.endsWith(u'/')) prefix += u'/';
    }
    const auto relativeHere = [&](const QString& path) -> std::optional<QString> {
        const QString standard = FilePaths::standardized(path);
        // The size test refuses the root folder itself, whose relative path would be empty.
        if (!standard.startsWith(prefix) || standard.size() <= prefix.size()) return std::nullopt;
        return standard.mid(prefix.size());
    };
    const auto relativeThere = [&](const QString& path) -> std::optional<QString> {
        auto relative = FilePathText::relative(path, root->path);
        if (!relative || relative->isEmpty()) return std::nullopt;
        return relative;
    };
    for (const auto& buffer : m_services.buffers().unsavedBuffers()) {
        if (buffer->machine() != root->machine) continue;
        const auto relative =
            m_rootURL ? relativeHere(pathOf(buffer->url())) : relativeThere(buffer->location().path);
        if (relative) unsaved.append(*relative);
    }
    std::optional<FileKey> inEditor;
    if (const auto front = editor(); front && front->isFile()) inEditor = front->fileKey;
    QStringList recent;
    for (const auto& file : m_services.recent()) {
        // The file in front is left out of the recent ones. With no file in front inEditor is
        // empty and equals no key.
        if (file.key.machine != root->machine || file.key == inEditor) continue;
        std::optional<QString> relative;
        if (m_rootURL) {
            relative = relativeHere(pathOf(file.url));
            // The root may be reached through a link. With root /w/link leading to /data/app, a
            // recent /data/app/src/a.cpp does not start with /w/link/, but the resolved paths give
            // src/a.cpp.
            if (!relative) {
                QString canonical = ResolvedPaths::shared().canonicalDirectory(pathOf(*m_rootURL));
                if (!canonical.endsWith(u'/')) canonical += u'/';
                const QString resolved = ResolvedPaths::shared().resolved(pathOf(file.url));
                if (resolved.startsWith(canonical) && resolved.size() > canonical.size())
                    relative = resolved.mid(canonical.size());
            }
        } else {
            relative = relativeThere(pathOf(file.url));
        }
        if (relative) recent.append(*relative);
    }
    // Only a finder that was closed starts empty; asking again while it is open keeps the typed
    // text.
    if (!isFinderVisible()) m_finder->setQuery(QString());
    std::optional<QString> machineName;
    if (root->machine)
        machineName =
            m_services.buffers().machineName(*root->machine).value_or(QStringLiteral("its computer"));
    m_finder->load(*root, m_rootFileSystem, m_services.showsHiddenFiles(), unsaved, recent, machineName);
    if (isFinderVisible())
        m_finderFocusRequest = finderFocusRequest() + 1;
    else
        m_isFinderVisible = true;
}

// Opens the finder with a query and, optionally, a place to go to in the chosen file. The query
// and location are set after the plain showFinder, which clears both when it opens.
void WorkspaceFiles::showFinder(const QString& query, std::optional<TextLocation> location) {
    if (!rootLocation()) return;
    showFinder();
    m_finder->setQuery(query);
    if (location)
        m_private->finderLocation = Private::FinderLocation{query, *location};
    else
        m_private->finderLocation.reset();
}

void WorkspaceFiles::hideFinder() {
    m_isFinderVisible = false;
    m_finder->stop();
}

void WorkspaceFiles::openFinderResult(const QString& relative) {
    const auto root = rootLocation();
    if (!root) return;
    std::optional<TextLocation> at;
    // The location holds only for the query it came with. If "main.cpp" came with a place and the
    // person then types "main.h", the file opens without it.
    if (m_private->finderLocation && m_private->finderLocation->query == m_finder->query())
        at = m_private->finderLocation->location;
    m_private->finderLocation.reset();
    hideFinder();
    if (m_rootURL)
        open(fileURL(FilePathText::joined(pathOf(*m_rootURL), relative)), at, true);
    else
        open(FileLocation{root->machine, FilePathText::joined(root->path, relative)}, at, true);
    // The panel shows where the file is.
    m_revealRequest = revealRequest() + 1;
}

// -- project files ending in a text --

QCoro::Task<QStringList> WorkspaceFiles::projectFilesEndingIn(QString suffix, QUrl root) {
    // The finder's list is tried first. Two or more matches are returned as listed; a single one
    // is returned only if the file still exists, and otherwise the folder is listed anew. What is
    // needed from this object is copied or read before the first wait, so the rest runs without
    // it.
    const QString folder = pathOf(root);
    const bool hidden = m_services.showsHiddenFiles();
    const LocalProjectFileSystem local = m_services.fileSystems().local;
    if (const auto listed = m_finder->listedPaths(FileLocation{std::nullopt, folder})) {
        const QStringList matches = FileLink::pathsEndingIn(*listed, suffix);
        if (matches.size() >= 2) co_return matches;
        if (matches.size() == 1) {
            const QString path = FilePathText::joined(folder, matches.first());
            auto exists = runOnWorker([path] { return QFileInfo::exists(path); });
            if (co_await std::move(exists)) co_return matches;
        }
    }
    try {
        auto listing = local.listProject(FilePathText::trimmed(folder), hidden);
        const auto listed = co_await std::move(listing);
        co_return FileLink::pathsEndingIn(listed.paths, suffix);
    } catch (const std::exception&) {
        // A folder that can't be listed gives the same answer as one with no match.
        co_return QStringList();
    }
}

QCoro::Task<QStringList>
WorkspaceFiles::projectFilesEndingIn(QString suffix, FileLocation folder,
                                     std::shared_ptr<const ProjectFileSystem> fileSystem) {
    // Tries the finder's list, then a recent list asked for with a limit of 30 seconds, then a new
    // listing. An empty result moves on to the next source, as the file may be newer than the
    // list. Matches from the first two are not checked for existence.
    const bool hidden = m_services.showsHiddenFiles();
    if (const auto listed = m_finder->listedPaths(folder)) {
        const QStringList matches = FileLink::pathsEndingIn(*listed, suffix);
        if (!matches.isEmpty()) co_return matches;
    }
    const QString trimmed = FilePathText::trimmed(folder.path);
    if (const auto recent = fileSystem->recentProjectList(trimmed, hidden, std::chrono::seconds(30))) {
        const QStringList matches = FileLink::pathsEndingIn(recent->paths, suffix);
        if (!matches.isEmpty()) co_return matches;
    }
    try {
        auto listing = fileSystem->listProject(trimmed, hidden);
        const auto listed = co_await std::move(listing);
        co_return FileLink::pathsEndingIn(listed.paths, suffix);
    } catch (const std::exception&) {
        co_return QStringList();
    }
}

} // namespace corvane
