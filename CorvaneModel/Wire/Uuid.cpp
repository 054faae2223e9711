/*
 * Reads a UUID by checking its length, hyphen positions and hexadecimal digits, lowering A to F on
 * the way, so that two spellings of one UUID compare equal as plain text.
 */
#include "CorvaneModel/Wire/Uuid.h"

namespace corvane::wire {

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string lower(text);
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char& c = lower[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
        } else if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::nullopt;
        }
    }
    return Uuid(std::move(lower));
}

} // namespace corvane::wire
