#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace corvane {

// Why a console request or reply could not be read or written. Values compare by case and payload.
class ConsoleWireError : public std::exception {
public:
    enum class Kind { headerUnreadable, unsupportedVersion, truncated, tooLarge, headerMissing, notText };

    static ConsoleWireError headerUnreadable(std::string what);
    static ConsoleWireError unsupportedVersion(std::int64_t version);
    static ConsoleWireError truncated(std::int64_t expected, std::int64_t received);
    static ConsoleWireError tooLarge(std::int64_t byteCount);
    static ConsoleWireError headerMissing();
    static ConsoleWireError notText();

    Kind kind() const { return m_kind; }
    // headerUnreadable: what could not be read.
    const std::string& unreadable() const { return m_text; }
    // unsupportedVersion: the header's "v".
    std::int64_t version() const { return m_first; }
    // truncated: the header's "bytes" and the payload's length.
    std::int64_t expected() const { return m_first; }
    std::int64_t received() const { return m_second; }
    // tooLarge: the payload's length.
    std::int64_t byteCount() const { return m_first; }

    // One lower-case line for the log.
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

    bool operator==(const ConsoleWireError& other) const {
        return m_kind == other.m_kind && m_text == other.m_text && m_first == other.m_first &&
               m_second == other.m_second;
    }

private:
    ConsoleWireError(Kind kind, std::string text, std::int64_t first, std::int64_t second);

    Kind m_kind;
    std::string m_text;
    std::int64_t m_first = 0;
    std::int64_t m_second = 0;
    std::string m_description;
};

} // namespace corvane
