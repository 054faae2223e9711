#include "CorvaneUI/FileViews/FileTreeItems.h"

#include "CorvaneUI/Drags/MachineFileDrag.h"

#include <QSet>

#include <cstdint>

namespace corvane {

// A row as the views last heard it, with whether it is a folder kept beside it: the views' layout asks that
// of every row, and reading it from the node would reach into memory the layout does not otherwise touch.
struct FileTreeItemsRow {
    FileTreeItems::Row row;
    bool folder = false;
    // A folder's mirror as last found, while no mirror was dropped since (`drops`): the view's layout asks
    // for the index of every row in turn, and a lookup of the folder each time was a good part of it.
    mutable std::uint32_t drops = 0;
    mutable FileTreeItems::Mirror* mirror = nullptr;
};
namespace {

using KeptRow = FileTreeItemsRow;

const void* itemOf(const FileTreeItems::Row& row) {
    return std::visit([](const auto& item) -> const void* { return item.get(); }, row);
}

std::shared_ptr<FileNode> folderOf(const FileTreeItems::Row& row) {
    const auto* node = std::get_if<std::shared_ptr<FileNode>>(&row);
    return node && (*node)->isDirectory() ? *node : nullptr;
}

KeptRow kept(const FileTreeItems::Row& row) {
    const auto* node = std::get_if<std::shared_ptr<FileNode>>(&row);
    return {row, node && (*node)->isDirectory()};
}

const void* itemOf(const KeptRow& row) {
    return itemOf(row.row);
}

std::shared_ptr<FileNode> folderOf(const KeptRow& row) {
    return row.folder ? std::get<std::shared_ptr<FileNode>>(row.row) : nullptr;
}

const FileNode* folderIn(const KeptRow& row) {
    return row.folder ? std::get<std::shared_ptr<FileNode>>(row.row).get() : nullptr;
}

} // namespace

// The rows of one folder as the views last heard them.
struct FileTreeItems::Mirror {
    // First, so that the row count and the kinds' bounds the views' layout reads share a cache line.
    QList<KeptRow> rows;
    // Each row's kind, read when an index of the row is made (`at`). A folder's rows are folders, then
    // files, then notices, so two bounds kept beside the rows tell the kind; a byte a row only for an order
    // they cannot tell. Reading the kind from the rows themselves, or from an array of its own, made the
    // views' layout wait on memory once a folder.
    enum Kind : char { notice, file, folderRow };
    mutable int foldersEnd = -1;
    mutable int filesEnd = -1;
    mutable QByteArray kinds;
    std::shared_ptr<FileNode> folder;
    Mirror* parent = nullptr;
    mutable QHash<const void*, int> positions;

