/*
 * Cuts a folder off the front of a file's path, and uses that to shorten paths in the home folder.
 */
#include "CorvaneUI/Editors/ProjectPaths.h"

#include "CorvaneCore/ProjectFiles/FilePaths.h"

namespace corvane {

std::optional<QString> ProjectPaths::prefixed(const QString& file, const QString& folder) {
    QString prefix = folder;
    // With the "/" added, "/w/app" does not match "/w/apple/x", and the folder itself gives none.
    if (!prefix.endsWith(u'/')) prefix += u'/';
    if (file.startsWith(prefix) && file.size() > prefix.size()) return file.mid(prefix.size());
    return std::nullopt;
}

QString ProjectPaths::abbreviatingHome(const QString& file, const QString& home, ResolvedPaths& paths) {
    auto inside = prefixed(FilePaths::standardized(file), FilePaths::standardized(home));
    // Tried only when the plain spelling fails, for a file or home reached through links; the part
    // after "~/" is then the resolved one.
    if (!inside) inside = prefixed(paths.resolved(file), paths.canonicalDirectory(home));
    if (inside) return QStringLiteral("~/") + *inside;
    return file;
}

} // namespace corvane
