#include "CorvaneModel/Sessions/IdleFade.h"

namespace corvane {

std::optional<IdleFade> IdleFade::fromRaw(int raw) {
    if (raw < none || raw > deep) return std::nullopt;
    return IdleFade(static_cast<Value>(raw));
}

IdleFade IdleFade::level(Date lastUse, Date now) {
    const double idle = now.secondsSince(lastUse);
    if (idle >= deepAfter) return deep;
    if (idle >= mediumAfter) return medium;
    if (idle >= lightAfter) return light;
    return none;
}

} // namespace corvane
