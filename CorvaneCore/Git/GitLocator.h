#pragma once

#include "CorvaneModel/Files/FileSystemReading.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

// Finds this computer's git once, at start-up. Keeps no state.
namespace GitLocator {

// The first "git" on the environment's search path (the person's login shell's) that passes the test;
// "/usr/bin/git" is taken like any other. Without a test, a regular file this user may execute. A few
// file-system looks: run it off the main thread when the search path may hold slow folders.
std::optional<QString> locate(const QMap<QString, QString>& environment, const FileSystemReading& fileSystem,
                              const std::function<bool(const QString&)>& isExecutable = {});

// Other git programs that may stand in for the located one when it stops being executable. This
// computer installs git in one place only, so there are none.
QStringList alternatives(const QString& program);

} // namespace GitLocator

} // namespace corvane
