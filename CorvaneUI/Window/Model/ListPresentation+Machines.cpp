// How the window names other computers' sessions and folders, and what its list can be narrowed to.
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include "CorvaneUI/Window/Model/Tabs.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

namespace corvane {

namespace {

// Stops at one character so that the root survives: "/srv/app//" becomes "/srv/app" and "/" stays.
QString machinePathText(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

std::optional<QString> ListPresentation::machineName(const std::optional<MachineID>& machine) const {
    const std::optional<MachineBadge> badge = machineBadge(machine);
    if (!badge) return std::nullopt;
    return badge->name;
}

// Empty both when no session is in front and when its computer has no badge, so callers cannot
// tell the two apart.
std::optional<QString> ListPresentation::frontMachineName() const {
    const std::optional<SessionSummary>& front = m_services.tabs.openSession();
    if (!front) return std::nullopt;
    return machineName(front->machine());
}

QString ListPresentation::folderHelp(const ProjectRef& project) const {
    const QString path = machinePathText(project.path);
    if (const std::optional<QString> name = machineName(project.machine))
        return *name + QStringLiteral(": ") + path;
    return path;
}

QString ListPresentation::shownPath(const ProjectRef& project) const {
    // The home must be that of the computer the folder is on. It stays empty for another computer
    // when there is no machines model to ask.
    std::optional<QString> home;
    if (!project.machine)
        home = QDir::homePath();
    else if (m_machines)
        home = m_machines->home(*project.machine);
    return MachineWording::abbreviated(machinePathText(project.path), home);
}

QList<MachineBadge> ListPresentation::filterableMachines() const {
    return m_machines ? m_machines->orderedBadges() : QList<MachineBadge>();
}

bool ListPresentation::showsArchivedToggle() const {
    // While archived sessions are shown the toggle stays, even if the probe finds none, so that
    // the filter can be turned off again.
    return m_browser.filter().showArchived || !m_archivedProbe.rows().isEmpty();
}

void ListPresentation::copyFolderPath(const SessionSummary& summary) const {
    const std::optional<QString> folder = summary.workingDirectory();
    // Leaves before the clipboard is cleared, so a session without a folder does not cost the
    // person what was copied earlier.
    if (!folder) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(machinePathText(*folder));
}

} // namespace corvane
