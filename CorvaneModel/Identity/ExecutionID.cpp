/*
 * Draws and prints launch identities and carries them to and from JSON. description() gives
 * lower-case text, which the JSON form raises to upper case under "rawValue". Decoding checks the
 * text's shape before it builds the value, so malformed text ends in a DecodingError.
 */
#include "CorvaneModel/Identity/ExecutionID.h"

namespace corvane {

namespace {
// Only the bare 36-character form, as the stored records write it; QUuid alone would also take braces.
std::optional<QUuid> parseUuid(const QString& text) {
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-'
                 : !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    // QUuid::fromString answers malformed text with a null UUID, not an error, so without the
    // checks above bad text would pass as an identity.
    return QUuid::fromString(text);
}
} // namespace

ExecutionID::ExecutionID()
    : m_rawValue(QUuid::createUuid()) {}

QString ExecutionID::description() const {
    return m_rawValue.toString(QUuid::WithoutBraces);
}

QJsonValue toJson(const ExecutionID& id) {
    return QJsonObject{{QLatin1StringView("rawValue"), id.description().toUpper()}};
}

template <>
ExecutionID fromJson<ExecutionID>(const QJsonValue& value) {
    const QString text =
        coding::string(coding::object(value, "an execution id"), QLatin1StringView("rawValue"));
    if (const auto uuid = parseUuid(text)) return ExecutionID(*uuid);
    throw DecodingError::corrupted(QStringLiteral("invalid execution id \"%1\"").arg(text));
}

} // namespace corvane
