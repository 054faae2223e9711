/*
 * Holds the encoders and decoders of console requests, console replies and hook envelopes to byte
 * files kept as fixtures. Each test pairs a file's name with the value it stands for, then checks
 * both directions: the value must encode to the file's bytes, and those bytes must decode to the
 * value. A plain round trip would still pass if encoder and decoder changed together; the stored
 * bytes would not match then.
 */
#include "CorvaneModel/Wire/ConsoleReply.h"
#include "CorvaneModel/Wire/ConsoleRequest.h"
#include "CorvaneModel/Wire/HookEnvelope.h"
#include "WireTestSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Dereferences the parse result unchecked, so fixtureExecution has to stay a well-formed UUID.
wire::Uuid fixtureUuid() {
    return *wire::Uuid::parse(fixtureExecution);
}

} // namespace

TEST(GoldenFrames, ConsoleRequestsMatchTheSharedBytes) {
    struct Case {
        const char* file;
        ConsoleRequest request;
    };
    const Case cases[] = {
        {"console-request-message.frame",
         {fixtureUuid(), fixtureToken, "resume the caf\xC3\xA9 notes", std::nullopt, std::nullopt}},
        {"console-request-tool.frame",
         {fixtureUuid(), fixtureToken, R"({"words":"wire format"})", "search_sessions", std::nullopt}},
        {"console-request-stop.frame",
         {fixtureUuid(), fixtureToken, "Done: listed 3 sessions.\nPick one.", std::nullopt, "stop"}},
    };
    for (const Case& c : cases) {
        const std::string bytes = readWireFixture(c.file);
        EXPECT_EQ(c.request.encoded(), bytes) << c.file;
        EXPECT_EQ(ConsoleRequest::decoded(bytes), c.request) << c.file;
    }
}

TEST(GoldenFrames, ConsoleRepliesMatchTheSharedBytes) {
    struct Case {
        const char* file;
        ConsoleReply reply;
    };
    // A hex escape takes in all the hex digits that follow it: the n of "notes" ends \x9C, while a
    // letter from a to f there would become part of it.
    const Case cases[] = {
        {"console-reply-answer.frame",
         {"Resumed \xE2\x80\x9Cnotes\xE2\x80\x9D on this computer.", ConsoleReply::Kind::answer}},
        {"console-reply-model.frame", ConsoleReply::toModel("Here are the sessions:\n1. notes")},
        {"console-reply-model-empty.frame", ConsoleReply::toModel()},
    };
    for (const Case& c : cases) {
        const std::string bytes = readWireFixture(c.file);
        EXPECT_EQ(c.reply.encoded(), bytes) << c.file;
        EXPECT_EQ(ConsoleReply::decoded(bytes), c.reply) << c.file;
    }
}

TEST(GoldenFrames, HookEnvelopesMatchTheSharedBytes) {
    struct Case {
        const char* file;
        HookEnvelope envelope;
    };
    // The second payload is not valid UTF-8 and holds a newline, so it must pass through as raw
    // bytes.
    const Case cases[] = {
        {"hook-envelope-claude.frame",
         {HookEnvelope::Provider::claudeCode, fixtureUuid(), 1738326896.789,
          R"({"hook_event_name":"UserPromptSubmit","prompt":"hi"})"}},
        {"hook-envelope-codex.frame",
         {HookEnvelope::Provider::codex, std::nullopt, 1738326896.0, "\xFF\xFE not json\nsecond line"}},
    };
    for (const Case& c : cases) {
        const std::string bytes = readWireFixture(c.file);
        EXPECT_EQ(c.envelope.encoded(), bytes) << c.file;
        EXPECT_EQ(HookEnvelope::decoded(bytes), c.envelope) << c.file;
    }
}
