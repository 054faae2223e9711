// What a window lets go of when a computer is removed.
#include "CorvaneUI/Window/Model/RunningSessions.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QPointer>

namespace corvane {

void RunningSessions::followMachineRemovals() {
    // The stored token doubles as the mark that a handler is registered, so a second call adds no
    // second handler.
    if (!m_services.machines || m_machineRemovals) return;
    const QUuid token = QUuid::createUuid();
    // The model keeps this handler beyond the call, so it holds a guarded pointer and does nothing
    // once the window's part is destroyed.
    m_services.machines->addRemovalHandler(
        token, [self = QPointer<RunningSessions>(this)](const MachineID& machine) {
            if (self) self->machineRemoved(machine);
        });
    m_machineRemovals = token;
}

void RunningSessions::stopFollowingMachineRemovals() {
    if (!m_machineRemovals) return;
    if (m_services.machines) m_services.machines->removeRemovalHandler(*m_machineRemovals);
    // Cleared even when there is no machines model, so following can start again later.
    m_machineRemovals.reset();
}

void RunningSessions::machineRemoved(const MachineID& machine) {
    QSet<SessionKey> gone;
    for (const SessionSummary& open : m_openSessions.sessions())
        if (open.machine() == machine) gone.insert(open.key());

    if (const std::optional<SessionSummary> front = m_tabs.openSession();
        front && front->machine() == machine) {
        // The front need not be in the open list, so its key is added to the listed ones before
        // the tabs are told which keys to avoid.
        QSet<SessionKey> avoiding = gone;
        avoiding.insert(front->key());
        m_tabs.relinquish(front->key(), avoiding);
    }

    QSet<SessionKey> selection = m_tabs.listSelection();
    // Written back only if a key was dropped, which spares the list a needless selection change.
    if (selection.removeIf([&](const SessionKey& key) { return key.machine() == machine; }) > 0)
        m_tabs.setListSelection(selection);

    SessionFilter filter = m_browser.filter();
    if (filter.machine && filter.machine->machine() == machine) {
        filter.machine.reset();
        Q_EMIT filterAsked(filter);
    }

    // The shared lists change once, through the primary window.
    if (!m_services.windowID.isPrimary()) return;
    if (!gone.isEmpty()) m_openSessions.remove(gone, false);
    // Read after the removal above, so rows that the removal leaves in the closed list are caught
    // too.
    QSet<SessionKey> closed;
    for (const SessionSummary& entry : m_openSessions.closed())
        if (entry.machine() == machine) closed.insert(entry.key());
    if (!closed.isEmpty()) m_openSessions.forgetClosed(closed, {});
}

} // namespace corvane
