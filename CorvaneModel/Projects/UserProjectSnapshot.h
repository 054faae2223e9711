#pragma once

#include "CorvaneModel/Identity/ThemeID.h"
#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneModel/Projects/UserProjectMember.h"

#include <QList>

#include <optional>

namespace corvane {

// The whole state of one user project at one moment, taken before an edit so that the edit can be
// undone and redone. Never stored.
struct UserProjectSnapshot {
    UserProject project;
    std::optional<ThemeID> theme;
    QList<UserProjectMember> members;

    bool operator==(const UserProjectSnapshot&) const = default;
};

inline size_t qHash(const UserProjectSnapshot& s, size_t seed = 0) noexcept {
    seed = qHashMulti(seed, s.project, s.theme.has_value(), s.theme.value_or(ThemeID{}));
    return qHashRange(s.members.begin(), s.members.end(), seed);
}

} // namespace corvane
