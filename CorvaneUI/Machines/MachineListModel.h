#pragma once

#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneUI/Machines/MachineBadge.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace corvane {

class MachinesModel;

// The computers of the machines model as list rows, in its order. A list that changes some computers
// changes only their rows; computers that come and go are inserted and removed, so a view's selection
// stays on its computer.
class MachineListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The row's state line, and the whole one that the pane shows.
    enum Role { stateLineRole = Qt::UserRole + 1, machineRole, wholeStateLineRole };

    struct Row {
        MachineStatus status;
        std::optional<MachineBadge> badge;
        bool operator==(const Row&) const = default;
    };

    explicit MachineListModel(MachinesModel& machines, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const Row& rowAt(int row) const { return m_rows.at(row); }
    // None for a computer not in the list.
    std::optional<int> rowOf(const MachineID& machine) const;

private:
    void follow();

    MachinesModel& m_machines;
    QList<Row> m_rows;
};

} // namespace corvane
