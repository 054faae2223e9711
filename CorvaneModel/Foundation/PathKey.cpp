/*
 * Strips trailing slashes to form keys; the URL overload decodes the path, then shares that rule.
 */
#include "CorvaneModel/Foundation/PathKey.h"

namespace corvane {

QString pathKey(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

QString pathKey(const QUrl& url) {
    return pathKey(url.path(QUrl::FullyDecoded));
}

} // namespace corvane
