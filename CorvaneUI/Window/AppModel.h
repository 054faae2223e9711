#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Lists/SessionFilter.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Visibility/WindowID.h"
#include "CorvaneUI/Window/MenuState.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <optional>

class QUrl;

namespace corvane {

class AppSettings;
class OpenSessions;
class SessionKey;
class SessionStore;
class WallClock;
class CommitMessages;
class FileServices;
class FirstStop;
class FormatWatch;
class PlanUsageWatch;
class GitObserving;
class IndexStatus;
class ListPresentation;
class NewSessions;
class MachinesModel;
class RemoteSessionCovers;
class RunningSessions;
class SessionBrowserModel;
class SessionEdits;
class SessionRunner;
class ThreadFollower;
class PhoneConsole;
class SettingsSaving;
class TranscriptReader;
class UserProjects;
class WelcomeState;
class WindowRegistry;
class WindowFind;
class WindowLayout;
class WindowPreview;
class WindowProjects;
class WindowActions;
class WindowFiles;
class WindowGit;
class WindowRecord;
class WindowShells;
class Tabs;
class WindowVisibility;
class WindowWelcome;

// The model of one window: its front session and its share of the open-session list that every window shows,
// the sidebar and its folds, and the saving and restoring of the window's state. The primary window also
// keeps the application-wide lists in its saved state and alone adds pinned sessions to the open-session
// list. Main thread; observable fields notify only when their value really changes.
class AppModel : public QObject {
    Q_OBJECT

public:
    // The shared services a window is built from. Absent optional ones are replaced by the window's own.
    struct Services {
        SessionStore& store;
        WallClock& clock;
        WindowID windowID;
        OpenSessions& openSessions;
        IndexStatus& indexStatus;
        WelcomeState& welcome;
        FirstStop& firstStop;
        SessionRunner* runner = nullptr;
        TranscriptReader* transcripts = nullptr;
        GitObserving* git = nullptr;
        UserProjects* userProjects = nullptr;
        MachinesModel* machines = nullptr;
        AppSettings* settings = nullptr;
        FormatWatch* formatWatch = nullptr;
        // How much of the agents' plans is used; none leaves the sidebar's card and plan knowledge out.
        PlanUsageWatch* planUsage = nullptr;
        WindowVisibility* visibility = nullptr;
        SessionBrowserModel* projectMembers = nullptr;
        SessionBrowserModel* archivedProbe = nullptr;
        // None: the window keeps its own, on this computer only.
        FileServices* fileServices = nullptr;
        // The program's unsent commit messages; none: the window's own.
        std::shared_ptr<CommitMessages> commitMessages;
        // The phone console whose notices the window shows; none without one.
        PhoneConsole* phone = nullptr;
        // Whether the settings reach their file, for the notice when they do not; none shows nothing.
        SettingsSaving* settingsSaving = nullptr;
    };

    explicit AppModel(Services services, QObject* parent = nullptr);
    ~AppModel() override;

    // The members and archived-probe lists, made once by start-up and shared by every window.
    static std::unique_ptr<SessionBrowserModel> projectMembersList(SessionStore& store);
    static std::unique_ptr<SessionBrowserModel> archivedProbeList(SessionStore& store);

    // -- lifecycle --
    // Starts the lists, the machines and the restore; the shared lists start once.
    void start();
    // Stops everything the window runs, `stopWindow()` included.
    void stop();
    // Stops what belongs to the window on screen, flushing its state or, closed for good, removing it.
    void stopWindow();
    // Not the primary window, and the application is not terminating.
    bool closingForGood() const;

