/*
 * Maps each agent to its stored text and its display name, and maps stored text back. Parsing
 * compares against toRaw itself, so the two directions cannot drift apart; JSON uses the same pair
 * and throws on unknown text.
 */
#include "CorvaneModel/Identity/ProviderID.h"

namespace corvane {

QString toRaw(ProviderID provider) {
    switch (provider) {
    case ProviderID::claudeCode:
        return QStringLiteral("claude");
    case ProviderID::codex:
        return QStringLiteral("codex");
    }
    // Reaching this point is undefined behaviour, so a new enumerator needs its own case here and
    // in displayName.
    Q_UNREACHABLE();
    return {};
}

std::optional<ProviderID> providerFromRaw(QStringView raw) {
    // Only agents listed in allProviderIDs can be parsed, and the match is case-sensitive: "Codex"
    // yields none.
    for (ProviderID provider : allProviderIDs)
        if (raw == toRaw(provider)) return provider;
    return std::nullopt;
}

template <>
std::optional<ProviderID> fromRaw<ProviderID>(const QString& raw) {
    return providerFromRaw(raw);
}

QString displayName(ProviderID provider) {
    switch (provider) {
    case ProviderID::claudeCode:
        return QStringLiteral("Claude Code");
    case ProviderID::codex:
        return QStringLiteral("Codex");
    }
    Q_UNREACHABLE();
    return {};
}

QJsonValue toJson(ProviderID provider) {
    return toRaw(provider);
}

template <>
ProviderID fromJson<ProviderID>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (const auto provider = fromRaw<ProviderID>(raw)) return *provider;
    throw DecodingError::corrupted(QStringLiteral("unknown provider \"%1\"").arg(raw));
}

} // namespace corvane
