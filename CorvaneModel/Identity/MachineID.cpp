/*
 * Makes machine ids by two routes: checking text that claims to be one, or hashing an identity
 * string. Both isValid overloads apply the same digit test, one to bytes and one to UTF-16 units.
 * JSON decoding goes through fromRaw, so it refuses exactly what fromRaw refuses.
 */
#include "CorvaneModel/Identity/MachineID.h"

#include <QCryptographicHash>

namespace corvane {

namespace {
bool isLowerHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}
} // namespace

bool MachineID::isValid(QByteArrayView utf8) {
    if (utf8.size() != length) return false;
    for (char c : utf8)
        if (!isLowerHexDigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool MachineID::isValid(QStringView text) {
    // Every valid byte is ASCII, so 12 UTF-16 units of lower-case hex are exactly 12 UTF-8 bytes;
    // anything else either has another length or a unit outside the set.
    if (text.size() != length) return false;
    for (QChar c : text)
        if (!isLowerHexDigit(c.unicode())) return false;
    return true;
}

std::optional<MachineID> MachineID::fromRaw(const QString& rawValue) {
    if (!isValid(QStringView(rawValue))) return std::nullopt;
    return MachineID(rawValue);
}

MachineID MachineID::fromIdentity(const QString& identity) {
    const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256);
    // Each byte becomes two digits, so 12 / 2 = 6 bytes give the 12 required. toHex writes lower
    // case, which is why the result needs no isValid check.
    return MachineID(QString::fromLatin1(digest.first(length / 2).toHex()));
}

std::strong_ordering MachineID::operator<=>(const MachineID& other) const {
    // compare returns a negative, zero or positive int; comparing that with 0 turns it into a
    // strong_ordering.
    return QString::compare(m_rawValue, other.m_rawValue, Qt::CaseSensitive) <=> 0;
}

QJsonValue toJson(const MachineID& id) {
    return id.rawValue();
}

template <>
MachineID fromJson<MachineID>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (auto id = MachineID::fromRaw(raw)) return *id;
    throw DecodingError::corrupted(QStringLiteral("invalid machine id \"%1\"").arg(raw));
}

} // namespace corvane
