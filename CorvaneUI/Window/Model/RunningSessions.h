#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/ThemeID.h"
#include "CorvaneModel/Lists/SessionFilter.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Providers/SessionReport.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Visibility/WindowID.h"
#include "CorvaneUI/Window/Model/RunningEntries.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvane {

struct Execution;
struct RunningSession;
class MachinesModel;
class OpenSessions;
class SessionBrowserModel;
class SessionRunner;
class Tabs;
class ThemeModel;
class ThreadFollower;
class WelcomeState;
class WindowPreview;
class WindowRecord;
class WindowShells;
class WindowVisibility;

// How a window sees the runner's sessions: which open row stands for which execution, the records shown for
// executions the index does not have yet, the runner's answers about a row, the runner's slots this window
// fills, and what the window lets go of when a computer answers or is removed. Main thread.
class RunningSessions : public QObject {
    Q_OBJECT

public:
    // What the part reads and asks beyond the runner; none reaches back into the window.
    struct Services {
        WindowID windowID;
        OpenSessions& openSessions;
        // The window's list, whose rows a running entry is matched against.
        SessionBrowserModel& browser;
        WelcomeState& welcome;
        WindowVisibility& visibility;
        Tabs& tabs;
        ThreadFollower& threads;
        WindowShells& shells;
        WindowRecord& record;
        WindowPreview& preview;
        MachinesModel* machines = nullptr;
        // None without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
        // Every window's part; none without a registry. Answered by the window registry.
        std::function<std::optional<QList<RunningSessions*>>()> windows;
        // Whether the window is seen, answered by the window, which keeps it.
        std::function<bool()> isWindowVisible;
    };

    explicit RunningSessions(Services services, QObject* parent = nullptr);
    ~RunningSessions() override;

    // -- provisional records --
    // The record shown for a running session the index does not have yet.
    static SessionSummary summary(const RunningSession& entry);
    static SessionSummary provisionalSummary(const SessionKey& key, const Execution& execution, Date at);

    // -- running sessions --
    using Resolver = RunningEntries::Resolver;
    using ResolvedTab = RunningEntries::ResolvedTab;
    // The row that stands for a running entry: its own key, the live execution the row resolves to, or the
    // same conversation on the same computer unless another live execution writes that row.
    static std::optional<SessionKey> listedTab(const RunningSession& entry, const QList<ResolvedTab>& rows);
    static std::optional<SessionKey> listedTab(const RunningSession& entry, const QList<SessionSummary>& rows,
                                               const Resolver& resolving);
    // The index row that the entry writes (or shares its conversation with) and that resolves to the entry.
    static std::optional<SessionSummary> row(const RunningSession& entry, const QList<SessionSummary>& rows,
                                             const Resolver& resolving);
    QList<ResolvedTab> resolvedTabs() const;
    // What to list for an entry: its own row, the row it writes, else a row made from the entry.
    SessionSummary listing(const RunningSession& entry) const;
    bool isListed(const RunningSession& entry) const;
    // Some window holds the entry: a listed tab stands for it or a window shows it in front.
    bool stands(const RunningSession& entry) const;
    // This window's front session is that execution, or resolves to it.
    bool isShowing(const SessionKey& execution) const;
    // A recorded launch ends the welcome and, outside a restore, becomes a tab unless one stands for it.
    void listRecorded(const RunningSession& entry);
    // Lists every live session that no open row stands for, in one change of the open list.
    void listRunningSessions();
    // Launches that ended before their agents named their conversations say so in the open list and the
    // window's front, in place of "starting".
    void nameEndedLaunches();
    // Lets the runner forget an ended execution that nobody lists or shows any more.
    void releaseIfEnded(const SessionKey& key);
    // Fills the runner's slots: the first window does, a primary window takes them over.
    void wireRunner();

    // -- runner queries --
    std::optional<SessionKey> runningKey(const SessionSummary& summary) const;
    std::optional<SessionKey> executionKey(const SessionSummary& summary) const;
    bool isRunning(const SessionSummary& summary) const;
    bool isRunningElsewhere(const SessionSummary& summary) const;
    std::optional<ReportedActivity> activity(const SessionSummary& summary) const;
    bool hasUnreadTurn(const SessionSummary& summary) const;
    // Without a runner every terminal is light. Read in place: valid until the themes change.
    const TerminalTheme& theme(const SessionSummary& summary) const;
    ThemeModel* themes() const;
    // A closing window lets the runner forget its front session when nothing lists or shows it any more.
    void releaseEndedSessions();
    // Whether some visible window's front session stands for the entry.
    bool isInAnyFront(const RunningSession& entry) const;
    // Names the terminal that put text on the clipboard, as this window sees it: "“Fix tests”", "A terminal
    // beside “Fix tests”", "A terminal", else "A session".
    QString programCopySource(const ExecutionID& execution) const;

    // -- awaiting servers --
    // A computer answered its hosting survey: its listed sessions stop waiting.
    void machineAnswered(const MachineID& machine);

    // -- front and running counts --
    // The runner holds a live execution under the key.
    bool isRunning(const SessionKey& key) const;
    // What the agent last reported for the execution the runner holds for the session.
    std::optional<SessionReport> report(const SessionSummary& summary) const;
    // Nothing runs it here and the last survey left open whether it runs elsewhere, or its computer is not
    // answering.
    bool isRunningStateUnknown(const SessionSummary& summary) const;
    // Repeated reports are ignored; becoming visible marks the front's unread turn read.
    void windowVisibilityChanged(bool visible);
    // For the session's key and, when it differs, its live writer's.
    void setTheme(const std::optional<ThemeID>& theme, const SessionSummary& summary);

    // -- machines: removals --
    // Lets go of what the window showed from a removed computer.
    void followMachineRemovals();
    void machineRemoved(const MachineID& machine);
    void stopFollowingMachineRemovals();
    std::optional<QUuid> machineRemovals() const { return m_machineRemovals; }

Q_SIGNALS:
    // The window is now seen or not, for the window to keep.
    void windowVisibleSet(bool visible);
    // The window list's filter is to change.
    void filterAsked(const SessionFilter& filter);
    // The window's record is to be written.
    void saveAsked();
    // The writers changed: the front session's artifacts are to be read again.
    void frontArtifactsToFollow();

private:
    SessionRunner* runner() const;

    Services m_services;
    OpenSessions& m_openSessions;
    SessionBrowserModel& m_browser;
    Tabs& m_tabs;
    // The token of this window's removal handler with the machines model.
    std::optional<QUuid> m_machineRemovals;
};

} // namespace corvane
