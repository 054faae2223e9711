#pragma once

#include "CorvaneCore/Processes/HostedSurvey.h"
#include "CorvaneCore/Services/CoreServices.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/AppServices/SettingsSaving.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QProperty>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppModel;
class CommitMessages;
class FileServices;
class InstallationUpdateModel;
class LaunchLocationGuard;
class LocalSubfolders;
class MachinesModel;
class RunnerMachines;
class OpenSessions;
class OpenSessionsHolds;
class PhoneConsole;
class QuitGuard;
class SessionBrowserModel;
class SessionOverviewModel;
class SessionRunner;
class ThemeModel;
class UserProjects;
class WindowRegistry;
class WindowVisibility;
class FormatWatch;
class PlanUsageWatch;
class DockBadge;
class UnityLauncherTile;
class AppUpdates;
class UsageQuestion;
class UpdatesForQuit;

// The composition root of the program: made once, it owns every application-wide service and model for the
// life of the process. `run()` builds them in a fixed order (the login environment, whose answer the support
// folder's configuration and a first check of the tmux this process finds do not wait for, the platform
// services, the program's tmux server, git, the agents, the core services, the session runner with its
// terminals and themes, window visibility, the format watch, the launcher badge, the open-session list, the
// person's projects, the phone console, and last the window registry whose factory makes one window model per
// window), then, once the open windows' first lists have come (a second at most),
// leaves the console's start running, starts the indexer and leaves the wait for its first settle running.
// The start-up view shows its progress or its failure; the quit guard is handed the runner and the console.
// Main thread.
//
// Going, it only lets go of what it holds; stopping sessions belongs to the quit guard.
class Bootstrap final : public QObject {
    Q_OBJECT

public:
    // What start-up takes from its surroundings; tests replace parts of it.
    struct Surroundings {
        // The folder of the auxiliary programs ("corvane-hook", "tmux"): the one that holds the program.
        QString auxiliaryFolder;
        // The file of the person's defaults; empty: the standard one.
        QString defaultsPath;
        // The runtime folder of the one-instance guard; empty: the standard one.
        QString runtimeFolder;
        // Starts the indexer; empty: the core services' own start.
        std::function<QCoro::Task<void>(const CoreServices&)> startIndexer;
        TerminalViewRegistry::Renderer renderer = TerminalViewRegistry::defaultRenderer;
        // Whether window visibility follows the displays' sleep and the screen lock over D-Bus.
        bool watchesScreens = true;
        // The build's version and revision as compiled in; either may be absent.
        std::optional<QString> version;
        std::optional<QString> revision;
        // The bus the launcher entry's count goes out on; absent: the session bus.
        std::optional<QDBusConnection> launcherBus;
        // The source folder this copy was built from, named by the update window.
        QString sourceFolder;
        // The ssh program and the ssh server configuration read on other computers; empty: the standard ones.
        QString ssh;
        QString sshdConfig;
        // How long the settled launch waits at most for the tmux check and the database to begin before it
        // says so (and the first window opens) all the same: a slow support folder does not hold it back.
        std::chrono::milliseconds launchSettledWait{50};
    };

    // The follow-up tasks that `run()` leaves running, by name, for the log and for tests.
    static constexpr QLatin1StringView consoleTask{"console"};
    static constexpr QLatin1StringView settleTask{"settle"};
    static constexpr QLatin1StringView machinesTask{"machines"};
    // How long the console's and the indexer's start wait for the windows' first lists at most, and the
    // frame they leave the lists to be drawn in once answered.
    static constexpr std::chrono::milliseconds firstListWait{1000};
    static constexpr std::chrono::milliseconds firstListPaint{16};

    explicit Bootstrap(Surroundings surroundings, QObject* parent = nullptr);
    ~Bootstrap() override;

    // The start-up sequence. Any number of calls; only the first does anything. Never throws.
    QCoro::Task<void> run();

