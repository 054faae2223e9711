/*
 * Maps idle time to a fade level and a level to an opacity.
 */
#include "CorvaneModel/Sessions/IdleFade.h"

namespace corvane {

std::optional<IdleFade> IdleFade::fromRaw(int raw) {
    // The range test relies on the levels being numbered without gaps.
    if (raw < none || raw > deep) return std::nullopt;
    return IdleFade(static_cast<Value>(raw));
}

double IdleFade::opacity(bool increasedContrast) const {
    double faded = 1;
    switch (m_value) {
    case none:
        return 1;
    case light:
        faded = 0.65;
        break;
    case medium:
        faded = 0.52;
        break;
    case deep:
        faded = 0.4;
        break;
    }
    // Halves the distance from full opacity: medium goes from 0.52 to 1 - 0.48 / 2 = 0.76.
    return increasedContrast ? 1 - (1 - faded) / 2 : faded;
}

IdleFade IdleFade::level(Date lastUse, Date now) {
    const double idle = now.secondsSince(lastUse);
    // The longest threshold comes first; 14400 seconds exactly give medium.
    if (idle >= deepAfter) return deep;
    if (idle >= mediumAfter) return medium;
    if (idle >= lightAfter) return light;
    return none;
}

} // namespace corvane
