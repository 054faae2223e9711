#pragma once

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/ThemeID.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Lists/ListTier.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneModel/Projects/UserProjectSnapshot.h"
#include "CorvaneUI/Lists/ProjectFolderCandidate.h"
#include "CorvaneUI/Lists/ProjectGroup.h"
#include "CorvaneUI/Lists/ProjectNotice.h"
#include "CorvaneUI/Lists/ProjectSheet.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QUndoStack;

namespace corvane {

class Tabs;
class SessionRunner;
class ListPresentation;
class MachinesModel;
class SessionBrowserModel;
class ThemeModel;
class UserProjects;

// The person's projects as one window shows them: their sections over the members list, their folds, the
// sheets and questions that change them, and the change engine with its undo and notice. Main thread; fields
// notify only when their value changes.
class WindowProjects : public QObject {
    Q_OBJECT

public:
    // What the projects reach beyond the store and the shared lists; none reaches back into the window.
    struct Services {
        SessionStore& store;
        WallClock& clock;
        UserProjects& userProjects;
        // The window's list, whose filter the sections follow and whose groups name folders.
        SessionBrowserModel& browser;
        SessionBrowserModel& projectMembers;
        MachinesModel* machines = nullptr;
        // The notice's "Show" of a session: the list opens onto it and the tabs reveal it; the list also
        // answers a session's place in its Earlier folding.
        Tabs& tabs;
        ListPresentation& list;
        // Held weakly: none without a runner, whose themes the projects change.
        QPointer<SessionRunner> runner;
    };

    explicit WindowProjects(Services services, QObject* parent = nullptr);
    ~WindowProjects() override;

    // One of the person's projects as this window shows it; worked out on every read.
    struct ProjectSection {
        UserProject project;
        // Its members this window shows, in the members list's order.
        QList<SessionSummary> sessions;
        // The window's filter hides at least one member.
        bool hidesSome = false;
        // The shown sessions come from more than one folder.
        bool spansFolders = false;
        bool operator==(const ProjectSection&) const = default;
    };
    struct ProjectSessions {
        QList<SessionSummary> current;
        QList<SessionSummary> earlier;
        bool operator==(const ProjectSessions&) const = default;
    };
    // How a list of sessions stands to one project.
    enum class MembershipMark { all, some, none };
    // What a change's body gives: the notice text, or none for no notice. It may throw.
    using ProjectChangeBody = std::function<QCoro::Task<std::optional<QString>>(SessionStore&)>;
    static constexpr std::chrono::seconds projectNoticeDuration{10};

    // Sections.
    bool showsProjects() const;
    QList<ProjectSection> projectSections() const;
    QList<ProjectSection> archivedProjectSections() const;
    std::optional<ProjectSection> projectSection(const UserProjectID& id) const;
    ProjectSection section(const UserProject& project) const;
    // A project never folds all of its sessions away.
    ProjectSessions sessions(const ProjectSection& section) const;
    QSet<UserProjectID> expandedProjects() const { return m_expandedProjects; }
    QSet<UserProjectID> openProjectEarlier() const { return m_openProjectEarlier; }
    bool isExpanded(const UserProjectID& id) const { return m_expandedProjects.value().contains(id); }
    void toggleExpansion(const UserProjectID& id);
    bool isEarlierOpen(const UserProjectID& id) const { return m_openProjectEarlier.value().contains(id); }
    void setEarlierOpen(bool open, const UserProjectID& id);
    void setEveryProjectEarlierOpen(bool open);
    // The unarchived projects the session belongs to, in its order.
    QStringList projectNames(const SessionSummary& summary) const;
    bool isProjectsExpanded() const { return m_isProjectsExpanded; }
    void setProjectsExpanded(bool expanded) { m_isProjectsExpanded = expanded; }
    bool isArchivedProjectsOpen() const { return m_isArchivedProjectsOpen; }
    void setArchivedProjectsOpen(bool open) { m_isArchivedProjectsOpen = open; }

