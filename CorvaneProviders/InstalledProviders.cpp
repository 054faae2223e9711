// Building the agent adapters, each with its own caches and program override.

#include "CorvaneProviders/InstalledProviders.h"

#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "CorvaneProviders/Codex/CodexProvider.h"
#include "CorvaneProviders/Codex/CodexTurnCache.h"
#include "CorvaneProviders/Reading/PlanUsageFiles.h"

namespace corvane {

// The caches are created anew on each call, so a second adapter for the same agent starts with
// nothing the first has learned.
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
    // Both cases return, so reaching this is undefined behaviour. A new ProviderID needs its case
    // above before it joins the list in `all`.
    Q_UNREACHABLE();
    return nullptr;
}

QList<std::shared_ptr<const SessionProvider>>
InstalledProviders::all(const ProviderContext& context,
                        const QHash<ProviderID, QString>& executableOverrides) {
    QList<std::shared_ptr<const SessionProvider>> providers;
    // The order here is the order of the returned list.
    for (ProviderID provider : {ProviderID::claudeCode, ProviderID::codex}) {
        // A fresh copy for each agent keeps one agent's override from reaching the next.
        ProviderContext own = context;
        const auto found = executableOverrides.constFind(provider);
        // Assigned even without an entry, which clears an override that the given context may
        // already carry.
        own.executableOverride =
            found == executableOverrides.cend() ? std::nullopt : std::optional<QString>(*found);
        providers.append(make(provider, own));
    }
    return providers;
}

} // namespace corvane
