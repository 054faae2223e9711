#include "CorvaneModel/Wire/ConsoleEnvelope.h"
#include "CorvaneModel/Wire/ConsoleRequest.h"
#include "WireTestSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using Kind = ConsoleWireError::Kind;

ConsoleRequest request(std::string prompt, std::optional<std::string> tool = std::nullopt,
                       std::optional<std::string> event = std::nullopt) {
    return {*wire::Uuid::parse(fixtureExecution), fixtureToken, std::move(prompt), std::move(tool),
            std::move(event)};
}

std::string header(const std::string& fields) {
    return std::string(R"({"v":1,"execution":")") + fixtureExecution + R"(","token":"tok")" + fields + "}";
}

} // namespace

TEST(ConsoleRequest, EncodesUpToThePayloadLimit) {
    const ConsoleRequest largest = request(std::string(ConsoleEnvelope::payloadLimit, 'x'));
    EXPECT_EQ(ConsoleRequest::decoded(largest.encoded()), largest);

    const auto error = caught<ConsoleWireError>([] { request(std::string(16385, 'x')).encoded(); });
    EXPECT_EQ(error, ConsoleWireError::tooLarge(16385));
    EXPECT_EQ(error.description(), "16385 bytes is over the 16384-byte limit");
}

TEST(ConsoleRequest, EmptyPromptEndsWithTheLineFeed) {
    const std::string bytes = request("").encoded();
    EXPECT_NE(bytes.find(R"("bytes":0)"), std::string::npos);
    EXPECT_EQ(bytes.back(), '\n');
    EXPECT_EQ(ConsoleRequest::decoded(bytes), request(""));
}

TEST(ConsoleRequest, ToolAndEventBothTravelWithVersionTwo) {
    const ConsoleRequest both = request("{}", "propose", "stop");
    const std::string bytes = both.encoded();
    EXPECT_TRUE(bytes.starts_with(R"({"v":2,)")) << bytes;
    EXPECT_NE(bytes.find(R"("tool":"propose","event":"stop"})"), std::string::npos) << bytes;
    EXPECT_EQ(ConsoleRequest::decoded(bytes), both);
}

TEST(ConsoleRequest, DescriptionNamesToolOrEventButNeverTheToken) {
    const std::string prefix = std::string("ConsoleRequest(execution: ") + fixtureExecution + ", ";
    EXPECT_EQ(request("caf\xC3\xA9").description(), prefix + "5 bytes)");
    EXPECT_EQ(request("{}", "propose", "stop").description(), prefix + "tool propose, 2 bytes)");
    EXPECT_EQ(request("bye", std::nullopt, "stop").description(), prefix + "stop, 3 bytes)");
    EXPECT_EQ(request("x").description().find(fixtureToken), std::string::npos);
}

TEST(ConsoleRequest, ReadsHeadersByKeyName) {
    const std::string upper = "6F1C2A9E-4B3D-4C8A-9E21-0D5F7B3A8C44";
    const std::string bytes =
        R"({"bytes":2,"future":[1,{"x":null}],"tool":null,"token":"tok","execution":")" + upper +
        R"(","event":"stop","v":1})" + "\nhi";
    const ConsoleRequest read = ConsoleRequest::decoded(bytes);
    EXPECT_EQ(read.execution.text(), fixtureExecution);
    EXPECT_EQ(read.token, "tok");
    EXPECT_EQ(read.prompt, "hi");
    EXPECT_EQ(read.tool, std::nullopt);
    EXPECT_EQ(read.event, "stop");
}

