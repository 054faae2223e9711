/*
 * Builds theme choices, hashes them and converts them to and from JSON. The named factories fill
 * the private constructor, and decoding goes through them as well, so a fixed choice holds its one
 * id in both the dark and the light slot. Hashing and encoding rely on this and use the id of a
 * fixed choice once.
 */
#include "CorvaneModel/Themes/ThemeChoice.h"

namespace corvane {

ThemeChoice::ThemeChoice(Kind kind, ThemeID dark, ThemeID light)
    : m_kind(kind)
    , m_dark(std::move(dark))
    , m_light(std::move(light)) {}

ThemeChoice ThemeChoice::matchSystem(ThemeID dark, ThemeID light) {
    return {Kind::matchSystem, std::move(dark), std::move(light)};
}

ThemeChoice ThemeChoice::fixed(ThemeID id) {
    // Both slots get the same id, so wanted() gives this theme whatever the system's appearance.
    return {Kind::fixed, id, id};
}

ThemeChoice ThemeChoice::systemDefault() {
    return matchSystem(ThemeID::builtIn(QStringLiteral("corvane-dark")),
                       ThemeID::builtIn(QStringLiteral("corvane-light")));
}

size_t qHash(const ThemeChoice& choice, size_t seed) noexcept {
    // The leading 1 or 0 keeps the kinds apart: fixed(a) and matchSystem(a, a) hold the same ids
    // but are unequal, and feed the hash different input.
    if (choice.kind() == ThemeChoice::Kind::fixed) return qHashMulti(seed, 1, choice.dark());
    return qHashMulti(seed, 0, choice.dark(), choice.light());
}

QJsonValue toJson(const ThemeChoice& choice) {
    if (choice.kind() == ThemeChoice::Kind::fixed)
        return coding::enumCase(QLatin1StringView("fixed"),
                                {{QLatin1StringView("_0"), toJson(choice.dark())}});
    return coding::enumCase(QLatin1StringView("matchSystem"),
                            {{QLatin1StringView("dark"), toJson(choice.dark())},
                             {QLatin1StringView("light"), toJson(choice.light())}});
}

template <>
ThemeChoice fromJson<ThemeChoice>(const QJsonValue& value) {
    const QJsonObject o = coding::object(value, "a theme choice object");
    // Unknown keys beside one known case are ignored; both cases, or neither, is no choice.
    const bool matchSystem = o.contains(QLatin1StringView("matchSystem"));
    const bool fixed = o.contains(QLatin1StringView("fixed"));
    // Past this check the two flags differ, so `fixed` alone tells which case is present.
    if (matchSystem == fixed)
        throw DecodingError::typeMismatch(QStringLiteral("Invalid number of keys found, expected one."));
    if (fixed) {
        const QJsonObject payload =
            coding::object(o.value(QLatin1StringView("fixed")), "a fixed theme choice");
        return ThemeChoice::fixed(coding::required<ThemeID>(payload, QLatin1StringView("_0")));
    }
    const QJsonObject payload =
        coding::object(o.value(QLatin1StringView("matchSystem")), "a system theme choice");
    return ThemeChoice::matchSystem(coding::required<ThemeID>(payload, QLatin1StringView("dark")),
                                    coding::required<ThemeID>(payload, QLatin1StringView("light")));
}

} // namespace corvane
