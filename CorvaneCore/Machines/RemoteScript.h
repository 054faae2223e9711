#pragma once

// The least of the machine connection that other subsystems build on until the ssh transport exists:
// the script a remote runner sends, what it answers, and the fresh marks scripts begin with.

#include "CorvaneModel/Processes/RemoteRunning.h"

#include <QByteArray>
#include <QString>

namespace corvane {

// A shell script for another computer. The runner frames it so that only what the body prints after
// `startMark` reaches `RemoteRunResult::output` (login banners and shell start-up noise stay out).
struct RemoteScript {
    QString startMark;
    QString body;

    bool operator==(const RemoteScript&) const = default;
};

// What a remote run printed after its start mark, cut at the run's output limit.
struct RemoteRunResult {
    QByteArray output;

    bool operator==(const RemoteRunResult&) const = default;
};

namespace RemoteToken {
// The prefix followed by 32 lower-case hexadecimal digits, fresh on every call.
QString make(const QString& prefix);
} // namespace RemoteToken

} // namespace corvane
