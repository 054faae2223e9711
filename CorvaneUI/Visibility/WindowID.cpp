/*
 * Builds window identities, hashes them, and converts them to and from JSON. The session key
 * travels as raw text and is parsed only when openingKey is called, so decoding accepts text that
 * names no valid session.
 */
#include "CorvaneUI/Visibility/WindowID.h"

#include <QHash>

namespace corvane {

WindowID WindowID::primary() {
    static const QUuid id(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    return {.id = id, .opening = std::nullopt};
}

WindowID WindowID::openingOnto(const SessionKey& key) {
    return {.id = QUuid::createUuid(), .opening = key.rawValue()};
}

std::optional<SessionKey> WindowID::openingKey() const {
    if (!opening) return std::nullopt;
    return SessionKey::fromRaw(*opening);
}

QString WindowID::idText() const {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

size_t qHash(const WindowID& window, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, window.id);
    // Hashing the presence flag first keeps an absent opening distinct from an empty one, matching
    // the memberwise equality.
    seed = combine(seed, window.opening.has_value() ? 1 : 0);
    if (window.opening) seed = combine(seed, *window.opening);
    return seed;
}

QJsonValue toJson(const WindowID& window) {
    QJsonObject object{{QLatin1StringView("id"), window.idText()}};
    if (window.opening) object.insert(QLatin1StringView("opening"), *window.opening);
    return object;
}

template <>
WindowID fromJson<WindowID>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "a window identity");
    WindowID window{.id = QUuid::createUuid(), .opening = coding::optionalString(object, QLatin1StringView("opening"))};
    if (const auto text = coding::optionalString(object, QLatin1StringView("id"))) {
        const QUuid id(*text);
        // QUuid turns unparsable text into a null id. It also accepts the braced form, which is 38
        // characters long, so the length check admits just the 36-character form that idText
        // writes.
        if (id.isNull() || text->size() != 36)
            throw DecodingError::corrupted(QStringLiteral("invalid window id \"%1\"").arg(*text));
        window.id = id;
    }
    return window;
}

} // namespace corvane