TEST(ConsoleRequest, RefusesBrokenMessagesWithTheirError) {
    struct Case {
        std::string bytes;
        ConsoleWireError::Kind kind;
        std::string description; // empty: only the start "unreadable header: " is fixed
    };
    const std::string tooLong(16385, 'x');
    const Case cases[] = {
        {"", Kind::headerMissing, "no header line"},
        {header(R"(,"bytes":2)") + "hi", Kind::headerMissing, "no header line"},
        {"not json\nhi", Kind::headerUnreadable, ""},
        {"[1,2]\n", Kind::headerUnreadable, "unreadable header: the header is not a json object"},
        {R"({"v":1,"execution":"x","bytes":0})"
         "\n",
         Kind::headerUnreadable, R"(unreadable header: missing key "token")"},
        {header(R"(,"bytes":"2")") + "\nhi", Kind::headerUnreadable,
         R"(unreadable header: key "bytes" is not an integer)"},
        {header(R"(,"bytes":2.0)") + "\nhi", Kind::headerUnreadable,
         R"(unreadable header: key "bytes" is not an integer)"},
        {header(R"(,"bytes":18446744073709551615)") + "\nhi", Kind::headerUnreadable,
         R"(unreadable header: key "bytes" is out of range)"},
        {header(R"(,"bytes":2,"tool":5)") + "\nhi", Kind::headerUnreadable,
         R"(unreadable header: key "tool" is not a string)"},
        {header(R"(,"bytes":2,"pad":")" + std::string(1100, 'p') + "\"") + "\nhi", Kind::headerUnreadable,
         "unreadable header: the header line is longer than 1024 bytes"},
        {header(R"(,"v":9,"bytes":16385)") + "\n" + tooLong, Kind::tooLarge,
         "16385 bytes is over the 16384-byte limit"},
        {header(R"(,"v":3,"bytes":2)") + "\nhi", Kind::unsupportedVersion,
         "console envelope version 3 is not supported"},
        {header(R"(,"v":0,"bytes":2)") + "\nhi", Kind::unsupportedVersion,
         "console envelope version 0 is not supported"},
        {R"({"v":1,"execution":"not-a-uuid","token":"t","bytes":2})"
         "\nhi",
         Kind::headerUnreadable, "unreadable header: execution"},
        {header(R"(,"bytes":10)") + "\n" + std::string(12, 'a'), Kind::truncated,
         "truncated: 10 bytes declared, 12 received"},
        {header(R"(,"bytes":10)") + "\n" + std::string(8, 'a'), Kind::truncated,
         "truncated: 10 bytes declared, 8 received"},
        {header(R"(,"bytes":-1)") + "\n", Kind::truncated, "truncated: -1 bytes declared, 0 received"},
        {header(R"(,"bytes":2)") + "\n\xFF\xFE", Kind::notText, "the payload is not UTF-8 text"},
        {header(R"(,"bytes":2)") + "\n\xC0\xAF", Kind::notText, "the payload is not UTF-8 text"},
        {header(R"(,"bytes":3)") + "\n\xED\xA0\x80", Kind::notText, "the payload is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        const auto error = caught<ConsoleWireError>([&] { ConsoleRequest::decoded(c.bytes); });
        EXPECT_EQ(error.kind(), c.kind) << c.bytes.substr(0, 80);
        if (c.description.empty())
            EXPECT_TRUE(error.description().starts_with("unreadable header: ")) << error.description();
        else
            EXPECT_EQ(error.description(), c.description) << c.bytes.substr(0, 80);
    }
}

TEST(ConsoleRequest, ReaderFailuresNeverRepeatTheToken) {
    const char* broken[] = {
        R"({"v":1,"token":"s3cret)"
        "\n",
        R"({"v":1,"token":"s3cret" "x"})"
        "\n",
        R"({"token":"s3cret)"
        "\x01"
        R"("})"
        "\n",
    };
    for (const char* bytes : broken) {
        const auto error = caught<ConsoleWireError>([&] { ConsoleRequest::decoded(bytes); });
        EXPECT_EQ(error.kind(), Kind::headerUnreadable);
        EXPECT_EQ(error.description().find("s3cret"), std::string::npos) << error.description();
        EXPECT_EQ(error.description().find('\n'), std::string::npos);
    }
}

TEST(ConsoleRequest, RefusesToWriteWhatNoReaderWouldTake) {
    const auto notText = caught<ConsoleWireError>([] { request("\xFF").encoded(); });
    EXPECT_EQ(notText, ConsoleWireError::notText());

    ConsoleRequest longToken = request("hi");
    longToken.token = std::string(2000, 't');
    EXPECT_EQ(caught<ConsoleWireError>([&] { longToken.encoded(); }).kind(), Kind::headerUnreadable);

    ConsoleRequest badTool = request("hi", std::string("\xFF"));
    EXPECT_EQ(caught<ConsoleWireError>([&] { badTool.encoded(); }).kind(), Kind::headerUnreadable);
}

TEST(ConsoleRequest, EscapesHeaderTextsAsJson) {
    ConsoleRequest odd = request("hi", std::string("a\"b\\c\nd\x01"));
    const std::string bytes = odd.encoded();
    EXPECT_NE(bytes.find(R"("tool":"a\"b\\c\nd\u0001")"), std::string::npos) << bytes;
    EXPECT_EQ(ConsoleRequest::decoded(bytes), odd);
}
