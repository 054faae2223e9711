#pragma once

#include "CorvaneModel/ProviderContext.h"

#include <QString>

#include <optional>

namespace corvane {

// Whether `folder` is one of the context's own folders (where this program runs agents for its own
// purposes) or lies below one. Paths compare as written, without trailing "/".
bool isOwnFolder(const ProviderContext& context, const std::optional<QString>& folder);

} // namespace corvane
