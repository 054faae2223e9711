/*
 * Fills the sheets through which projects are made, renamed and given folders, and carries out the
 * making and renaming. The show methods and chooseFolder only put a value in m_projectSheet;
 * nothing is stored until createProject or renameProject runs. Those two check their input, then
 * hand changeProject a body: a coroutine that works on the store alone and gives back the notice
 * text or none.
 */
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/NewSession/FolderChooser.h"

#include <QDir>

namespace corvane {

namespace {

QString projectSessionCount(qint64 count) {
    return count == 1 ? QStringLiteral("1 session") : QString::number(count) + QStringLiteral(" sessions");
}

// The last component of a folder path; the whole path when it has none (the root).
QString projectPathLast(const QString& path) {
    // "/a/b/" is trimmed to "/a/b" and gives "b". The size check keeps "/" from being trimmed to
    // nothing; its last section is empty, so "/" itself is returned.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const QString last = trimmed.section(u'/', -1);
    return last.isEmpty() ? trimmed : last;
}

// All but the store is taken by value, because the coroutine may go on after its caller has
// returned; the store must outlive it. A step that throws leaves the later ones undone.
QCoro::Task<std::optional<QString>> makeProject(SessionStore& store, UserProject project,
                                                std::optional<ProjectFolderCandidate> folder,
                                                bool includeExisting, QList<SessionKey> sessions, Date now) {
    int brought = 0;
    if (includeExisting && folder) {
        // Counted before the project exists, so that nothing is left out as already in it.
        auto counting =
            store.folderMatchCount({folder->rule(ProjectFolderRule::includesExisting)}, std::nullopt);
        brought = co_await std::move(counting);
    }
    // Copied out first, since the project is moved into the save below and both are needed after
    // it.
    const UserProjectID id = project.id;
    const QString name = project.name;
    auto saving = store.saveUserProject(std::move(project));
    co_await std::move(saving);
    // Memberships name the project by id, so they are written once the project itself is saved.
    if (!sessions.isEmpty()) {
        auto joining = store.setMembership(true, sessions, id, now);
        co_await std::move(joining);
    }
    co_return WindowProjects::madeMessage(name, folder ? std::optional<QString>(folder->name) : std::nullopt,
                                          brought, sessions.size());
}

QCoro::Task<std::optional<QString>> renameStored(SessionStore& store, UserProjectID id, QString name) {
    // Only the name is set on the stored project, so its other fields stay as the store has them
    // at that moment.
    auto updating =
        store.updateUserProject(std::move(id), [name](UserProject& project) { project.name = name; });
    co_await std::move(updating);
    co_return std::nullopt;
}

} // namespace

void WindowProjects::showNewProject(const QList<SessionSummary>& sessions) {
    ProjectSheet::New sheet{.offeredName = offeredProjectName(sessions)};
    for (const SessionSummary& session : sessions)
        sheet.sessions.append(session.key());
    m_projectSheet = ProjectSheet{.kind = sheet};
}

void WindowProjects::showMakeProject(const ProjectGroup& group) {
    if (const std::optional<ProjectFolderCandidate> candidate = ProjectFolderCandidate::from(group))
        m_projectSheet = ProjectSheet{.kind = ProjectSheet::Make{.candidate = *candidate}};
}

void WindowProjects::showRename(const UserProject& project) {
    m_projectSheet = ProjectSheet{.kind = ProjectSheet::Rename{.project = project.id}};
}

void WindowProjects::showAddFolder(const ProjectGroup& group, const UserProject& project) {
    if (const std::optional<ProjectFolderCandidate> candidate = ProjectFolderCandidate::from(group))
        m_projectSheet =
            ProjectSheet{.kind = ProjectSheet::Include{.candidate = *candidate, .project = project.id}};
}

void WindowProjects::chooseFolder(const UserProject& project) {
    const QString message =
        QStringLiteral("Sessions started in this folder, or inside it, will join \u201C") + project.name +
        QStringLiteral("\u201D.");
    const std::optional<QString> chosen =
        projectFolderChooser
            ? projectFolderChooser(message)
            : corvane::chooseFolder(QStringLiteral("Add Folder"), true, nullptr, {}, message);
    if (!chosen || chosen->isEmpty()) return;
    const ProjectKey key = ProjectKey::local(*chosen);
    std::optional<ProjectFolderCandidate> candidate;
    // A folder already among the list's groups takes its candidate from that group. Otherwise, or
    // when the group gives none, one is built from the path: /work/app is named app.
    for (const ProjectGroup& group : m_browser.groups())
        if (group.project && group.project->key().rawValue() == key.rawValue()) {
            candidate = ProjectFolderCandidate::from(group);
            break;
        }
    if (!candidate) candidate = ProjectFolderCandidate{.key = key, .name = projectPathLast(key.path())};
    m_projectSheet =
        ProjectSheet{.kind = ProjectSheet::Include{.candidate = *candidate, .project = project.id}};
}

// The inner coroutine gets the store and the arguments as parameters, which its frame keeps.
// Captures would live in the closure, a temporary that is gone once this method returns.
QCoro::Task<int> WindowProjects::existingSessionCount(ProjectFolderCandidate candidate,
                                                      std::optional<UserProjectID> besides) {
    // Only the store is touched: the sheet may close, and the window go, before the count lands.
    return [](SessionStore& store, ProjectFolderCandidate candidate,
              std::optional<UserProjectID> besides) -> QCoro::Task<int> {
        try {
            auto counting = store.folderMatchCount({candidate.rule(ProjectFolderRule::includesExisting)},
                                                   std::move(besides));
            const int count = co_await std::move(counting);
            co_return count;
        } catch (const std::exception&) {
            co_return 0;
        }
    }(m_store, std::move(candidate), std::move(besides));
}

void WindowProjects::createProject(const QString& name, const std::optional<ProjectFolderCandidate>& folder,
                                   bool includeExisting, const QList<SessionKey>& sessions,
                                   QUndoStack* undo) {
    const std::optional<QString> trimmed = UserProject::normalizedName(name);
    if (!trimmed) return;
    // One reading of the clock serves as the creation time, as the time in a folder rule that
    // leaves existing sessions out, and as the time the given sessions join.
    const Date now = m_clock.now();
    UserProject project{
        .id = UserProjectID::make(),
        .name = *trimmed,
        .createdAt = now,
        .foldsOlderSessions = true,
    };
    if (folder)
        project.folders.append(folder->rule(includeExisting ? ProjectFolderRule::includesExisting : now));
    const UserProjectID id = project.id;
    changeProject(id, QStringLiteral("New Project"), undo, ProjectNotice::ShowProject{.id = id},
                  [project, folder, includeExisting, sessions, now](SessionStore& store) {
                      return makeProject(store, project, folder, includeExisting, sessions, now);
                  });
}

void WindowProjects::renameProject(const UserProjectID& id, const QString& name, QUndoStack* undo) {
    const std::optional<UserProject> project = m_userProjects.project(id);
    if (!project) return;
    const std::optional<QString> trimmed = UserProject::normalizedName(name);
    // Compared after normalizing, so a name that differs only in what normalizing strips causes no
    // store write and no undo step.
    if (!trimmed || *trimmed == project->name) return;
    changeProject(id, QStringLiteral("Rename Project"), undo, std::nullopt,
                  [id, name = *trimmed](SessionStore& store) { return renameStored(store, id, name); });
}

std::optional<QString> WindowProjects::knownFolderName(const SessionSummary& summary) {
    if (const std::optional<ProjectRef>& project = summary.project()) return project->displayName();
    if (const std::optional<ProjectKey> start = summary.startFolder()) return projectPathLast(start->path());
    return std::nullopt;
}

QString WindowProjects::offeredProjectName(const QList<SessionSummary>& sessions) {
    if (sessions.isEmpty()) return {};
    const std::optional<QString> first = knownFolderName(sessions.first());
    if (!first) return {};
    // A session without a known folder name counts as a mismatch: "app" and "app" give "app",
    // while "app" and none give an empty name.
    for (const SessionSummary& session : sessions)
        if (knownFolderName(session) != first) return {};
    return *first;
}

QString WindowProjects::madeMessage(const QString& name, const std::optional<QString>& folder, qint64 brought,
                                    qint64 sessions) {
    const QString made = QStringLiteral("Made ") + name;
    // A folder decides the wording even when sessions were given too. For Work and app, 3 brought
    // reads "Made Work: 3 sessions, and new ones started in app", and 0 reads "Made Work. New
    // sessions started in app will join it".
    if (folder) {
        if (brought <= 0)
            return made + QStringLiteral(". New sessions started in ") + *folder +
                   QStringLiteral(" will join it");
        return made + QStringLiteral(": ") + projectSessionCount(brought) +
               QStringLiteral(", and new ones started in ") + *folder;
    }
    if (sessions >= 1) return made + QStringLiteral(" with ") + projectSessionCount(sessions);
    return made;
}

QString WindowProjects::folderName(const ProjectKey& folder) {
    return projectPathLast(folder.path());
}

} // namespace corvane