    // Sheets and questions: each shows while it holds a value and is cleared when it closes.
    std::optional<ProjectSheet> projectSheet() const { return m_projectSheet; }
    void setProjectSheet(const std::optional<ProjectSheet>& sheet) { m_projectSheet = sheet; }
    std::optional<UserProject> projectDeletion() const { return m_projectDeletion; }
    void setProjectDeletion(const std::optional<UserProject>& project) { m_projectDeletion = project; }
    std::optional<ProjectUnarchive> projectUnarchive() const { return m_projectUnarchive; }
    void setProjectUnarchive(const std::optional<ProjectUnarchive>& question) {
        m_projectUnarchive = question;
    }

    // Creating and renaming.
    void showNewProject(const QList<SessionSummary>& sessions);
    // Nothing for a group without a folder.
    void showMakeProject(const ProjectGroup& group);
    void showRename(const UserProject& project);
    void showAddFolder(const ProjectGroup& group, const UserProject& project);
    // Asks for a folder with the message; none when cancelled. The default is a folders-only dialog whose
    // accept button reads "Add Folder"; tests answer it themselves.
    std::function<std::optional<QString>(const QString& message)> projectFolderChooser;
    // The folder panel; a chosen folder opens the sheet that adds it to the project.
    void chooseFolder(const UserProject& project);
    // How many existing sessions the folder would bring besides those of the project; 0 when the store fails.
    QCoro::Task<int> existingSessionCount(ProjectFolderCandidate candidate,
                                          std::optional<UserProjectID> besides);
    // A blank name does nothing.
    void createProject(const QString& name, const std::optional<ProjectFolderCandidate>& folder,
                       bool includeExisting, const QList<SessionKey>& sessions, QUndoStack* undo);
    // Another letter case renames; a blank or unchanged name, or a project gone, does nothing.
    void renameProject(const UserProjectID& id, const QString& name, QUndoStack* undo);
    // The one folder name all the sessions share; empty otherwise.
    static QString offeredProjectName(const QList<SessionSummary>& sessions);
    static std::optional<QString> knownFolderName(const SessionSummary& summary);
    static QString madeMessage(const QString& name, const std::optional<QString>& folder, qint64 brought,
                               qint64 sessions);

    // Folders, membership and folding.
    void includeFolder(const ProjectFolderCandidate& candidate, const UserProjectID& id, bool includeExisting,
                       QUndoStack* undo);
    void removeFolder(const ProjectKey& folder, const UserProjectID& id, QUndoStack* undo);
    // The last path component, "/" for the root.
    static QString folderName(const ProjectKey& folder);
    // Only the sessions whose membership differs change; none changing does nothing.
    void setMembership(bool isMember, const QList<SessionSummary>& sessions, const UserProjectID& id,
                       QUndoStack* undo);
    static MembershipMark membership(const QList<SessionSummary>& sessions, const UserProjectID& id);
    // Removes when every session is a member, else adds.
    void toggleMembership(const QList<SessionSummary>& sessions, const UserProjectID& id, QUndoStack* undo);
    // Neither undoable nor announced.
    void setFoldsOlderSessions(bool folds, const UserProjectID& id);

    // The change engine: snapshots around the body, undo on the stack, the list reloaded, a notice posted.
    // A failed body or second snapshot puts the project back as it was. Returns at once.
    void changeProject(const UserProjectID& id, const QString& actionName, QUndoStack* undo,
                       std::optional<ProjectNotice::Show> show, ProjectChangeBody body);
    std::optional<ProjectNotice> projectNotice() const { return m_projectNotice; }
    // The bar's "Undo": restores the state before the change and pushes the opposite change on the stack.
    void undoProjectChange(const ProjectNotice& notice, QUndoStack* undo);
    // The bar's "Show"; a notice with nothing to show keeps the bar.
    void showProjectChange(const ProjectNotice& notice);
    void dismissProjectNotice();
    // How many changes, undos and redos are still running.
    int projectChangesUnderWay() const { return m_projectChangesUnderWay; }