    int position(const void* item) const {
        if (positions.isEmpty() && !rows.isEmpty())
            for (int i = 0; i < rows.size(); ++i)
                positions.insert(itemOf(rows.at(i)), i);
        return positions.value(item, -1);
    }
    static Kind kindOf(const KeptRow& kept) {
        if (kept.folder) return folderRow;
        return std::holds_alternative<std::shared_ptr<FileNode>>(kept.row) ? file : notice;
    }
    Kind kind(int row) const {
        if (foldersEnd < 0) learnKinds();
        if (kinds.isEmpty()) return row < foldersEnd ? folderRow : row < filesEnd ? file : notice;
        return Kind(kinds.at(row));
    }
    void learnKinds() const {
        const int count = static_cast<int>(rows.size());
        int at = 0;
        while (at < count && kindOf(rows.at(at)) == folderRow)
            ++at;
        foldersEnd = at;
        while (at < count && kindOf(rows.at(at)) == file)
            ++at;
        filesEnd = at;
        while (at < count && kindOf(rows.at(at)) == notice)
            ++at;
        kinds.clear();
        if (at == count) return;
        kinds.resize(count);
        for (int i = 0; i < count; ++i)
            kinds[i] = kindOf(rows.at(i));
    }
    void changed() {
        positions.clear();
        foldersEnd = filesEnd = -1;
        kinds.clear();
    }
};

// An index carries its row's kind in the low bits of its mirror's address, so that the flags the views'
// layout asks of every row, more than once, are read from the index alone. The helpers the views' layout
// goes through for every row are inline: as functions of a position-independent library they would
// otherwise stay calls.
namespace {
constexpr quintptr rowKindBits = 3;
}

inline FileTreeItems::Mirror* FileTreeItems::mirrorIn(const QModelIndex& index) {
    static_assert(alignof(Mirror) > rowKindBits);
    return reinterpret_cast<Mirror*>(index.internalId() & ~rowKindBits);
}

inline QModelIndex FileTreeItems::at(int row, const Mirror* mirror) const {
    return createIndex(row, 0, reinterpret_cast<quintptr>(mirror) | quintptr(mirror->kind(row)));
}

FileTreeItems::FileTreeItems(QObject* parent)
    : QAbstractItemModel(parent) {}

FileTreeItems::~FileTreeItems() = default;

void FileTreeItems::setTree(FileTreeModel* tree) {
    beginResetModel();
    ++m_drops;
    m_mirrors.clear();
    m_placeOf.clear();
    m_root = nullptr;
    m_tree = tree;
    endResetModel();
}

FileTreeItems::Mirror* FileTreeItems::made(const std::shared_ptr<FileNode>& folder, Mirror* parent) const {
    auto mirror = std::make_unique<Mirror>();
    mirror->folder = folder;
    mirror->parent = parent;
    // Asking for the rows starts the folder's first read; its answer comes through `sync`.
    const int count = m_tree->rowCount(folder);
    mirror->rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        mirror->rows.append(kept(m_tree->row(i, folder)));
        m_placeOf.insert(itemOf(mirror->rows.last()), mirror.get());
    }
    Mirror* kept = mirror.get();
    m_mirrors[folder.get()] = std::move(mirror);
    return kept;
}

inline FileTreeItems::Mirror* FileTreeItems::mirrorOf(const QModelIndex& parent) const {
    if (!m_tree) return nullptr;
    if (!parent.isValid()) {
        if (!m_root) m_root = made(m_tree->rootNode(), nullptr);
        return m_root;
    }
    auto* holder = mirrorIn(parent);
    if (!holder || parent.row() < 0 || parent.row() >= holder->rows.size()) return nullptr;
    const KeptRow& row = holder->rows.at(parent.row());
    if (row.mirror && row.drops == m_drops) return row.mirror;
    const FileNode* folder = folderIn(row);
    if (!folder) return nullptr;
    const auto found = m_mirrors.find(folder);
    row.mirror = found != m_mirrors.end() ? found->second.get() : made(folderOf(row), holder);
    row.drops = m_drops;
    return row.mirror;
}

QModelIndex FileTreeItems::index(int row, int column, const QModelIndex& parent) const {
    Mirror* mirror = column == 0 ? mirrorOf(parent) : nullptr;
    if (!mirror || row < 0 || row >= mirror->rows.size()) return {};
    return at(row, mirror);
}

QModelIndex FileTreeItems::indexOfMirror(const Mirror* mirror) const {
    if (!mirror || !mirror->parent) return {};
    const int row = mirror->parent->position(mirror->folder.get());
    return row < 0 ? QModelIndex() : at(row, mirror->parent);
}

QModelIndex FileTreeItems::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return indexOfMirror(mirrorIn(child));
}

int FileTreeItems::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    const Mirror* mirror = mirrorOf(parent);
    return mirror ? static_cast<int>(mirror->rows.size()) : 0;
}

int FileTreeItems::columnCount(const QModelIndex&) const {
    return 1;
}

bool FileTreeItems::hasChildren(const QModelIndex& parent) const {
    if (!m_tree) return false;
    if (!parent.isValid()) return true;
    const FileTreeItemsRow* row = keptAt(parent);
    return row && row->folder;
}

inline const FileTreeItemsRow* FileTreeItems::keptAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    const Mirror* mirror = mirrorIn(index);
    if (!mirror || index.row() >= mirror->rows.size()) return nullptr;
    return &mirror->rows.at(index.row());
}

