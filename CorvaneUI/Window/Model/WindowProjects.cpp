#include "CorvaneUI/Window/Model/WindowProjects.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/RunnerAnswers.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// One folder known through the project and through the start folder reads the same.
QString projectFolderText(const SessionSummary& session) {
    if (const std::optional<ProjectRef>& project = session.project())
        return ProjectKey(project->machine, project->path).rawValue();
    if (const std::optional<ProjectKey> start = session.startFolder()) return start->rawValue();
    return {};
}

// Rows whose folders read the same without working either out: the same project, or none and the same start.
bool sameFolderSource(const SessionSummary& a, const SessionSummary& b) {
    const std::optional<ProjectRef>& project = a.project();
    if (project || b.project())
        return project && b.project() && project->path == b.project()->path &&
               project->machine == b.project()->machine;
    return a.projectDirectory() == b.projectDirectory() && a.workingDirectory() == b.workingDirectory() &&
           a.machine() == b.machine();
}

} // namespace

struct WindowProjects::ProjectTiers {
    QHash<UserProjectID, ListPresentation::HeldTiers> held;
};

WindowProjects::WindowProjects(Services services, QObject* parent)
    : QObject(parent)
    , m_store(services.store)
    , m_clock(services.clock)
    , m_userProjects(services.userProjects)
    , m_browser(services.browser)
    , m_projectMembers(services.projectMembers)
    , m_machines(services.machines)
    , m_tabs(services.tabs)
    , m_list(services.list)
    , m_runner(services.runner)
    , m_projectTiers(std::make_unique<ProjectTiers>()) {}

WindowProjects::~WindowProjects() = default;

ThemeModel* WindowProjects::themes() const {
    return RunnerAnswers::themes(m_runner.data());
}

bool WindowProjects::showsProjects() const {
    return !m_userProjects.all().isEmpty();
}

// One pass over the members list for every project asked about: the list is walked once per read, not once
// per project. The shown rows are noted first, so that each section's list is allocated once.
QList<WindowProjects::ProjectSection> WindowProjects::sections(const QList<UserProject>& projects) const {
    // No project, no section: the walk over thousands of member rows would find nothing.
    if (projects.isEmpty()) return {};
    const SessionFilter filter = m_browser.filter();
    QHash<QString, qsizetype> index;
    index.reserve(projects.size());
    QList<ProjectSection> result;
    result.reserve(projects.size());
    for (const UserProject& project : projects) {
        index.insert(project.id.rawValue, result.size());
        result.append(ProjectSection{.project = project});
    }
    struct Tally {
        qsizetype members = 0;
        qsizetype shown = 0;
        // The first shown row and its folder, worked out only when a row of another source comes.
        const SessionSummary* first = nullptr;
        std::optional<QString> firstFolder;
        const SessionSummary* last = nullptr;
    };
    std::vector<Tally> tallies(result.size());
    // Each shown row with its section, in the members list's order.
    std::vector<std::pair<const SessionSummary*, qsizetype>> placed;
    const QList<SessionSummary> rows = m_projectMembers.rows();
    placed.reserve(rows.size());
    for (const SessionSummary& row : rows) {
        if (row.userProjects().isEmpty()) continue;
        const std::optional<MachineID> machine = row.machine();
        if (machine && !(m_machines && m_machines->shows(machine))) continue;
        const bool shown = (!row.isArchived() || filter.showArchived) &&
                           (!filter.machine || filter.machine->machine() == machine);
        std::optional<QString> folder;
        for (const UserProjectID& id : row.userProjects()) {
            const auto found = index.constFind(id.rawValue);
            if (found == index.cend()) continue;
            Tally& tally = tallies[*found];
            // A row naming the project twice is one member.
            if (tally.last == &row) continue;
            tally.last = &row;
            ++tally.members;
            if (!shown) continue;
            ++tally.shown;
            placed.emplace_back(&row, *found);
            ProjectSection& section = result[*found];
            if (!tally.first) {
                tally.first = &row;
            } else if (!section.spansFolders && !sameFolderSource(*tally.first, row)) {
                if (!tally.firstFolder) tally.firstFolder = projectFolderText(*tally.first);
                if (!folder) folder = projectFolderText(row);
                section.spansFolders = *folder != *tally.firstFolder;
            }
        }
    }
    // A section showing every member row, in order, shares the members' list rather than copying each row.
    qsizetype sharing = -1;
    for (qsizetype i = 0; i < result.size(); ++i) {
        result[i].hidesSome = tallies[i].shown < tallies[i].members;
        if (tallies[i].shown == rows.size() && rows.size() > 0) {
            result[i].sessions = rows;
            sharing = i;
        } else {
            result[i].sessions.reserve(tallies[i].shown);
        }
    }
    for (const auto& [row, section] : placed)
        if (section != sharing) result[section].sessions.append(*row);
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
    // Projects that are gone let go of their rows' tiers.
    QHash<UserProjectID, ListPresentation::HeldTiers>& tiers = m_projectTiers->held;
    if (tiers.size() > m_userProjects.all().size()) {
        QSet<UserProjectID> known;
        for (const UserProject& project : m_userProjects.all())
            known.insert(project.id);
        tiers.removeIf([&](const auto& held) { return !known.contains(held.key()); });
    }
    // The tiers first, so that nothing is copied when they all fall on one side. A redraw mostly reads the
    // rows it read before: their tiers are kept rather than looked up row by row.
    ListPresentation::HeldTiers& held = tiers[section.project.id];
    m_list.judgeTiers(held, section.sessions);
    const QList<bool>& earlier = held.isEarlier;
    const qsizetype earlierCount = std::count(earlier.cbegin(), earlier.cend(), true);
    if (earlierCount == 0 || earlierCount == section.sessions.size()) return {.current = section.sessions};
    ProjectSessions split;
    split.current.reserve(section.sessions.size() - earlierCount);
    split.earlier.reserve(earlierCount);
    for (qsizetype i = 0; i < section.sessions.size(); ++i)
        (earlier[i] ? split.earlier : split.current).append(section.sessions[i]);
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
