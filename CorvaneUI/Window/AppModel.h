#pragma once

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionFilter.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Visibility/WindowID.h"
#include "CorvaneUI/Window/WindowFrameKeeper.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppSettings;
class FirstStop;
class GitObserving;
class IndexStatus;
class MachinesModel;
class SessionBrowserModel;
class SessionRunner;
class TranscriptReader;
class UserProjects;
class WelcomeState;
class WindowRegistry;
class WindowVisibility;

// The model of one window: its front session and its share of the open-session list that every window shows,
// the sidebar and its folds, and the saving and restoring of the window's state. The primary window also keeps
// the application-wide lists in its saved state and alone adds pinned sessions to the open-session list.
// Main thread; observable fields notify only when their value really changes.
class AppModel : public QObject {
    Q_OBJECT

public:
    // Sizes of the overview's cards; the raw value is the saved index.
    enum class OverviewCardSize { small = 0, medium = 1, large = 2, larger = 3, largest = 4 };
    static std::optional<OverviewCardSize> overviewCardSize(qint64 rawValue);

    // Where the shell terminals sit beside the session's own terminal.
    enum class Placement { below, beside };
    static QString toRaw(Placement placement);
    static std::optional<Placement> placementFromRaw(const QString& text);

    using FrameRequest = corvane::FrameRequest;
    // Folder groups the person folded (false) or unfolded (true).
    using GroupFolds = QHash<ProjectKey, bool>;

    // What one window keeps across restarts; see `toJson` for its stored form.
    struct WindowState {
        struct Filters {
            bool showArchived = false;
            Filters() = default;
            explicit Filters(const SessionFilter& filter)
                : showArchived(filter.showArchived) {}
            SessionFilter applied(SessionFilter filter) const {
                filter.showArchived = showArchived;
                return filter;
            }
            bool operator==(const Filters&) const = default;
        };
        struct ShellLayout {
            std::optional<Placement> placement;
            std::optional<double> fraction;
            bool operator==(const ShellLayout&) const = default;
        };
        struct Unended {
            QString tab;
            std::optional<ExecutionID> execution;
            std::optional<OpenSessions::LostProcess::Cause> cause;
            bool operator==(const Unended&) const = default;
        };

        std::optional<QString> openSession;
        QStringList recent;
        bool sidebarVisible = true;
        std::optional<double> sidebarWidth;
        std::optional<qint64> overviewCardSize;
        std::optional<double> terminalFontSize;
        std::optional<QStringList> collapsedGroups;
        std::optional<QStringList> expandedGroups;
        std::optional<Filters> filters;
        std::optional<QStringList> foreignViews;
        std::optional<QString> frame;
        // The workspace files' own record, carried whole.
        std::optional<QJsonObject> files;
        std::optional<ShellLayout> shells;
        std::optional<QStringList> openEarlier;
        std::optional<bool> earlierProjectsOpen;
        std::optional<QList<Unended>> unended;
        std::optional<QStringList> closed;

        bool operator==(const WindowState&) const = default;
    };

