#pragma once

#include "CorvaneUI/Editors/ResolvedPaths.h"

#include <QString>

#include <optional>

namespace corvane::ProjectPaths {

// The file's path inside the folder, without the folder's part; none when it does not lie inside.
std::optional<QString> prefixed(const QString& file, const QString& folder);
// A path inside the home folder written "~/" and the rest, links followed where the standard forms do
// not match; any other path, the home folder itself included, unchanged. Reads the cache of resolved
// paths, never the disk.
QString abbreviatingHome(const QString& file, const QString& home,
                         ResolvedPaths& paths = ResolvedPaths::shared());

} // namespace corvane::ProjectPaths
