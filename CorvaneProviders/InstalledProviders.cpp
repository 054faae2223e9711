#include "CorvaneProviders/InstalledProviders.h"

#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "CorvaneProviders/Codex/CodexProvider.h"
#include "CorvaneProviders/Codex/CodexTurnCache.h"
#include "CorvaneProviders/Reading/PlanUsageFiles.h"

namespace corvane {

std::shared_ptr<const SessionProvider> InstalledProviders::make(ProviderID provider,
                                                                const ProviderContext& context) {
    switch (provider) {
    case ProviderID::claudeCode:
        return std::make_shared<const ClaudeCodeProvider>(context, std::make_shared<PlanUsageFiles>());
    case ProviderID::codex:
        return std::make_shared<const CodexProvider>(context, std::make_shared<CodexTurnCache>(),
                                                     std::make_shared<PlanUsageFiles>(),
                                                     std::make_shared<CodexUsageScan>());
    }
    Q_UNREACHABLE();
    return nullptr;
}

QList<std::shared_ptr<const SessionProvider>>
InstalledProviders::all(const ProviderContext& context,
                        const QHash<ProviderID, QString>& executableOverrides) {
    QList<std::shared_ptr<const SessionProvider>> providers;
    for (ProviderID provider : {ProviderID::claudeCode, ProviderID::codex}) {
        ProviderContext own = context;
        const auto found = executableOverrides.constFind(provider);
        own.executableOverride =
            found == executableOverrides.cend() ? std::nullopt : std::optional<QString>(*found);
        providers.append(make(provider, own));
    }
    return providers;
}

QString OwnFolders::comparable(const QString& path) {
    QStringList pieces;
    for (const QString& piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u".") continue;
        if (piece == u"..") {
            if (!pieces.isEmpty()) pieces.removeLast();
            continue;
        }
        pieces.append(piece);
    }
    // Paths keep their letter case here, and "/private" is a folder like any other.
    return u'/' + pieces.join(u'/');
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
