#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Machines/RemoteSessionWording.h"

#include <QString>

#include <functional>
#include <optional>

namespace corvane {

struct WorkspaceModel;

// What the card over (or in place of) the terminal of a session on another computer says.
using RemoteOverlay = RemoteSessionWording::Overlay;

// What the workspace asks of its window about remote computers, conversation find and terminal links. Each is
// a function so that the window's own answers can be given in; `standIns` answers from what the window model
// already knows (its remote cards, connecting and wording among them) and otherwise as if nothing were found or
// refused.
struct WorkspaceLinks {
    // None: no card. The date is the moment to word it for; none means now.
    std::function<std::optional<RemoteOverlay>(const SessionSummary&, std::optional<Date>)> remoteOverlay;
    std::function<void(const SessionSummary&)> connectMachine;
    // The session conversation find searches in.
    std::function<std::optional<SessionKey>()> findTarget;
    std::function<std::function<bool(const QString&)>(const SessionKey&)> linkOpener;
    std::function<std::function<void()>(const SessionKey&)> dropRefusal;
    std::function<std::optional<MachineID>(const SessionKey&)> terminalMachine;
    std::function<QString(const SessionSummary&)> connectionDroppedSentence;

    static WorkspaceLinks standIns(const WorkspaceModel& app);
    // "The connection to studio dropped. The agent may go on running there until studio notices, which can
    // take a while."; "its computer" without a name.
    static QString connectionDropped(const std::optional<QString>& machineName);
};

} // namespace corvane