    // The quit guard whose references start-up sets; must outlive this object.
    void setQuitGuard(QuitGuard* guard) { m_quitGuard = guard; }
    // A window waits for its content: its list is read as soon as its model can be made, beside the taking
    // back of the sessions left in tmux, rather than after it.
    void expectWindow(const WindowID& window);

    // -- published state (each notifies through its signal) --
    // Absent until start-up made it; every assignment notifies.
    WindowRegistry* windows() const { return m_windowsTold ? m_windows.get() : nullptr; }
    // Equal writes notify nobody.
    std::optional<CorvaneError> failure() const { return m_failure; }
    QBindable<std::optional<CorvaneError>> bindableFailure() { return &m_failure; }
    bool isIndexing() const { return m_isIndexing; }
    QBindable<bool> bindableIsIndexing() { return &m_isIndexing; }
    bool hasRun() const { return m_hasRun; }
    QBindable<bool> bindableHasRun() { return &m_hasRun; }
    const CoreServices* services() const { return m_services ? &*m_services : nullptr; }
    ThemeModel* themes() const { return m_themes.get(); }
    OpenSessionsHolds* openSessionsHolds() const { return m_openSessionsHolds.get(); }
    SessionRunner* runner() const { return m_runner.get(); }
    // The agent programs' updates, made with the runner.
    InstallationUpdateModel* updates() const { return m_updates.get(); }
    // The one phone console, made once the runner and the lists exist.
    PhoneConsole* phone() const { return m_phone.get(); }

    // -- made by the initializer --
    UserDefaults& defaults() const { return *m_defaults; }
    AppSettings& settings() const { return *m_settings; }
    IndexStatus& indexStatus() const { return *m_indexStatus; }
    WelcomeState& welcome() const { return *m_welcome; }
    SettingsSaving& settingsSaving() const { return *m_settingsSaving; }
    FirstStop& firstStop() const { return *m_firstStop; }
    // Made with the standard defaults before start-up runs, so the settings can show and hide agents at once.
    PlanUsageWatch& planUsage() const { return *m_planUsage; }
    AppUpdates& appUpdates() const { return *m_appUpdates; }
    UsageQuestion& usageQuestion() const { return *m_usageQuestion; }

    // -- made by `run()`, kept here and handed to the windows --
    TerminalViewRegistry* terminals() const { return m_terminals.get(); }
    FileServices* fileServices() const { return m_fileServices.get(); }
    WindowVisibility* visibility() const { return m_visibility.get(); }
    FormatWatch* formatWatch() const { return m_formatWatch.get(); }
    DockBadge* dockBadge() const { return m_dockBadge.get(); }
    OpenSessions* openSessions() const { return m_openSessions.get(); }
    UserProjects* userProjects() const { return m_userProjects.get(); }
    // Absent without a machines service.
    MachinesModel* machines() const { return m_machines.get(); }
    const QStringList& followUpTasks() const { return m_followUps; }

    // The window-model factory the registry is given.
    std::unique_ptr<AppModel> makeWindowModel(const WindowID& window);

    // The build text: the version and the revision, those present, joined with one blank; none when neither
    // is.
    static std::optional<QString> buildText(const std::optional<QString>& version,
                                            const std::optional<QString>& revision);
    // The per-user folder the support folder lives in, made when missing; throws what kept it from being
    // made.
    static QString applicationSupportDirectory();

Q_SIGNALS:
    void windowsChanged();
    void failureChanged();
    void isIndexingChanged();
    void hasRunChanged();
    void servicesChanged();
    void themesChanged();
    void openSessionsHoldsChanged();
    void runnerChanged();
    void updatesChanged();
    void phoneChanged();
    // Step 2's answer: false when another copy runs and this one stops. True comes once the tmux check and
    // the database have begun, so that the first window's making and drawing hold back neither (or after
    // the surroundings' `launchSettledWait`, whichever is first).
    void launchSettled(bool goesOn);
    // A later copy asked this one to bring its front window forward.
    void raiseRequested();

private:
    struct Start;
    QCoro::Task<void> sequence();
    // Records a start-up failure; see the failure handling of `run()`.
    void fail(const CorvaneError& error);
    void failWith(const std::exception& error);
    QCoro::Task<void> buildInterface(Start& start);
    QCoro::Task<void> settleIndex();
    // Whether the index holds any of this computer's sessions.
    QCoro::Task<bool> indexHoldsThisComputer();
    // Until the first result of every open window's list has been handled and had a frame to be drawn
    // in, or `firstListWait` has passed.
    QCoro::Task<void> firstListsShown();
    // Step 22: the console over the landed listener, handed to the quit guard; started later.
    void buildConsole(Start& start);
    QCoro::Task<void> startConsole(QList<HostedSurvey::Adoption> consoles);
    // Emits `launchSettled(true)` the first time it is called.
    void settleLaunch();

