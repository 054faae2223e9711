#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Projects/Machine.h"

#include <QCoroTask>
#include <QList>

namespace corvane {

// The other computers the person added, and what the index holds of them.
class MachineStore {
public:
    virtual ~MachineStore() = default;

    // Every usable saved computer, oldest first.
    virtual QCoro::Task<QList<Machine>> machines() = 0;
    // Inserts the computer, or updates its name, destination, icon, connection flag and agent paths.
    virtual QCoro::Task<> saveMachine(Machine machine) = 0;
    virtual QCoro::Task<> removeMachine(MachineID id) = 0;
    // The computer's listed sessions, archived ones included.
    virtual QCoro::Task<int> listedSessionCount(MachineID id) = 0;
    // Deletes the sessions, folders, read positions and parked prompts the computer brought in; the
    // person's own data stays.
    virtual QCoro::Task<> forgetDerivedRows(MachineID id) = 0;

protected:
    MachineStore() = default;
};

} // namespace corvane
