#pragma once

#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/RemoteTool.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QMap>
#include <QString>

#include <utility>

namespace corvane::MachineConnectReading {

// Whether the computer's tmux can hold the system's sessions.
RemoteTmuxSupport tmuxSupport(const RemoteConnectReport& report);

struct ExecutablePath {
    QString path;
    bool isOverride = false;
    bool operator==(const ExecutablePath&) const = default;
};

// Where each agent program is: the person's path for this computer when not empty, else the one found there.
QMap<ProviderID, ExecutablePath> executablePaths(const RemoteConnectReport& report,
                                                 const QMap<ProviderID, QString>& overrides);

// "claude" or "codex", the probe key and tool name of an agent.
QString probeKey(ProviderID provider);

} // namespace corvane::MachineConnectReading
