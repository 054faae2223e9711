/*
 * Checks how single Codex JSON records, rollout file names and saved index state are decoded, with
 * no files or provider involved. Literal JSON goes into a static decode function, and the result
 * is compared with an expected value or an expected DecodingError. The cases draw the line between
 * input that fails the record, input that merely leaves a field empty, and input of another record
 * type that is passed over. The last two tests go the other way as well, encoding state into
 * cursor bytes and reading it back. No state is shared between tests, so they can run in any
 * order.
 */
#include "CorvaneProviders/Codex/CodexDates.h"
#include "CorvaneProviders/Codex/CodexIndexState.h"
#include "CorvaneProviders/Codex/CodexProvider.h"
#include "CorvaneProviders/Codex/CodexProvider_p.h"
#include "CorvaneProviders/Codex/CodexRolloutRecords.h"
#include "CorvaneProviders/Codex/CodexTokenCount.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using Source = CodexSessionMeta::Source;

// An accepted text needs a date, a "T", a time and a zone; a fraction of a second is optional.
// Leaving out the zone or putting a space for the "T" gives no date rather than a guess.
TEST(CodexDates, ReadsBothStylesAndNothingElse) {
    const std::optional<Date> fraction = CodexDates::date(u"2025-03-01T10:20:30.123Z");
    const std::optional<Date> plain = CodexDates::date(u"2025-03-01T10:20:30Z");
    ASSERT_TRUE(fraction && plain);
    EXPECT_EQ(plain->toISO8601(), QStringLiteral("2025-03-01T10:20:30.000Z"));
    // The fraction must survive parsing: 30.123 s minus 30 s is 0.123 s, compared with a tolerance
    // because the difference is floating point.
    EXPECT_NEAR(fraction->secondsSince(*plain), 0.123, 1e-6);
    // The offset is applied, not dropped: 12:20:30 at +0200 is 10:20:30 UTC, the same instant as
    // `plain`.
    EXPECT_EQ(CodexDates::date(u"2025-03-01T12:20:30+0200"), plain);
    for (QStringView text :
         {u"2025-03-01", u"", u"yesterday", u"2025-03-01 10:20:30Z", u"2025-03-01T10:20:30"})
        EXPECT_FALSE(CodexDates::date(text)) << text.toString().toStdString();
}

