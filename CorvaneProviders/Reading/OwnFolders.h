#pragma once

#include "CorvaneModel/Providers/ProviderContext.h"

#include <QString>

#include <optional>

namespace corvane {

// Whether a folder is one of the context's own folders (where the application runs agents for
// itself) or lies below one; "." and ".." pieces and repeated slashes do not count, letter case does.
bool isOwnFolder(const ProviderContext& context, const std::optional<QString>& folder);

namespace OwnFolders {
// The path without empty and "." pieces, each ".." removing the piece before it (none above the root).
QString comparable(const QString& path);
} // namespace OwnFolders

} // namespace corvane
