// How a window hears that the other computers changed, and follows the computer of its front session.
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QPointer>

namespace corvane {

void AppModel::followMachineChanges() {
    if (!m_machines || m_machineChanges) return;
    const QUuid token = QUuid::createUuid();
    // The machines model outlives windows: its handler must not reach a closed one.
    m_machines->addChangeHandler(token, [self = QPointer<AppModel>(this)] {
        if (self) Q_EMIT self->machinesChanged();
    });
    m_machineChanges = token;
}

void AppModel::stopFollowingMachineChanges() {
    if (!m_machineChanges) return;
    if (m_machines) m_machines->removeChangeHandler(*m_machineChanges);
    m_machineChanges.reset();
}

void AppModel::trackFrontMachine() {
    if (!m_machines || m_tracksFrontMachine) return;
    m_tracksFrontMachine = true;
    // Changes coming together re-run the pass once; the queued pass goes with the window model.
    const auto again = [this] {
        if (m_frontMachinePassQueued) return;
        m_frontMachinePassQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_frontMachinePassQueued = false;
                runFrontMachinePass();
            },
            Qt::QueuedConnection);
    };
    // The workspace files model's copied-path hook and pasteboard writer are wired here, once, when it
    // exists.
    connect(m_tabs.get(), &WindowTabs::openSessionChanged, this, again);
    connect(this, &AppModel::machinesChanged, this, again);
    runFrontMachinePass();
}

void AppModel::runFrontMachinePass() {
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

// The workspace files model takes the computers that connected since the last pass here, to reach their
// file systems; until it exists the set is only kept.
void AppModel::machinesAnswered(const QSet<MachineID>& connected) {
    m_machinesAnswered = connected;
}

// The workspace files model follows the front session's folder on its computer from here; until it exists
// only the asking is counted.
void AppModel::followFrontMachineFiles() {
    ++m_frontMachineFilesFollowed;
}

} // namespace corvane
