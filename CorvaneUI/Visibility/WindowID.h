#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Identity/SessionKey.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// The identity of one window: a UUID and, for a window opened onto a session, that session's key text.
struct WindowID {
    QUuid id;
    std::optional<QString> opening;

    // The main window: …0001 with no opening key.
    static WindowID primary();
    // A fresh identity for a window opened onto a session.
    static WindowID openingOnto(const SessionKey& key);

    bool isPrimary() const { return *this == primary(); }
    // The key parsed from `opening`; none when there is none or it does not parse.
    std::optional<SessionKey> openingKey() const;
    // Upper-case UUID text, the order in which windows are listed.
    QString idText() const;

    bool operator==(const WindowID&) const = default;
};

size_t qHash(const WindowID& window, size_t seed = 0) noexcept;

// {"id": "UPPER-CASE-UUID", "opening": "<key>"}: "opening" only when present. A missing "id" decodes to a
// fresh identity (the entry stays), a missing "opening" to none.
QJsonValue toJson(const WindowID& window);
template <>
WindowID fromJson<WindowID>(const QJsonValue& value);

} // namespace corvane
