// Diff tabs: opening them, the one that is live, the window's visibility and the git status they follow.

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"

#include <QDir>
#include <QPointer>

namespace corvane {

using namespace workspacefiles;

QList<std::shared_ptr<DiffTab>> WorkspaceFiles::diffTabs() const {
    QList<std::shared_ptr<DiffTab>> found;
    for (const Tabs& strip : m_editors)
        for (const Editor& tab : strip.files)
            if (auto diff = tab.diff()) found.append(std::move(diff));
    return found;
}

void WorkspaceFiles::openDiff(const GitDiffTarget& asked, bool focus) {
    const auto key = rootKey();
    if (!key) return;
    if (asked.path.isEmpty() || asked.path.endsWith(u'/')) return;
    GitDiffTarget target = asked;
    target.worktree.path = FilePathText::trimmed(target.worktree.path);
    if (const Tabs* tabs = strip(*key)) {
        if (const auto index = tabs->indexShowingDiff(target)) {
            bringForward(tabs->files[*index].id, *key, true);
            if (focus) m_wantsEditorFocus = true;
            return;
        }
    }
    auto diff = std::make_shared<DiffTab>(target, m_services, *m_clock, diffRefreshDelay);
    if (m_gitReading) {
        if (const auto reading = m_gitReading()) {
            if (auto known = listed(target, *reading)) diff->setLastListed(std::move(known));
        }
    }
    const QString path = FilePathText::joined(target.worktree.path, target.path);
    Editor tab{.id = QUuid::createUuid(),
               .diffTarget = target,
               .location = FileLocation{target.worktree.machine, path},
               .url = fileURL(path),
               .content = EditorContent::diff(diff),
               .showsPreview = false,
               .fileKey = FileKey{target.worktree.machine, path}};
    if (Tabs* tabs = strip(*key)) {
        tabs->files.append(tab);
        tabs->select(tab.id);
    } else {
        m_editors.insert(*key, Tabs{.files = {tab}, .selected = tab.id, .used = {tab.id}});
    }
    Q_EMIT editorsChanged();
    starting(tab, std::nullopt, focus);
    if (focus) m_wantsEditorFocus = true;
}

void WorkspaceFiles::openFile(const DiffTab& diff) {
    open(diff.fileLocation(), std::nullopt, true);
}

void WorkspaceFiles::followFrontDiff() {
    std::shared_ptr<DiffTab> front;
    if (isSeen && isSeen())
        if (const auto selected = editor()) front = selected->diff();
    for (const auto& diff : diffTabs())
        if (diff != front) diff->pause();
    if (!front || front->isClosed()) return;
    if (!front->isLive()) {
        front->setLive(true);
        front->startWatching();
    }
    if (front->isOwed()) {
        front->setOwed(false);
        front->read();
    }
}

void WorkspaceFiles::lookAtFrontDiff() {
    if (!isSeen || !isSeen()) return;
    const auto selected = editor();
    if (!selected) return;
    if (const auto diff = selected->diff(); diff && diff->isLive()) diff->read();
}

void WorkspaceFiles::diffsOwedRead(const MachineID& machine) {
    for (const Tabs& strip : std::as_const(m_editors))
        for (const Editor& tab : strip.files)
            if (const auto diff = tab.diff(); diff && tab.location.machine == machine) diff->pause();
    followFrontDiff();
}

void WorkspaceFiles::followVisibility(WindowVisibility& visibility, const WindowID& window) {
    QPointer<WindowVisibility> watched(&visibility);
    isSeen = [watched, window] { return watched && watched->isSeen(window); };
    visibility.observe(this, [this, window](const WindowVisibility::Change& change) {
        const auto* changed = std::get_if<WindowVisibility::Window>(&change);
        if (changed && changed->window == window) followFrontDiff();
    });
}

// -- git status --

void WorkspaceFiles::setGitReading(std::function<std::optional<GitReading>()> reading) {
    m_gitReading = std::move(reading);
    m_gitListingNotifier = QPropertyNotifier();
    if (!m_gitReading) {
        m_gitListing.setValue(std::nullopt);
        return;
    }
    // The binding reads the window's git status; a change re-evaluates it and tells the tabs.
    m_gitListing.setBinding([this] { return m_gitReading(); });
    m_gitListingNotifier = m_gitListing.addNotifier([this] { gitListed(m_gitListing.value()); });
    gitListed(m_gitListing.value());
}

void WorkspaceFiles::gitListed(const std::optional<GitReading>& reading) {
    if (!reading) return;
    for (const auto& diff : diffTabs())
        if (auto known = listed(diff->target(), *reading)) diff->listed(std::move(*known));
}

WorkspaceFiles::Listing WorkspaceFiles::listed(const GitDiffTarget& target, const GitReading& reading) {
    if (!isSameWorktree(target.worktree, reading)) return std::nullopt;
    const auto& list = reading.status.changeList;
    if (!list) return std::nullopt;
    QList<GitChange> records;
    for (const GitChange& change : list->changes)
        if (change.path == target.path) records.append(change);
    if (auto found = record(records, target.side)) return Listing(std::in_place, std::move(found));
    for (const GitChange& change : list->changes)
        if (change.isUntracked && change.path.endsWith(u'/') && target.path.startsWith(change.path))
            return Listing(std::in_place, change);
    if (list->isComplete) return Listing(std::in_place, std::nullopt);
    return std::nullopt;
}

std::optional<GitChange> WorkspaceFiles::record(const QList<GitChange>& changes, GitDiffSide side) {
    if (changes.isEmpty()) return std::nullopt;
    for (const GitChange& change : changes)
        if (change.conflict) return change;
    for (const GitChange& change : changes) {
        if (side == GitDiffSide::staged ? change.staged.has_value() : change.isUntracked) return change;
    }
    return changes.first();
}

bool WorkspaceFiles::isSameWorktree(const FileLocation& worktree, const GitReading& reading) {
    if (worktree.machine != reading.machine) return false;
    const QString root = FilePaths::key(reading.status.worktreeRoot);
    const QString path = FilePathText::trimmed(worktree.path);
    if (root == path) return true;
    if (worktree.machine) return false;
    return FilePaths::standardized(root) == FilePaths::standardized(path);
}

} // namespace corvane
