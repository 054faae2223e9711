#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Shells/ShellClosing.h"

#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

struct Execution;
class ListPresentation;
class MachinesModel;
class OpenSessions;
class SessionRunner;
class SessionStore;
class Tabs;

// The shells beside a window's sessions: opening one, the keyboard's way to it, hiding and closing them with
// the question about programs still running, and ending them all before a tab goes. Main thread; fields
// notify only when their value changes.
class WindowShells : public QObject {
    Q_OBJECT

public:
    // What the shells reach beyond the tabs; none reaches back into the window.
    struct Services {
        SessionStore& store;
        WallClock& clock;
        OpenSessions& openSessions;
        Tabs& tabs;
        ListPresentation& list;
        MachinesModel* machines = nullptr;
        // None without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
    };

    explicit WindowShells(Services services, QObject* parent = nullptr);
    ~WindowShells() override;

    static constexpr int shellFocusChecks = 10;
    static constexpr std::chrono::milliseconds shellFocusSpacing{50};
    static constexpr std::chrono::seconds shellLaunchWait{10};
    static constexpr std::chrono::seconds shellEndWait{7};
    static constexpr std::chrono::milliseconds shellPollInterval{50};

    // -- shells beside the front session --
    // None without a runner.
    SessionShells* shells() const;
    bool showsShells() const;
    // The key a session's shells stand under: its listed tab's, else its own.
    SessionKey shellOwner(const SessionSummary& summary) const;
    // The key the front session's shells stand under.
    std::optional<SessionKey> frontShellOwner() const;
    // The first candidate that is a folder here, tested on a worker; another computer's first candidate.
    QCoro::Task<std::optional<QString>> shellFolder(SessionSummary summary) const;
    // Does not look at the disk.
    bool canOpenShell(const SessionSummary& summary) const;
    bool canOpenShell() const;
    bool canToggleShells() const;
    void toggleShells();
    // None: beside the front session. A session not in front opens first.
    void newShell(const std::optional<SessionSummary>& beside = std::nullopt);
    void focusFrontShell(const SessionKey& owner);
    bool shellHasKeyboard(const SessionKey& owner) const;
    void hideShells();
    // Asks the shell's view for the keyboard and checks, up to ten times, that it keeps it.
    void focusShell(const ExecutionID& shell);
    void selectShell(const ExecutionID& shell);
    void shellTookFocus(const ExecutionID& shell);
    std::optional<ExecutionID> shellToFocus() const { return m_shellToFocus; }
    qint64 shellFocusSerial() const { return m_shellFocusSerial; }
    // The runner's launch failure first, then the shells registry's.
    std::optional<CorvaneError> launchFailureShown() const;
    void dismissLaunchFailure();

    // -- tabs for shells --
    // Gives a tab to each session that has shells beside it but no tab.
    QCoro::Task<> listShellTabs();
    // The person opened a shell beside the session: it becomes a tab, first in use.
    void listForShell(const SessionSummary& summary);

    // -- closing shells --
    std::optional<ShellClosing> closingShells() const { return m_closingShells; }
    // Every write tells observers.
    void setClosingShells(const std::optional<ShellClosing>& closing);
    // A live tmux shell on a computer that is not connected.
    bool isOutOfReach(const Execution& execution) const;
    // A live shell under the key is held in tmux on a computer that is not connected.
    bool hasShellsOutOfReach(const SessionKey& owner) const;
    // The programs in the foreground of the session's shells on this computer.
    QStringList busyShellPrograms(const SessionSummary& summary) const;
    // The busy programs beside the session, other computers asked too; empty without a runner.
    QCoro::Task<QStringList> busyShellProgramsAsking(SessionSummary summary);
    // Closes one shell, asking first when a program runs in it; one out of reach only beeps.
    void closeShell(const ExecutionID& shell);
    void confirmClosingShells();
    // Ends every shell under the owner key and waits for them; true when none remains.
    QCoro::Task<bool> endShells(SessionKey owner);
    // Closes the tab with its shells, asking first when programs run in them; out of reach only beeps.
    void closeWithShells(const SessionSummary& summary);
    // Ends the shells, then closes the tab when none remains.
    QCoro::Task<> closeWithShellsNow(SessionSummary summary);

Q_SIGNALS:
    void closingShellsChanged();
    void shellToFocusChanged();
    // The window's record is to be written.
    void saveAsked();
    // The session's own terminal is to take the keyboard.
    void focusTerminalAsked();

private:
    SessionRunner* runner() const;
    QStringList shellFolderCandidates(const SessionSummary& summary) const;
    static QCoro::Task<> openShellWhenFound(QPointer<WindowShells> self, SessionSummary served);
    static QCoro::Task<> watchShellFocus(QPointer<WindowShells> self, ExecutionID shell, qint64 serial);
    std::optional<SessionShells::Shell> findShell(const ExecutionID& id) const;
    static QCoro::Task<> askThenHangUp(QPointer<WindowShells> self, QPointer<SessionShells> registry,
                                       ExecutionID id, bool asking);
    QCoro::Task<> closeWithShellsAsking(SessionSummary summary);

    Services m_services;
    SessionStore& m_store;
    WallClock& m_clock;
    OpenSessions& m_openSessions;
    Tabs& m_tabs;
    MachinesModel* m_machines;
    qint64 m_shellFocusSerial = 0;
    // Cancelled as the window's part goes: a focus watch still waiting between its checks ends with it, rather
    // than staying suspended behind a timer that no loop runs any more.
    CancellationSource m_focusWatches;
    std::optional<ShellClosing> m_closingShells;
    Q_OBJECT_BINDABLE_PROPERTY(WindowShells, std::optional<ExecutionID>, m_shellToFocus,
                               &WindowShells::shellToFocusChanged)
};

} // namespace corvane
