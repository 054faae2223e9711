#pragma once

// Raw values of enumerations: `toRaw(e)` is an overload per enumeration; `fromRaw<E>(raw)` is
// specialised per enumeration and gives no value for a raw value that names no case.

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <type_traits>

namespace corvane {

template <class E>
std::optional<E> fromRaw(const QString& raw);

template <class E>
std::optional<E> fromRaw(int raw);

// Hashing of enumerations by their underlying value, for enumerations used as hash keys.
template <class E>
requires std::is_enum_v<E>
constexpr size_t qHashEnum(E value, size_t seed = 0) noexcept {
    return ::qHash(static_cast<std::underlying_type_t<E>>(value), seed);
}

} // namespace corvane
