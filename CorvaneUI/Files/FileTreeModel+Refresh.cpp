/*
 * Rereads folders that were read before: a single one, or the whole tree when the display of
 * hidden files is switched. Parents are read before their children, because a parent's new listing
 * can replace or drop the nodes below it. Folders here are read one after another, those of
 * another computer a level at a time.
 */
#include "CorvaneUI/Files/FileTreeModel_p.h"

#include <algorithm>
#include <map>

namespace corvane {

QCoro::Task<bool> FileTreeModel::refresh(std::shared_ptr<FileNode> folder) {
    // A folder neither read nor being read has nothing to refresh, and false is returned without
    // starting a read.
    if (!folder->children && !m_reads.contains(folder.get())) co_return false;
    auto run = read(folder, true);
    auto waiting = detail::completed(run);
    co_await std::move(waiting);
    co_return bool(run->value);
}

void FileTreeModel::setShowsHidden(bool shows) {
    if (shows == m_showsHidden) return;
    m_showsHidden = shows;
    refreshEverything();
}

void FileTreeModel::refreshEverything() {
    runRefreshAll();
}

QCoro::Task<void> FileTreeModel::runRefreshAll() {
    const auto alive = m_lifetime.watch();
    try {
        auto refreshing = refreshAll();
        co_await alive(std::move(refreshing));
    } catch (const CancellationError&) {
    }
}

QCoro::Task<void> FileTreeModel::refreshAll() {
    const auto alive = m_lifetime.watch();
    QList<std::shared_ptr<FileNode>> nodes = m_folders.values();
    if (isRemote()) {
        auto reading = refreshByLevel(std::move(nodes));
        co_await alive(std::move(reading));
        co_return;
    }
    // A child's key is longer than its parent's, so sorting by length puts parents first.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const auto& a, const auto& b) { return a->key.size() < b->key.size(); });
    for (const auto& node : std::as_const(nodes)) {
        // Tested at each turn, since a read just finished may have replaced this node.
        if (m_folders.value(node->key) != node || !node->children) continue;
        auto run = read(node, true);
        auto waiting = detail::completed(run);
        co_await alive(std::move(waiting));
    }
}

QCoro::Task<void> FileTreeModel::refreshByLevel(QList<std::shared_ptr<FileNode>> nodes) {
    const auto alive = m_lifetime.watch();
    std::map<qsizetype, QList<std::shared_ptr<FileNode>>> levels;
    // The root is level 0, "src" 1 and "src/ui" 2.
    for (const auto& node : std::as_const(nodes))
        levels[node->key.isEmpty() ? 0 : node->key.split(u'/', Qt::SkipEmptyParts).size()].append(node);
    for (const auto& [level, members] : levels) {
        QList<std::shared_ptr<ReadRun>> runs;
        for (const auto& node : members) {
            if (m_folders.value(node->key) != node) continue;
            if (!node->children && !m_reads.contains(node.get())) continue;
            // The reads of a level are started together and awaited below, before the next level
            // begins.
            runs.append(read(node, true));
        }
        for (const auto& run : std::as_const(runs)) {
            auto waiting = detail::completed(run);
            co_await alive(std::move(waiting));
        }
    }
}

} // namespace corvane
