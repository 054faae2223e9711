#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Which Alt key sends Meta (an ESC before the key) in a terminal; the other one types as it is.
enum class OptionAsMeta { left, right, both, neither };

QString toRaw(OptionAsMeta value);
std::optional<OptionAsMeta> optionAsMetaFromRaw(const QString& raw);

inline bool includesLeft(OptionAsMeta value) {
    return value == OptionAsMeta::left || value == OptionAsMeta::both;
}
inline bool includesRight(OptionAsMeta value) {
    return value == OptionAsMeta::right || value == OptionAsMeta::both;
}

} // namespace corvane
