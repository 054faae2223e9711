#include "CorvaneUI/Sidebar/SessionListModel.h"

#include "CorvaneCore/Concurrency/ReleaseOnWorker.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include <QMimeData>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// Replaced lines can hold the last copies of thousands of sessions, and freeing them took a good part of a
// filter change before the list could paint. Nothing reads them once the views were told, and their data
// is only ever shared through atomic counts, so a worker lets go of them while the main thread paints.
void releaseManyOnWorker(QList<SessionListItem> lines) {
    constexpr qsizetype worthAWorker = 256;
    if (lines.size() >= worthAWorker) releaseOnWorker(std::move(lines));
}

} // namespace

int SessionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
    const SessionListItem* line = item(index.row());
    if (!line) return {};
    if (role == Qt::DisplayRole) {
        switch (line->kind) {
        case SessionListItem::Kind::groupHeader:
            return SessionListView::groupTitle(*line->group);
        case SessionListItem::Kind::session:
            return line->session->displayName();
        case SessionListItem::Kind::earlier:
            return QStringLiteral("Earlier");
        case SessionListItem::Kind::earlierProjects:
            return QStringLiteral("Earlier Folders");
        }
    }
    if (role == Qt::ToolTipRole) {
        if (line->kind == SessionListItem::Kind::earlier) return ListPresentation::earlierHelp(line->count);
        if (line->kind == SessionListItem::Kind::earlierProjects)
            return ListPresentation::earlierProjectsHelp(line->count);
        if (m_help) return m_help(*line);
    }
    return {};
}

Qt::ItemFlags SessionListModel::flags(const QModelIndex& index) const {
    const SessionListItem* line = item(index.row());
    if (!line) return Qt::NoItemFlags;
    if (line->kind == SessionListItem::Kind::session)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    return Qt::ItemIsEnabled;
}

QStringList SessionListModel::mimeTypes() const {
    return {DraggedTab::type()};
}

QMimeData* SessionListModel::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes)
        if (const SessionListItem* line = item(index.row()); line && line->session)
            return DraggedTab{.key = line->session->key().rawValue()}.mimeData().release();
    return nullptr;
}

bool SessionListModel::isSameLine(const SessionListItem& a, const SessionListItem& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case SessionListItem::Kind::groupHeader:
    case SessionListItem::Kind::earlier:
        return a.group->id == b.group->id;
    case SessionListItem::Kind::session:
        return a.session->key() == b.session->key();
    case SessionListItem::Kind::earlierProjects:
        return true;
    }
    return false;
}

bool SessionListModel::drawsAlike(const SessionListItem& a, const SessionListItem& b) {
    if (a.isNested != b.isNested || a.count != b.count || a.isOpen != b.isOpen) return false;
    switch (a.kind) {
    case SessionListItem::Kind::groupHeader:
        // A header draws its folder and its marks, not its sessions.
        return a.group->project == b.group->project && a.group->worktreeOf == b.group->worktreeOf;
    case SessionListItem::Kind::session:
        return a.session == b.session || *a.session == *b.session;
    case SessionListItem::Kind::earlier:
    case SessionListItem::Kind::earlierProjects:
        // The folded sessions light the row's live mark.
        return a.among == b.among;
    }
    return false;
}

int SessionListModel::shape(const SessionListItem& line) {
    return int(line.kind);
}

SessionListModel::Change SessionListModel::setItems(QList<SessionListItem> items) {
    const qsizetype before = m_items.size();
    const qsizetype after = items.size();
    // The runs of lines that stay at the top and at the bottom; what lies between came or went.
    qsizetype head = 0;
    while (head < before && head < after && isSameLine(m_items[head], items[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < before - head && tail < after - head &&
           isSameLine(m_items[before - 1 - tail], items[after - 1 - tail]))
        ++tail;
    const qsizetype removed = before - head - tail;
    const qsizetype inserted = after - head - tail;
    if (removed > 0 && inserted > 0 && removed + inserted > std::max(before, after)) {
        beginResetModel();
        QList<SessionListItem> replaced = std::exchange(m_items, std::move(items));
        endResetModel();
        releaseManyOnWorker(std::move(replaced));
        return Change::reset;
    }

    // The lines that stay but draw otherwise, as runs of rows in the new lines.
    QList<std::pair<int, int>> changed;
    bool reshaped = false;
    const auto compare = [&](qsizetype oldRow, qsizetype newRow) {
        const SessionListItem& was = m_items[oldRow];
        const SessionListItem& now = items[newRow];
        if (drawsAlike(was, now)) return;
        reshaped = reshaped || shape(was) != shape(now);
        if (!changed.isEmpty() && changed.last().second == newRow - 1)
            changed.last().second = int(newRow);
        else
            changed.append({int(newRow), int(newRow)});
    };
    for (qsizetype row = 0; row < head; ++row)
        compare(row, row);
    for (qsizetype row = 0; row < tail; ++row)
        compare(before - tail + row, after - tail + row);

    if (removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        m_items.remove(head, removed);
        endRemoveRows();
    }
    QList<SessionListItem> replaced;
    if (inserted > 0) {
        beginInsertRows({}, int(head), int(head + inserted - 1));
        replaced = std::exchange(m_items, std::move(items));
        endInsertRows();
    } else {
        // Lines that draw alike still take the new group and sessions they stand for.
        replaced = std::exchange(m_items, std::move(items));
    }
    releaseManyOnWorker(std::move(replaced));
    for (const auto& [first, last] : changed)
        Q_EMIT dataChanged(index(first), index(last));
    // A view measures a line's height only when it lays the lines out.
    if (reshaped) {
        Q_EMIT layoutAboutToBeChanged();
        Q_EMIT layoutChanged();
    }
    if (removed > 0 || inserted > 0) return Change::insertedOrRemoved;
    return changed.isEmpty() ? Change::none : Change::changedInPlace;
}

const SessionListItem* SessionListModel::item(int row) const {
    return row >= 0 && row < m_items.size() ? &m_items[row] : nullptr;
}

int SessionListModel::row(const SessionKey& key) const {
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].session && m_items[i].session->key() == key) return static_cast<int>(i);
    return -1;
}

} // namespace corvane
