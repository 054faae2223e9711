#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QHashFunctions>

#include <array>
#include <compare>
#include <optional>

namespace corvane {

// How far the row of an open session fades after it has not been used for a while.
class IdleFade {
public:
    enum Value : int { none = 0, light = 1, medium = 2, deep = 3 };

    // Seconds of idleness from which each level applies.
    static constexpr double lightAfter = 3600;
    static constexpr double mediumAfter = 14400;
    static constexpr double deepAfter = 86400;

    static constexpr std::array<Value, 4> allCases{none, light, medium, deep};

    constexpr IdleFade(Value value)
        : m_value(value) {}
    // 0 to 3; none for any other number.
    static std::optional<IdleFade> fromRaw(int raw);
    // The level for the time from `lastUse` to `now`; a last use in the future is `none`.
    static IdleFade level(Date lastUse, Date now);

    // The opacity a faded mark and its texts are drawn with; with increased contrast they fade half as far.
    double opacity(bool increasedContrast) const;

    constexpr int rawValue() const { return m_value; }
    constexpr Value value() const { return m_value; }

    constexpr bool operator==(const IdleFade&) const = default;
    constexpr auto operator<=>(const IdleFade& other) const { return rawValue() <=> other.rawValue(); }

private:
    Value m_value;
};

inline size_t qHash(IdleFade fade, size_t seed = 0) noexcept {
    return ::qHash(fade.rawValue(), seed);
}

} // namespace corvane
