#pragma once

#include "CorvaneModel/Usage/UsageReport.h"

#include <QByteArray>
#include <QString>

namespace corvane {

// The facts about this computer that every update check sends: the distribution's major version (0 when
// it names none, and then none is sent), its name for the person, and the processor's architecture.
struct UsageSystem {
    qint64 osMajor = 0;
    QString osName = QStringLiteral("Linux");
    UsageReport::Architecture architecture = UsageReport::Architecture::x86_64;

    // From /etc/os-release and uname.
    static UsageSystem current();
    // From an os-release text (VERSION_ID, NAME) and uname's machine.
    static UsageSystem read(const QByteArray& osRelease, const QString& machine);

    bool operator==(const UsageSystem&) const = default;
};

} // namespace corvane
