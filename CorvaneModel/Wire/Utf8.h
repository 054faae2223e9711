#pragma once

#include <string>
#include <string_view>

namespace corvane::wire {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The text with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart).
std::string repairedUtf8(std::string_view bytes);

} // namespace corvane::wire