// The id is the UUID that ends the name before ".jsonl", so the hyphens in the time stamp ahead of
// it do not matter, and a bare UUID works too. Letter case is kept as written. A stem that is too
// short, a "g" among the hex digits or an "x" in place of a hyphen gives no id.
TEST(CodexRolloutFile, TakesTheSessionIDFromTheEndOfTheFileName) {
    const struct {
        QString name;
        std::optional<QString> id;
    } cases[] = {
        {QStringLiteral("rollout-2025-03-01T10-00-00-0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b.jsonl"),
         QStringLiteral("0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b")},
        {QStringLiteral("rollout-x-0195A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5F.jsonl"),
         QStringLiteral("0195A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5F")},
        {QStringLiteral("0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b.jsonl"),
         QStringLiteral("0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b")},
        {QStringLiteral("rollout-short.jsonl"), std::nullopt},
        {QStringLiteral("rollout-2025-03-01T10-00-00-0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5g.jsonl"),
         std::nullopt},
        {QStringLiteral("rollout-2025-03-01T10-00-00-0195a1b2xc3d4-7e5f-8a9b-0c1d2e3f4a5b.jsonl"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<ProviderSessionID> id = CodexPrivate::idFromFileName(c.name);
        // The raw string is compared instead of the id type, so that a missing id and a null
        // expectation meet as equal empty optionals.
        EXPECT_EQ(id ? std::optional(id->rawValue) : std::nullopt, c.id) << c.name.toStdString();
    }
}

TEST(CodexSessionMeta, DecodesSourcesLenientlyAndTellsSubagents) {
    // Wraps a payload in a valid session_meta line, so that each case below varies the payload
    // alone.
    const auto meta = [](const char* payload) {
        return CodexSessionMeta::decode(QByteArray(R"({"type":"session_meta","timestamp":"t","payload":)") +
                                        payload + "}");
    };
    EXPECT_EQ(meta(R"({"source":"exec"})").payload->source, Source::named("exec"));
    // A structured source takes its name from the key that sorts first, not the one written first:
    // "a" wins although "b" leads in the text.
    EXPECT_EQ(meta(R"({"source":{"b":1,"a":2}})").payload->source, Source::structured("a"));
    EXPECT_EQ(meta(R"({"source":{}})").payload->source, Source::unrecognised());
    EXPECT_EQ(meta(R"({"source":7})").payload->source, Source::unrecognised());
    // A null source counts as absent, which differs from a source that is present but of an
    // unusable shape, such as 7 or an empty object.
    EXPECT_EQ(meta(R"({"source":null})").payload->source, std::nullopt);

    // The presence of the "subagent" key decides, whatever its value. A parent id counts likewise,
    // even an empty string, while null does not.
    EXPECT_TRUE(meta(R"({"source":{"subagent":"anything"}})").isSubagentThread());
    EXPECT_TRUE(meta(R"({"parent_thread_id":""})").isSubagentThread());
    EXPECT_FALSE(meta(R"({"parent_thread_id":null,"source":"cli"})").isSubagentThread());
    EXPECT_FALSE(CodexSessionMeta::decode(R"({"type":"session_meta"})").isSubagentThread());

    // Leniency covers the source alone. An id of the wrong type, or a record that is not an
    // object, fails the decode.
    test::expectDecodingError([&] { meta(R"({"id":5})"); }, DecodingError::Kind::typeMismatch);
    test::expectDecodingError([&] { CodexSessionMeta::decode("[1]"); }, DecodingError::Kind::typeMismatch);
    test::expectDecodingError([&] { CodexSessionMeta::decode("{"); });

    // Names are matched exactly, with case, and a structured source is not matched by name: its
    // "cli" stays unknown.
    EXPECT_EQ(sessionOrigin(Source::named("exec")), SessionOrigin::automated);
    EXPECT_EQ(sessionOrigin(Source::named("Exec")), SessionOrigin::unknown);
    EXPECT_EQ(sessionOrigin(Source::named("cli")), SessionOrigin::interactive);
    EXPECT_EQ(sessionOrigin(Source::named("vscode")), SessionOrigin::interactive);
    EXPECT_EQ(sessionOrigin(Source::structured("cli")), SessionOrigin::unknown);
    EXPECT_EQ(sessionOrigin(std::nullopt), SessionOrigin::unknown);
}

TEST(CodexEventRecord, FindsPromptsAndLooksOnlyIntoEvents) {
    EXPECT_EQ(
        CodexEventRecord::decode(R"({"type":"event_msg","payload":{"type":"user_message","message":"hi"}})")
            .userMessage(),
        QStringLiteral("hi"));
    // Other record types keep their payload unread, whatever it holds.
    EXPECT_FALSE(CodexEventRecord::decode(R"({"type":"response_item","payload":3})").payload);
    // Once the type is event_msg the payload must be an object; the same 3 was ignored above under
    // response_item.
    test::expectDecodingError([] { CodexEventRecord::decode(R"({"type":"event_msg","payload":3})"); },
                              DecodingError::Kind::typeMismatch);
    test::expectDecodingError([] { CodexEventRecord::decode(R"({"type":"event_msg","timestamp":5})"); },
                              DecodingError::Kind::typeMismatch);

    // A completed item holds its prompt as a list of parts. The text parts are joined with a line
    // feed and the image between them leaves no gap, giving "a\nb".
    const QByteArray item =
        R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"UserMessage","content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]}}})";
    EXPECT_EQ(CodexEventRecord::decode(item).userMessage(), QStringLiteral("a\nb"));
    QByteArray broken = item;
    // One part with a number for its text makes the whole content list unreadable, so the readable
    // "a" is not returned as half a prompt. The record still decodes, unlike one whose payload is
    // malformed.
    broken.replace(R"("text":"b")", R"("text":7)");
    const CodexEventRecord lenient = CodexEventRecord::decode(broken);
    EXPECT_FALSE(lenient.payload->item->content);
    EXPECT_FALSE(lenient.userMessage());
    EXPECT_FALSE(
        CodexEventRecord::decode(R"({"type":"event_msg","payload":{"type":"item_completed","item":5}})")
            .userMessage());
    // The item type is checked as well as the event type, or the agent's own messages would be
    // taken for prompts.
    EXPECT_FALSE(
        CodexEventRecord::decode(
            R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"AgentMessage","content":[{"type":"text","text":"a"}]}}})")
            .userMessage());
}

