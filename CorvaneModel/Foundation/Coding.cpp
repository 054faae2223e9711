/*
 * Turns JSON text into checked C++ values and back, throwing DecodingError when the input does not
 * fit. Text enters through parse(); the keyed readers then fetch a value with require(), or
 * through optionalOf() when it may be absent, and hand it to a converter such as toString() or
 * toInteger(). The converters test the JSON type first, because QJsonValue's own accessors answer
 * a mismatch with a default instead of failing. compact() takes a value back to text. The
 * functions share no mutable state, so their order matters only in that data passes from one to
 * the next.
 */
#include "CorvaneModel/Foundation/Coding.h"

#include <cmath>

namespace corvane {

DecodingError::DecodingError(Kind kind, QString description)
    : m_kind(kind)
    , m_description(std::move(description)) {
    // Indexed by the numeric value of Kind, so the order here must follow the enumeration's.
    static constexpr const char* names[] = {"data corrupted", "type mismatch", "key not found"};
    // Built once here because what() is noexcept and hands out a pointer into this string, which
    // must live as long as the error. A missing key "id" reads "key not found: id".
    m_what = std::string(names[static_cast<int>(kind)]) + ": " + m_description.toStdString();
}

namespace coding {

QJsonValue parse(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // QJsonDocument accepts only objects and arrays at the top; wrap to read bare values.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &error);
        // The size test refuses text that becomes valid only through the brackets: "1,2" wraps to
        // two elements and empty text to none, while "5" wraps to exactly one.
        if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
            throw DecodingError::corrupted(QStringLiteral("invalid JSON: %1").arg(error.errorString()));
        return wrapped.array().first();
    }
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

QByteArray compact(const QJsonValue& value) {
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument has no form for a bare value, so it travels in a one-element array whose
    // brackets are then cut off: 5 becomes "[5]", then "5".
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QJsonObject object(const QJsonValue& value, const char* what) {
    if (!value.isObject())
        throw DecodingError::typeMismatch(QStringLiteral("expected %1").arg(QLatin1StringView(what)));
    return value.toObject();
}

QJsonArray array(const QJsonValue& value, const char* what) {
    if (!value.isArray())
        throw DecodingError::typeMismatch(QStringLiteral("expected %1").arg(QLatin1StringView(what)));
    return value.toArray();
}

QJsonValue require(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) throw DecodingError::keyNotFound(QString(key));
    return value;
}

QString toString(const QJsonValue& value) {
    if (!value.isString()) throw DecodingError::typeMismatch(QStringLiteral("expected a string"));
    return value.toString();
}

bool toBool(const QJsonValue& value) {
    if (!value.isBool()) throw DecodingError::typeMismatch(QStringLiteral("expected a boolean"));
    return value.toBool();
}

double toDouble(const QJsonValue& value) {
    if (!value.isDouble()) throw DecodingError::typeMismatch(QStringLiteral("expected a number"));
    return value.toDouble();
}

qint64 toInteger(const QJsonValue& value) {
    if (!value.isDouble()) throw DecodingError::typeMismatch(QStringLiteral("expected an integer"));
    const double d = value.toDouble();
    // JSON has a single number type, so 3.0 passes as the integer 3 while 3.5 is refused.
    if (std::trunc(d) != d)
        throw DecodingError::typeMismatch(QStringLiteral("expected an integer, got %1").arg(d));
    // QJsonValue keeps integers of 64 signed bits exactly; a larger one it holds only as a double, which
    // toInteger() answers with the default it is given.
    const qint64 integer = value.toInteger(0);
    // Asking twice with different defaults exposes a failed conversion: 1e19 answers 0 and then 1,
    // whereas a real integer, even 0 or 1, answers the same both times.
    if (integer != value.toInteger(1))
        throw DecodingError::corrupted(QStringLiteral("%1 does not fit a 64-bit integer").arg(d));
    return integer;
}

// Both bounds are inclusive. The check runs on the full 64-bit value, so a caller can narrow the
// result afterwards without losing bits.
qint64 integerInRange(const QJsonObject& object, QLatin1StringView key, qint64 min, qint64 max) {
    const qint64 value = integer(object, key);
    if (value < min || value > max)
        throw DecodingError::corrupted(QStringLiteral("%1 is out of range: %2").arg(key).arg(value));
    return value;
}

QJsonValue fromUInt64(quint64 value) {
    // The cast keeps the bit pattern, so 2^64 - 1 is written as -1.
    return static_cast<qint64>(value);
}

quint64 toUInt64(const QJsonValue& value) {
    constexpr double twoTo63 = 9223372036854775808.0;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // This must come before toInteger(), which throws for numbers this large. The upper bound
        // keeps the cast to quint64 defined, and the lower one leaves smaller values to the exact
        // integer path below.
        if (d >= twoTo63 && d < 2 * twoTo63 && std::trunc(d) == d) return quint64(d);
    }
    // Negative numbers regain their unsigned value through the cast: -1 becomes 2^64 - 1.
    return static_cast<quint64>(toInteger(value));
}

quint64 unsignedInteger(const QJsonObject& o, QLatin1StringView key) {
    return toUInt64(require(o, key));
}

QJsonValue fromBytes(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

namespace {
// The key serves only to name the field in the error; the caller has already looked the value up.
QByteArray bytesFromBase64(const QJsonValue& value, QLatin1StringView key) {
    const QString text = toString(value);
    // Anything outside Latin-1 is no base64; toLatin1() would make it "?", which base64 refuses too.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Decoding aborts at the first bad character; without that option Qt would skip it and return
    // altered bytes.
    if (!decoded) throw DecodingError::corrupted(QStringLiteral("%1 is not base64").arg(key));
    return *decoded;
}
} // namespace

QByteArray bytes(const QJsonObject& o, QLatin1StringView key) {
    return bytesFromBase64(require(o, key), key);
}

std::optional<QByteArray> optionalBytes(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue value = o.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return bytesFromBase64(value, key);
}

Date toDate(const QJsonValue& value) {
    return Date(toDouble(value));
}

QString string(const QJsonObject& o, QLatin1StringView key) {
    return toString(require(o, key));
}
bool boolean(const QJsonObject& o, QLatin1StringView key) {
    return toBool(require(o, key));
}
double number(const QJsonObject& o, QLatin1StringView key) {
    return toDouble(require(o, key));
}
qint64 integer(const QJsonObject& o, QLatin1StringView key) {
    return toInteger(require(o, key));
}
Date date(const QJsonObject& o, QLatin1StringView key) {
    return toDate(require(o, key));
}

namespace {
// Applies a converter only when a value is present, taking the result type from the converter
// itself. An exception from the converter passes through, so a wrong type is not mistaken for
// absence.
template <class F>
auto optionalOf(const QJsonObject& o, QLatin1StringView key, F f)
    -> std::optional<decltype(f(QJsonValue()))> {
    const QJsonValue value = o.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return f(value);
}
} // namespace

std::optional<QString> optionalString(const QJsonObject& o, QLatin1StringView key) {
    return optionalOf(o, key, toString);
}
std::optional<bool> optionalBoolean(const QJsonObject& o, QLatin1StringView key) {
    return optionalOf(o, key, toBool);
}
std::optional<double> optionalNumber(const QJsonObject& o, QLatin1StringView key) {
    return optionalOf(o, key, toDouble);
}
std::optional<qint64> optionalInteger(const QJsonObject& o, QLatin1StringView key) {
    return optionalOf(o, key, toInteger);
}
std::optional<Date> optionalDate(const QJsonObject& o, QLatin1StringView key) {
    return optionalOf(o, key, toDate);
}

QJsonObject enumCase(QLatin1StringView caseName, const QJsonObject& payload) {
    // A case without data still gets an empty object as its payload, so the case name is always a
    // key and not a bare string.
    return QJsonObject{{caseName, payload}};
}

EnumCase enumCase(const QJsonValue& value) {
    const QJsonObject o = object(value, "an enumeration case object");
    // Besides rejecting ambiguous input, this guarantees that begin() below points at an entry.
    if (o.size() != 1)
        throw DecodingError::corrupted(QStringLiteral("an enumeration case must have exactly one key"));
    const QString name = o.begin().key();
    const QJsonValue payload = o.begin().value();
    // A null payload reads as an empty one, so {"idle": null} and {"idle": {}} give the same
    // result.
    if (payload.isNull() || payload.isUndefined()) return {name, {}};
    return {name, object(payload, "an enumeration payload object")};
}

} // namespace coding
} // namespace corvane
