#pragma once

#include "CorvaneUI/Files/FileTreeModel.h"

#include <QAbstractItemModel>
#include <QHash>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace corvane {

// The file panel's item model: one column over a `FileTreeModel`'s rows, kept in step with the tree by row
// insertions, removals and moves and `dataChanged`, never a reset, so that selection, expansion, scrolling
// and an open editor survive a folder's change. A folder's rows are taken from the tree the first time a
// view asks for them and only follow `sync` after that.
struct FileTreeItemsRow;

class FileTreeItems : public QAbstractItemModel {
    Q_OBJECT

public:
    using Row = FileTreeModel::Row;

    explicit FileTreeItems(QObject* parent = nullptr);
    ~FileTreeItems() override;

    // A new tree: the one reset. Nothing after it.
    void setTree(FileTreeModel* tree);
    FileTreeModel* tree() const { return m_tree; }

    // Brings the folder's rows in step with the tree; none or the root: every folder shown. Answers the
    // folder rows it inserted, which the views take as new and closed; none when the folder's rows were
    // never asked for, so that all of them are new to a view that asks.
    std::optional<QList<std::shared_ptr<FileNode>>> sync(const std::shared_ptr<FileNode>& folder);
    // Redraws every shown row.
    void restyleAll();

    // The row an item is shown at; invalid when it is not shown.
    QModelIndex indexOf(const FileNode* node) const;
    QModelIndex indexOf(const FileNotice* notice) const;
    std::optional<Row> row(const QModelIndex& index) const;
    // The row in place, for what the views ask of every row as they lay out: no count of its item is taken.
    const Row* rowAt(const QModelIndex& index) const;
    std::shared_ptr<FileNode> node(const QModelIndex& index) const;
    std::shared_ptr<FileNotice> notice(const QModelIndex& index) const;

    // Further words of a row: tooltips, accessible names.
    std::function<QVariant(const QModelIndex& index, int role)> extraData;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;

private:
    friend struct FileTreeItemsRow;
    struct Mirror;
    static Mirror* mirrorIn(const QModelIndex& index);
    QModelIndex at(int row, const Mirror* mirror) const;
    const FileTreeItemsRow* keptAt(const QModelIndex& index) const;
    Mirror* mirrorOf(const QModelIndex& parent) const;
    Mirror* made(const std::shared_ptr<FileNode>& folder, Mirror* parent) const;
    QModelIndex indexOfItem(const void* item) const;
    QModelIndex indexOfMirror(const Mirror* mirror) const;
    void syncMirror(Mirror& mirror, bool deep, QList<std::shared_ptr<FileNode>>& inserted);
    void detach(const void* item, const Mirror* except);
    void dropMirror(const FileNode* folder);

    FileTreeModel* m_tree = nullptr;
    mutable Mirror* m_root = nullptr;
    mutable std::unordered_map<const FileNode*, std::unique_ptr<Mirror>> m_mirrors;
    mutable QHash<const void*, Mirror*> m_placeOf;
    // Counts the mirrors dropped, so that a row's found mirror is known to be alive. Starts above a new
    // row's count.
    std::uint32_t m_drops = 1;
};

} // namespace corvane