    // -- identity and services --
    const WindowID& windowID() const { return m_windowID; }
    SessionStore& store() const { return m_store; }
    WallClock& clock() const { return m_clock; }
    OpenSessions& openSessions() const { return m_openSessions; }
    UserProjects& userProjects() const { return *m_userProjects; }
    SessionBrowserModel& browser() const { return *m_browser; }
    SessionBrowserModel& projectMembers() const { return *m_projectMembers; }
    SessionBrowserModel& archivedProbe() const { return *m_archivedProbe; }
    bool ownsAppLists() const { return m_ownsAppLists; }
    MachinesModel* machines() const { return m_machines; }
    WindowVisibility& visibility() const { return *m_visibility; }
    AppSettings* settings() const { return m_settings; }
    // The agents' format notices; none in a window made without one.
    FormatWatch* formatWatch() const { return m_formatWatch; }
    SettingsSaving* settingsSaving() const { return m_settingsSaving; }
    // The agents' plan usage; none in a window made without it.
    PlanUsageWatch* planUsage() const { return m_planUsage; }
    // None without a runner, or once it is gone.
    SessionRunner* runner() const;
    TranscriptReader* transcripts() const { return m_transcripts; }
    GitObserving* git() const { return m_git; }
    // The window's panes and frames.
    WindowLayout& layout() const { return *m_layout; }
    // The conversation shown for a session without a terminal here.
    WindowPreview& previewing() const { return *m_previewing; }
    // The person's projects as this window shows them.
    WindowProjects& projects() const { return *m_projects; }
    // The window's tabs, its front session and its selections.
    Tabs& tabs() const { return *m_tabs; }
    // Resuming, restarting and stopping sessions, and closing their tabs.
    WindowActions& actions() const { return *m_actions; }
    // The shells beside the window's sessions.
    WindowShells& windowShells() const { return *m_shells; }
    // The window's saved record: its saving and its restore.
    WindowRecord& record() const { return *m_record; }
    // How the window draws its lists.
    ListPresentation& list() const { return *m_list; }
    // How the tabs follow the index and the runner: binding, threads, foreign views, lost marks and unended
    // records.
    ThreadFollower& threads() const { return *m_threads; }
    // The covers over unreachable terminals and the stop and close wording.
    RemoteSessionCovers& remoteCovers() const { return *m_covers; }
    // Names, tags, pins, archives with their undo bar, and the terminals' text size.
    SessionEdits& edits() const { return *m_edits; }
    // Find in the front conversation or the editor, and the front conversation's pages.
    WindowFind& finding() const { return *m_finding; }
    // How the window sees the runner's sessions.
    RunningSessions& running() const { return *m_running; }
    // Where the window starts sessions: the new-session sheet, the switcher and finding moved folders.
    NewSessions& newSessions() const { return *m_newSessions; }
    // What the window shows of the welcome.
    WindowWelcome& welcoming() const { return *m_welcoming; }
    // The files controller, the git changes panel, terminal links and other computers' files.
    WindowFiles& windowFiles() const { return *m_windowFiles; }
    // The git state of the front session's folder.
    WindowGit& windowGit() const { return *m_windowGit; }

    WindowRegistry* windows() const;
    // Every write tells observers.
    void setWindows(WindowRegistry* registry);
    std::optional<CorvaneError> launchFailure() const { return m_launchFailure; }
    void setLaunchFailure(std::optional<CorvaneError> failure) { m_launchFailure = std::move(failure); }

    // -- observable state --
    bool isWindowVisible() const { return m_isWindowVisible; }
    bool filterTouched() const { return m_filterTouched; }

    // The window list's filter. An equal filter does nothing; another marks the choice as the person's.
    SessionFilter filter() const;
    void setFilter(const SessionFilter& filter);

    // Opens an artifact's link; the default opens `https` links only.
    std::function<void(const QUrl&)> openLink;
    static bool openWithDesktop(const QUrl& url);

    // The window's undo stack: group archives and grid arrangements.
    QUndoStack& undoStack() { return *m_undoStack; }

    IndexStatus& indexStatus() const { return m_indexStatus; }
    // -- the keyboard --
    // The session's own terminal takes the keyboard.
    void focusTerminal();

    // -- the menu state --
    // What the menu bar may do now; replaced only by a snapshot that differs.
    const MenuState& menuState() const { return m_menuState; }
    // How many snapshots were built (each rebuild builds one).
    int menuStateBuilds() const { return m_menuStateBuilds; }
    // Gives Ctrl+Shift+W to "Close File" while the editor holds the keyboard, else to "Close Session View".
    void placeCloseShortcut();

