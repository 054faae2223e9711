/*
 * Drives the helper's tool server mode, which reads JSON-RPC requests line by line from standard
 * input and writes one line for each answer. Listings, pings and malformed requests are answered
 * by the helper itself; a call of a known tool with usable arguments goes to the application's
 * socket, played here by a fake listener. The tests compare the output as exact text and then
 * check how much reached the socket. A call that fails comes back as a tool result marked as an
 * error, while a request wrong in form gets a JSON-RPC error.
 */
#include "HelperHarness.h"

#include "CorvaneModel/Wire/ConsoleReply.h"
#include "CorvaneModel/Wire/ConsoleRequest.h"
#include "CorvaneModel/Wire/ConsoleTools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits.h>
#include <sstream>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// A final newline adds no empty line to the result, but an empty line between two answers is kept
// and would fail a comparison.
std::vector<std::string> outputLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The id is inserted as raw JSON, so a text id needs its own quotes, while the text is quoted and
// escaped here. Keys are in alphabetical order because answers are compared as text, not as parsed
// JSON.
std::string toolResult(const std::string& id, const std::string& text, bool isError) {
    return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{"content":[{"text":)" + nlohmann::json(text).dump() +
           R"(,"type":"text"}],"isError":)" + (isError ? "true" : "false") + "}}";
}

std::string toolServerHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte of the zeroed buffer is left out, so the name is terminated at any length.
    gethostname(name, sizeof name - 1);
    return name;
}

} // namespace

TEST(ToolServer, AnswersASessionScriptLineByLine) {
    ScratchFolder folder;
    // The answer holds a multi-byte dash and a slash to show that both come through unescaped.
    FakeListener listener(folder / "console.sock", FakeListener::Behaviour::reply,
                          ConsoleReply::toModel("1. notes \xE2\x80\x94 a/b").encoded());
    // The padding alone is a mebibyte, so the whole line is longer than that. The expected list
    // has no answer for id 99: the line is dropped and the session goes on.
    const std::string overLong = R"({"id":99,"method":"ping","pad":")" + std::string(1048576, 'x') + "\"}";
    // 300,000 levels of nesting in 600,000 bytes: short enough to be read as a line, unlike the
    // one above, but deep enough to break a parser or writer that recurses. It is used once as
    // arguments and once as an id.
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    // Lines that get no answer are mixed in with the rest: a notification without an id and blank
    // lines, one of them ending in a carriage return. The last request has no newline and must
    // still be answered at the end of input.
    const std::string script = std::string() +
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})" "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
        R"({"jsonrpc":"2.0","id":"n","method":"notifications/initialized"})" "\n"
        "\n   \t\r\n"
        R"({"id":2,"method":"initialize"})" "\n"
        R"({"id":null,"method":"ping","params":[1]})" "\n"
        R"({"id":3,"method":"tools/list"})" "\n"
        R"({"id":4,"method":"tools/call","params":{"name":"list_sessions"}})" "\n"
        R"({"id":5,"method":"tools/call","params":{"name":"list_sessions","arguments":{"place":"src/a","b":[1,"/"]}}})" "\r\n"
        R"({"id":6,"method":"tools/call","params":{"name":"List_Sessions"}})" "\n"
        R"({"id":7,"method":"tools/call","params":{"name":"propose","arguments":[1]}})" "\n"
        R"({"id":8,"method":"tools/call","params":{"arguments":{}}})" "\n"
        R"({"id":9})" "\n"
        "[1,2]\n"
        "42\n"
        "not json at all\n"
        + overLong + "\n"
        R"({"id":11,"method":"tools/call","params":{"name":"propose","arguments":{"a":)" + deep + "}}}\n"
        R"({"method":"ping","id":)" + deep + "}\n"
        R"({"id":10.5,"method":"ping"})";
    // A copy of the helper alone, in no program folder, answers with the version "0".
    std::filesystem::copy_file(helperPath(), folder / "corvane-hook");
    const HelperResult result = runHelper({.arguments = {"mcp", folder / "console.sock"},
                                           .environment = consoleEnvironment(),
                                           .input = script,
                                           .program = folder / "corvane-hook"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");

    // Parsed and written again to get the compact form with sorted keys that the helper's output
    // has.
    const std::string definitions = nlohmann::json::parse(ConsoleTools::definitions).dump();
    const std::string answer = "1. notes \xE2\x80\x94 a/b";
    // In the order of the requests. A known protocol version is echoed, a missing one gives the
    // helper's own. An id that can be read is repeated even in an error, as with 9; where there is
    // none, or it can't be written back, the answer carries null.
    const std::vector<std::string> expected = {
        R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2024-11-05","serverInfo":{"name":"corvane","version":"0"}}})",
        R"({"error":{"code":-32601,"message":"Method not found"},"id":"n","jsonrpc":"2.0"})",
        R"({"id":2,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2025-11-25","serverInfo":{"name":"corvane","version":"0"}}})",
        R"({"id":null,"jsonrpc":"2.0","result":{}})",
        R"({"id":3,"jsonrpc":"2.0","result":{"tools":)" + definitions + "}}",
        toolResult("4", answer, false),
        toolResult("5", answer, false),
        toolResult("6", "Corvane has no tool called List_Sessions.", true),
        toolResult("7", "Corvane couldn't answer: the tool's arguments were not a JSON object.", true),
        R"({"error":{"code":-32602,"message":"Invalid params: no tool name"},"id":8,"jsonrpc":"2.0"})",
        R"({"error":{"code":-32600,"message":"Invalid Request"},"id":9,"jsonrpc":"2.0"})",
        R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})",
        R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})",
        R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})",
        toolResult("11", "Corvane couldn't answer: the message is longer than 16 KB.", true),
        R"({"error":{"code":-32603,"message":"Internal error"},"id":null,"jsonrpc":"2.0"})",
        R"({"id":10.5,"jsonrpc":"2.0","result":{}})",
    };
    EXPECT_EQ(outputLines(result.out), expected);
    // The definitions hold solidus-free text; the answer's solidus stays as it is.
    EXPECT_NE(result.out.find("a/b"), std::string::npos);

    // Only the two calls of a known tool with object arguments reached the application.
    const auto requests = listener.requests();
    // Stops the test here, as both requests are indexed below.
    ASSERT_EQ(requests.size(), 2u);
    const ConsoleRequest first = ConsoleRequest::decoded(requests[0]);
    // A call without arguments is sent as an empty object, not as empty text.
    EXPECT_EQ(first.prompt, "{}");
    EXPECT_EQ(first.tool, "list_sessions");
    EXPECT_EQ(first.event, std::nullopt);
    EXPECT_EQ(first.token, hookToken);
    // The arguments are written anew and not copied from the line: "place" came first in the
    // script, and the keys arrive sorted with "b" in front.
    EXPECT_EQ(ConsoleRequest::decoded(requests[1]).prompt, R"({"b":[1,"/"],"place":"src/a"})");
}

