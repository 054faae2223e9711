#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Claude Code names a remote-control conversation with one of a few prefixes before its bare
// identifier, depending on where it wrote it; the rest of the system keeps only the bare identifier.
struct ClaudeBridgeSession {
    ClaudeBridgeSession() = delete;

    // Tried in this order; at most one is removed.
    static const QStringList& knownPrefixes();

    // Trimmed, one known prefix removed; none when nothing is left.
    static std::optional<QString> normalize(const std::optional<QString>& identifier);
};

} // namespace corvane
