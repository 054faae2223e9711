/*
 * Maps the read-only flag of the file system that holds a folder to one of two locations, and each
 * location to its wording.
 */
#include "CorvaneUI/AppStatus/LaunchLocation.h"

#include <QFile>

#include <sys/statvfs.h>

namespace corvane {

// The flag alone decides; the folder is not looked at.
LaunchLocation LaunchLocations::of(const QString&, bool readOnly) {
    return readOnly ? LaunchLocation::readOnlyVolume : LaunchLocation::settled;
}

LaunchLocation LaunchLocations::of(const QString& folder) {
    struct statvfs facts {};
    if (::statvfs(QFile::encodeName(folder).constData(), &facts) != 0) return of(folder, false);
    // ST_RDONLY is one bit among several mount flags, hence the mask.
    return of(folder, (facts.f_flag & ST_RDONLY) != 0);
}

QString LaunchLocations::place(LaunchLocation location) {
    switch (location) {
    case LaunchLocation::settled:
        return QStringLiteral("where it is");
    case LaunchLocation::readOnlyVolume:
        return QStringLiteral("a disk it can\u2019t write to");
    }
    // Reached only by a value outside the enum.
    return {};
}

QString LaunchLocations::caseName(LaunchLocation location) {
    return location == LaunchLocation::settled ? QStringLiteral("settled") : QStringLiteral("readOnlyVolume");
}

} // namespace corvane
