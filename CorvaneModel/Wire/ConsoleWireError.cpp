/*
 * Builds the errors of the console wire format, each with a single line for the log. The factories
 * fill the same four slots, a kind, a text and two counts, and leave the ones they don't need
 * empty or zero. The private constructor passes the slots on with describe, which the base class
 * calls once, so the line is fixed from then on. A new kind needs an enumerator, a factory and a
 * case in describe.
 */
#include "CorvaneModel/Wire/ConsoleWireError.h"

#include "CorvaneModel/Wire/ConsoleEnvelope.h"
#include "CorvaneModel/Wire/WireFrame.h"

namespace corvane {

namespace {

std::string describe(ConsoleWireError::Kind kind, const std::string& text, std::int64_t first,
                     std::int64_t second) {
    using Kind = ConsoleWireError::Kind;
    switch (kind) {
    case Kind::headerUnreadable:
        return "unreadable header: " + wire::oneLine(text);
    case Kind::unsupportedVersion:
        return "console envelope version " + std::to_string(first) + " is not supported";
    case Kind::truncated:
        // For 10 declared and 7 received bytes this reads "truncated: 10 bytes declared, 7
        // received".
        return "truncated: " + std::to_string(first) + " bytes declared, " + std::to_string(second) +
               " received";
    case Kind::tooLarge:
        return std::to_string(first) + " bytes is over the " + std::to_string(ConsoleEnvelope::payloadLimit) +
               "-byte limit";
    case Kind::headerMissing:
        return "no header line";
    case Kind::notText:
        return "the payload is not UTF-8 text";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new kind has no case.
    return {};
}

} // namespace

ConsoleWireError::ConsoleWireError(Kind kind, std::string text, std::int64_t first, std::int64_t second)
    : WireError(kind, std::move(text), first, second, describe) {}

ConsoleWireError ConsoleWireError::headerUnreadable(std::string what) {
    return {Kind::headerUnreadable, std::move(what), 0, 0};
}

ConsoleWireError ConsoleWireError::unsupportedVersion(std::int64_t version) {
    return {Kind::unsupportedVersion, {}, version, 0};
}

ConsoleWireError ConsoleWireError::truncated(std::int64_t expected, std::int64_t received) {
    return {Kind::truncated, {}, expected, received};
}

ConsoleWireError ConsoleWireError::tooLarge(std::int64_t byteCount) {
    return {Kind::tooLarge, {}, byteCount, 0};
}

ConsoleWireError ConsoleWireError::headerMissing() {
    return {Kind::headerMissing, {}, 0, 0};
}

ConsoleWireError ConsoleWireError::notText() {
    return {Kind::notText, {}, 0, 0};
}

} // namespace corvane
