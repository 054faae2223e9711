#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::wire {

// A UUID as it crosses the wire and the environment: 36 characters, hexadecimal digits in groups of
// 8-4-4-4-12 joined by "-", always kept in lower case.
class Uuid {
public:
    // The nil UUID.
    Uuid() = default;

    // Accepts upper- and lower-case digits; anything else gives no value.
    static std::optional<Uuid> parse(std::string_view text);

    const std::string& text() const { return m_text; }

    bool operator==(const Uuid&) const = default;

private:
    explicit Uuid(std::string lowerCase)
        : m_text(std::move(lowerCase)) {}

    std::string m_text = "00000000-0000-0000-0000-000000000000";
};

} // namespace corvane::wire
