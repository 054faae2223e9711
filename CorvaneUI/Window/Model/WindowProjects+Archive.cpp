/*
 * Archives, unarchives and deletes a user's project. Each action checks the project in the
 * window's list, fixes the time and name as they are when asked, and hands changeProject a
 * coroutine that writes to the store and returns the text of the notice. Unarchiving can take two
 * steps: requestUnarchive counts the sessions that the folders would bring in, and only when there
 * are some does it leave a question in m_projectUnarchive, to be answered through
 * unarchiveProject.
 */
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Themes/ThemeModel.h"

#include <QUndoStack>

namespace corvane {

namespace {

QCoro::Task<std::optional<QString>> archiveStored(SessionStore& store, UserProjectID id, Date now,
                                                  QString name) {
    auto updating = store.updateUserProject(id, [now](UserProject& stored) { stored.archivedAt = now; });
    co_await std::move(updating);
    co_return QStringLiteral("Archived ") + name +
        QStringLiteral(". Its folders add nothing until it is unarchived");
}

// With addingMeanwhile the folder rules keep their includedAt, so sessions started during the
// archive still match. Without it each includedAt moves up to now: a rule from day 10, unarchived
// on day 50, counts from day 50.
QCoro::Task<std::optional<QString>> unarchiveStored(SessionStore& store, UserProjectID id,
                                                    bool addingMeanwhile, QList<ProjectFolderRule> rules,
                                                    Date now, QString name) {
    int count = 0;
    if (addingMeanwhile) {
        // A failed count only shortens the notice.
        try {
            auto counting = store.folderMatchCount(rules, id);
            count = co_await std::move(counting);
        } catch (const std::exception&) {
            count = 0;
        }
    }
    auto updating = store.updateUserProject(id, [addingMeanwhile, now](UserProject& stored) {
        stored.archivedAt = std::nullopt;
        if (addingMeanwhile) return;
        // std::max only moves a date forward; a rule already dated later than now stays as it is.
        for (ProjectFolderRule& rule : stored.folders)
            rule.includedAt = std::max(rule.includedAt, now);
    });
    co_await std::move(updating);
    const QString unarchived = QStringLiteral("Unarchived ") + name;
    // Zero also stands for a failed count and for rules moved up to now, and the notice then has
    // no second half.
    if (count < 1) co_return unarchived;
    co_return unarchived + QStringLiteral(", with ") +
        (count == 1 ? QStringLiteral("1 session") : QString::number(count) + QStringLiteral(" sessions")) +
        QStringLiteral(" started meanwhile");
}

QCoro::Task<std::optional<QString>> deleteStored(SessionStore& store, UserProjectID id, QString name) {
    auto deleting = store.deleteUserProject(id);
    co_await std::move(deleting);
    co_return QStringLiteral("Deleted ") + name +
        QStringLiteral(". Its conversations are still under their folders");
}

} // namespace

void WindowProjects::archiveProject(const UserProjectID& id, QUndoStack* undo) {
    const std::optional<UserProject> project = m_userProjects.project(id);
    // Returning here keeps an empty step off the undo stack when the project is gone or already
    // archived.
    if (!project || project->isArchived()) return;
    const Date now = m_clock.now();
    changeProject(
        id, QStringLiteral("Archive Project"), undo, ProjectNotice::ShowArchived{},
        [id, now, name = project->name](SessionStore& store) { return archiveStored(store, id, now, name); });
}

void WindowProjects::requestUnarchive(const UserProjectID& id, QUndoStack* undo) {
    const std::optional<UserProject> project = m_userProjects.project(id);
    if (!project || !project->isArchived()) return;
    if (project->folders.isEmpty()) {
        unarchiveProject(id, true, undo);
        return;
    }
    // The lambda captures nothing because the closure is gone at the end of the statement;
    // parameters are kept in the coroutine's own frame across the co_await.
    [](QPointer<WindowProjects> self, SessionStore& store, UserProject project,
       QPointer<QUndoStack> undo) -> QCoro::Task<> {
        int count = 0;
        try {
            auto counting = store.folderMatchCount(project.folders, project.id);
            count = co_await std::move(counting);
        } catch (const std::exception&) {
            count = 0;
        }
        if (!self) co_return;
        if (count <= 0) {
            // unarchiveProject looks the project up again, as it may have been deleted or
            // unarchived while the count ran.
            self->unarchiveProject(project.id, true, undo.data());
            co_return;
        }
        self->m_projectUnarchive =
            ProjectUnarchive{.project = project.id, .name = project.name, .count = count};
    }(QPointer<WindowProjects>(this), m_store, *project, QPointer<QUndoStack>(undo));
}

void WindowProjects::unarchiveProject(const UserProjectID& id, bool addingMeanwhile, QUndoStack* undo) {
    const std::optional<UserProject> project = m_userProjects.project(id);
    if (!project || !project->isArchived()) return;
    const Date now = m_clock.now();
    changeProject(
        id, QStringLiteral("Unarchive Project"), undo, ProjectNotice::ShowProject{.id = id},
        [id, addingMeanwhile, rules = project->folders, now, name = project->name](SessionStore& store) {
            return unarchiveStored(store, id, addingMeanwhile, rules, now, name);
        });
}

void WindowProjects::deleteProject(const UserProjectID& id, QUndoStack* undo) {
    const std::optional<UserProject> project = m_userProjects.project(id);
    if (!project) return;
    QSet<UserProjectID> expanded = m_expandedProjects.value();
    expanded.remove(id);
    m_expandedProjects = expanded;
    changeProject(id, QStringLiteral("Delete Project"), undo, std::nullopt,
                  [id, name = project->name](SessionStore& store) { return deleteStored(store, id, name); });
}

// Goes straight to the theme model rather than through changeProject, so no undo command or notice
// is made here.
void WindowProjects::setTheme(const std::optional<ThemeID>& theme, const UserProjectID& project) {
    if (ThemeModel* themes = this->themes()) themes->setTheme(theme, project);
}

} // namespace corvane
