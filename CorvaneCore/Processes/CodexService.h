#pragma once

#include "CorvaneModel/Processes/ProcessInspecting.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace corvane {

// Recognises Codex's shared background service ("codex app-server"), which every Codex session on a
// computer uses and which is therefore never signalled nor counted as one session's process.
namespace CodexService {

// "codex" and "codex.js".
const QSet<QString>& programNames();

// The first or second argument names a Codex program and "app-server" follows it.
bool isService(const QStringList& arguments);
// A folder of the path is "app-server-daemon".
bool isServiceExecutable(const QString& executablePath);

// The processes among `pids` that are the service: by their arguments, or, for those whose arguments
// cannot be read, by the executable path of the process table's "codex" processes.
QSet<qint32> services(const QSet<qint32>& pids, const ProcessInspecting& inspector);
bool isService(qint32 pid, const ProcessInspecting& inspector);

} // namespace CodexService

} // namespace corvane