TEST(ToolServer, ToolCallsTheApplicationCannotAnswerAreToolErrors) {
    struct Case {
        const char* name;
        // Empty means that no socket is created at the path.
        std::optional<FakeListener::Behaviour> behaviour;
        std::string reply;
        std::map<std::string, std::string> environment;
        std::string text;
    };
    // Each way of failing has a text of its own, so the user can tell an absent application from
    // one that refused, one that sent an unreadable reply, and a session that lacks the console's
    // identity.
    const Case cases[] = {
        {"nothing listening", std::nullopt, "", consoleEnvironment(),
         "Corvane isn't answering on " + toolServerHostName() + ". Try again in a moment."},
        {"closed at once", FakeListener::Behaviour::closeAtOnce, "", consoleEnvironment(),
         "Corvane couldn't answer: it did not accept this console."},
        {"bytes that are no reply", FakeListener::Behaviour::reply, "{\"v\":7,\"bytes\":0}\n", consoleEnvironment(),
         "Corvane couldn't answer: its answer could not be read (console envelope version 7 is not supported)."},
        {"no console identity", FakeListener::Behaviour::reply, "", {{"CORVANE_EXECUTION_ID", hookExecution}},
         "Corvane couldn't answer: this session was not started by Corvane as its console."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        // Built in place because a listener can't be copied or moved. Declared after the folder,
        // so it is destroyed before the folder is removed.
        std::optional<FakeListener> listener;
        if (c.behaviour) listener.emplace(folder / "console.sock", *c.behaviour, c.reply);
        // Null arguments count as none given: each case gets past the check for a JSON object and
        // reaches its own error.
        const HelperResult result = runHelper(
            {.arguments = {"mcp", folder / "console.sock"},
             .environment = c.environment,
             .input = R"({"id":1,"method":"tools/call","params":{"name":"find_places","arguments":null}})"});
        EXPECT_EQ(result.out, toolResult("1", c.text, true) + "\n");
        // A failed call is an answer like any other, so the server still ends normally.
        EXPECT_EQ(result.exitCode, 0);
    }
}

TEST(ToolServer, ArgumentsOverThePayloadLimitAreRefusedWithoutCallingTheApplication) {
    ScratchFolder folder;
    FakeListener listener(folder / "console.sock", FakeListener::Behaviour::reply, "");
    // The word alone is exactly 16 KB, 16,384 bytes. The object around it adds 12, so the
    // arguments come to 16,396 and are just over the limit.
    const std::string call = R"({"id":1,"method":"tools/call","params":{"name":"search_sessions","arguments":{"words":")" +
                             std::string(16384, 'w') + "\"}}}\n";
    const HelperResult result =
        runHelper({.arguments = {"mcp", folder / "console.sock"}, .environment = consoleEnvironment(), .input = call});
    EXPECT_EQ(result.out, toolResult("1", "Corvane couldn't answer: the message is longer than 16 KB.", true) + "\n");
    // The size is checked before connecting, so the application sees no connection at all, not
    // even an empty one.
    EXPECT_EQ(listener.connections(), 0);
}
