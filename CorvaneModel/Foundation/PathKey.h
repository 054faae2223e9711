#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

// The text under which a folder or file is keyed in maps and caches: its plain path (no percent
// escapes) without trailing slashes, but "/" for the root. Nothing else is normalised (no "." or ".."
// resolution, no links, no case), so that two spellings differ only by their trailing slashes.
QString pathKey(const QString& path);
// The key of a URL's path, decoded.
QString pathKey(const QUrl& url);

} // namespace corvane
