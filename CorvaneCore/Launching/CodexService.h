#pragma once

#include "CorvaneModel/Processes/ProcessInspecting.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace corvane {

// Codex's shared background service: a Codex process started with "app-server", which holds Codex
// conversations without being an agent session of its own. The system never signals it.
namespace CodexService {

// "codex" and "codex.js".
const QSet<QString>& programNames();
inline constexpr QLatin1StringView serviceArgument{"app-server"};
inline constexpr QLatin1StringView daemonFolder{"app-server-daemon"};
inline constexpr QLatin1StringView processName{"codex"};

bool isService(qint32 pid, const ProcessInspecting& inspector);
// The pids among `pids` that are the service. A pid whose arguments cannot be read is the service only
// when the process table shows its executable under the daemon folder.
QSet<qint32> services(const QSet<qint32>& pids, const ProcessInspecting& inspector);
// The program (first or second argument, whichever first names Codex) is followed right away by
// "app-server".
bool isServiceArguments(const QStringList& arguments);
// One part of the path is exactly the daemon folder.
bool isServiceExecutablePath(const QString& path);

} // namespace CodexService

} // namespace corvane
