#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace corvane {

// What the console and hook wire errors share: a case, the text or counts it carries, and one lower-case
// line for the log made from them. Values compare by case and payload.
template <class KindType>
class WireError : public std::exception {
public:
    using Kind = KindType;

    Kind kind() const { return m_kind; }
    // headerUnreadable: what could not be read.
    const std::string& unreadable() const { return m_text; }
    // unsupportedVersion: the header's "v".
    std::int64_t version() const { return m_first; }
    // truncated: the header's "bytes" and the payload's length.
    std::int64_t expected() const { return m_first; }
    std::int64_t received() const { return m_second; }

    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

    bool operator==(const WireError& other) const {
        return m_kind == other.m_kind && m_text == other.m_text && m_first == other.m_first &&
               m_second == other.m_second;
    }

protected:
    WireError(Kind kind, std::string text, std::int64_t first, std::int64_t second,
              std::string (*describe)(Kind, const std::string&, std::int64_t, std::int64_t))
        : m_kind(kind)
        , m_text(std::move(text))
        , m_first(first)
        , m_second(second)
        , m_description(describe(kind, m_text, first, second)) {}

    Kind m_kind;
    std::string m_text;
    std::int64_t m_first = 0;
    std::int64_t m_second = 0;
    std::string m_description;
};

} // namespace corvane
