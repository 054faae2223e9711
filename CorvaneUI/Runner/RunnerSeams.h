#pragma once

// What the session runner asks of the services that are handed to it after construction: the format
// watch, the plan-usage watch, the usage counters and the remote-machines model. Each is optional and
// reached only through these few calls.

#include "CorvaneCore/Launching/LiveSurvey.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Providers/SessionReport.h"
#include "CorvaneModel/Usage/UsageWeek.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// Judges whether the agents' files still have the shape the system expects.
class FormatWatching {
public:
    // One live execution the application runs itself.
    struct Execution {
        ExecutionID id;
        ProviderInstance instance;
        // Its session has indexed activity after its launch.
        bool isPastStartup = false;
        bool operator==(const Execution&) const = default;
    };

    virtual ~FormatWatching() = default;
    // The version of every installed agent with a known version.
    virtual void installedVersions(const QHash<ProviderInstance, QString>& versions, Date at) = 0;
    virtual void observe(const LiveSurvey& survey, const QList<Execution>& executions, Date at) = 0;
};

// Takes plan limits from fresh status-line reports.
class PlanUsageObserving {
public:
    virtual ~PlanUsageObserving() = default;
    virtual void observe(const QHash<ExecutionID, SessionReport>& reports) = 0;
};

// Counts what happened, when the person agreed to share usage details.
class UsageRecording {
public:
    virtual ~UsageRecording() = default;
    virtual void record(const UsageWeek::Event& event) = 0;
};

// What the runner needs to know of other computers.
class MachinesKnowing {
public:
    virtual ~MachinesKnowing() = default;
    virtual bool isConnected(const MachineID& machine) const = 0;
    // The computer's display name; none when none is known.
    virtual std::optional<QString> name(const MachineID& machine) const = 0;
    // `name` followed by what keeps the computer from being used now (" is unreachable", " is not
    // connected", …), by the computer's current state.
    virtual QString notConnectedClause(const QString& name, const MachineID& machine) const = 0;
};

} // namespace corvane
