#include "CorvaneCore/Console/ConsoleListing.h"

#include <algorithm>

namespace corvane {

size_t qHash(const ConsoleScope& scope, size_t seed) noexcept {
    if (const UserProjectID* id = scope.projectID()) return qHashMulti(seed, 0, *id);
    return qHashMulti(seed, 1, *scope.folderKey());
}

ConsoleListing::ConsoleListing(QList<Item> items, Date madeAt)
    : m_items(std::move(items))
    , m_madeAt(madeAt)
    , m_shown(std::min(m_items.size(), pageSize)) {}

bool ConsoleListing::isFresh(Date at) const {
    const double age = at.secondsSince(m_madeAt);
    return age >= -earlyTolerance && age < lifetime;
}

std::optional<ConsoleListing::Range> ConsoleListing::nextPage() {
    if (!hasMore()) return std::nullopt;
    const Range page{m_shown, std::min(m_shown + pageSize, m_items.size())};
    m_shown = page.end;
    return page;
}

ConsoleListing::Lookup ConsoleListing::lookup(qsizetype number, const ConsoleListing* listing, Date at) {
    if (!listing || !listing->isFresh(at)) return Lookup::stale();
    if (number <= 0 || number > listing->shown()) return Lookup::outOfRange(listing->shown());
    return Lookup::found(listing->items()[number - 1]);
}

} // namespace corvane
