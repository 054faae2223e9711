#include "CorvaneProviders/Reading/OwnFolders.h"

namespace corvane {

namespace {

QString withoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

bool isOwnFolder(const ProviderContext& context, const std::optional<QString>& folder) {
    if (!folder) return false;
    const QString path = withoutTrailingSlashes(*folder);
    for (const QString& ownFolder : context.ownFolders) {
        const QString own = withoutTrailingSlashes(ownFolder);
        if (own.isEmpty()) continue;
        if (path == own || path.startsWith(own == u"/" ? own : own + u'/')) return true;
    }
    return false;
}

} // namespace corvane
