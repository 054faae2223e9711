// The bare remote-control conversation identifier under the prefixes Claude Code writes.

#include "CorvaneProviders/Claude/ClaudeBridgeSession.h"

namespace corvane {

const QStringList& ClaudeBridgeSession::knownPrefixes() {
    static const QStringList prefixes{QStringLiteral("cse_"), QStringLiteral("session_")};
    return prefixes;
}

std::optional<QString> ClaudeBridgeSession::normalize(const std::optional<QString>& identifier) {
    if (!identifier) return std::nullopt;
    QString text = identifier->trimmed();
    for (const QString& prefix : knownPrefixes()) {
        if (text.startsWith(prefix)) {
            text.remove(0, prefix.size());
            // Stopping here keeps the rest intact: "cse_session_x" becomes "session_x", not "x".
            break;
        }
    }
    // Tested after the removal, so an identifier made of a prefix alone, such as "cse_", gives no
    // value, just like a blank one.
    if (text.isEmpty()) return std::nullopt;
    return text;
}

} // namespace corvane
