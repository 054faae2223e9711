#include "CorvaneModel/Foundation/Coding.h"

#include <cmath>

namespace corvane {

DecodingError::DecodingError(Kind kind, QString description)
    : m_kind(kind), m_description(std::move(description))
{
    static constexpr const char* names[] = {"data corrupted", "type mismatch", "key not found"};
    m_what = std::string(names[static_cast<int>(kind)]) + ": " + m_description.toStdString();
}

namespace coding {

QJsonValue parse(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // QJsonDocument accepts only objects and arrays at the top; wrap to read bare values.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &error);
        if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
            throw DecodingError::corrupted(QStringLiteral("invalid JSON: %1").arg(error.errorString()));
        return wrapped.array().first();
    }
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

QByteArray compact(const QJsonValue& value)
{
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QJsonObject object(const QJsonValue& value, const char* what)
{
    if (!value.isObject())
        throw DecodingError::typeMismatch(QStringLiteral("expected %1").arg(QLatin1StringView(what)));
    return value.toObject();
}

QJsonArray array(const QJsonValue& value, const char* what)
{
    if (!value.isArray())
        throw DecodingError::typeMismatch(QStringLiteral("expected %1").arg(QLatin1StringView(what)));
    return value.toArray();
}

QJsonValue require(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) throw DecodingError::keyNotFound(QString(key));
    return value;
}

QString toString(const QJsonValue& value)
{
    if (!value.isString()) throw DecodingError::typeMismatch(QStringLiteral("expected a string"));
    return value.toString();
}

bool toBool(const QJsonValue& value)
{
    if (!value.isBool()) throw DecodingError::typeMismatch(QStringLiteral("expected a boolean"));
    return value.toBool();
}

double toDouble(const QJsonValue& value)
{
    if (!value.isDouble()) throw DecodingError::typeMismatch(QStringLiteral("expected a number"));
    return value.toDouble();
}

qint64 toInteger(const QJsonValue& value)
{
    if (!value.isDouble()) throw DecodingError::typeMismatch(QStringLiteral("expected an integer"));
    const double d = value.toDouble();
    // QJsonValue keeps 64-bit integers exactly; a fractional number is no integer.
    if (std::isfinite(d) && std::trunc(d) != d)
        throw DecodingError::typeMismatch(QStringLiteral("expected an integer, got %1").arg(d));
    return value.toInteger();
}

Date toDate(const QJsonValue& value)
{
    return Date(toDouble(value));
}

QString string(const QJsonObject& o, QLatin1StringView key) { return toString(require(o, key)); }
bool boolean(const QJsonObject& o, QLatin1StringView key) { return toBool(require(o, key)); }
double number(const QJsonObject& o, QLatin1StringView key) { return toDouble(require(o, key)); }
qint64 integer(const QJsonObject& o, QLatin1StringView key) { return toInteger(require(o, key)); }
Date date(const QJsonObject& o, QLatin1StringView key) { return toDate(require(o, key)); }

namespace {
template <class F>
auto optionalOf(const QJsonObject& o, QLatin1StringView key, F f) -> std::optional<decltype(f(QJsonValue()))>
{
    const QJsonValue value = o.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return f(value);
}
} // namespace

std::optional<QString> optionalString(const QJsonObject& o, QLatin1StringView key)
{
    return optionalOf(o, key, toString);
}
std::optional<bool> optionalBoolean(const QJsonObject& o, QLatin1StringView key) { return optionalOf(o, key, toBool); }
std::optional<double> optionalNumber(const QJsonObject& o, QLatin1StringView key)
{
    return optionalOf(o, key, toDouble);
}
std::optional<qint64> optionalInteger(const QJsonObject& o, QLatin1StringView key)
{
    return optionalOf(o, key, toInteger);
}
std::optional<Date> optionalDate(const QJsonObject& o, QLatin1StringView key) { return optionalOf(o, key, toDate); }

QJsonObject enumCase(QLatin1StringView caseName, const QJsonObject& payload)
{
    return QJsonObject{{caseName, payload}};
}

EnumCase enumCase(const QJsonValue& value)
{
    const QJsonObject o = object(value, "an enumeration case object");
    if (o.size() != 1)
        throw DecodingError::corrupted(QStringLiteral("an enumeration case must have exactly one key"));
    const QString name = o.begin().key();
    const QJsonValue payload = o.begin().value();
    if (payload.isNull() || payload.isUndefined()) return {name, {}};
    return {name, object(payload, "an enumeration payload object")};
}

} // namespace coding
} // namespace corvane
