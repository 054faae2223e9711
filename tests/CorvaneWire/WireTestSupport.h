/*
 * Gives the wire tests their shared constants, fixture reader, error catcher and failure printing.
 * The PrintTo overloads sit in the namespace of the types they print because GoogleTest finds them
 * by argument-dependent lookup; moved into corvane::test, they would no longer be picked up.
 */
#pragma once

#include "CorvaneModel/Wire/ConsoleReply.h"
#include "CorvaneModel/Wire/ConsoleRequest.h"
#include "CorvaneModel/Wire/HookEnvelope.h"
#include "support/FixturesDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

namespace corvane {

// Readable failure messages.
inline void PrintTo(const ConsoleWireError& error, std::ostream* out) {
    *out << error.description();
}
inline void PrintTo(const HookWireError& error, std::ostream* out) {
    *out << error.description();
}
// PrintToString quotes the text and escapes control bytes, so differences that can't be seen
// otherwise show up in a failure.
inline void PrintTo(const ConsoleRequest& request, std::ostream* out) {
    *out << request.description() << " token " << testing::PrintToString(request.token) << " prompt "
         << testing::PrintToString(request.prompt);
}
inline void PrintTo(const ConsoleReply& reply, std::ostream* out) {
    *out << toRaw(reply.kind) << " " << testing::PrintToString(reply.answer);
}
inline void PrintTo(const HookEnvelope& envelope, std::ostream* out) {
    *out << toRaw(envelope.provider) << " " << (envelope.execution ? envelope.execution->text() : "-")
         << " at " << envelope.at << " " << testing::PrintToString(envelope.payload);
}

} // namespace corvane

namespace corvane::test {

inline constexpr const char* fixtureExecution = "6f1c2a9e-4b3d-4c8a-9e21-0d5f7b3a8c44";
inline constexpr const char* fixtureToken = "k3y-T0ken_ABC123";

// The bytes of a file under tests/fixtures/wire, exactly as stored.
inline std::string readWireFixture(const std::string& name) {
    std::ifstream file(std::string(fixturesDir()) + "/wire/" + name, std::ios::binary);
    // A missing file fails the test without stopping it: the caller goes on with an empty string.
    EXPECT_TRUE(file.good()) << "missing fixture " << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs `f` and gives back the error it throws; fails the test when it throws none.
template <class Error, class F>
Error caught(F&& f) {
    try {
        // An exception of another type is not caught here and leaves through the caller.
        f();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "expected an error";
    // There is no Error to return at this point, so throwing ends the test body after the failure
    // is recorded.
    throw std::logic_error("no error thrown");
}

} // namespace corvane::test
