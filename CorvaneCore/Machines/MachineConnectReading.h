#pragma once

#include "CorvaneCore/Machines/MachineCheck.h"
#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/RemoteTool.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QMap>
#include <QString>

#include <utility>

namespace corvane::MachineConnectReading {

// The line refusing the computer: a system other than Linux and macOS, or either with BusyBox's tools;
// nothing when it is supported.
std::optional<MachineCheck> systemRefusal(const RemoteConnectReport& report);

// The checklist's system line: the refusal, else the system and its name.
MachineCheck systemLine(const RemoteConnectReport& report);

// Whether the computer's tmux can hold the system's sessions.
RemoteTmuxSupport tmuxSupport(const RemoteConnectReport& report);

// Whether an awk there can read what the watch loop finds, and which; unusable, the sentence names each awk asked
// and what it answered, and what to put on the PATH.
RemoteAwkSupport awkSupport(const RemoteConnectReport& report);

struct ExecutablePath {
    QString path;
    bool isOverride = false;
    bool operator==(const ExecutablePath&) const = default;
};

// Where each agent program is: the person's path for this computer when not empty, else the one found there.
QMap<ProviderID, ExecutablePath> executablePaths(const RemoteConnectReport& report,
                                                 const QMap<ProviderID, QString>& overrides);

// A connected computer's lines from its tmux to its runtime folder, in the checklist's order; the machines
// service adds reachability, the system, this computer and "already added".
QList<MachineCheck> checklist(const MachineFacts& facts, const RemoteConnectReport& report);

// "claude" or "codex", the probe key and tool name of an agent.
QString probeKey(ProviderID provider);

} // namespace corvane::MachineConnectReading
