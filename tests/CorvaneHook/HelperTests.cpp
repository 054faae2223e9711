/*
 * Runs the built helper as a child process and checks what holds across its modes: the bytes it
 * sends, the version it reports and how it ends when nothing answers. Each test sets up a scratch
 * folder or listener where it needs one, starts the helper through the harness and compares
 * standard output, exit code or recorded requests with exact text. The last test starts its
 * helpers together and then collects them in order, so its running time is near that of the
 * slowest case and not the sum.
 */
#include "HelperHarness.h"

#include "CorvaneModel/Wire/ConsoleReply.h"
#include "support/FixturesDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

std::string wireFixture(const std::string& name) {
    return readFile(std::string(fixturesDir()) + "/wire/" + name);
}

// Takes standard output alone, through the shell; the command's exit status is dropped, so a
// caller must judge success from the text.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (const std::size_t count = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, count);
    pclose(pipe);
    return out;
}

} // namespace

TEST(Helper, WithoutAModeEndsAtOnceAndLoadsNoQt) {
    // The input has no end while the helper runs, so a helper that tried to read it here would
    // hang until the harness's limit instead of ending.
    const HelperResult result = runHelper({.keepInputOpen = true});
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(result.exitCode, 0);

    const std::string libraries = commandOutput("ldd " + helperPath());
    // Shows that ldd really printed a listing. Without it, a failed command with empty output
    // would satisfy the Qt check below.
    EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("Qt"), std::string::npos) << libraries;
}

