#pragma once

#include <QHashFunctions>

#include <optional>

namespace corvane {

// Hashes whether the optional holds a value, then the value, so that an absent value and a present
// default value differ.
template <class T>
size_t qHashOptional(const std::optional<T>& value, size_t seed = 0) noexcept {
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace corvane
