#pragma once

#include "CorvaneProviders/Reading/OwnFolders.h"

#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Providers/ProviderContext.h"
#include "CorvaneModel/Providers/SessionProvider.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// The one place where the agent adapters are built. Every adapter gets caches of its own.
namespace InstalledProviders {

// One adapter per agent, Claude Code first, each on a copy of the context whose program override is
// the agent's entry in `executableOverrides` (none when it has no entry).
QList<std::shared_ptr<const SessionProvider>> all(const ProviderContext& context,
                                                  const QHash<ProviderID, QString>& executableOverrides);
// The adapter of one agent on the context as given.
std::shared_ptr<const SessionProvider> make(ProviderID provider, const ProviderContext& context);

} // namespace InstalledProviders

} // namespace corvane