const FileTreeItems::Row* FileTreeItems::rowAt(const QModelIndex& index) const {
    const FileTreeItemsRow* row = keptAt(index);
    return row ? &row->row : nullptr;
}

std::optional<FileTreeItems::Row> FileTreeItems::row(const QModelIndex& index) const {
    const Row* row = rowAt(index);
    return row ? std::optional<Row>(*row) : std::nullopt;
}

std::shared_ptr<FileNode> FileTreeItems::node(const QModelIndex& index) const {
    const Row* row = rowAt(index);
    const auto* node = row ? std::get_if<std::shared_ptr<FileNode>>(row) : nullptr;
    return node ? *node : nullptr;
}

std::shared_ptr<FileNotice> FileTreeItems::notice(const QModelIndex& index) const {
    const auto row = this->row(index);
    if (!row) return nullptr;
    const auto* notice = std::get_if<std::shared_ptr<FileNotice>>(&*row);
    return notice ? *notice : nullptr;
}

QModelIndex FileTreeItems::indexOfItem(const void* item) const {
    const Mirror* mirror = m_placeOf.value(item);
    if (!mirror) return {};
    const int row = mirror->position(item);
    return row < 0 ? QModelIndex() : at(row, mirror);
}

QModelIndex FileTreeItems::indexOf(const FileNode* node) const {
    return node ? indexOfItem(node) : QModelIndex();
}

QModelIndex FileTreeItems::indexOf(const FileNotice* notice) const {
    return notice ? indexOfItem(notice) : QModelIndex();
}

QVariant FileTreeItems::data(const QModelIndex& index, int role) const {
    const Row* row = rowAt(index);
    if (!row) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // Type-ahead matches names; a notice has none.
        if (const auto* node = std::get_if<std::shared_ptr<FileNode>>(&*row)) return (*node)->name();
        return QString();
    }
    return extraData ? extraData(index, role) : QVariant();
}

Qt::ItemFlags FileTreeItems::flags(const QModelIndex& index) const {
    const Mirror* mirror = index.isValid() && index.model() == this ? mirrorIn(index) : nullptr;
    const auto kind = mirror && index.row() < mirror->rows.size()
                          ? Mirror::Kind(index.internalId() & rowKindBits)
                          : Mirror::notice;
    if (kind == Mirror::notice)
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Telling the view that files never hold rows spares its layout a question a row.
    flags |= kind == Mirror::folderRow ? Qt::ItemIsDropEnabled : Qt::ItemNeverHasChildren;
    return flags;
}

Qt::DropActions FileTreeItems::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

QStringList FileTreeItems::mimeTypes() const {
    return {QStringLiteral("text/uri-list"), MachineFileDrag::type()};
}

std::optional<QList<std::shared_ptr<FileNode>>> FileTreeItems::sync(const std::shared_ptr<FileNode>& folder) {
    if (!m_tree) return std::nullopt;
    QList<std::shared_ptr<FileNode>> inserted;
    if (!folder || folder == m_tree->rootNode()) {
        if (!m_root) return std::nullopt;
        syncMirror(*m_root, true, inserted);
        return inserted;
    }
    const auto found = m_mirrors.find(folder.get());
    if (found == m_mirrors.end()) return std::nullopt;
    syncMirror(*found->second, false, inserted);
    return inserted;
}

void FileTreeItems::restyleAll() {
    for (const auto& [folder, mirror] : m_mirrors) {
        if (mirror->rows.isEmpty()) continue;
        const QModelIndex parent = indexOfMirror(mirror.get());
        if (mirror->parent && !parent.isValid()) continue;
        Q_EMIT dataChanged(index(0, 0, parent), index(static_cast<int>(mirror->rows.size()) - 1, 0, parent));
    }
}

void FileTreeItems::dropMirror(const FileNode* folder) {
    const auto found = m_mirrors.find(folder);
    if (found == m_mirrors.end()) return;
    std::unique_ptr<Mirror> mirror = std::move(found->second);
    m_mirrors.erase(found);
    // A row elsewhere may still have found it.
    ++m_drops;
    for (const KeptRow& row : std::as_const(mirror->rows)) {
        const void* item = itemOf(row);
        if (m_placeOf.value(item) != mirror.get()) continue;
        m_placeOf.remove(item);
        if (const auto child = folderOf(row)) dropMirror(child.get());
    }
}

