/*
 * Turns the runner's blocked count into the tile's badge text: a binding recomputes the text, its
 * notifier starts a zero-delay timer, and the timer compares the property with the tile and writes
 * only on a difference.
 */
#include "CorvaneUI/AppStatus/DockBadge.h"

#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"

#include <QTimer>

namespace corvane {

DockBadge::DockBadge(SessionRunner& runner, DockBadgeTile& tile, QObject* parent)
    : QObject(parent)
    , m_runner(runner)
    , m_tile(tile) {
    m_label.setBinding([&runner] { return label(runner.blockedCount()); });
    m_labelNotifier = m_label.addNotifier([this] { schedule(); });
    // Whether another computer counts is not seen by the binding: these changes evaluate it again.
    connect(&runner, &SessionRunner::unansweredInstancesChanged, this, &DockBadge::reevaluate);
    connect(&runner, &SessionRunner::answeredMachinesChanged, this, &DockBadge::reevaluate);
    // Runs at once rather than on the next turn, so a badge already on the tile is corrected
    // during construction.
    track();
}

void DockBadge::followMachines(MachinesModel& machines) {
    // A computer's state and its removal are all the count reads of it.
    connect(&machines, &MachinesModel::statusesChanged, this, &DockBadge::reevaluate, Qt::UniqueConnection);
    connect(&machines, &MachinesModel::removedChanged, this, &DockBadge::reevaluate, Qt::UniqueConnection);
}

void DockBadge::reevaluate() {
    m_label.setBinding([this] { return label(m_runner.blockedCount()); });
    // The notifier may already have scheduled for the same change; m_scheduled folds both into one
    // timer.
    schedule();
}

DockBadge::~DockBadge() = default;

std::optional<QString> DockBadge::label(int blocked) {
    if (blocked < 1) return std::nullopt;
    return QString::number(blocked);
}

void DockBadge::schedule() {
    if (m_scheduled) return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] { track(); });
}

void DockBadge::track() {
    // Cleared first, so a change that arrives during the write can schedule another pass.
    m_scheduled = false;
    const std::optional<QString> wanted = m_label.value();
    if (m_tile.badgeLabel() != wanted) m_tile.setBadgeLabel(wanted);
}

} // namespace corvane