    // A pin the person chose whose store write has not shown in the rows yet.
    struct PendingPin {
        bool pinned = false;
        // Absent while the write runs.
        std::optional<Date> settlesAt;
        bool operator==(const PendingPin&) const = default;
    };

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
        WindowVisibility* visibility = nullptr;
        SessionBrowserModel* projectMembers = nullptr;
        SessionBrowserModel* archivedProbe = nullptr;
    };

    static constexpr double defaultSidebarWidth = 320;
    static constexpr double minimumSidebarWidth = 220;
    static constexpr double maximumSidebarWidth = 720;
    static constexpr double defaultShellFraction = 0.4;
    static constexpr double defaultTerminalFontSize = 13;
    static constexpr std::chrono::milliseconds saveDelay{400};
    static constexpr std::chrono::seconds pinSettleDelay{2};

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
    // None without a runner, or once it is gone.
    SessionRunner* runner() const;
    TranscriptReader* transcripts() const { return m_transcripts; }
    GitObserving* git() const { return m_git; }

    WindowRegistry* windows() const { return m_windows; }
    // Every write tells observers.
    void setWindows(WindowRegistry* registry);
    std::optional<CorvaneError> launchFailure() const { return m_launchFailure; }
    void setLaunchFailure(std::optional<CorvaneError> failure) { m_launchFailure = std::move(failure); }
    std::optional<WindowID> placeTaken() const { return m_placeTaken; }
    void setPlaceTaken(std::optional<WindowID> taken) { m_placeTaken = std::move(taken); }

    // -- observable state --
    std::optional<WindowID> windowToRaise() const { return m_windowToRaise; }
    void setWindowToRaise(const std::optional<WindowID>& window) { m_windowToRaise = window; }
    bool sidebarVisible() const { return m_sidebarVisible; }
    void setSidebarVisible(bool visible) { m_sidebarVisible = visible; }
    double sidebarWidth() const { return m_sidebarWidth; }
    OverviewCardSize overviewCardSize() const { return m_overviewCardSize; }
    // A different size marks the choice as the person's and saves.
    void setOverviewCardSize(OverviewCardSize size);
    std::optional<SessionSummary> openSession() const { return m_openSession; }
    // Every write runs the following of the front session.
    void setOpenSession(const std::optional<SessionSummary>& summary);
    std::optional<SessionSummary> frontRow() const { return m_frontRow; }
    QSet<SessionKey> listSelection() const { return m_listSelection; }
    void setListSelection(const QSet<SessionKey>& keys) { m_listSelection = keys; }
    QSet<SessionKey> tabSelection() const { return m_tabSelection; }
    void setTabSelection(const QSet<SessionKey>& keys) { m_tabSelection = keys; }
    std::optional<SessionKey> terminalToFocus() const { return m_terminalToFocus; }
    void setTerminalToFocus(const std::optional<SessionKey>& key) { m_terminalToFocus = key; }
    QList<SessionKey> useOrder() const { return m_useOrder; }
    Placement shellPlacement() const { return m_shellPlacement; }
    void setShellPlacement(Placement placement);
    double shellFraction() const { return m_shellFraction; }
    QHash<ProjectKey, bool> groupFolds() const { return m_groupFolds; }
    QSet<ProjectKey> openEarlier() const { return m_openEarlier; }
    std::optional<bool> earlierProjectsOpen() const { return m_earlierProjectsOpen; }
    bool isProjectsExpanded() const { return m_isProjectsExpanded; }
    std::optional<FrameRequest> frameToArrange() const { return m_frameToArrange; }
    int frameRequests() const { return m_frameRequests; }
    std::optional<QString> frameToRestore() const { return m_frameToRestore; }
    bool placementKnown() const { return m_placementKnown; }
    std::optional<QString> frame() const { return m_frame; }
    bool isWindowVisible() const { return m_isWindowVisible; }

    bool hasRestored() const { return m_hasRestored; }
    bool isRestoring() const { return m_isRestoring; }
    bool saveHeldOff() const { return m_saveHeldOff; }
    std::optional<WindowState> pendingState() const { return m_pendingState; }
    const std::optional<WindowState>& writtenState() const { return m_writtenState; }
    std::optional<QSet<SessionKey>> rowKeysSeen() const { return m_rowKeysSeen; }

    bool foldsTouched() const { return m_foldsTouched; }
    bool earlierFoldsTouched() const { return m_earlierFoldsTouched; }
    bool filterTouched() const { return m_filterTouched; }
    bool fontSizeTouched() const { return m_fontSizeTouched; }
    bool sidebarWidthTouched() const { return m_sidebarWidthTouched; }
    bool overviewCardSizeTouched() const { return m_overviewCardSizeTouched; }

    // The window list's filter. An equal filter does nothing; another marks the choice as the person's.
    SessionFilter filter() const;
    void setFilter(const SessionFilter& filter);

    // The text size that terminals and editors share (only the primary window saves it).
    double terminalFontSize() const { return m_terminalFontSize; }

    QSet<SessionKey> foreignViewsAwaitingMachine() const { return m_foreignViewsAwaitingMachine; }
    QHash<SessionKey, PendingPin> pendingPins() const { return m_pendingPins; }
    void setPendingPin(const SessionKey& key, std::optional<PendingPin> pin);
    // Opens an artifact's link; the default opens `https` links only.
    std::function<void(const QUrl&)> openLink;
    static bool openWithDesktop(const QUrl& url);

    // -- reconciling with index rows --
    void reconcile(const QList<SessionSummary>& rows);
    SessionSummary overlayPendingPin(const SessionSummary& row);
    // Equal but for the last prompt, the last activity and the last opening.
    static bool drawsAlike(const SessionSummary& a, const SessionSummary& b);
    void refresh(const SessionSummary& summary);
    void frontsFollowTheirTabs();
    void frontFollowsItsTab();

    // -- queries --
    // The open entry that stands for the session: its own key, else the same conversation.
    std::optional<SessionSummary> listedEntry(const SessionSummary& summary) const;
    std::optional<SessionSummary> session(const SessionKey& key) const;
    bool isListable(const SessionSummary& summary) const;
    // Another window shows the session.
    bool isHeldElsewhere(const SessionKey& key) const;
    // Another window shows it: that window is asked to come forward, and its terminal to take the keyboard.
    bool claimedElsewhere(const SessionKey& key);
    // The key is this window's front session.
    bool holds(const SessionKey& key) const;
    // Only a running front session's terminal is asked; without a runner nothing runs.
    void takeKeyboard(const SessionKey& key);
    // Requests are cleared only while they still name what was done.
    void windowRaised(const WindowID& window);
    void terminalTookFocus(const SessionKey& key);

    // -- opening --
    void open(const SessionSummary& summary, bool recordingOpen = true);
    void reveal(const SessionSummary& summary);

    // -- the saved state --
    static constexpr QLatin1StringView windowStateKey{"window"};
    static QString stateKey(const WindowID& window);
    WindowState currentWindowState() const;
    // Asks for a write 0.4 s after the last change; held off until the window has restored.
    void saveWindowState();
    // Writes the current record at once and waits: the last save when the program quits.
    QCoro::Task<> saveForQuit();
    // Never throws: false when the record could not be encoded or stored.
    static QCoro::Task<bool> write(WindowState state, QString key, SessionStore& store);
    // A store failure is thrown; an undecodable record is logged and reads as none.
    QCoro::Task<std::optional<WindowState>> savedState(QString key);
    void applyWindowSettings(const WindowState& state);
    static std::optional<ProjectKey> groupKey(const QString& text);

    // -- restoring --
    QCoro::Task<> restore();

