#pragma once

// How the machines service drives the hosting of sessions on other computers.

#include "CorvaneCore/RemoteScripts/HostingRecords.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

namespace corvane {

class MachineHosting {
public:
    virtual ~MachineHosting();

    // A connection is established: renew the computer's record and adopt what it holds.
    virtual QCoro::Task<void> machineConnected(RemoteHostLink link, RemoteHostedListing listing) = 0;
    // The connection is lost.
    virtual QCoro::Task<void> machineDisconnected(MachineID machine) = 0;
    // Live agent sessions hosted there.
    virtual QCoro::Task<QList<SessionKey>> runningSessions(MachineID machine) = 0;
    // Pids of shells held there by connections of their own; by default none.
    virtual QCoro::Task<QList<qint32>> connectionBoundShells(MachineID machine);
    // The computer is being removed.
    virtual QCoro::Task<void> machineRemoved(MachineID machine, bool stoppingSessions,
                                             std::optional<RemoteRemovalReach> reachedOver) = 0;

protected:
    MachineHosting() = default;
    MachineHosting(const MachineHosting&) = default;
    MachineHosting& operator=(const MachineHosting&) = default;
};

} // namespace corvane
