// The other computers followed: one removed for good leaves the window; one connected again re-reads the tabs
// that failed.

#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include <QPointer>

namespace corvane {

using namespace workspacefiles;

// Turns changes in the followed machines into edits of this window's tabs and trees.
// followMachines registers a removal handler, which leads to machineRemoved, and signal
// connections, which lead through a queued call to trackMachineConnections. That method compares a
// fresh snapshot of connection dates with m_machineConnects and has readOpenFilesAgain reload the
// failed tabs of machines that are new or carry another date. The snapshot must be stored before
// the first comparison, otherwise connected machines would all count as reconnected when following
// starts.
QHash<MachineID, Date> WorkspaceFiles::connected(const MachinesModel& machines) {
    // One pass over the statuses: a computer's badge, and so its state, are those of its first status.
    QHash<MachineID, Date> dates;
    QSet<MachineID> seen;
    for (const MachineStatus& status : machines.statuses()) {
        const MachineID& machine = status.machine.id();
        if (seen.contains(machine)) continue;
        // Marked before the state is tested, so a later status of a machine that is not connected
        // cannot add it after all.
        seen.insert(machine);
        const auto state = machines.state(machine);
        if (!state || !state->isConnected()) continue;
        // A connected machine without facts gets a fixed date. When its facts arrive the date
        // differs, so it counts as reconnected once more.
        dates.insert(machine, status.facts ? status.facts->connectedAt : Date::distantPast());
    }
    return dates;
}

void WorkspaceFiles::followMachines(MachinesModel& machines) {
    if (m_machines == &machines) return;
    stopFollowingMachines();
    // Has to run while m_machines still names the old model; after the assignment below its
    // signals could no longer be cut here.
    if (m_machines && m_machineChanges) QObject::disconnect(m_machines, nullptr, this, nullptr);
    m_machines = &machines;
    m_services.buffers().follow(&machines);
    QPointer<WorkspaceFiles> self(this);
    m_machineRemovals = QUuid::createUuid();
    // The handler is not a Qt connection and does not end with the window, hence the guarded
    // pointer. The id is kept so that stopFollowingMachines can take the handler back.
    machines.addRemovalHandler(*m_machineRemovals, [self](const MachineID& machine) {
        if (self) self->machineRemoved(machine);
    });
    m_machineChanges = QUuid::createUuid();
    // One new look per change, after the change has settled. Every derived field changes with the statuses.
    const auto look = [self] {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self) self->trackMachineConnections();
                },
                Qt::QueuedConnection);
    };
    QObject::connect(&machines, &MachinesModel::statusesChanged, this, look);
    QObject::connect(&machines, &MachinesModel::removedChanged, this, look);
    m_machineConnects = connected(machines);
    trackMachineConnections();
}

// Takes back the removal handler only. Resetting the id makes a second call do nothing.
void WorkspaceFiles::stopFollowingMachines() {
    if (m_machines && m_machineRemovals) m_machines->removeRemovalHandler(*m_machineRemovals);
    m_machineRemovals.reset();
}

void WorkspaceFiles::machineRemoved(const MachineID& machine) {
    // With its date forgotten, the machine counts as new if it is ever connected again.
    m_machineConnects.remove(machine);
    if (m_comparing && m_comparing->id().machine == machine) stopComparing();
    // Keys and tabs are copied because removeTab changes the strips being walked.
    const QList<FileKey> roots = m_editors.keys();
    for (const FileKey& root : roots) {
        const QList<Editor> tabs = m_editors.value(root).files;
        for (const Editor& tab : tabs)
            if (tab.location.machine == machine) removeTab(tab.id, root, false);
    }
    for (auto it = m_trees.begin(); it != m_trees.end();) {
        if (it.key().machine == machine) {
            it.value()->stopWatching();
            // erase already yields the next entry, so the iterator advances by hand only in the
            // other branch.
            it = m_trees.erase(it);
        } else {
            ++it;
        }
    }
    // Erasing from m_trees does not clear m_tree, so the tree in front is checked on its own.
    if (m_tree && m_tree->location().machine == machine) {
        m_tree->stopWatching();
        setTree(nullptr);
    }
    m_private->restoredFiles.removeIf([&](const auto& entry) { return entry.key().machine == machine; });
    m_private->restoredExpansion.removeIf([&](const auto& entry) { return entry.key().machine == machine; });
    m_services.buffers().forgetFiles(machine);
    stateChanged();
}

void WorkspaceFiles::trackMachineConnections() {
    if (!m_machines) return;
    const QHash<MachineID, Date> now = connected(*m_machines);
    QList<MachineID> reconnected;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto known = m_machineConnects.constFind(it.key());
        // A changed date means the connection was lost and made again between two looks, even if
        // no look saw the gap.
        if (known == m_machineConnects.cend() || *known != it.value()) reconnected.append(it.key());
    }
    // Machines that went away drop out here as well, so their return is noticed even with an
    // unchanged date.
    if (now != m_machineConnects) m_machineConnects = now;
    for (const MachineID& machine : reconnected)
        readOpenFilesAgain(machine);
}

void WorkspaceFiles::readOpenFilesAgain(const MachineID& machine) {
    m_services.buffers().checkFiles(machine);
    const QList<FileKey> roots = m_editors.keys();
    for (const FileKey& root : roots) {
        const QList<Editor> tabs = m_editors.value(root).files;
        for (const Editor& tab : tabs) {
            if (tab.location.machine != machine || !tab.hasFailed() || m_unread.contains(tab.id)) continue;
            // The tab keeps its place, file and preview setting but gets a new id, under which the
            // load runs.
            Editor fresh{.id = QUuid::createUuid(),
                         .location = tab.location,
                         .url = tab.url,
                         .content = EditorContent::loading(),
                         .showsPreview = tab.showsPreview,
                         .fileKey = tab.fileKey};
            strip(root)->replace(tab.id, fresh);
            Q_EMIT editorsChanged();
            // A line request naming the old id could no longer match a tab, so it goes.
            if (const auto request = lineRequest(); request && request->editor == tab.id) dropLineRequest();
            load(fresh, false);
        }
    }
}

} // namespace corvane
