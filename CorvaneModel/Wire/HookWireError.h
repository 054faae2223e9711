#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace corvane {

// Why a hook envelope could not be read (or, for a time that is no finite number, written). Values
// compare by case and payload.
class HookWireError : public std::exception {
public:
    enum class Kind { headerUnreadable, unsupportedVersion, unknownProvider, truncated, headerMissing };

    static HookWireError headerUnreadable(std::string what);
    static HookWireError unsupportedVersion(std::int64_t version);
    static HookWireError unknownProvider(std::string provider);
    static HookWireError truncated(std::int64_t expected, std::int64_t received);
    static HookWireError headerMissing();

    Kind kind() const { return m_kind; }
    // headerUnreadable: what could not be read.
    const std::string& unreadable() const { return m_text; }
    // unknownProvider: the header's "provider".
    const std::string& provider() const { return m_text; }
    // unsupportedVersion: the header's "v".
    std::int64_t version() const { return m_first; }
    // truncated: the header's "bytes" and the payload's length.
    std::int64_t expected() const { return m_first; }
    std::int64_t received() const { return m_second; }

    // One lower-case line for the log.
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

    bool operator==(const HookWireError& other) const {
        return m_kind == other.m_kind && m_text == other.m_text && m_first == other.m_first &&
               m_second == other.m_second;
    }

private:
    HookWireError(Kind kind, std::string text, std::int64_t first, std::int64_t second);

    Kind m_kind;
    std::string m_text;
    std::int64_t m_first = 0;
    std::int64_t m_second = 0;
    std::string m_description;
};

} // namespace corvane