TEST(CodexPreviewRecord, TellsTurnsAndInjectedContext) {
    const auto record = [](const char* line) { return CodexPreviewRecord::decode(line); };
    // The parts " a" and "b\n" become "a\nb": the outer whitespace goes, the image part is skipped
    // and a line feed joins the rest.
    const CodexPreviewRecord user = record(
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":" a"},{"type":"input_image"},{"type":"input_text","text":"b\n"}]}})");
    EXPECT_EQ(user.role(), ConversationTurn::Role::user);
    EXPECT_EQ(user.text(), QStringLiteral("a\nb"));
    EXPECT_FALSE(record(R"({"type":"response_item","payload":{"type":"message","role":"system"}})").role());
    EXPECT_FALSE(record(R"({"type":"event_msg","payload":{"type":"message","role":"user"}})").role());
    // A part's type decides whether its text counts, so text inside an image part is ignored.
    EXPECT_FALSE(
        record(
            R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_image","text":"x"}]}})")
            .text());
    test::expectDecodingError([&] { record(R"({"type":"response_item","payload":{"content":[1]}})"); },
                              DecodingError::Kind::typeMismatch);
    // The tag must open the text, leading whitespace aside. A prompt that merely mentions it
    // further on is a real prompt.
    EXPECT_TRUE(CodexPreviewRecord::isInjected(QStringLiteral("\n  <environment_context>x")));
    EXPECT_FALSE(CodexPreviewRecord::isInjected(QStringLiteral("see <environment_context>")));
}

TEST(CodexIndexRecord, NamesThreadsOnlyWithANonEmptyName) {
    EXPECT_TRUE(CodexIndexRecord::decode(R"({"id":"x","thread_name":"n"})").namesThread());
    EXPECT_FALSE(CodexIndexRecord::decode(R"({"id":"x","thread_name":""})").namesThread());
    // A missing id or an empty name is a valid record that names nothing; a name of the wrong type
    // is an error.
    EXPECT_FALSE(CodexIndexRecord::decode(R"({"thread_name":"n"})").namesThread());
    test::expectDecodingError([] { CodexIndexRecord::decode(R"({"id":"x","thread_name":4})"); },
                              DecodingError::Kind::typeMismatch);
}

