/*
 * Pins down how a hook envelope is written and read: one line of JSON ended by a newline, then the
 * payload, whose size the header gives as "bytes". The tests go from round trips through the
 * optional execution to the errors for broken input. An execution string that is no UUID is read
 * as absent, whereas a missing or mistyped required key refuses the whole message. Refusals arrive
 * as HookWireError, which caught turns into a value to compare.
 */
#include "CorvaneModel/Wire/HookEnvelope.h"
#include "WireTestSupport.h"

#include <cmath>
#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

using HookKind = HookWireError::Kind;

// The time ends in .125, an eighth, which a double holds exactly, so a test can compare the
// header's text digit for digit.
HookEnvelope envelope(std::string payload,
                      std::optional<wire::Uuid> execution = wire::Uuid::parse(fixtureExecution)) {
    return {HookEnvelope::Provider::claudeCode, execution, 1738326896.125, std::move(payload)};
}

} // namespace

TEST(HookEnvelope, RoundTripsAnyPayload) {
    // The length 5 is needed because the payload starts with a NUL byte, at which a string built
    // from the bare literal would end, leaving it empty. The default Uuid must come back as a
    // present execution, distinct from nullopt. 1e15 + 0.5 takes 17 significant digits, so a
    // writer that kept fewer would lose the half.
    const HookEnvelope envelopes[] = {
        envelope(R"({"hook_event_name":"Stop"})"),
        envelope(""),
        envelope(std::string("\x00\xFF\n\n{", 5), std::nullopt),
        {HookEnvelope::Provider::codex, std::nullopt, -0.000001, "x"},
        {HookEnvelope::Provider::codex, wire::Uuid(), 1e15 + 0.5, "y"},
    };
    for (const HookEnvelope& e : envelopes)
        EXPECT_EQ(HookEnvelope::decoded(e.encoded()), e) << e.payload;
}

TEST(HookEnvelope, LeavesOutAnUnknownExecution) {
    const std::string bytes = envelope("", std::nullopt).encoded();
    // Comparing the whole text also fixes the order of the keys and shows that the newline is
    // written even when no payload follows.
    EXPECT_EQ(bytes, "{\"v\":1,\"provider\":\"claude\",\"at\":1738326896.125,\"bytes\":0}\n");
    EXPECT_EQ(HookEnvelope::decoded(bytes).execution, std::nullopt);
}

TEST(HookEnvelope, ReadsAnExecutionThatIsNoUuidAsUnknown) {
    // A string of the wrong shape, a JSON null, and a UUID whose last group has 11 digits instead
    // of 12.
    const char* values[] = {R"("nope")", "null", R"("6F1C2A9E-4B3D-4C8A-9E21-0D5F7B3A8C4")"};
    for (const char* value : values) {
        const std::string bytes =
            std::string(R"({"v":1,"provider":"codex","at":5,"bytes":1,"execution":)") + value + "}\nx";
        const HookEnvelope read = HookEnvelope::decoded(bytes);
        EXPECT_EQ(read.execution, std::nullopt) << value;
        EXPECT_EQ(read.at, 5.0);
    }
    // Upper-case digits are accepted and give the same value as the lower-case fixture.
    const HookEnvelope upper = HookEnvelope::decoded(
        R"({"v":1,"provider":"codex","at":5,"bytes":0,"execution":"6F1C2A9E-4B3D-4C8A-9E21-0D5F7B3A8C44"})"
        "\n");
    EXPECT_EQ(upper.execution, wire::Uuid::parse(fixtureExecution));
}

TEST(HookEnvelope, RefusesBrokenMessagesWithTheirError) {
    struct Case {
        std::string bytes;
        HookWireError error;
        std::string description;
    };
    // The version 2 row also has an unknown provider, yet expects the version error, so the
    // version must be checked first. Provider names are case-sensitive: "claude" is read, "Claude"
    // refused. The size must match exactly, so 4 bytes after a declared 3 count as truncated just
    // as 0 do. A newline inside a provider name is shown as \x0a, which keeps the description on
    // one line.
    const Case cases[] = {
        {"{\"v\":1}", HookWireError::headerMissing(), "no header line"},
        {"{\"v\":1,\"provider\":\"claude\",\"bytes\":0}\n",
         HookWireError::headerUnreadable(R"(missing key "at")"), R"(unreadable header: missing key "at")"},
        {"{\"v\":1,\"provider\":\"claude\",\"at\":\"now\",\"bytes\":0}\n",
         HookWireError::headerUnreadable(R"(key "at" is not a number)"),
         R"(unreadable header: key "at" is not a number)"},
        {"{\"v\":1,\"provider\":\"claude\",\"at\":1,\"bytes\":0,\"execution\":7}\n",
         HookWireError::headerUnreadable(R"(key "execution" is not a string)"),
         R"(unreadable header: key "execution" is not a string)"},
        {"{\"v\":2,\"provider\":\"Claude\",\"at\":1,\"bytes\":0}\n", HookWireError::unsupportedVersion(2),
         "hook envelope version 2 is not supported"},
        {"{\"v\":1,\"provider\":\"Claude\",\"at\":1,\"bytes\":0}\n", HookWireError::unknownProvider("Claude"),
         "unknown provider \"Claude\""},
        {"{\"v\":1,\"provider\":\"a\\nb\",\"at\":1,\"bytes\":0}\n", HookWireError::unknownProvider("a\nb"),
         "unknown provider \"a\\x0ab\""},
        {"{\"v\":1,\"provider\":\"codex\",\"at\":1,\"bytes\":3}\nabcd", HookWireError::truncated(3, 4),
         "truncated: 3 bytes declared, 4 received"},
        {"{\"v\":1,\"provider\":\"codex\",\"at\":1,\"bytes\":3}\n", HookWireError::truncated(3, 0),
         "truncated: 3 bytes declared, 0 received"},
    };
    for (const Case& c : cases) {
        const auto error = caught<HookWireError>([&] { HookEnvelope::decoded(c.bytes); });
        EXPECT_EQ(error, c.error) << error.description();
        EXPECT_EQ(error.description(), c.description);
    }
}

TEST(HookEnvelope, RefusesATimeOutOfRange) {
    // 1e999 is well-formed JSON but beyond the largest double, about 1.8e308.
    const auto error = caught<HookWireError>(
        [] { HookEnvelope::decoded("{\"v\":1,\"provider\":\"claude\",\"at\":1e999,\"bytes\":0}\n"); });
    EXPECT_EQ(error.kind(), HookKind::headerUnreadable) << error.description();
}

TEST(HookEnvelope, RefusesToWriteATimeThatIsNoNumber) {
    for (const double at :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // Starts from a valid envelope and changes the time alone, so the refusal can come from
        // nothing else. JSON has no way to write NaN or infinity as a number.
        HookEnvelope e = envelope("{}");
        e.at = at;
        EXPECT_EQ(caught<HookWireError>([&] { e.encoded(); }).kind(), HookKind::headerUnreadable);
    }
}
