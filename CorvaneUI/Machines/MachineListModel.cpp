/*
 * Mirrors the machines model's statuses and badges into rows kept here and serves them to views.
 * Both change signals lead to follow(), which builds the wanted rows anew, compares them with
 * m_rows and reports the difference row by row where it can. m_rows is changed only between the
 * begin and end calls, or just before dataChanged, so a view reading data() sees rows that match
 * the signals.
 */
#include "CorvaneUI/Machines/MachineListModel.h"

#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include <QSet>

namespace corvane {

namespace {

QList<MachineListModel::Row> listRows(const MachinesModel& machines) {
    QList<MachineListModel::Row> rows;
    rows.reserve(machines.statuses().size());
    for (const MachineStatus& status : machines.statuses()) {
        // A computer can have a status without a badge; its row then holds none, and the tooltip
        // falls back to the name.
        const auto badge = machines.badges().constFind(status.machine.id());
        rows.append({.status = status,
                     .badge = badge == machines.badges().cend() ? std::nullopt : std::optional(*badge)});
    }
    return rows;
}

} // namespace

MachineListModel::MachineListModel(MachinesModel& machines, QObject* parent)
    : QAbstractListModel(parent)
    , m_machines(machines)
    , m_rows(listRows(machines)) {
    connect(&m_machines, &MachinesModel::statusesChanged, this, &MachineListModel::follow);
    connect(&m_machines, &MachinesModel::badgesChanged, this, &MachineListModel::follow);
}

int MachineListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant MachineListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.status.machine.name;
    case stateLineRole:
        return MachineWording::rowStateLine(row.status);
    case wholeStateLineRole:
        return MachineWording::stateLine(row.status);
    case machineRole:
        return row.status.machine.id().rawValue();
    case Qt::ToolTipRole:
        return row.badge ? row.badge->tooltip : row.status.machine.name;
    // Spoken in full, where stateLineRole may give a shortened line.
    case Qt::AccessibleTextRole:
        return row.status.machine.name + QStringLiteral(", ") + MachineWording::stateLine(row.status);
    default:
        return {};
    }
}

std::optional<int> MachineListModel::rowOf(const MachineID& machine) const {
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).status.machine.id() == machine) return row;
    return std::nullopt;
}

void MachineListModel::follow() {
    const QList<Row> next = listRows(m_machines);
    if (next == m_rows) return;
    QSet<MachineID> nextIds;
    for (const Row& row : next)
        nextIds.insert(row.status.machine.id());
    QSet<MachineID> keptIds;
    for (const Row& row : std::as_const(m_rows))
        if (nextIds.contains(row.status.machine.id())) keptIds.insert(row.status.machine.id());
    // The computers that stay must keep their order for rows to be moved by insertions and removals alone.
    QList<MachineID> kept, keptInNext;
    // Example: rows A, B, C becoming A, D, C keep A and C in the same order, so B is removed and D
    // inserted at 1; A, B becoming B, A takes the reset below.
    for (const Row& row : std::as_const(m_rows))
        if (keptIds.contains(row.status.machine.id())) kept.append(row.status.machine.id());
    for (const Row& row : next)
        if (keptIds.contains(row.status.machine.id())) keptInNext.append(row.status.machine.id());
    if (kept != keptInNext) {
        beginResetModel();
        m_rows = next;
        endResetModel();
        return;
    }
    // From the end, so that a removal does not shift the rows still to be looked at.
    for (int row = static_cast<int>(m_rows.size()) - 1; row >= 0; --row) {
        if (keptIds.contains(m_rows.at(row).status.machine.id())) continue;
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }
    // Rows before this one already equal next, and m_rows now holds, from here on, only computers
    // that stay, in next's order. A different id here therefore means a new computer, to be
    // inserted at this place.
    for (int row = 0; row < next.size(); ++row) {
        if (row < m_rows.size() && m_rows.at(row).status.machine.id() == next.at(row).status.machine.id()) {
            if (m_rows.at(row) != next.at(row)) {
                m_rows[row] = next.at(row);
                Q_EMIT dataChanged(index(row), index(row));
            }
            continue;
        }
        beginInsertRows({}, row, row);
        m_rows.insert(row, next.at(row));
        endInsertRows();
    }
}

} // namespace corvane
