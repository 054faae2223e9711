/*
 * Checks and repairs UTF-8 with one shared step that judges a single sequence at a given position.
 * The validator stops at the first bad sequence, while the repairer replaces it and goes on after
 * it.
 */
#include "CorvaneModel/Wire/Utf8.h"

#include <cstddef>

namespace corvane::wire {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `at`, or 0 when it is ill-formed; `consumed` is then
// the length of the maximal ill-formed subpart (at least 1).
std::size_t sequenceLength(std::string_view bytes, std::size_t at, std::size_t& consumed) {
    // Plain char may be signed, so without the cast a byte such as 0xC3 would compare as negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    consumed = 1;
    if (lead < 0x80) return 1;

    std::size_t length = 0;
    // These bounds apply to the second byte only; later bytes take the full range 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        // Below 0xA0 the form would be overlong: E0 80 80 would spell U+0000 in three bytes.
        low = 0xA0;
    } else if (lead == 0xED) {
        length = 3;
        // ED A0 80 would be U+D800, the first surrogate.
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        length = 3;
    } else if (lead == 0xF0) {
        length = 4;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4;
        // F4 90 80 80 would be U+110000, just past the last code point.
        high = 0x8F;
    } else {
        return 0;
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size()) return 0;
        const unsigned char next = byte(at + i);
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return 0;
        // In E2 82 41 the second byte fits and the third does not, so consumed ends at 2 and the
        // repaired text is one U+FFFD followed by "A".
        consumed = i + 1;
    }
    return length;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = sequenceLength(bytes, at, consumed);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string repairedUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = sequenceLength(bytes, at, consumed);
        if (length == 0) {
            out.append(replacementCharacter);
            at += consumed;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

} // namespace corvane::wire
