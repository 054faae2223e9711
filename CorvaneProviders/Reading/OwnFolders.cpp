// Whether a session's folder is one where this program runs agents for itself.

#include "CorvaneProviders/Reading/OwnFolders.h"

#include "CorvaneModel/Identity/ProjectKey.h"

namespace corvane {

QString OwnFolders::comparable(const QString& path) {
    return ProjectKey::canonical(path);
}

bool isOwnFolder(const ProviderContext& context, const std::optional<QString>& folder) {
    if (!folder || context.ownFolders.isEmpty()) return false;
    const QString form = OwnFolders::comparable(*folder);
    for (const QString& own : context.ownFolders) {
        const QString ownForm = OwnFolders::comparable(own);
        if (form == ownForm || form.startsWith(ownForm == u"/" ? ownForm : ownForm + u'/')) return true;
    }
    return false;
}

} // namespace corvane
