#pragma once

// The coded (JSON) form shared by every record: errors, typed key access, and the shapes the
// records use (bare texts, enumerations with payloads, sets as arrays, absent optionals left out).
//
// Each record offers `QJsonValue toJson(const T&)` and a specialisation of `fromJson<T>`; the helpers
// here compose those for optionals and lists.

#include "CorvaneModel/Foundation/Date.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace corvane {

class DecodingError : public std::exception {
public:
    enum class Kind { dataCorrupted, typeMismatch, keyNotFound };

    DecodingError(Kind kind, QString description);

    static DecodingError corrupted(const QString& description) { return {Kind::dataCorrupted, description}; }
    static DecodingError typeMismatch(const QString& description) {
        return {Kind::typeMismatch, description};
    }
    static DecodingError keyNotFound(const QString& key) { return {Kind::keyNotFound, key}; }

    Kind kind() const { return m_kind; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_description;
    std::string m_what;
};

// Every record type specialises this; the primary template is never defined.
template <class T>
T fromJson(const QJsonValue& value);

namespace coding {

// Parses compact or pretty JSON text; malformed text is a data-corrupted error.
QJsonValue parse(const QByteArray& bytes);
QByteArray compact(const QJsonValue& value);

QJsonObject object(const QJsonValue& value, const char* what = "object");
QJsonArray array(const QJsonValue& value, const char* what = "array");

// Typed access to a required key: a missing key (or null) is keyNotFound, a wrong type typeMismatch.
QJsonValue require(const QJsonObject& object, QLatin1StringView key);
QString string(const QJsonObject& object, QLatin1StringView key);
bool boolean(const QJsonObject& object, QLatin1StringView key);
double number(const QJsonObject& object, QLatin1StringView key);
qint64 integer(const QJsonObject& object, QLatin1StringView key);
Date date(const QJsonObject& object, QLatin1StringView key);

// Absent or null reads as no value; a present value of the wrong type is still an error.
std::optional<QString> optionalString(const QJsonObject& object, QLatin1StringView key);
std::optional<bool> optionalBoolean(const QJsonObject& object, QLatin1StringView key);
std::optional<double> optionalNumber(const QJsonObject& object, QLatin1StringView key);
std::optional<qint64> optionalInteger(const QJsonObject& object, QLatin1StringView key);
std::optional<Date> optionalDate(const QJsonObject& object, QLatin1StringView key);

QString toString(const QJsonValue& value);
bool toBool(const QJsonValue& value);
double toDouble(const QJsonValue& value);
// A number with a fraction is a type mismatch; one beyond 64 signed bits is data corrupted.
qint64 toInteger(const QJsonValue& value);

// An integer that must also fit a narrower type; out of range is data corrupted.
qint64 integerInRange(const QJsonObject& object, QLatin1StringView key, qint64 min, qint64 max);

// Unsigned 64-bit values (inode numbers, byte offsets) keep all their bits through JSON's signed
// integers: a value of 2^63 or more is written as the negative number of the same bits. Reading also
// takes a whole number from 2^63 to below 2^64, the form older versions wrote for such values.
QJsonValue fromUInt64(quint64 value);
quint64 toUInt64(const QJsonValue& value);
quint64 unsignedInteger(const QJsonObject& object, QLatin1StringView key);

// Bytes are coded as base64 text; text that is not base64 is data corrupted.
QJsonValue fromBytes(const QByteArray& bytes);
QByteArray bytes(const QJsonObject& object, QLatin1StringView key);
std::optional<QByteArray> optionalBytes(const QJsonObject& object, QLatin1StringView key);

inline QJsonValue toJson(Date date) {
    return date.secondsSinceReference();
}
Date toDate(const QJsonValue& value);

// An enumeration with payloads: an object with exactly one key, the case name.
QJsonObject enumCase(QLatin1StringView caseName, const QJsonObject& payload = {});
struct EnumCase {
    QString name;
    QJsonObject payload;
};
EnumCase enumCase(const QJsonValue& value);

template <class T>
T decode(const QJsonValue& value) {
    return fromJson<T>(value);
}

template <class T>
std::optional<T> optional(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return fromJson<T>(value);
}

template <class T>
T required(const QJsonObject& object, QLatin1StringView key) {
    return fromJson<T>(require(object, key));
}

template <class T>
QList<T> list(const QJsonValue& value) {
    QList<T> out;
    const QJsonArray items = array(value);
    out.reserve(items.size());
    for (const QJsonValue& item : items)
        out.append(fromJson<T>(item));
    return out;
}

template <class T, class Encode>
QJsonArray arrayOf(const QList<T>& values, Encode encode) {
    QJsonArray out;
    for (const T& value : values)
        out.append(encode(value));
    return out;
}

// Writes the key only when the optional holds a value.
template <class T, class Encode>
void putOptional(QJsonObject& object, QLatin1StringView key, const std::optional<T>& value, Encode encode) {
    if (value) object.insert(key, encode(*value));
}

} // namespace coding

} // namespace corvane

namespace corvane {
// Dates code as their seconds since the reference date.
template <>
inline Date fromJson<Date>(const QJsonValue& value) {
    return coding::toDate(value);
}
inline QJsonValue toJson(Date date) {
    return coding::toJson(date);
}
} // namespace corvane
