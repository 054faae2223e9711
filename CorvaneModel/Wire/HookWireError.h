#pragma once

#include "CorvaneModel/Wire/WireError.h"

namespace corvane {

enum class HookWireErrorKind {
    headerUnreadable,
    unsupportedVersion,
    unknownProvider,
    truncated,
    headerMissing
};

// Why a hook envelope could not be read (or, for a time that is no finite number, written). Values
// compare by case and payload.
class HookWireError : public WireError<HookWireErrorKind> {
public:
    static HookWireError headerUnreadable(std::string what);
    static HookWireError unsupportedVersion(std::int64_t version);
    static HookWireError unknownProvider(std::string provider);
    static HookWireError truncated(std::int64_t expected, std::int64_t received);
    static HookWireError headerMissing();

    // unknownProvider: the header's "provider".
    const std::string& provider() const { return m_text; }

private:
    HookWireError(Kind kind, std::string text, std::int64_t first, std::int64_t second);
};

} // namespace corvane