    // -- root view --
    // The window's one title: the front session's name ("All Sessions" over the overview, else "Corvane"),
    // then " — " and its project's name when it has one.
    QString windowTitle() const;

    // The selection when it holds the dragged session and more, else the session's one row, else nothing.
    QList<SessionSummary> sessionsForDrop(const SessionKey& key) const;

Q_SIGNALS:
    void windowsChanged();
    void launchFailureChanged();
    void hasRestoredChanged();
    void touchedChanged();
    void menuStateChanged();

private:
    friend class WindowRegistry;

    // A primary model kept without a window stops its lists and flushes its state.
    void stopKept();
    // The record with each part's slice wired in.
    std::unique_ptr<WindowRecord> makeRecord();
    // The preview and the overview, wired to the tabs and the list.
    std::unique_ptr<WindowPreview> makePreview();

    const WindowID m_windowID;
    SessionStore& m_store;
    WallClock& m_clock;
    OpenSessions& m_openSessions;
    IndexStatus& m_indexStatus;
    WelcomeState& m_welcome;
    FirstStop& m_firstStop;
    // Held weakly: the runner outlives windows, but a window must not call into one that is gone.
    QPointer<SessionRunner> m_runner;
    TranscriptReader* m_transcripts;
    GitObserving* m_git;
    MachinesModel* m_machines;
    AppSettings* m_settings;
    FormatWatch* m_formatWatch;
    SettingsSaving* m_settingsSaving;
    PlanUsageWatch* m_planUsage;

    std::unique_ptr<UserProjects> m_ownUserProjects;
    UserProjects* m_userProjects;
    std::unique_ptr<WindowVisibility> m_ownVisibility;
    WindowVisibility* m_visibility;
    std::unique_ptr<SessionBrowserModel> m_ownProjectMembers;
    std::unique_ptr<SessionBrowserModel> m_ownArchivedProbe;
    SessionBrowserModel* m_projectMembers;
    SessionBrowserModel* m_archivedProbe;
    bool m_ownsAppLists = false;
    std::unique_ptr<SessionBrowserModel> m_browser;

    QPointer<WindowRegistry> m_windows;
    bool m_isWindowVisible = true;
    LifetimeGuard m_lifetime;

    std::unique_ptr<WindowLayout> m_layout;
    // Declared in this order so that the files go before the git state they read.
    std::unique_ptr<WindowGit> m_windowGit;
    std::unique_ptr<WindowFiles> m_windowFiles;
    std::unique_ptr<WindowPreview> m_previewing;
    std::unique_ptr<WindowProjects> m_projects;
    std::unique_ptr<Tabs> m_tabs;
    std::unique_ptr<WindowShells> m_shells;
    std::unique_ptr<WindowActions> m_actions;
    std::unique_ptr<ListPresentation> m_list;
    std::unique_ptr<WindowRecord> m_record;
    std::unique_ptr<ThreadFollower> m_threads;
    std::unique_ptr<RemoteSessionCovers> m_covers;
    std::unique_ptr<SessionEdits> m_edits;
    std::unique_ptr<WindowFind> m_finding;
    std::unique_ptr<RunningSessions> m_running;
    std::unique_ptr<NewSessions> m_newSessions;
    std::unique_ptr<WindowWelcome> m_welcoming;
    std::unique_ptr<QUndoStack> m_undoStack = std::make_unique<QUndoStack>();
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<CorvaneError>, m_launchFailure,
                               &AppModel::launchFailureChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, bool, m_filterTouched, &AppModel::touchedChanged)

    // The menu state: built now and again after each burst of changes to what a build reads.
    MenuState makeMenuState() const;
    void trackMenuState();
    void watchMenuInputs();
    void rebuildMenuStateLater();
    MenuState m_menuState;
    int m_menuStateBuilds = 0;
    bool m_menuRebuildPending = false;
    // Follows the selected tab's buffer, as of the last build, for its dirty and read-only changes.
    void watchMenuBuffer();
    QPointer<QObject> m_menuBuffer;
    QList<QMetaObject::Connection> m_menuBufferWatch;
};

} // namespace corvane