// An item about to be shown somewhere while an older place still lists it: it leaves that place first, as a
// view can show an item once only.
void FileTreeItems::detach(const void* item, const Mirror* except) {
    Mirror* place = m_placeOf.value(item);
    if (!place || place == except) return;
    const int row = place->position(item);
    if (row < 0) return;
    const QModelIndex parent = indexOfMirror(place);
    if (place->parent && !parent.isValid()) return;
    beginRemoveRows(parent, row, row);
    place->rows.removeAt(row);
    place->changed();
    m_placeOf.remove(item);
    endRemoveRows();
}

void FileTreeItems::syncMirror(Mirror& mirror, bool deep, QList<std::shared_ptr<FileNode>>& inserted) {
    const QModelIndex parent = indexOfMirror(&mirror);
    if (mirror.parent && !parent.isValid()) return;
    const QList<Row> fresh = m_tree->rows(mirror.folder);
    QSet<const void*> freshItems;
    for (const Row& row : fresh)
        freshItems.insert(itemOf(row));

    // Rows that went, in runs from the end so that earlier positions hold.
    for (int end = static_cast<int>(mirror.rows.size()) - 1; end >= 0;) {
        if (freshItems.contains(itemOf(mirror.rows.at(end)))) {
            --end;
            continue;
        }
        int start = end;
        while (start > 0 && !freshItems.contains(itemOf(mirror.rows.at(start - 1))))
            --start;
        QList<KeptRow> gone = mirror.rows.mid(start, end - start + 1);
        beginRemoveRows(parent, start, end);
        mirror.rows.remove(start, end - start + 1);
        mirror.changed();
        for (const KeptRow& row : std::as_const(gone))
            if (m_placeOf.value(itemOf(row)) == &mirror) m_placeOf.remove(itemOf(row));
        endRemoveRows();
        for (const KeptRow& row : std::as_const(gone))
            if (const auto folder = folderOf(row); folder && !m_placeOf.contains(folder.get()))
                dropMirror(folder.get());
        end = start - 1;
    }

    // Then the new order: moves for rows that stay, insertions in runs for new ones.
    for (int i = 0; i < fresh.size();) {
        const void* wanted = itemOf(fresh.at(i));
        if (i < mirror.rows.size() && itemOf(mirror.rows.at(i)) == wanted) {
            ++i;
            continue;
        }
        const int at = mirror.position(wanted);
        if (at > i) {
            beginMoveRows(parent, at, at, parent, i);
            mirror.rows.move(at, i);
            mirror.changed();
            endMoveRows();
            ++i;
            continue;
        }
        int end = i;
        while (end + 1 < fresh.size() && mirror.position(itemOf(fresh.at(end + 1))) < 0)
            ++end;
        for (int k = i; k <= end; ++k)
            detach(itemOf(fresh.at(k)), &mirror);
        beginInsertRows(parent, i, end);
        for (int k = i; k <= end; ++k) {
            mirror.rows.insert(k, kept(fresh.at(k)));
            m_placeOf.insert(itemOf(fresh.at(k)), &mirror);
            if (const auto folder = folderOf(fresh.at(k))) {
                const auto found = m_mirrors.find(folder.get());
                if (found != m_mirrors.end()) found->second->parent = &mirror;
                inserted.append(folder);
            }
        }
        mirror.changed();
        endInsertRows();
        i = end + 1;
    }

    // A kept row may have been restyled.
    if (!mirror.rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0, parent), index(static_cast<int>(mirror.rows.size()) - 1, 0, parent));

    if (!deep) return;
    for (const KeptRow& row : std::as_const(mirror.rows))
        if (const auto folder = folderOf(row)) {
            const auto found = m_mirrors.find(folder.get());
            if (found != m_mirrors.end() && found->second->parent == &mirror)
                syncMirror(*found->second, true, inserted);
        }
}

} // namespace corvane
