#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"

namespace corvane {

namespace {

bool isProjectMember(const SessionSummary& session, const UserProjectID& id) {
    for (const UserProjectID& member : session.userProjects())
        if (member.rawValue == id.rawValue) return true;
    return false;
}

// One folder known through the project and through the start folder reads the same.
QString projectFolderText(const SessionSummary& session) {
    if (const std::optional<ProjectRef>& project = session.project())
        return ProjectKey(project->machine, project->path).rawValue();
    if (const std::optional<ProjectKey> start = session.startFolder()) return start->rawValue();
    return {};
}

} // namespace

bool AppModel::showsProjects() const {
    return !m_userProjects->all().isEmpty();
}

QList<AppModel::ProjectSection> AppModel::projectSections() const {
    QList<ProjectSection> sections;
    for (const UserProject& project : m_userProjects->active())
        sections.append(section(project));
    return sections;
}

QList<AppModel::ProjectSection> AppModel::archivedProjectSections() const {
    QList<ProjectSection> sections;
    for (const UserProject& project : m_userProjects->archived())
        sections.append(section(project));
    return sections;
}

std::optional<AppModel::ProjectSection> AppModel::projectSection(const UserProjectID& id) const {
    if (const std::optional<UserProject> project = m_userProjects->project(id)) return section(*project);
    return std::nullopt;
}

AppModel::ProjectSection AppModel::section(const UserProject& project) const {
    const SessionFilter filter = m_browser->filter();
    ProjectSection section{.project = project};
    qsizetype members = 0;
    QSet<QString> folders;
    for (const SessionSummary& row : m_projectMembers->rows()) {
        if (!isProjectMember(row, project.id)) continue;
        const std::optional<MachineID> machine = row.machine();
        if (machine && !(m_machines && m_machines->shows(machine))) continue;
        ++members;
        if (row.isArchived() && !filter.showArchived) continue;
        if (filter.machine && filter.machine->machine() != machine) continue;
        section.sessions.append(row);
        folders.insert(projectFolderText(row));
    }
    section.hidesSome = section.sessions.size() < members;
    section.spansFolders = folders.size() > 1;
    return section;
}

AppModel::ProjectSessions AppModel::sessions(const ProjectSection& section) const {
    if (!section.project.foldsOlderSessions) return {.current = section.sessions};
    ProjectSessions split;
    for (const SessionSummary& session : section.sessions)
        (tier(session) == ListTier::earlier ? split.earlier : split.current).append(session);
    if (split.current.isEmpty() || split.earlier.isEmpty()) return {.current = section.sessions};
    return split;
}

void AppModel::toggleExpansion(const UserProjectID& id) {
    QSet<UserProjectID> expanded = m_expandedProjects.value();
    if (!expanded.remove(id)) expanded.insert(id);
    m_expandedProjects = expanded;
}

void AppModel::setEarlierOpen(bool open, const UserProjectID& id) {
    QSet<UserProjectID> opened = m_openProjectEarlier.value();
    if (open)
        opened.insert(id);
    else
        opened.remove(id);
    m_openProjectEarlier = opened;
}

void AppModel::setEveryProjectEarlierOpen(bool open) {
    QSet<UserProjectID> opened;
    if (open)
        for (const ProjectSection& section : projectSections())
            if (!sessions(section).earlier.isEmpty()) opened.insert(section.project.id);
    m_openProjectEarlier = opened;
}

QStringList AppModel::projectNames(const SessionSummary& summary) const {
    QStringList names;
    for (const UserProjectID& id : summary.userProjects())
        if (const std::optional<UserProject> project = m_userProjects->project(id); project && !project->isArchived())
            names.append(project->name);
    return names;
}

QList<SessionSummary> AppModel::sessionsForDrop(const SessionKey& key) const {
    const QSet<SessionKey> selection = m_listSelection.value();
    if (selection.size() > 1)
        for (const SessionKey& selected : selection)
            if (selected.rawValue() == key.rawValue()) return selectedSessions();
    const QString raw = key.rawValue();
    for (const QList<SessionSummary>& rows : {m_browser->rows(), m_projectMembers->rows(), m_openSessions.sessions()})
        for (const SessionSummary& row : rows)
            if (row.key().rawValue() == raw) return {row};
    return {};
}

} // namespace corvane
