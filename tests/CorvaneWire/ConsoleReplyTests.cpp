#include "CorvaneModel/Wire/ConsoleEnvelope.h"
#include "CorvaneModel/Wire/ConsoleReply.h"
#include "WireTestSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using Kind = ConsoleWireError::Kind;

std::string payloadOf(const std::string& bytes) {
    return bytes.substr(bytes.find('\n') + 1);
}

std::string lines(int count, std::size_t length, const std::string& separator = "\n") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += separator;
        text += std::string(length, static_cast<char>('a' + i % 26));
    }
    return text;
}

} // namespace

TEST(ConsoleReply, RoundTripsBothKinds) {
    const ConsoleReply replies[] = {
        {"Resumed it.", ConsoleReply::Kind::answer},
        {"", ConsoleReply::Kind::answer},
        ConsoleReply::toModel("1. notes\r\n2. wire"),
        ConsoleReply::toModel(),
    };
    for (const ConsoleReply& reply : replies)
        EXPECT_EQ(ConsoleReply::decoded(reply.encoded()), reply) << reply.answer;
}

TEST(ConsoleReply, ReadsKindFromTheHeader) {
    struct Case {
        std::string bytes;
        ConsoleReply::Kind kind;
    };
    const Case cases[] = {
        {"{\"v\":1,\"bytes\":2}\nok", ConsoleReply::Kind::answer},
        {"{\"v\":1,\"bytes\":2,\"kind\":null}\nok", ConsoleReply::Kind::answer},
        {"{\"v\":2,\"bytes\":2,\"kind\":\"answer\"}\nok", ConsoleReply::Kind::answer},
        {"{\"v\":1,\"bytes\":2,\"kind\":\"model\"}\nok", ConsoleReply::Kind::toModel},
        {"{\"kind\":\"model\",\"extra\":true,\"bytes\":2,\"v\":2}\nok", ConsoleReply::Kind::toModel},
    };
    for (const Case& c : cases) {
        const ConsoleReply reply = ConsoleReply::decoded(c.bytes);
        EXPECT_EQ(reply.kind, c.kind) << c.bytes;
        EXPECT_EQ(reply.answer, "ok");
    }
}

TEST(ConsoleReply, RefusesBrokenMessagesWithTheirError) {
    struct Case {
        std::string bytes;
        ConsoleWireError error;
    };
    const Case cases[] = {
        {"{\"v\":1,\"bytes\":2}", ConsoleWireError::headerMissing()},
        {"{\"v\":1,\"bytes\":2,\"kind\":\"other\"}\nok",
         ConsoleWireError::headerUnreadable(R"(key "kind" is neither "answer" nor "model")")},
        {"{\"v\":1,\"bytes\":2,\"kind\":1}\nok",
         ConsoleWireError::headerUnreadable(R"(key "kind" is not a string)")},
        {"{\"bytes\":2}\nok", ConsoleWireError::headerUnreadable(R"(missing key "v")")},
        {"{\"v\":1,\"bytes\":16385}\n" + std::string(16385, 'x'), ConsoleWireError::tooLarge(16385)},
        {"{\"v\":3,\"bytes\":2}\nok", ConsoleWireError::unsupportedVersion(3)},
        {"{\"v\":1,\"bytes\":10}\nok", ConsoleWireError::truncated(10, 2)},
        {"{\"v\":1,\"bytes\":2}\n\xE2\x80", ConsoleWireError::notText()},
    };
    for (const Case& c : cases) {
        const auto error = caught<ConsoleWireError>([&] { ConsoleReply::decoded(c.bytes); });
        EXPECT_EQ(error, c.error) << error.description();
    }
}

TEST(ConsoleReply, CutsLongAnswersAfterTheLastWholeLineThatFits) {
    // 163 lines of 99 bytes and their line feeds take 16299 bytes; a 164th would pass 16369.
    const std::string answer = lines(200, 99);
    const std::string bytes = ConsoleReply{answer, ConsoleReply::Kind::answer}.encoded();
    const std::string expected = lines(163, 99) + std::string(ConsoleReply::cutMark);
    EXPECT_EQ(payloadOf(bytes), expected);
    EXPECT_EQ(bytes.substr(0, bytes.find('\n')), "{\"v\":1,\"bytes\":16314}");
    EXPECT_EQ(ConsoleReply::decoded(bytes).answer, expected);
}

TEST(ConsoleReply, CapsAtTheLimitBoundaries) {
    const std::string cutMark(ConsoleReply::cutMark);
    ASSERT_EQ(cutMark.size(), 15u);
    struct Case {
        std::string answer;
        std::string payload;
    };
    const std::string fits(ConsoleEnvelope::payloadLimit, 'x');
    const Case cases[] = {
        {fits, fits},
        {std::string(20000, 'x'), cutMark},
        {std::string(16369, 'x') + "\n" + std::string(100, 'y'), std::string(16369, 'x') + cutMark},
        {std::string(16370, 'x') + "\n" + std::string(100, 'y'), cutMark},
        {"\n" + std::string(20000, 'x'), cutMark},
        {"a\n\nb\n" + std::string(20000, 'x'), "a\n\nb" + cutMark},
        // CR LF is one character: it ends no line, so nothing before the long line can be kept whole.
        {lines(3, 10, "\r\n") + "\r\n" + std::string(20000, 'x'), cutMark},
        {"ab\r\ncd\n" + std::string(20000, 'x'), "ab\r\ncd" + cutMark},
    };
    for (const Case& c : cases) {
        const std::string payload = payloadOf(ConsoleReply::toModel(c.answer).encoded());
        EXPECT_EQ(payload, c.payload) << c.answer.substr(0, 20);
        EXPECT_LE(payload.size(), ConsoleEnvelope::payloadLimit);
    }
}

TEST(ConsoleReply, ReplacesIllFormedTextSoTheHelperCanReadIt) {
    const std::string bytes = ConsoleReply{"ok \xFF done", ConsoleReply::Kind::answer}.encoded();
    EXPECT_EQ(ConsoleReply::decoded(bytes).answer, "ok \xEF\xBF\xBD done");
}

TEST(ConsoleReply, ContextTellsTheAgentWhatToDo) {
    const std::string notACommand(ConsoleReply::notACommand);
    EXPECT_EQ((ConsoleReply{"Done.", ConsoleReply::Kind::answer}.context()), "Corvane's answer:\nDone.");
    EXPECT_EQ(ConsoleReply::toModel().context(), notACommand);
    EXPECT_EQ(ConsoleReply::toModel("1. notes").context(),
              notACommand + "\nBegin your reply with this, copied exactly:\n1. notes");
}
