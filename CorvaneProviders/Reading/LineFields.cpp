// Typed, strict or tolerant reading of the members of one agent JSON line.

#include "CorvaneProviders/Reading/LineFields.h"

#include <cmath>

namespace corvane::LineFields {

namespace {

DecodingError mismatch(QByteArrayView key, const char* expected) {
    return DecodingError::typeMismatch(
        QStringLiteral("\"%1\" is not %2").arg(QString::fromUtf8(key), QString::fromLatin1(expected)));
}

} // namespace

JSONLine scan(QByteArrayView line, bool copy) {
    // Without a copy this only wraps the caller's buffer, which is why that buffer must outlive
    // the result.
    const QByteArray bytes = copy ? line.toByteArray() : QByteArray::fromRawData(line.data(), line.size());
    std::optional<JSONLine> scanned = JSONLine::scan(bytes);
    if (!scanned) throw DecodingError::corrupted(QStringLiteral("the line is not well-formed JSON"));
    return std::move(*scanned);
}

JSONLine::Value rootObject(const JSONLine& line) {
    JSONLine::Value root = line.root();
    // A bare array, string or number is well-formed JSON and passes the scan, so it has to be
    // refused here.
    if (root.kind() != JSONLine::Kind::object)
        throw DecodingError::typeMismatch(QStringLiteral("the line is not a JSON object"));
    return root;
}

// The keyed readers below all start here. Null is turned into absent before any type check, so
// even the strict readers do not throw on it.
std::optional<JSONLine::Value> member(const JSONLine::Value& object, QByteArrayView key) {
    std::optional<JSONLine::Value> value = object[key];
    if (!value || value->kind() == JSONLine::Kind::null) return std::nullopt;
    return value;
}

std::optional<QString> string(const JSONLine::Value& object, QByteArrayView key) {
    const auto value = member(object, key);
    if (!value) return std::nullopt;
    if (value->kind() != JSONLine::Kind::string) throw mismatch(key, "a string");
    return value->string();
}

std::optional<QString> tolerantString(const JSONLine::Value& object, QByteArrayView key) {
    const auto value = member(object, key);
    if (!value || value->kind() != JSONLine::Kind::string) return std::nullopt;
    return value->string();
}

bool booleanValue(const JSONLine::Value& value) {
    // The text of a boolean node is either true or false, so looking for "true" settles it. A node
    // of another kind gives false.
    return value.kind() == JSONLine::Kind::boolean && value.contains(QByteArrayView("true"));
}

std::optional<bool> boolean(const JSONLine::Value& object, QByteArrayView key) {
    const auto value = member(object, key);
    if (!value) return std::nullopt;
    if (value->kind() != JSONLine::Kind::boolean) throw mismatch(key, "a boolean");
    return booleanValue(*value);
}

std::optional<bool> tolerantBoolean(const JSONLine::Value& object, QByteArrayView key) {
    const auto value = member(object, key);
    if (!value || value->kind() != JSONLine::Kind::boolean) return std::nullopt;
    return booleanValue(*value);
}

// The range is an offset into the line's own bytes, so the value must come from this same line,
// and the view lasts only as long as those bytes do.
QByteArrayView raw(const JSONLine& line, const JSONLine::Value& value) {
    const JSONLine::Range range = value.range();
    return QByteArrayView(line.bytes()).sliced(range.start, range.size());
}

std::optional<double> number(const JSONLine& line, const JSONLine::Value& object, QByteArrayView key) {
    const auto value = member(object, key);
    if (!value) return std::nullopt;
    if (value->kind() != JSONLine::Kind::number) throw mismatch(key, "a number");
    bool ok = false;
    const double result = raw(line, *value).toByteArray().toDouble(&ok);
    // JSON sets no limit on a number's size: 1e999 is well-formed but does not fit a double, and
    // fails here instead of passing on as infinity.
    if (!ok || !std::isfinite(result))
        throw DecodingError::corrupted(QStringLiteral("a number out of range"));
    return result;
}

std::optional<qint64> integer(const JSONLine& line, const JSONLine::Value& object, QByteArrayView key) {
    const auto value = member(object, key);
    if (!value) return std::nullopt;
    if (value->kind() != JSONLine::Kind::number) throw mismatch(key, "a number");
    const QByteArray text = raw(line, *value).toByteArray();
    bool ok = false;
    // Whole text is tried first because a double would lose digits: 9007199254740993 is kept
    // exactly here but would become 9007199254740992 as a double.
    const qint64 whole = text.toLongLong(&ok);
    if (ok) return whole;
    const double result = text.toDouble(&ok);
    // Takes whole numbers written another way: 12.0 gives 12 and 1e3 gives 1000, while 1.5 fails.
    // The bound keeps the value inside the qint64 range, about 9.22e18, beyond which the cast
    // would be undefined.
    if (ok && std::isfinite(result) && std::trunc(result) == result && std::fabs(result) < 9.0e18)
        return qint64(result);
    throw DecodingError::corrupted(
        QStringLiteral("\"%1\" is not a whole number").arg(QString::fromUtf8(key)));
}

std::optional<JSONLine::Value> object(const JSONLine::Value& parent, QByteArrayView key) {
    const auto value = member(parent, key);
    if (!value) return std::nullopt;
    if (value->kind() != JSONLine::Kind::object) throw mismatch(key, "an object");
    return value;
}

} // namespace corvane::LineFields
