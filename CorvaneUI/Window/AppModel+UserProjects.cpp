#include "CorvaneUI/Window/AppModel.h"

namespace corvane {

bool AppModel::showsProjects() const { return false; }
QList<AppModel::ProjectSection> AppModel::projectSections() const { return {}; }
QList<AppModel::ProjectSection> AppModel::archivedProjectSections() const { return {}; }
std::optional<AppModel::ProjectSection> AppModel::projectSection(const UserProjectID&) const { return std::nullopt; }
AppModel::ProjectSection AppModel::section(const UserProject& project) const { return {.project = project}; }
AppModel::ProjectSessions AppModel::sessions(const ProjectSection& section) const { return {.current = section.sessions}; }
void AppModel::toggleExpansion(const UserProjectID&) {}
void AppModel::setEarlierOpen(bool, const UserProjectID&) {}
void AppModel::setEveryProjectEarlierOpen(bool) {}
QStringList AppModel::projectNames(const SessionSummary&) const { return {}; }
void AppModel::showNewProject(const QList<SessionSummary>&) {}
void AppModel::showMakeProject(const ProjectGroup&) {}
void AppModel::showRename(const UserProject&) {}
void AppModel::showAddFolder(const ProjectGroup&, const UserProject&) {}
void AppModel::chooseFolder(const UserProject&) {}
QCoro::Task<int> AppModel::existingSessionCount(ProjectFolderCandidate, std::optional<UserProjectID>) { co_return 0; }
void AppModel::createProject(const QString&, const std::optional<ProjectFolderCandidate>&, bool, const QList<SessionKey>&,
                             QUndoStack*) {}
void AppModel::renameProject(const UserProjectID&, const QString&, QUndoStack*) {}
QString AppModel::offeredProjectName(const QList<SessionSummary>&) { return {}; }
std::optional<QString> AppModel::knownFolderName(const SessionSummary&) { return std::nullopt; }
QString AppModel::madeMessage(const QString&, const std::optional<QString>&, qint64, qint64) { return {}; }
void AppModel::includeFolder(const ProjectFolderCandidate&, const UserProjectID&, bool, QUndoStack*) {}
void AppModel::removeFolder(const ProjectKey&, const UserProjectID&, QUndoStack*) {}
QString AppModel::folderName(const ProjectKey&) { return {}; }
void AppModel::setMembership(bool, const QList<SessionSummary>&, const UserProjectID&, QUndoStack*) {}
AppModel::MembershipMark AppModel::membership(const QList<SessionSummary>&, const UserProjectID&) {
    return MembershipMark::none;
}
void AppModel::toggleMembership(const QList<SessionSummary>&, const UserProjectID&, QUndoStack*) {}
void AppModel::setFoldsOlderSessions(bool, const UserProjectID&) {}
void AppModel::changeProject(const UserProjectID&, const QString&, QUndoStack*, std::optional<ProjectNotice::Show>,
                             ProjectChangeBody) {}
void AppModel::undoProjectChange(const ProjectNotice&, QUndoStack*) {}
void AppModel::showProjectChange(const ProjectNotice&) {}
void AppModel::dismissProjectNotice() {}
QList<SessionSummary> AppModel::sessionsForDrop(const SessionKey&) const { return {}; }
void AppModel::archiveProject(const UserProjectID&, QUndoStack*) {}
void AppModel::requestUnarchive(const UserProjectID&, QUndoStack*) {}
void AppModel::unarchiveProject(const UserProjectID&, bool, QUndoStack*) {}
void AppModel::deleteProject(const UserProjectID&, QUndoStack*) {}
void AppModel::setTheme(const std::optional<ThemeID>&, const UserProjectID&) {}
void AppModel::restoreProject(const std::optional<UserProjectSnapshot>&, const UserProjectID&,
                              const std::optional<UserProjectSnapshot>&, const QString&, QUndoStack*, bool) {}
void AppModel::registerProjectUndo(const UserProjectID&, const std::optional<UserProjectSnapshot>&,
                                   const std::optional<UserProjectSnapshot>&, const QString&, QUndoStack*) {}
void AppModel::post(ProjectNotice) {}
void AppModel::showProjectFailure(const std::exception_ptr&, bool) {}

} // namespace corvane