    // Archive, unarchive, delete and theme.
    void archiveProject(const UserProjectID& id, QUndoStack* undo);
    // Unarchives at once, or raises `projectUnarchive` when sessions were started in its folders meanwhile.
    void requestUnarchive(const UserProjectID& id, QUndoStack* undo);
    void unarchiveProject(const UserProjectID& id, bool addingMeanwhile, QUndoStack* undo);
    void deleteProject(const UserProjectID& id, QUndoStack* undo);
    // Nothing without a runner's theme model.
    void setTheme(const std::optional<ThemeID>& theme, const UserProjectID& project);

Q_SIGNALS:
    // A change that failed, for the window to show as its launch failure.
    void failed(const CorvaneError& failure);
    void isProjectsExpandedChanged();
    void expandedProjectsChanged();
    void openProjectEarlierChanged();
    void isArchivedProjectsOpenChanged();
    void projectSheetChanged();
    void projectDeletionChanged();
    void projectUnarchiveChanged();
    void projectNoticeChanged();

private:
    ThemeModel* themes() const;

    SessionStore& m_store;
    WallClock& m_clock;
    UserProjects& m_userProjects;
    SessionBrowserModel& m_browser;
    SessionBrowserModel& m_projectMembers;
    MachinesModel* m_machines;
    Tabs& m_tabs;
    ListPresentation& m_list;
    QPointer<SessionRunner> m_runner;
    // Each project's sessions with their tiers as last judged.
    struct ProjectTiers;
    std::unique_ptr<ProjectTiers> m_projectTiers;

    void restoreProject(const std::optional<UserProjectSnapshot>& restoring, const UserProjectID& id,
                        const std::optional<UserProjectSnapshot>& inverse, const QString& actionName,
                        QUndoStack* undo, bool pushOpposite);
    void registerProjectUndo(const UserProjectID& id, const std::optional<UserProjectSnapshot>& restoring,
                             const std::optional<UserProjectSnapshot>& inverse, const QString& actionName,
                             QUndoStack* undo);
    void post(ProjectNotice notice);
    // A change's place among this window's undoable changes, taken when it is asked for: its undo is pushed
    // only after those of the changes asked for earlier, whichever change's store work ends first.
    struct UndoTurn {
        bool settled = false;
        std::function<void()> push;
    };
    void settleUndoTurns();
    QList<ProjectSection> sections(const QList<UserProject>& projects) const;
    void showProjectFailure(const std::exception_ptr& failure, bool logging);
    Q_OBJECT_BINDABLE_PROPERTY(WindowProjects, QSet<UserProjectID>, m_expandedProjects,
                               &WindowProjects::expandedProjectsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowProjects, QSet<UserProjectID>, m_openProjectEarlier,
                               &WindowProjects::openProjectEarlierChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowProjects, bool, m_isArchivedProjectsOpen,
                               &WindowProjects::isArchivedProjectsOpenChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowProjects, std::optional<ProjectSheet>, m_projectSheet,
                               &WindowProjects::projectSheetChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowProjects, std::optional<UserProject>, m_projectDeletion,
                               &WindowProjects::projectDeletionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowProjects, std::optional<ProjectUnarchive>, m_projectUnarchive,
                               &WindowProjects::projectUnarchiveChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowProjects, std::optional<ProjectNotice>, m_projectNotice,
                               &WindowProjects::projectNoticeChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WindowProjects, bool, m_isProjectsExpanded, true,
                                         &WindowProjects::isProjectsExpandedChanged)
    std::shared_ptr<CancellationSource> m_projectNoticeExpiry;
    int m_projectChangesUnderWay = 0;
    std::deque<std::shared_ptr<UndoTurn>> m_undoTurns;
};

} // namespace corvane
