/*
 * Checks line by line how transcript slimming empties bulky values while the rest of the record
 * stays byte for byte as it was. Each table pairs an input line with the exact bytes expected, so
 * a change in spacing or member order would fail as surely as a lost value. The Claude table also
 * covers lines that are left out altogether and slims each result a second time. Both tests end by
 * asking which storage patterns the slimming applies to.
 */
#include "CorvaneModel/Providers/StoragePattern.h"
#include "CorvaneProviders/Reading/ClaudeTranscriptSlimming.h"
#include "CorvaneProviders/Reading/CodexRolloutSlimming.h"

#include <gtest/gtest.h>

using namespace corvane;

// The type of a record or block decides what is emptied, and the emptied value keeps its JSON
// kind: a string becomes "", an array [] and an object {}. A line that cannot be parsed passes
// through unchanged.
TEST(ClaudeTranscriptSlimming, EmptiesBulkyValuesAndKeepsEveryOtherByte) {
    const ClaudeTranscriptSlimming slimming;
    // An expected value of nullopt means that the whole line is dropped, which differs from a line
    // that comes out empty.
    struct Case {
        const char* name;
        QByteArray line;
        std::optional<QByteArray> expected;
    };
    // The first case has a blank after a comma that must survive, which shows that the line is
    // edited in place and not written anew from parsed JSON. The two tool results differ in shape:
    // the array ends as [] and the string as "". A tool-use result is normally emptied to {}, but
    // one holding the page link stays whole. The replay type must match in full, so
    // "api-request-shapes" with its extra letter is kept.
    const QList<Case> cases{
        {"thinking beside text",
         R"({"type":"assistant", "message":{"content":[{"type":"thinking","thinking":"hmm","signature":"sig"},{"type":"text","text":"hi"}]}})",
         R"({"type":"assistant", "message":{"content":[{"type":"thinking","thinking":"","signature":""},{"type":"text","text":"hi"}]}})"},
        {"redacted thinking", R"({"message":{"content":[{"type":"redacted_thinking","data":"xyz"}]}})",
         R"({"message":{"content":[{"type":"redacted_thinking","data":""}]}})"},
        {"image data only",
         R"({"message":{"content":[{"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}}]}})",
         R"({"message":{"content":[{"type":"image","source":{"type":"base64","media_type":"image/png","data":""}}]}})"},
        {"tool results of both shapes",
         R"({"message":{"content":[{"type":"tool_result","content":[{"type":"text","text":"out"}]},{"type":"tool_result","content":"out"}]}})",
         R"({"message":{"content":[{"type":"tool_result","content":[]},{"type":"tool_result","content":""}]}})"},
        {"tool-use result emptied", R"({"type":"user","toolUseResult":{"stdout":"lots"}})",
         R"({"type":"user","toolUseResult":{}})"},
        {"tool-use result with a page link kept",
         R"({"type":"user","toolUseResult":{"url":"https://claude.ai/public/artifacts/x"}})",
         R"({"type":"user","toolUseResult":{"url":"https://claude.ai/public/artifacts/x"}})"},
        {"request replay left out", R"({"type":"api-request-shape","body":{}})", std::nullopt},
        {"type that only begins like a replay", R"({"type":"api-request-shapes"})",
         R"({"type":"api-request-shapes"})"},
        {"not JSON", "{not json", "{not json"},
        {"already slim", R"({"type":"user","toolUseResult":""})", R"({"type":"user","toolUseResult":""})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slimming.slimmed(c.line), c.expected) << c.name;
        if (c.expected) {
            // Slimming must be repeatable: a line that has already been slimmed comes out the
            // same, so a second pass over it changes nothing. Dropped lines have no result to feed
            // back in.
            EXPECT_EQ(slimming.slimmed(*c.expected), c.expected) << c.name << ": slimming twice";
        }
    }
    EXPECT_TRUE(slimming.slims(StoragePattern("projects", 2, "*.jsonl", StoragePattern::Kind::appendOnly)));
    // The prompt history is append-only JSON lines as well, but it is not a transcript, so its
    // pattern must be refused.
    EXPECT_FALSE(slimming.slims(StoragePattern(".", 1, "history.jsonl", StoragePattern::Kind::appendOnly)));
}

// Values are emptied by the record's type and, inside it, by the payload's or item's type. A
// member's name is not enough: "output" is emptied in a call's output but kept in the call itself,
// and "stdout" is kept in an item of another type.
TEST(CodexRolloutSlimming, EmptiesOutputsOfKnownRecordsOnly) {
    const CodexRolloutSlimming slimming;
    struct Case {
        const char* name;
        QByteArray line;
        QByteArray expected;
    };
    // In the message case the text block keeps its words while the image block beside it loses its
    // URL. A finished command loses all four of its output texts but keeps its exit code. The last
    // case names "type" twice at the top level, which leaves the record's kind ambiguous, so the
    // line stays untouched even though its payload alone would match the reasoning case.
    const QList<Case> cases{
        {"call output",
         R"({"type":"response_item","payload":{"type":"custom_tool_call_output","output":"big"}})",
         R"({"type":"response_item","payload":{"type":"custom_tool_call_output","output":""}})"},
        {"call itself unchanged",
         R"({"type":"response_item","payload":{"type":"function_call","output":"x"}})",
         R"({"type":"response_item","payload":{"type":"function_call","output":"x"}})"},
        {"reasoning", R"({"type":"response_item","payload":{"type":"reasoning","encrypted_content":"e"}})",
         R"({"type":"response_item","payload":{"type":"reasoning","encrypted_content":""}})"},
        {"input image only",
         R"({"type":"response_item","payload":{"type":"message","content":[{"type":"input_text","text":"t"},{"type":"input_image","image_url":"data:x"}]}})",
         R"({"type":"response_item","payload":{"type":"message","content":[{"type":"input_text","text":"t"},{"type":"input_image","image_url":""}]}})"},
        {"finished command",
         R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"CommandExecution","aggregated_output":"a","stdout":"b","stderr":"c","formatted_output":"d","exit_code":0}}})",
         R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"CommandExecution","aggregated_output":"","stdout":"","stderr":"","formatted_output":"","exit_code":0}}})"},
        {"other item",
         R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"Other","stdout":"b"}}})",
         R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"Other","stdout":"b"}}})"},
        {"duplicate type",
         R"({"type":"response_item","type":"x","payload":{"type":"reasoning","encrypted_content":"e"}})",
         R"({"type":"response_item","type":"x","payload":{"type":"reasoning","encrypted_content":"e"}})"},
    };
    // The result is optional, so the expected bytes are wrapped to compare them. A dropped line
    // would fail here, since each Codex case expects a line back.
    for (const Case& c : cases)
        EXPECT_EQ(slimming.slimmed(c.line), std::optional<QByteArray>(c.expected)) << c.name;
    EXPECT_TRUE(
        slimming.slims(StoragePattern("sessions", 4, "rollout-*.jsonl", StoragePattern::Kind::appendOnly)));
}
