#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Lists/MachineScope.h"

#include <QSet>

#include <array>
#include <optional>

namespace corvane {

// The query a session list hands to the session store. A session is listed when it was not started
// automatically, its first prompt is known, and it is available (or its folder is missing but the
// person set an override folder).
struct SessionFilter {
    // Every order ends with the session key, ascending.
    enum class Sort {
        lastActivity, // newest last activity first
        lastOpened,   // never opened last; newest opening first, ties by newest last activity
        created,      // without a creation date last; newest first
        name,         // by the first name present, ignoring letter case
    };
    static constexpr std::array<Sort, 4> allSorts{Sort::lastActivity, Sort::lastOpened, Sort::created,
                                                  Sort::name};

    // Empty, or every agent kind: every kind.
    QSet<ProviderID> providers;
    // Only sessions on the key's computer whose folder (override folder, else project folder) has this key.
    std::optional<ProjectKey> project;
    std::optional<MachineScope> machine;
    // Also unlisted sessions.
    bool includeUnlisted = false;
    // Only listed-like sessions that belong to a user project; takes precedence over `includeUnlisted`.
    bool userProjectMembers = false;
    // Archived and unarchived sessions.
    bool showArchived = false;
    // Archived sessions only; takes precedence over `showArchived`.
    bool archivedOnly = false;
    // Only pinned sessions (the session or any segment of its conversation).
    bool pinnedOnly = false;
    Sort sort = Sort::lastActivity;
    // Pinned sessions first, each part in `sort` order.
    bool pinnedFirst = false;
    std::optional<int> limit;

    bool operator==(const SessionFilter&) const = default;
};

size_t qHash(const SessionFilter& filter, size_t seed = 0) noexcept;

QString toRaw(SessionFilter::Sort sort);
template <>
std::optional<SessionFilter::Sort> fromRaw<SessionFilter::Sort>(const QString& raw);
inline size_t qHash(SessionFilter::Sort sort, size_t seed = 0) noexcept {
    return qHashEnum(sort, seed);
}
QJsonValue toJson(SessionFilter::Sort sort);
template <>
SessionFilter::Sort fromJson<SessionFilter::Sort>(const QJsonValue& value);

} // namespace corvane
