#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Processes/ExecutionHost.h"
#include "CorvaneModel/Processes/ExitStatus.h"
#include "CorvaneModel/Processes/ProcessRef.h"

#include <QString>

#include <optional>

namespace corvane {

// Who started a process.
enum class ExecutionOrigin { corvane, external };

QString toRaw(ExecutionOrigin origin);
template <>
std::optional<ExecutionOrigin> fromRaw<ExecutionOrigin>(const QString& raw);
inline size_t qHash(ExecutionOrigin origin, size_t seed = 0) noexcept {
    return qHashEnum(origin, seed);
}
QJsonValue toJson(ExecutionOrigin origin);
template <>
ExecutionOrigin fromJson<ExecutionOrigin>(const QJsonValue& value);

// What a process is.
enum class ExecutionRole { agent, shell, console };

QString toRaw(ExecutionRole role);
template <>
std::optional<ExecutionRole> fromRaw<ExecutionRole>(const QString& raw);
inline size_t qHash(ExecutionRole role, size_t seed = 0) noexcept {
    return qHashEnum(role, seed);
}
QJsonValue toJson(ExecutionRole role);
template <>
ExecutionRole fromJson<ExecutionRole>(const QJsonValue& value);

// One launched process: an agent, a shell beside a session, or the console session.
struct Execution {
    ExecutionID id;
    ProviderID provider = ProviderID::claudeCode;
    // Folder the process was started in (a path on the computer that runs it).
    QString workingDirectory;
    Date launchedAt;
    ExecutionOrigin origin = ExecutionOrigin::corvane;
    std::optional<ProcessRef> pid;
    // Absent while the process runs.
    std::optional<ExitStatus> exit;
    ExecutionHost host;
    ExecutionRole role = ExecutionRole::agent;
    // The remote-control name the agent was launched with.
    std::optional<QString> remoteControlName;
    // The remote-control bridge entry this launch rejoined, when it rejoined one.
    std::optional<QString> rejoinedEntry;
    // Whether `rejoinedEntry` is known; when false, an absent entry tells nothing.
    bool isEntryKnown = false;

    bool isLive() const { return !exit.has_value(); }
    Execution ended(const ExitStatus& status) const;
    Execution withPid(const std::optional<ProcessRef>& pid) const;
    // True when a rejoined entry is known and matches the bridge (any bridge when none is given).
    bool rejoins(const std::optional<QString>& bridge) const;
    // The name under which the execution is listed for remote control, if any.
    std::optional<QString> listedName(const std::optional<QString>& bridge) const;

    bool operator==(const Execution&) const = default;
};

size_t qHash(const Execution& execution, size_t seed = 0) noexcept;

} // namespace corvane
