/*
 * Takes a repository's name from the text of its common git folder path alone, without asking git.
 */
#include "CorvaneModel/Projects/RepositoryName.h"

#include <QStringList>

namespace corvane::RepositoryName {

std::optional<QString> ofCommonGitDirectory(const QString& path) {
    // Skipping empty parts makes a trailing slash harmless: "/srv/tool.git/" still gives "tool".
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return std::nullopt;
    if (pieces.last() == u".git") {
        if (pieces.size() < 2) return std::nullopt;
        return pieces.at(pieces.size() - 2);
    }
    QString name = pieces.last();
    if (name.endsWith(u".git")) name.chop(4);
    if (name.isEmpty() || name.startsWith(u'.')) return std::nullopt;
    return name;
}

} // namespace corvane::RepositoryName
