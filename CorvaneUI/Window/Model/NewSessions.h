#pragma once

#include "CorvaneCore/ProjectFiles/FolderChoice.h"
#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Lists/ArtifactHit.h"
#include "CorvaneModel/Lists/SearchHit.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneUI/NewSession/NewSessionSeams.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class WindowFind;
class WindowPreview;
class SessionEdits;
class ListPresentation;
class MachinesModel;
class SessionBrowserModel;
class SessionRunner;
class SessionStore;
class SessionSwitcherModel;
class ThreadFollower;
class UserProjects;
class Tabs;
struct Execution;
struct SessionArtifact;

// Where a window starts sessions: the new-session sheet and the folder it opens on, the switcher and the
// folders picked or made in it, and a moved session's folder found again. Main thread; fields notify only
// when their value really changes.
class NewSessions : public QObject {
    Q_OBJECT

public:
    // What the part reads and asks of the window; none reaches back into it.
    struct Services {
        SessionStore& store;
        WallClock& clock;
        UserProjects& userProjects;
        SessionBrowserModel& browser;
        Tabs& tabs;
        ListPresentation& list;
        ThreadFollower& threads;
        // Runs a change of the session's data in the store, then shows the session as the store has it.
        SessionEdits& edits;
        // Opens a page of the agent's web application.
        WindowFind& find;
        MachinesModel* machines = nullptr;
        // None without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
        // Where a session opened from a prompt's hit shows that prompt; none: it shows its end.
        WindowPreview* preview = nullptr;
    };

    explicit NewSessions(Services services, QObject* parent = nullptr);
    ~NewSessions() override;

    // -- new-session folders --
    // The folder a new session should start in, from the selected row or the front session; none for
    // another computer's session or a missing project.
    std::optional<QString> suggestedProjectDirectory() const;
    // The newest distinct project folders of a computer (none: this one), at most `limit`; empty when the
    // store fails.
    QCoro::Task<QList<ProjectRef>> recentProjects(int limit, std::optional<MachineID> machine);
    static QList<ProjectRef> recentProjectsIn(const QList<SessionSummary>& rows, int limit,
                                              const std::optional<MachineID>& machine);
    // A folder picked in the switcher; a folder to make is made only when `making`.
    void chooseFolder(const FolderChoice& choice, bool making);
    // The sentence shown when the folder could not be made.
    static QString whyNotMade(const QString& folder, const std::exception& error);
    // Opens the new-session sheet on a folder of this computer.
    void showNewSession(const QString& folder);
    bool newSessionVisible() const { return m_newSessionVisible; }
    void setNewSessionVisible(bool visible) { m_newSessionVisible = visible; }
    std::optional<QString> newSessionDirectory() const { return m_newSessionDirectory; }
    void setNewSessionDirectory(const std::optional<QString>& folder) { m_newSessionDirectory = folder; }
    std::optional<MachineID> newSessionMachine() const { return m_newSessionMachine; }
    void setNewSessionMachine(const std::optional<MachineID>& machine) { m_newSessionMachine = machine; }
    std::optional<UserProjectID> newSessionProject() const { return m_newSessionProject; }
    void setNewSessionProject(const std::optional<UserProjectID>& project) { m_newSessionProject = project; }

    // -- new sessions --
    NewSessionPlace suggestedNewSessionPlace() const;
    // The suggested place.
    void showNewSession();
    void showNewSession(const ProjectRef& group);
    void showNewSession(const UserProject& project);
    void newSessionFromMenu();
    void noteLastFolder(const ProjectKey& folder, const UserProjectID& project);
    // Why a new session cannot start in the folder now; none when it can.
    std::optional<QString> newSessionBlockedReason(const ProjectRef& folder) const;
    // Never fails: what cannot be read is left empty.
    QCoro::Task<NewSessionProjectLists> newSessionProjects(std::optional<MachineID> machine);
    // The project record the window's list has for the folder.
    std::optional<ProjectRef> knownProject(const QString& folder,
                                           const std::optional<MachineID>& machine) const;
    // Closes the sheet and launches in a task; the session shows as a provisional tab at once.
    void startSession(const QString& folder, const ProviderInstance& instance,
                      const QList<UserProjectID>& projects, const QList<UserProjectID>& keptOut);
    SessionSummary provisionalSummary(const SessionKey& key, const QString& folder, ProviderID provider,
                                      Date at, const std::optional<ProjectRef>& project) const;
    // The window as the new-session sheet's model sees it.
    NewSessionWindow& newSessionWindow() { return *m_newSessionSide; }

