#pragma once

// A quick hash of UTF-16 text for keys that the session list looks up thousands of times a delivery:
// Qt's own string hash is a keyed hash built to resist chosen collisions, several times the cost of a
// multiply-xorshift per 8 bytes. Texts equal unit by unit hash alike; the seed changes every hash.

#include <QStringView>

#include <cstdint>
#include <cstring>

namespace corvane {

class TextHasher {
public:
    explicit TextHasher(size_t seed) noexcept
        : m_state(static_cast<std::uint64_t>(seed) ^ 0x6a09e667f3bcc909ULL) {}

    // The length goes in first, so that texts added one after another do not run together.
    TextHasher& add(QStringView text) noexcept {
        absorb(static_cast<std::uint64_t>(text.size()));
        const char* bytes = reinterpret_cast<const char*>(text.utf16());
        std::size_t left = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
        for (; left >= 8; left -= 8, bytes += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes, 8);
            absorb(word);
        }
        if (left > 0) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes, left);
            absorb(word);
        }
        return *this;
    }

    TextHasher& add(std::uint64_t value) noexcept {
        absorb(value);
        return *this;
    }

    // Every bit of the state reaches the low bits, which pick a table's bucket.
    size_t result() const noexcept {
        std::uint64_t h = m_state;
        h ^= h >> 31;
        h *= 0x7fb5d329728ea185ULL;
        h ^= h >> 27;
        h *= 0x81dadef4bc2dd44dULL;
        h ^= h >> 33;
        return static_cast<size_t>(h);
    }

private:
    // The multiply carries each bit upwards, the shift brings the high bits down. Both are bijections, so
    // two words that differ never leave one state alike.
    void absorb(std::uint64_t word) noexcept {
        m_state = (m_state ^ word) * 0x9e3779b97f4a7c15ULL;
        m_state ^= m_state >> 29;
    }

    std::uint64_t m_state;
};

inline size_t hashText(QStringView text, size_t seed) noexcept {
    return TextHasher(seed).add(text).result();
}

} // namespace corvane
