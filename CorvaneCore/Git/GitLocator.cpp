/*
 * Tries the candidate paths for git in order and gives back the first that passes a test, or
 * nothing when none does; later candidates are then not tested.
 */
#include "CorvaneCore/Git/GitLocator.h"

#include "CorvaneModel/Processes/ExecutableSearch.h"

namespace corvane {

std::optional<QString> GitLocator::locate(const QMap<QString, QString>& environment,
                                          const FileSystemReading& fileSystem,
                                          const std::function<bool(const QString&)>& isExecutable) {
    // Calling an empty std::function throws, so the check for an executable file takes its place.
    const auto test = isExecutable ? isExecutable
                                   : std::function<bool(const QString&)>(&ExecutableSearch::isExecutableFile);
    for (const QString& candidate :
         ExecutableSearch::candidates(QStringLiteral("git"), environment, fileSystem)) {
        if (test(candidate)) return candidate;
    }
    return std::nullopt;
}

QStringList GitLocator::alternatives(const QString&) {
    return {};
}

} // namespace corvane