TEST(Helper, SendsTheSharedGoldenBytes) {
    struct Case {
        std::vector<std::string> mode;
        std::string input;
        const char* frame;
    };
    const Case cases[] = {
        {{"console"}, R"({"prompt":"resume the café notes"})", "console-request-message.frame"},
        {{"console-stop"}, R"({"last_assistant_message":"Done: listed 3 sessions.\nPick one."})",
         "console-request-stop.frame"},
        {{"mcp"}, R"({"id":1,"method":"tools/call","params":{"name":"search_sessions","arguments":{"words":"wire format"}}})",
         "console-request-tool.frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // A new folder and listener for each case keep the request count and index 0 tied to that
        // case's own frame.
        ScratchFolder folder;
        FakeListener listener(folder / "console.sock", FakeListener::Behaviour::reply,
                              wireFixture("console-reply-model.frame"));
        // The helper's output is not looked at: the listener gives the same model reply in each
        // mode, and what matters is the frame that reached it.
        runHelper({.arguments = {c.mode[0], folder / "console.sock"}, .environment = consoleEnvironment(),
                   .input = c.input});
        // An assertion that stops the test, because indexing an empty list below would be
        // undefined.
        ASSERT_EQ(listener.requests().size(), 1u);
        EXPECT_EQ(listener.requests()[0], wireFixture(c.frame));
    }
}

// Runs a copy of the helper from a folder whose neighbours the test controls, in three states:
// nothing beside it, a folder named corvane, and an executable file named corvane.
TEST(Helper, ReportsTheProgramsVersionOnlyBesideTheProgram) {
    ScratchFolder folder;
    std::filesystem::copy_file(helperPath(), folder / "corvane-hook");
    const std::string initialize = R"({"id":1,"method":"initialize"})";
    const auto versionOf = [&](const std::string& program) {
        const HelperResult result = runHelper({.arguments = {"mcp"}, .input = initialize, .program = program});
        return nlohmann::json::parse(result.out)["result"]["serverInfo"]["version"].get<std::string>();
    };
    EXPECT_EQ(versionOf(folder / "corvane-hook"), "0");
    // The right name is not enough: a folder called corvane still gives "0".
    std::filesystem::create_directory(folder / "corvane");
    EXPECT_EQ(versionOf(folder / "corvane-hook"), "0");
    // The folder has to go first, since a file of the same name can't be created while it stands.
    std::filesystem::remove(folder / "corvane");
    // The script prints nothing, so the version expected next can't have come from running it.
    writeFile(folder / "corvane", "#!/bin/sh\n", 0755);
    EXPECT_EQ(versionOf(folder / "corvane-hook"), CORVANE_VERSION);
}

// The alarms and deadlines take from 2 to 29 seconds each, so they run side by side.
TEST(Helper, EveryModeEndsByItsAlarmOrDeadlineWithItsOwnAnswer) {
    ScratchFolder folder;
    FakeListener silent(folder / "silent.sock", FakeListener::Behaviour::neverAnswer);
    StalledListener stalled(folder / "stalled.sock");
    // Reports success but starts nothing, so the socket that is waited for never appears.
    writeFile(folder / "opener", "#!/bin/sh\nexit 0\n", 0755);
    auto withOpener = consoleEnvironment();
    withOpener["CORVANE_CONSOLE_OPEN"] = folder / "opener";
    const std::string tooSlow = "Corvane took too long to answer. Try `list` to see where things are.";
    // The doubled backslash leaves a JSON escape in the text, because hookOutputFor takes context
    // that is already escaped.
    const std::string tooSlowOutput = hookOutputFor("Corvane's answer:\\n" + tooSlow);

    struct Case {
        const char* name;
        HelperRun run;
        std::string out;
        // A lower bound on the running time; it catches a helper that gives the right answer too
        // early, for another reason than its deadline.
        std::chrono::seconds atLeast;
    };
    std::vector<Case> cases;
    cases.push_back({"hook relay, input held open",
                     {.arguments = {folder / "silent.sock", "claude"}, .input = "{", .keepInputOpen = true}, "", 2s});
    // The command would print "ran", so the empty output expected here also shows that it was not
    // started on unfinished input.
    cases.push_back({"status line, input held open",
                     {.arguments = {"statusline", folder / "report.json", "echo ran"}, .input = "{",
                      .keepInputOpen = true},
                     "", 2s});
    // Held input ends after 8 seconds, a silent application in the next case after 5, so the two
    // waits have separate limits. The agent still gets a valid empty object.
    cases.push_back({"stop hook, input held open",
                     {.arguments = {"console-stop", folder / "silent.sock"}, .environment = consoleEnvironment(),
                      .keepInputOpen = true},
                     "{}\n", 8s});
    cases.push_back({"stop hook, application silent",
                     {.arguments = {"console-stop", folder / "silent.sock"}, .environment = consoleEnvironment(),
                      .input = "{}"},
                     "{}\n", 5s});
    cases.push_back({"prompt hook, input held open",
                     {.arguments = {"console", folder / "silent.sock"}, .environment = consoleEnvironment(),
                      .keepInputOpen = true},
                     tooSlowOutput, 29s});
    cases.push_back({"prompt hook, application silent",
                     {.arguments = {"console", folder / "silent.sock"}, .environment = consoleEnvironment(),
                      .input = R"({"prompt":"hi"})"},
                     tooSlowOutput, 25s});
    cases.push_back({"prompt hook, opened but never answering",
                     {.arguments = {"console", folder / "nobody.sock"}, .environment = withOpener,
                      .input = R"({"prompt":"hi"})"},
                     hookOutputFor("Corvane's answer:\\nCorvane is starting on " + [] {
                         char name[256] = {};
                         // One byte less than the zeroed buffer, so the name stays terminated even
                         // if it is cut.
                         gethostname(name, sizeof name - 1);
                         return std::string(name);
                     }() + ". Try again in a moment."),
                     15s});
    cases.push_back({"tool server, application silent",
                     {.arguments = {"mcp", folder / "silent.sock"}, .environment = consoleEnvironment(),
                      .input = R"({"id":1,"method":"tools/call","params":{"name":"list_sessions"}})"},
                     R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")" + tooSlow +
                         R"(","type":"text"}],"isError":true}})" "\n",
                     25s});
    // A stalled application is slow, not absent: it is never opened again.
    cases.push_back({"tool server, application stalled",
                     {.arguments = {"mcp", folder / "stalled.sock"}, .environment = consoleEnvironment(),
                      .input = R"({"id":1,"method":"tools/call","params":{"name":"list_sessions"}})"},
                     R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")" + tooSlow +
                         R"(","type":"text"}],"isError":true}})" "\n",
                     25s});
    // The opener is set on purpose: opening the application again would lead to the "is starting"
    // text seen above, so the too-slow text tells the two paths apart.
    cases.push_back({"prompt hook, application stalled",
                     {.arguments = {"console", folder / "stalled.sock"}, .environment = withOpener,
                      .input = R"({"prompt":"hi"})"},
                     tooSlowOutput, 25s});
    cases.push_back({"stop hook, application stalled",
                     {.arguments = {"console-stop", folder / "stalled.sock"}, .environment = consoleEnvironment(),
                      .input = "{}"},
                     "{}\n", 5s});

    // Held by pointer because RunningHelper can't be copied or moved. Declared after the
    // listeners, so the helpers are destroyed before the sockets they talk to.
    std::vector<std::unique_ptr<RunningHelper>> running;
    for (const Case& c : cases) running.push_back(std::make_unique<RunningHelper>(c.run));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const HelperResult result = running[i]->finish(45s);
        EXPECT_EQ(result.out, cases[i].out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        // Allows a tenth of a second for timer differences: a 2 second case passes from 1.9
        // seconds.
        EXPECT_GE(result.elapsed, cases[i].atLeast - 100ms);
    }
    // The status line case was given this path, and input that never ended must not leave a report
    // behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "report.json"));
}
