/*
 * Turns channel kinds into text and back, with the reverse lookup built on the forward one, so
 * each spelling stands in a single place.
 */
#include "CorvaneCore/Machines/RemoteChannelKind.h"

namespace corvane {

QString toRaw(RemoteChannelKind kind) {
    switch (kind) {
    case RemoteChannelKind::terminal: return QStringLiteral("terminal");
    case RemoteChannelKind::watch: return QStringLiteral("watch");
    case RemoteChannelKind::probe: return QStringLiteral("probe");
    case RemoteChannelKind::script: return QStringLiteral("script");
    case RemoteChannelKind::fetch: return QStringLiteral("fetch");
    case RemoteChannelKind::file: return QStringLiteral("file");
    case RemoteChannelKind::stop: return QStringLiteral("stop");
    }
    Q_UNREACHABLE();
}

template <>
std::optional<RemoteChannelKind> fromRaw<RemoteChannelKind>(const QString& raw) {
    // Matching is exact: "Watch" or an empty text gives nothing. A kind left out of the array
    // could be written but not read back.
    for (const auto kind : allRemoteChannelKinds) {
        if (raw == toRaw(kind)) return kind;
    }
    return std::nullopt;
}

} // namespace corvane
