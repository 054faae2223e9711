#pragma once

#include "CorvaneModel/Foundation/Coding.h"

#include <QHashFunctions>
#include <QString>

#include <compare>

namespace corvane {

// The identifier of a user project: any text; new ones are lower-case random UUIDs.
struct UserProjectID {
    QString rawValue;

    // A new id: a random UUID, lower case, 36 characters.
    static UserProjectID make();

    const QString& description() const { return rawValue; }

    bool operator==(const UserProjectID&) const = default;
    std::strong_ordering operator<=>(const UserProjectID& other) const {
        return QString::compare(rawValue, other.rawValue) <=> 0;
    }
};

inline size_t qHash(const UserProjectID& id, size_t seed = 0) noexcept {
    return qHash(id.rawValue, seed);
}

QJsonValue toJson(const UserProjectID& id);
template <>
UserProjectID fromJson<UserProjectID>(const QJsonValue& value);

} // namespace corvane
