#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/SessionKey.h"

#include <optional>

namespace corvane {

// One row of a user project's membership list.
struct UserProjectMember {
    SessionKey session;
    // False: the person took the session out, which also keeps a folder rule from adding it again.
    bool isMember = true;
    Date since;
    // The `includedAt` of the folder rule that made the membership; none when set by hand.
    std::optional<Date> ruleIncludedAt;

    bool isByHand() const { return !ruleIncludedAt.has_value(); }

    bool operator==(const UserProjectMember&) const = default;
};

size_t qHash(const UserProjectMember& member, size_t seed = 0) noexcept;

QJsonValue toJson(const UserProjectMember& member);
template <>
UserProjectMember fromJson<UserProjectMember>(const QJsonValue& value);

} // namespace corvane
