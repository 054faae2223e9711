#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// The remote-control name each conversation was given, kept across rebuilds of the index. Callers
// holding a `SessionStore` reach it with a dynamic_cast.
class RemoteControlNameStore {
public:
    virtual ~RemoteControlNameStore() = default;

    // The name recorded for the conversation on the computer (none: this one).
    virtual QCoro::Task<std::optional<QString>> remoteControlName(QString conversation,
                                                                  std::optional<MachineID> machine) = 0;
    // Records the name; without `replacing` a name already recorded stays.
    virtual QCoro::Task<> recordRemoteControlName(QString name, QString conversation,
                                                  std::optional<MachineID> machine, Date date,
                                                  bool replacing) = 0;

protected:
    RemoteControlNameStore() = default;
};

} // namespace corvane