Q_SIGNALS:
    void windowsChanged();
    void windowToRaiseChanged();
    void sidebarVisibleChanged();
    void sidebarWidthChanged();
    void overviewCardSizeChanged();
    void openSessionChanged();
    void frontRowChanged();
    void listSelectionChanged();
    void tabSelectionChanged();
    void terminalToFocusChanged();
    void useOrderChanged();
    void shellPlacementChanged();
    void shellFractionChanged();
    void groupFoldsChanged();
    void openEarlierChanged();
    void earlierProjectsOpenChanged();
    void isProjectsExpandedChanged();
    void frameToArrangeChanged();
    void frameToRestoreChanged();
    void placementKnownChanged();
    void frameChanged();
    void launchFailureChanged();
    void hasRestoredChanged();
    void isRestoringChanged();
    void saveHeldOffChanged();
    void pendingStateChanged();
    void rowKeysSeenChanged();
    void touchedChanged();

private:
    friend class WindowRegistry;

    // A primary model kept without a window stops its lists and flushes its state.
    void stopKept();
    void followOpenSession(const std::optional<SessionSummary>& old);
    // The front's fresher row when it only differs in what changes with every turn.
    SessionSummary freshest(const SessionSummary& summary) const;
    void moveToFrontOfUse(const SessionKey& key);
    void flushWindowState();
    void discardWindowState();
    void startSaver(WindowState state, QString key);
    // Without a usable own row this run never writes or removes it.
    bool ownsItsRow() const { return !m_rowUnreadable; }
    QCoro::Task<> restoreSteps();
    QCoro::Task<> restoreOwnWindow(std::optional<WindowState> state);
    // The tabs that were not open yet, in their order.
    QCoro::Task<QList<SessionSummary>> rebuildTabs(WindowState state);
    QCoro::Task<> openOnto(SessionKey key);
    QCoro::Task<> restoreFront(std::optional<QString> saved, QList<SessionSummary> among);
    QCoro::Task<> restoreRecentlyClosed(QStringList saved);
    void recordOpen(const SessionKey& key);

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
    std::optional<WindowID> m_placeTaken;
    std::optional<WindowState> m_writtenState;
    std::shared_ptr<CancellationSource> m_stateSaver;
    QHash<SessionKey, PendingPin> m_pendingPins;
    QSet<SessionKey> m_foreignViewsAwaitingMachine;
    double m_terminalFontSize = defaultTerminalFontSize;
    std::optional<QJsonObject> m_files;
    bool m_isWindowVisible = true;
    bool m_rowUnreadable = false;
    LifetimeGuard m_lifetime;

    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<WindowID>, m_windowToRaise, &AppModel::windowToRaiseChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(AppModel, bool, m_sidebarVisible, true, &AppModel::sidebarVisibleChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(AppModel, double, m_sidebarWidth, defaultSidebarWidth,
                                         &AppModel::sidebarWidthChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(AppModel, OverviewCardSize, m_overviewCardSize, OverviewCardSize::medium,
                                         &AppModel::overviewCardSizeChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<SessionSummary>, m_openSession, &AppModel::openSessionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<SessionSummary>, m_frontRow, &AppModel::frontRowChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, QSet<SessionKey>, m_listSelection, &AppModel::listSelectionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, QSet<SessionKey>, m_tabSelection, &AppModel::tabSelectionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<SessionKey>, m_terminalToFocus,
                               &AppModel::terminalToFocusChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, QList<SessionKey>, m_useOrder, &AppModel::useOrderChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(AppModel, Placement, m_shellPlacement, Placement::below,
                                         &AppModel::shellPlacementChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(AppModel, double, m_shellFraction, defaultShellFraction,
                                         &AppModel::shellFractionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, GroupFolds, m_groupFolds, &AppModel::groupFoldsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, QSet<ProjectKey>, m_openEarlier, &AppModel::openEarlierChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<bool>, m_earlierProjectsOpen,
                               &AppModel::earlierProjectsOpenChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(AppModel, bool, m_isProjectsExpanded, true,
                                         &AppModel::isProjectsExpandedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<FrameRequest>, m_frameToArrange,
                               &AppModel::frameToArrangeChanged)
    int m_frameRequests = 0;
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<QString>, m_frameToRestore, &AppModel::frameToRestoreChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, bool, m_placementKnown, &AppModel::placementKnownChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<QString>, m_frame, &AppModel::frameChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<CorvaneError>, m_launchFailure,
                               &AppModel::launchFailureChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, bool, m_hasRestored, &AppModel::hasRestoredChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, bool, m_isRestoring, &AppModel::isRestoringChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, bool, m_saveHeldOff, &AppModel::saveHeldOffChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<WindowState>, m_pendingState, &AppModel::pendingStateChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, std::optional<QSet<SessionKey>>, m_rowKeysSeen,
                               &AppModel::rowKeysSeenChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, bool, m_foldsTouched, &AppModel::touchedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, bool, m_earlierFoldsTouched, &AppModel::touchedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, bool, m_filterTouched, &AppModel::touchedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, bool, m_fontSizeTouched, &AppModel::touchedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, bool, m_sidebarWidthTouched, &AppModel::touchedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppModel, bool, m_overviewCardSizeTouched, &AppModel::touchedChanged)
};

// The stored form: an object whose keys are the field names; absent fields are left out, never null; UUIDs
// upper case. A record without "recent" or "sidebarVisible", or with a field of the wrong type or an unknown
// placement or cause, throws `DecodingError`. A number JSON cannot carry throws `std::domain_error`.
QByteArray encode(const AppModel::WindowState& state);
AppModel::WindowState decodeWindowState(const QByteArray& json);

} // namespace corvane