    Surroundings m_surroundings;
    QuitGuard* m_quitGuard = nullptr;
    QStringList m_followUps;
    LifetimeGuard m_lifetime;
    bool m_launchSettled = false;

    // Declared in the order of making; they go in reverse, the windows first.
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<SettingsSaving> m_settingsSaving;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<IndexStatus> m_indexStatus;
    std::unique_ptr<WelcomeState> m_welcome;
    std::unique_ptr<FirstStop> m_firstStop;
    // Kept longer than the runner, which tells it of its reports until it goes.
    std::unique_ptr<PlanUsageWatch> m_planUsage;
    std::unique_ptr<AppUpdates> m_appUpdates;
    std::unique_ptr<UsageQuestion> m_usageQuestion;
    std::unique_ptr<UpdatesForQuit> m_updatesForQuit;
    std::unique_ptr<LaunchLocationGuard> m_launchGuard;
    std::optional<CoreServices> m_services;
    std::unique_ptr<TerminalViewRegistry> m_terminals;
    std::unique_ptr<ThemeModel> m_themes;
    // Made with step 18 and 19 but kept longer than the runner, which tells the watch of its surveys until
    // it goes.
    std::unique_ptr<FormatWatch> m_formatWatch;
    std::unique_ptr<UnityLauncherTile> m_launcherTile;
    std::unique_ptr<SessionRunner> m_runner;
    std::unique_ptr<InstallationUpdateModel> m_updates;
    std::unique_ptr<WindowVisibility> m_visibility;
    std::unique_ptr<DockBadge> m_dockBadge;
    std::unique_ptr<OpenSessions> m_openSessions;
    std::unique_ptr<OpenSessionsHolds> m_openSessionsHolds;
    std::unique_ptr<UserProjects> m_userProjects;
    // Before the file services, whose buffers ask it until they go.
    std::unique_ptr<MachinesModel> m_machines;
    std::shared_ptr<RunnerMachines> m_runnerMachines;
    std::unique_ptr<FileServices> m_fileServices;
    std::shared_ptr<CommitMessages> m_commitMessages;
    std::unique_ptr<SessionBrowserModel> m_projectMembers;
    std::unique_ptr<SessionBrowserModel> m_archivedProbe;
    // The one loop that reads the overview's latest prompts and replies for every window.
    std::unique_ptr<SessionOverviewModel> m_overview;
    // The console's folder reads; kept longer than the console, which reads through it.
    std::unique_ptr<LocalSubfolders> m_consoleFolders;
    // Kept shorter than everything it reads and longer than the windows, which follow it.
    std::unique_ptr<PhoneConsole> m_phone;
    std::unique_ptr<WindowRegistry> m_windows;
    QList<WindowID> m_expectedWindows;
    // The registry is made, and its waiting windows' lists read, before the held sessions are back; it is
    // published only once they are.
    bool m_windowsTold = false;

    Q_OBJECT_BINDABLE_PROPERTY(Bootstrap, std::optional<CorvaneError>, m_failure, &Bootstrap::failureChanged)
    Q_OBJECT_BINDABLE_PROPERTY(Bootstrap, bool, m_isIndexing, &Bootstrap::isIndexingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(Bootstrap, bool, m_hasRun, &Bootstrap::hasRunChanged)
};

} // namespace corvane