TEST(CodexTokenCount, ReadsNestedObjectsTolerantly) {
    const CodexTokenCount full = CodexTokenCount::decode(
        R"({"timestamp":"t","payload":{"type":"token_count","rate_limits":{"limit_id":"codex","primary":{"used_percent":42.5,"window_minutes":300,"resets_at":1750000000},"secondary":{"used_percent":1,"window_minutes":10.5},"plan_type":"plus"},"info":{"total_token_usage":{"input_tokens":3,"output_tokens":"x"}}}})");
    ASSERT_TRUE(full.isTokenCount());
    const auto& limits = *full.payload->rateLimits;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(limits.primary, (CodexTokenCount::Window{42.5, 300, 1750000000}));
    EXPECT_FALSE(limits.secondary); // a fractional length makes the window unreadable
    EXPECT_EQ(limits.planType, QStringLiteral("plus"));
    EXPECT_TRUE(full.payload->info);
    EXPECT_FALSE(full.payload->info->totalTokenUsage); // one bad count loses the whole usage

    // Wrong types inside the payload leave fields empty, but the payload itself and the timestamp
    // are strict, as the two errors below show.
    EXPECT_FALSE(CodexTokenCount::decode(R"({"payload":{"type":3,"rate_limits":[]}})").payload->rateLimits);
    test::expectDecodingError([] { CodexTokenCount::decode(R"({"payload":"token_count"})"); },
                              DecodingError::Kind::typeMismatch);
    test::expectDecodingError([] { CodexTokenCount::decode(R"({"timestamp":1,"payload":{}})"); },
                              DecodingError::Kind::typeMismatch);
}

TEST(CodexIndexState, RoundTripsAndStartsOverWhenUnreadable) {
    CodexIndexState state;
    state.headersScannedThrough = Date(123.5);
    state.enrichedThrough = CodexIndexState::Frontier{Date(100), QStringLiteral("/a/rollout.jsonl")};
    state.backfillComplete = true;
    state.waitingHeaders.names = {QStringLiteral("one.jsonl")};
    state.waitingBodies.folders = {QStringLiteral("/s/2025/")};
    state.untitled = {QStringLiteral("two.jsonl"), QStringLiteral("three.jsonl")};
    IngestCursor names;
    names.inode = 7;
    names.byteOffset = 99;
    names.partialLine = "{\"id\"";
    state.namesRead = names;
    // The cursor's own date, 5, plays no part in the comparison: the whole state has to come back
    // from the encoded bytes.
    const IndexCursor cursor{Date(5), state.encoded()};
    EXPECT_EQ(CodexIndexState(cursor), state);
    EXPECT_EQ(test::roundTrip(state), state);

    const auto decoded = [](const QByteArray& json) { return CodexIndexState(IndexCursor{Date(0), json}); };
    EXPECT_EQ(decoded("{}"), CodexIndexState());
    EXPECT_EQ(decoded(R"({"headersScannedThrough":null,"backfillComplete":true})").backfillComplete, true);
    // Decoding is all or nothing. One bad field, such as a frontier without its date or waiting
    // files without their folders, yields the empty state instead of a partly filled one.
    for (const char* unreadable :
         {R"({"backfillComplete":"yes"})", R"({"enrichedThrough":{"path":"p"}})",
          R"({"waitingBodies":{"names":[]}})", R"({"untitled":[1]})", "not json", "[]"})
        EXPECT_EQ(decoded(unreadable), CodexIndexState()) << unreadable;
    EXPECT_EQ(CodexIndexState(std::nullopt), CodexIndexState());

    // Frontiers order by time, then path.
    using F = CodexIndexState::Frontier;
    // The path breaks ties between equal times; here the later time outweighs the smaller path.
    EXPECT_LT((F{Date(1), QStringLiteral("b")}), (F{Date(2), QStringLiteral("a")}));
    EXPECT_LT((F{Date(1), QStringLiteral("a")}), (F{Date(1), QStringLiteral("b")}));
}

TEST(CodexRolloutState, DecodesOnlyItsOwnForm) {
    IngestCursor cursor;
    EXPECT_FALSE(CodexRolloutState::from(cursor));
    cursor.providerState = CodexRolloutState{true}.encoded();
    // The exact bytes are pinned because this text is kept in cursors and read back by a later
    // pass.
    EXPECT_EQ(cursor.providerState, QByteArray(R"({"isSubagentThread":true})"));
    EXPECT_EQ(CodexRolloutState::from(cursor), CodexRolloutState{true});
    // An object without the flag is no state at all, which must not be confused with a state whose
    // flag is false.
    cursor.providerState = QByteArray("{}");
    EXPECT_FALSE(CodexRolloutState::from(cursor));
}
