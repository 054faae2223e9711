#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Providers/JSONLine.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvane::LineFields {

// Typed reading of the members of agent JSON lines scanned by JSONLine. A member that is missing,
// duplicated or null reads as absent. "Strict" readers throw a DecodingError when a present value
// has the wrong JSON type, so that the whole line fails; "tolerant" ones answer absent instead.

// Scans one line; throws dataCorrupted when it is not well-formed JSON. The line's bytes are copied
// only when `copy` is set; otherwise they must outlive the result.
JSONLine scan(QByteArrayView line, bool copy = false);
// The root, which must be an object (typeMismatch otherwise).
JSONLine::Value rootObject(const JSONLine& line);

// The member's value; none when it is missing, duplicated or null.
std::optional<JSONLine::Value> member(const JSONLine::Value& object, QByteArrayView key);

std::optional<QString> string(const JSONLine::Value& object, QByteArrayView key);
std::optional<QString> tolerantString(const JSONLine::Value& object, QByteArrayView key);
std::optional<bool> boolean(const JSONLine::Value& object, QByteArrayView key);
std::optional<bool> tolerantBoolean(const JSONLine::Value& object, QByteArrayView key);
// A number member (fractions allowed).
std::optional<double> number(const JSONLine& line, const JSONLine::Value& object, QByteArrayView key);
// A whole number member; a fraction or an out-of-range value fails.
std::optional<qint64> integer(const JSONLine& line, const JSONLine::Value& object, QByteArrayView key);
// An object member; a value of another type fails.
std::optional<JSONLine::Value> object(const JSONLine::Value& object, QByteArrayView key);

// The value of a boolean node.
bool booleanValue(const JSONLine::Value& value);
// The raw bytes of a value as written.
QByteArrayView raw(const JSONLine& line, const JSONLine::Value& value);

} // namespace corvane::LineFields
