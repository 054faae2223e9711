#pragma once

#include "CorvaneModel/Processes/ProcessInspecting.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace corvane {

// Recognises Codex's shared background service, which every Codex session open here uses and which
// must never be signalled on behalf of one of them.
class CodexService {
public:
    CodexService() = delete;

    static const QSet<QString>& programNames();

    // The subset of `pids` that are the service: by their arguments, or by their executable's folder when
    // the arguments cannot be read.
    static QSet<qint32> services(const QSet<qint32>& pids, const ProcessInspecting& inspector);
    static bool isService(qint32 pid, const ProcessInspecting& inspector);
    static bool isService(const QStringList& arguments);
    static bool isServiceExecutable(const QString& path);
};

} // namespace corvane
