#pragma once

#include "CorvaneModel/Wire/WireError.h"

namespace corvane {

enum class ConsoleWireErrorKind {
    headerUnreadable,
    unsupportedVersion,
    truncated,
    tooLarge,
    headerMissing,
    notText
};

// Why a console request or reply could not be read or written. Values compare by case and payload.
class ConsoleWireError : public WireError<ConsoleWireErrorKind> {
public:
    static ConsoleWireError headerUnreadable(std::string what);
    static ConsoleWireError unsupportedVersion(std::int64_t version);
    static ConsoleWireError truncated(std::int64_t expected, std::int64_t received);
    static ConsoleWireError tooLarge(std::int64_t byteCount);
    static ConsoleWireError headerMissing();
    static ConsoleWireError notText();

    // tooLarge: the payload's length.
    std::int64_t byteCount() const { return m_first; }

private:
    ConsoleWireError(Kind kind, std::string text, std::int64_t first, std::int64_t second);
};

} // namespace corvane
