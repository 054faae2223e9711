#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Machines/RemoteSessionWording.h"
#include "CorvaneUI/Shells/SessionShells.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class ListPresentation;
class MachinesModel;
class SessionRunner;
class TabsView;
class WindowActions;
class WindowShells;

// What a window's terminals show over themselves while their computer cannot be reached, and how it words
// stopping and closing a session or a shell, naming the computer it runs on. Main thread.
class RemoteSessionCovers : public QObject {
    Q_OBJECT

public:
    // What the covers read; none reaches back into the window.
    struct Services {
        WallClock& clock;
        const TabsView& tabs;
        WindowShells& shells;
        WindowActions& actions;
        ListPresentation& list;
        MachinesModel* machines = nullptr;
        // None without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
    };

    using Overlay = RemoteSessionWording::Overlay;

    explicit RemoteSessionCovers(Services services, QObject* parent = nullptr);
    ~RemoteSessionCovers() override;

    // What the terminal of a session that may run on another computer shows over itself; none when it is
    // reachable. The date words a kept tab's wait; none means the window clock's now.
    std::optional<Overlay> remoteOverlay(const SessionSummary& summary,
                                         std::optional<Date> at = std::nullopt) const;
    // The card over a shell terminal held on a computer that is not connected; none while it can be reached.
    std::optional<Overlay> shellOverlay(const SessionShells::Shell& shell) const;
    // Asks the session's computer to connect; returns at once, the overlay follows the computer's state.
    void connectMachine(const SessionSummary& summary);
    QString connectionDroppedSentence(const SessionSummary& summary) const;
    // The stop button's label, the stop question's title and the stop help, naming the computer it runs on.
    QString stopLabel(const SessionSummary& summary) const;
    QString stopTitle(const SessionSummary& summary) const;
    QString stopHelp(const SessionSummary& summary) const;
    // The title of the stop question the window asks now.
    QString stopQuestionTitle() const;
    // Why the tab cannot close now; none when it may.
    std::optional<QString> closeRefusal(const SessionSummary& summary) const;
    QString closeButtonHelp(const SessionSummary& summary) const;
    QString shellHelp(const SessionShells::Shell& shell) const;
    QString shellCloseHelp(const SessionShells::Shell& shell) const;

private:
    SessionRunner* runner() const;
    bool isRunning(const SessionSummary& summary) const;
    // The computer a stop concerns: the live execution's, else the session's.
    std::optional<MachineID> stoppingMachine(const SessionSummary& summary) const;
    QString machineNameOrFallback(const MachineID& machine) const;
    std::optional<MachineState> machineStateOf(const MachineID& machine) const;
    QString notConnectedClauseOf(const MachineID& machine) const;
    Overlay overlayOn(const MachineID& machine, bool keptTab) const;
    Overlay keptTabOverlay(const MachineID& machine, Date at) const;

    Services m_services;
};

} // namespace corvane
