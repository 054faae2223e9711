#include "CorvaneUI/Window/Model/WindowProjects.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"

namespace corvane {

namespace {

// One folder known through the project and through the start folder reads the same.
QString projectFolderText(const SessionSummary& session) {
    if (const std::optional<ProjectRef>& project = session.project())
        return ProjectKey(project->machine, project->path).rawValue();
    if (const std::optional<ProjectKey> start = session.startFolder()) return start->rawValue();
    return {};
}

} // namespace

WindowProjects::WindowProjects(Services services, QObject* parent)
    : QObject(parent)
    , m_store(services.store)
    , m_clock(services.clock)
    , m_userProjects(services.userProjects)
    , m_browser(services.browser)
    , m_projectMembers(services.projectMembers)
    , m_machines(services.machines)
    , m_tier(std::move(services.tier))
    , m_themes(std::move(services.themes))
    , m_showFailure(std::move(services.showFailure))
    , m_showSession(std::move(services.showSession)) {}

WindowProjects::~WindowProjects() = default;

ThemeModel* WindowProjects::themes() const {
    return m_themes ? m_themes() : nullptr;
}

bool WindowProjects::showsProjects() const {
    return !m_userProjects.all().isEmpty();
}

// One pass over the members list for every project asked about: the list is walked once per read, not once
// per project.
QList<WindowProjects::ProjectSection> WindowProjects::sections(const QList<UserProject>& projects) const {
    const SessionFilter filter = m_browser.filter();
    QHash<QString, qsizetype> index;
    index.reserve(projects.size());
    QList<ProjectSection> result;
    result.reserve(projects.size());
    for (const UserProject& project : projects) {
        index.insert(project.id.rawValue, result.size());
        result.append(ProjectSection{.project = project});
    }
    QList<qsizetype> members(result.size(), 0);
    QList<QSet<QString>> folders(result.size());
    for (const SessionSummary& row : m_projectMembers.rows()) {
        if (row.userProjects().isEmpty()) continue;
        const std::optional<MachineID> machine = row.machine();
        if (machine && !(m_machines && m_machines->shows(machine))) continue;
        const bool shown = (!row.isArchived() || filter.showArchived) &&
                           (!filter.machine || filter.machine->machine() == machine);
        std::optional<QString> folder;
        for (const UserProjectID& id : row.userProjects()) {
            const auto found = index.constFind(id.rawValue);
            if (found == index.cend()) continue;
            ProjectSection& section = result[*found];
            ++members[*found];
            if (!shown) continue;
            section.sessions.append(row);
            if (!folder) folder = projectFolderText(row);
            folders[*found].insert(*folder);
        }
    }
    for (qsizetype i = 0; i < result.size(); ++i) {
        result[i].hidesSome = result[i].sessions.size() < members[i];
        result[i].spansFolders = folders[i].size() > 1;
    }
    return result;
}

QList<WindowProjects::ProjectSection> WindowProjects::projectSections() const {
    return sections(m_userProjects.active());
}

QList<WindowProjects::ProjectSection> WindowProjects::archivedProjectSections() const {
    return sections(m_userProjects.archived());
}

std::optional<WindowProjects::ProjectSection> WindowProjects::projectSection(const UserProjectID& id) const {
    if (const std::optional<UserProject> project = m_userProjects.project(id)) return section(*project);
    return std::nullopt;
}

WindowProjects::ProjectSection WindowProjects::section(const UserProject& project) const {
    return sections({project}).first();
}

WindowProjects::ProjectSessions WindowProjects::sessions(const ProjectSection& section) const {
    if (!section.project.foldsOlderSessions) return {.current = section.sessions};
    ProjectSessions split;
    for (const SessionSummary& session : section.sessions)
        (m_tier && m_tier(session) == ListTier::earlier ? split.earlier : split.current).append(session);
    if (split.current.isEmpty() || split.earlier.isEmpty()) return {.current = section.sessions};
    return split;
}

void WindowProjects::toggleExpansion(const UserProjectID& id) {
    QSet<UserProjectID> expanded = m_expandedProjects.value();
    if (!expanded.remove(id)) expanded.insert(id);
    m_expandedProjects = expanded;
}

void WindowProjects::setEarlierOpen(bool open, const UserProjectID& id) {
    QSet<UserProjectID> opened = m_openProjectEarlier.value();
    if (open)
        opened.insert(id);
    else
        opened.remove(id);
    m_openProjectEarlier = opened;
}

void WindowProjects::setEveryProjectEarlierOpen(bool open) {
    QSet<UserProjectID> opened;
    if (open)
        for (const ProjectSection& section : projectSections())
            if (!sessions(section).earlier.isEmpty()) opened.insert(section.project.id);
    m_openProjectEarlier = opened;
}

QStringList WindowProjects::projectNames(const SessionSummary& summary) const {
    QStringList names;
    for (const UserProjectID& id : summary.userProjects())
        if (const std::optional<UserProject> project = m_userProjects.project(id);
            project && !project->isArchived())
            names.append(project->name);
    return names;
}

} // namespace corvane
