/*
 * Builds the errors of the hook wire format, each with a single line for the log. The factories
 * put their values into a shared set of slots: a text for an unreadable header or an unknown
 * provider, the first count for a version, both counts for a length mismatch. The constructor
 * gives the slots and describe to the base class, which makes the line at once.
 */
#include "CorvaneModel/Wire/HookWireError.h"

#include "CorvaneModel/Wire/WireFrame.h"

namespace corvane {

namespace {

std::string describe(HookWireError::Kind kind, const std::string& text, std::int64_t first,
                     std::int64_t second) {
    using Kind = HookWireError::Kind;
    switch (kind) {
    case Kind::headerUnreadable:
        return "unreadable header: " + wire::oneLine(text);
    case Kind::unsupportedVersion:
        return "hook envelope version " + std::to_string(first) + " is not supported";
    case Kind::unknownProvider:
        // The provider comes from the header as received, so it may hold control characters;
        // provider() still returns it unescaped.
        return "unknown provider \"" + wire::oneLine(text) + "\"";
    case Kind::truncated:
        return "truncated: " + std::to_string(first) + " bytes declared, " + std::to_string(second) +
               " received";
    case Kind::headerMissing:
        return "no header line";
    }
    // Not reached for a declared enumerator, since each case above returns.
    return {};
}

} // namespace

HookWireError::HookWireError(Kind kind, std::string text, std::int64_t first, std::int64_t second)
    : WireError(kind, std::move(text), first, second, describe) {}

HookWireError HookWireError::headerUnreadable(std::string what) {
    return {Kind::headerUnreadable, std::move(what), 0, 0};
}

HookWireError HookWireError::unsupportedVersion(std::int64_t version) {
    return {Kind::unsupportedVersion, {}, version, 0};
}

HookWireError HookWireError::unknownProvider(std::string provider) {
    return {Kind::unknownProvider, std::move(provider), 0, 0};
}

HookWireError HookWireError::truncated(std::int64_t expected, std::int64_t received) {
    return {Kind::truncated, {}, expected, received};
}

HookWireError HookWireError::headerMissing() {
    return {Kind::headerMissing, {}, 0, 0};
}

} // namespace corvane
