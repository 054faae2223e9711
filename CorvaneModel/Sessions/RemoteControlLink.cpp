/*
 * Builds a session's web link from its bare identifier.
 */
#include "CorvaneModel/Sessions/RemoteControlLink.h"

#include "CorvaneModel/Foundation/ClaudeVendorHost.h"

namespace corvane::RemoteControlLink {

std::optional<QUrl> url(const QString& bareID) {
    if (bareID.isEmpty()) return std::nullopt;
    // Strict mode makes QUrl reject malformed text instead of repairing it, which is what gives
    // the validity test below something to catch.
    const QUrl link(QStringLiteral("https://") + QLatin1StringView(claudeVendorHost) +
                        QStringLiteral("/code/session_") + bareID,
                    QUrl::StrictMode);
    if (!link.isValid()) return std::nullopt;
    return link;
}

} // namespace corvane::RemoteControlLink
