// How a window hears that the other computers changed, and follows the computer of its front session.
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

void ListPresentation::followMachineChanges() {
    if (!m_machines || m_machineChanges) return;
    // Every derived field changes with the statuses; a removal hides a computer before the next list. A list
    // that only moves copies' numbers, as a first copy does many times a second, is told apart, so that the
    // rows and headers that never show those numbers are not drawn again for it.
    m_machineStatusesSeen = m_machines->statuses();
    connect(m_machines, &MachinesModel::statusesChanged, this, [this] {
        QList<MachineStatus> now = m_machines->statuses();
        const bool onlyCopies = now.size() == m_machineStatusesSeen.size()
                                && std::equal(now.cbegin(), now.cend(), m_machineStatusesSeen.cbegin(),
                                              [](const MachineStatus& a, const MachineStatus& b) {
                                                  return a.machine == b.machine && a.state == b.state
                                                         && a.facts == b.facts && a.checklist == b.checklist
                                                         && a.hasIndexSettled == b.hasIndexSettled;
                                              });
        m_machineStatusesSeen = std::move(now);
        if (onlyCopies)
            Q_EMIT machineCopiesChanged();
        else
            Q_EMIT machinesChanged();
    });
    connect(m_machines, &MachinesModel::removedChanged, this, &ListPresentation::machinesChanged);
    m_machineChanges = QUuid::createUuid();
}

void ListPresentation::stopFollowingMachineChanges() {
    if (!m_machineChanges) return;
    if (m_machines) disconnect(m_machines, nullptr, this, nullptr);
    m_machineChanges.reset();
}

void ListPresentation::trackFrontMachine() {
    if (!m_machines || m_tracksFrontMachine) return;
    m_tracksFrontMachine = true;
    Q_EMIT machineFilesWired();
    connect(this, &ListPresentation::machinesChanged, this, &ListPresentation::queueFrontMachinePass);
    runFrontMachinePass();
}

void ListPresentation::frontChanged() {
    if (m_tracksFrontMachine) queueFrontMachinePass();
}

// Changes coming together re-run the pass once; the queued pass goes with the list.
void ListPresentation::queueFrontMachinePass() {
    if (m_frontMachinePassQueued) return;
    m_frontMachinePassQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_frontMachinePassQueued = false;
            runFrontMachinePass();
        },
        Qt::QueuedConnection);
}

void ListPresentation::runFrontMachinePass() {
    ++m_frontMachinePasses;
    const std::optional<QString> name = frontMachineName();
    QSet<MachineID> connected;
    for (const MachineBadge& badge : m_machines->orderedBadges())
        if (m_machines->isConnected(badge.machine)) connected.insert(badge.machine);
    machinesAnswered(connected);
    if (name == m_frontMachineSaid) return;
    m_frontMachineSaid = name;
    if (name) followFrontMachineFiles();
}

// The window's files take the computers that connected since the last pass, to reach their file systems.
void ListPresentation::machinesAnswered(const QSet<MachineID>& connected) {
    m_machinesAnswered = connected;
    Q_EMIT machinesAnswering(connected);
}

void ListPresentation::followFrontMachineFiles() {
    ++m_frontMachineFilesFollowed;
    Q_EMIT frontMachineFilesToFollow();
}

} // namespace corvane
