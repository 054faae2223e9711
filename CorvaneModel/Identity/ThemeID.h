#pragma once

#include "CorvaneModel/Foundation/Coding.h"

#include <QHashFunctions>
#include <QString>

namespace corvane {

// The identifier of a colour theme: "builtin." and a name for the built-in themes, "custom." and a
// UUID for the person's own. Any text is accepted.
struct ThemeID {
    QString rawValue;

    static ThemeID builtIn(const QString& name) { return {QStringLiteral("builtin.") + name}; }
    // "custom." and a new upper-case UUID; every call gives a new id.
    static ThemeID custom();

    bool isBuiltIn() const { return rawValue.startsWith(QLatin1StringView("builtin.")); }
    const QString& description() const { return rawValue; }

    bool operator==(const ThemeID&) const = default;
};

inline size_t qHash(const ThemeID& id, size_t seed = 0) noexcept {
    return qHash(id.rawValue, seed);
}

QJsonValue toJson(const ThemeID& id);
template <>
ThemeID fromJson<ThemeID>(const QJsonValue& value);

} // namespace corvane
