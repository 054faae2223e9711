// How the window names other computers' sessions and folders, what its list can be narrowed to, and what it
// lets go of when a computer is removed.
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>

namespace corvane {

namespace {

// Drops trailing slashes but keeps the root: "/srv/app//" becomes "/srv/app", and "/" stays "/".
QString machinePathText(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

std::optional<QString> AppModel::machineName(const std::optional<MachineID>& machine) const {
    const std::optional<MachineBadge> badge = machineBadge(machine);
    if (!badge) return std::nullopt;
    return badge->name;
}

std::optional<QString> AppModel::frontMachineName() const {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (!front) return std::nullopt;
    return machineName(front->machine());
}

QString AppModel::folderHelp(const ProjectRef& project) const {
    const QString path = machinePathText(project.path);
    if (const std::optional<QString> name = machineName(project.machine))
        return *name + QStringLiteral(": ") + path;
    return path;
}

QString AppModel::shownPath(const ProjectRef& project) const {
    // The home folder to shorten against must belong to the project's own computer; with a machine
    // but no machines model it stays empty.
    std::optional<QString> home;
    if (!project.machine)
        home = QDir::homePath();
    else if (m_machines)
        home = m_machines->home(*project.machine);
    return MachineWording::abbreviated(machinePathText(project.path), home);
}

QList<MachineBadge> AppModel::filterableMachines() const {
    return m_machines ? m_machines->orderedBadges() : QList<MachineBadge>();
}

// The toggle stays while archived sessions are being shown, even with no rows in the probe, so
// that showing them can be turned off again.
bool AppModel::showsArchivedToggle() const {
    return m_browser->filter().showArchived || !m_archivedProbe->rows().isEmpty();
}

void AppModel::copyFolderPath(const SessionSummary& summary) const {
    const std::optional<QString> folder = summary.workingDirectory();
    if (!folder) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(machinePathText(*folder));
}

// -- removed computers --

void AppModel::followMachineRemovals() {
    // A token already held means a handler is registered, so a second call adds none.
    if (!m_machines || m_machineRemovals) return;
    const QUuid token = QUuid::createUuid();
    // The guarded pointer turns a call that comes after this window model is gone into nothing.
    m_machines->addRemovalHandler(token, [self = QPointer<AppModel>(this)](const MachineID& machine) {
        if (self) self->machineRemoved(machine);
    });
    m_machineRemovals = token;
}

void AppModel::stopFollowingMachineRemovals() {
    if (!m_machineRemovals) return;
    // The token is given up even when the machines model has gone first, so following can start
    // afresh.
    if (m_machines) m_machines->removeRemovalHandler(*m_machineRemovals);
    m_machineRemovals.reset();
}

// Each window first clears its own front, selection and filter; the lists shared between windows
// are changed last, and only by the primary window.
void AppModel::machineRemoved(const MachineID& machine) {
    // Gathered before anything changes, because both giving up the front and the later removal
    // need the full set of keys.
    QSet<SessionKey> gone;
    for (const SessionSummary& open : m_openSessions.sessions())
        if (open.machine() == machine) gone.insert(open.key());

    if (const std::optional<SessionSummary> front = m_tabs->openSession();
        front && front->machine() == machine) {
        // The front's own key is added in case it is not among the open sessions.
        QSet<SessionKey> avoiding = gone;
        avoiding.insert(front->key());
        m_tabs->relinquish(front->key(), avoiding);
    }

    QSet<SessionKey> selection = m_tabs->listSelection();
    if (selection.removeIf([&](const SessionKey& key) { return key.machine() == machine; }) > 0)
        m_tabs->setListSelection(selection);

    // A filter left on the removed computer would narrow the list to a machine that no longer
    // exists.
    SessionFilter filter = this->filter();
    if (filter.machine && filter.machine->machine() == machine) {
        filter.machine.reset();
        setFilter(filter);
    }

    // The shared lists change once, through the primary window.
    if (!m_windowID.isPrimary()) return;
    if (!gone.isEmpty()) m_openSessions.remove(gone, false);
    // The closed sessions are read only after the open ones were removed, so an entry that the
    // removal moves there is caught as well.
    QSet<SessionKey> closed;
    for (const SessionSummary& entry : m_openSessions.closed())
        if (entry.machine() == machine) closed.insert(entry.key());
    if (!closed.isEmpty()) m_openSessions.forgetClosed(closed, {});
}

void AppModel::dismissEarlierNotice() {
    m_welcome.dismissEarlierNotice();
}

} // namespace corvane
