#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Machines/MachineCopying.h"

#include <QList>
#include <QSet>
#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvane {

// What a window asks of the person's other computers: whether one is connected, its name and state,
// whether the window shows it at all, and the start of following their states. Main thread.
class MachinesModel {
public:
    virtual ~MachinesModel() = default;

    // False for an unknown computer.
    virtual bool isConnected(const MachineID& machine) const = 0;
    // None for an unknown computer.
    virtual std::optional<QString> name(const MachineID& machine) const = 0;
    // The computer's connection state; none for an unknown computer or one not heard from yet.
    virtual std::optional<MachineState> state(const MachineID& machine) const = 0;
    // True for none (this computer); another computer only while it has a badge and is not being removed.
    virtual bool shows(const std::optional<MachineID>& machine) const = 0;
    // Starts following the computers' states; a second call does nothing.
    virtual void start() = 0;
    // The badges of the known computers in display order.
    virtual QList<MachineBadge> orderedBadges() const { return {}; }
    // The home folder on a computer; none when it is not known.
    virtual std::optional<QString> home(const MachineID&) const { return std::nullopt; }
    // Handlers called on the main thread after a computer was removed; a failed removal calls none.
    virtual void addRemovalHandler(const QUuid&, std::function<void(const MachineID&)>) {}
    virtual void removeRemovalHandler(const QUuid&) {}
    // Ends once the computer is connected, at once when it is. A cancelled token withdraws the wait, which then
    // ends with `CancellationError`.
    virtual QCoro::Task<> waitUntilConnected(MachineID machine, CancellationToken cancelled) = 0;
    // The last word about a computer's connection; none for an unknown computer or one never connected.
    virtual std::optional<MachineStatus> status(const MachineID&) const { return std::nullopt; }
    // Asks the machine service to connect the computer; ends once the attempt was made, and the outcome
    // arrives as state changes.
    virtual QCoro::Task<> connect(MachineID) { co_return; }
    // One entry per computer whose transcripts are being copied to this one, in the order they are shown.
    virtual QList<MachineCopying> copying() const { return {}; }
    // The computers whose state has not settled yet.
    virtual QSet<MachineID> unsettled() const { return {}; }
    // Handlers called on the main thread after the badges, their states, `copying`, `unsettled` or a status
    // changed; one call may stand for several changes.
    virtual void addChangeHandler(const QUuid&, std::function<void()>) {}
    virtual void removeChangeHandler(const QUuid&) {}

protected:
    MachinesModel() = default;
    MachinesModel(const MachinesModel&) = default;
    MachinesModel& operator=(const MachinesModel&) = default;
};

} // namespace corvane