    // -- relocating --
    std::optional<SessionSummary> locatingFolder() const { return m_locatingFolder; }
    void setLocatingFolder(const std::optional<SessionSummary>& session) { m_locatingFolder = session; }
    // Counts the session under `folder` from now on; none clears the override. Returns at once.
    void relocate(const SessionSummary& summary, std::optional<QString> folder);

    // -- locating a folder --
    // Asks for a folder with a prompt, offering to make one only when told; none when cancelled. The default
    // is the program's folder chooser; tests answer it themselves.
    std::function<std::optional<QString>(const QString& prompt, bool makesFolders)> folderChooser;
    // This computer's session asks for its moved folder at once; another computer's raises that computer's
    // sheet.
    void locateFolder(const SessionSummary& summary);

    // -- switcher --
    SessionSwitcherModel& switcher() const { return *m_switcher; }
    bool switcherVisible() const { return m_switcherVisible; }
    void setSwitcherVisible(bool visible) { m_switcherVisible = visible; }
    void hideSwitcher();
    // Raised by one whenever the switcher's field should take the keyboard.
    int focusSwitcherToken() const { return m_focusSwitcherToken; }
    void showSwitcher();
    // Acts on the switcher's selection; while the rows of the typed words (or path) are still coming, on the
    // first of them once they are in, and not at all when their search failed.
    void openSwitcherSelection(bool resuming);
    // Makes a folder of this computer and opens the new-session sheet on it.
    void startInNewFolder(const QString& folder);
    // Opening: the switcher closes and a page of the agent's web app opens; else the session opens as a
    // clicked tab.
    void chooseArtifact(const ArtifactHit& hit, bool opening);
    // A session of the switcher's: opened, and resumed when asked; its preview shows the prompt it matched.
    void chooseHit(const SearchHit& hit, bool resuming);

Q_SIGNALS:
    void switcherVisibleChanged();
    void locatingFolderChanged();
    void newSessionVisibleChanged();
    void newSessionDirectoryChanged();
    void newSessionMachineChanged();
    void newSessionProjectChanged();
    void focusSwitcherTokenChanged();

private:
    SessionRunner* runner() const;
    QCoro::Task<> launchNew(QString folder, ProviderInstance instance, QList<UserProjectID> projects,
                            QList<UserProjectID> keptOut);

    Services m_services;
    std::unique_ptr<SessionSwitcherModel> m_switcher;
    std::unique_ptr<NewSessionWindow> m_newSessionSide;
    // What a Return pressed while the switcher's rows were still coming asked, acted on once they come.
    std::optional<bool> m_openWhenSettled;
    Q_OBJECT_BINDABLE_PROPERTY(NewSessions, bool, m_switcherVisible, &NewSessions::switcherVisibleChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessions, int, m_focusSwitcherToken,
                               &NewSessions::focusSwitcherTokenChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessions, std::optional<SessionSummary>, m_locatingFolder,
                               &NewSessions::locatingFolderChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessions, bool, m_newSessionVisible, &NewSessions::newSessionVisibleChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessions, std::optional<QString>, m_newSessionDirectory,
                               &NewSessions::newSessionDirectoryChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessions, std::optional<MachineID>, m_newSessionMachine,
                               &NewSessions::newSessionMachineChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NewSessions, std::optional<UserProjectID>, m_newSessionProject,
                               &NewSessions::newSessionProjectChanged)
};

} // namespace corvane
