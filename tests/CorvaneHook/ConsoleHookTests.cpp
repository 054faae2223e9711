/*
 * Runs the hook helper as a real child process and checks what it prints, its exit code and what
 * it sends over a Unix socket. Each test makes a scratch folder, usually puts a listener with a
 * scripted reply at a socket path inside it, feeds the helper hook JSON on standard input, and
 * compares the output as whole bytes or by fragments. The `console` tests cover replies, fallback
 * answers, size limits and opening the application when nobody listens; the `console-stop` tests
 * cover the one-way report that prints an empty object. A listener must exist before the helper
 * connects, except where a test deliberately starts it late to exercise the retries.
 */
#include "HelperHarness.h"

#include "CorvaneModel/Wire/ConsoleReply.h"
#include "CorvaneModel/Wire/ConsoleRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// The fallback answers name the machine, so the expected text has to be built at run time. The
// buffer starts zeroed and gethostname is told it is one byte shorter, so the result ends in a
// zero byte even if the name is cut.
std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The prompt is pasted into the JSON unescaped, so callers must pass text without quotes,
// backslashes or control characters.
std::string promptInput(const std::string& prompt) {
    return R"({"session_id":"x","hook_event_name":"UserPromptSubmit","prompt":")" + prompt + R"("})";
}

// Builds the request the listener should have received, with the same execution and token that
// consoleEnvironment() hands to the helper. Prompt hooks leave the event unset; the stop hook's
// requests carry "stop".
ConsoleRequest consoleRequest(std::string prompt, std::optional<std::string> event = std::nullopt) {
    return {*wire::Uuid::parse(hookExecution), hookToken, std::move(prompt), std::nullopt, std::move(event)};
}

// The fallback answers hold no character that JSON escapes, host names included.
std::string fallbackOutput(const std::string& text) {
    // The doubled backslash puts the two characters \n into the expected text, because
    // hookOutputFor takes a context that is already JSON-escaped.
    return hookOutputFor("Corvane's answer:\\n" + text);
}

} // namespace

// Each case scripts one listener behaviour and the exact output it must lead to. Even a refused or
// unreadable reply ends with exit code 0 and nothing on standard error: the failure is told inside
// the hook's JSON.
TEST(PromptHook, PrintsTheApplicationsReplyByteForByte) {
    struct Case {
        const char* name;
        FakeListener::Behaviour behaviour;
        std::string reply;
        std::string out;
    };
    // The expected strings are escaped twice, once for C++ and once for JSON: a solidus is
    // expected as \/ and a tab as \t, while the UTF-8 quotes pass through as raw bytes. In the
    // cut-short case the header declares 3 bytes and only "ab" follows, hence "3 bytes declared, 2
    // received".
    const Case cases[] = {
        {"answer, with a solidus, a quote, a tab and non-ASCII text", FakeListener::Behaviour::reply,
         ConsoleReply{"Resumed \xE2\x80\x9Cnotes\xE2\x80\x9D in ~/src/a \"b\"\tc.", ConsoleReply::Kind::answer}.encoded(),
         hookOutputFor("Corvane's answer:\\nResumed \xE2\x80\x9Cnotes\xE2\x80\x9D in ~\\/src\\/a \\\"b\\\"\\tc.")},
        {"to the model, with a lead", FakeListener::Behaviour::reply,
         ConsoleReply::toModel("Here:\n1. notes").encoded(),
         hookOutputFor("Corvane didn't read this as a command. Work out what the person wants with your corvane "
                       "tools.\\nBegin your reply with this, copied exactly:\\nHere:\\n1. notes")},
        {"to the model, empty", FakeListener::Behaviour::reply, ConsoleReply::toModel().encoded(),
         hookOutputFor("Corvane didn't read this as a command. Work out what the person wants with your corvane "
                       "tools.")},
        {"closed without reading", FakeListener::Behaviour::closeAtOnce, "",
         fallbackOutput("Corvane couldn't answer: it did not accept this console.")},
        {"closed after reading, without a byte back", FakeListener::Behaviour::reply, "",
         fallbackOutput("Corvane couldn't answer: it did not accept this console.")},
        {"bytes that are no reply", FakeListener::Behaviour::reply, "not a frame",
         fallbackOutput("Corvane couldn't answer: its answer could not be read (no header line).")},
        {"a reply cut short", FakeListener::Behaviour::reply, "{\"v\":1,\"bytes\":3}\nab",
         fallbackOutput("Corvane couldn't answer: its answer could not be read (truncated: 3 bytes declared, 2 "
                        "received).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        // The constructor has already bound and begun listening when it returns, so the helper's
        // first connection attempt finds the socket.
        FakeListener listener(folder / "console.sock", c.behaviour, c.reply);
        const HelperResult result = runHelper({.arguments = {"console", folder / "console.sock"},
                                               .environment = consoleEnvironment(),
                                               .input = promptInput("resume notes")});
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        // With closeAtOnce the listener drops the connection before reading, so there is no
        // request to compare. In the other cases the request is stored before the reply goes out,
        // so it is there once the helper has ended.
        if (c.behaviour == FakeListener::Behaviour::reply) {
            ASSERT_EQ(listener.requests().size(), 1u);
            EXPECT_EQ(ConsoleRequest::decoded(listener.requests()[0]), consoleRequest("resume notes"));
        }
    }
}

// Checks that a reply too long to read in full is reported as over the limit, and that the hook
// still exits with 0.
TEST(PromptHook, AReplyOverTheReadLimitIsCutAndUnreadable) {
    ScratchFolder folder;
    // The header's length matches the body, so the reply is well formed and only its size can make
    // it unreadable.
    const std::string oversized = "{\"v\":1,\"bytes\":100000}\n" + std::string(100000, 'a');
    FakeListener listener(folder / "console.sock", FakeListener::Behaviour::reply, oversized);
    const HelperResult result = runHelper({.arguments = {"console", folder / "console.sock"},
                                           .environment = consoleEnvironment(),
                                           .input = promptInput("hi")});
    // The helper stops at the first read past 17,408 bytes, so the decoder sees far fewer than all of them.
    EXPECT_NE(result.out.find("its answer could not be read ("), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("-byte limit)"), std::string::npos) << result.out;
    // The message for a truncated reply names the declared length, as in "3 bytes declared" above.
    // Its absence here shows that the cut reply is not reported as a merely truncated one.
    EXPECT_EQ(result.out.find("100000 bytes"), std::string::npos) << result.out;
    EXPECT_EQ(result.exitCode, 0);
}

// Covers the answers the helper gives by itself. A listener is up in every case, ready to reply
// "unexpected", and must see no connection.
TEST(PromptHook, AnswersForTheApplicationWithoutTheConsolesIdentityOrAReadableMessage) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        std::string input;
        // True leaves the helper's standard input without an end, so a helper that waited for the
        // whole input would run into the time limit of finish().
        bool keepInputOpen;
        std::string out;
    };
    // Stands in the table for the socket path, which is not known until the loop makes a scratch
    // folder for the case.
    const std::string socketWord = "SOCKET";
    const std::string notOwn = fallbackOutput(
        "Corvane couldn't answer: this session was not started by Corvane as its console.");
    const std::string unreadable = fallbackOutput("Corvane couldn't answer: Claude Code's message could not be read.");
    // The limit is 16,384 bytes: the last case sends one byte more, and
    // SendsAPromptOfExactlyThePayloadLimit sends exactly that many and gets through.
    const std::string tooLong = fallbackOutput("Corvane couldn't answer: the message is longer than 16 KB.");
    const Case cases[] = {
        // Without the identity, standard input is never read: it stays open and the answer comes at once.
        {"no token", {"console", socketWord}, {{"CORVANE_EXECUTION_ID", hookExecution}}, "", true, notOwn},
        {"empty token", {"console", socketWord},
         {{"CORVANE_EXECUTION_ID", hookExecution}, {"CORVANE_CONSOLE_TOKEN", ""}}, "", true, notOwn},
        {"execution that is no UUID", {"console", socketWord},
         {{"CORVANE_EXECUTION_ID", "6f1c2a9e"}, {"CORVANE_CONSOLE_TOKEN", hookToken}}, "", true, notOwn},
        {"no socket path", {"console"}, consoleEnvironment(), "", true, notOwn},
        {"empty socket path", {"console", ""}, consoleEnvironment(), "", true, notOwn},
        {"a JSON array", {"console", socketWord}, consoleEnvironment(), R"(["prompt"])", false, unreadable},
        {"a prompt that is a number", {"console", socketWord}, consoleEnvironment(), R"({"prompt":5})", false,
         unreadable},
        {"no JSON", {"console", socketWord}, consoleEnvironment(), "prompt: hi", false, unreadable},
        {"over a mebibyte of input", {"console", socketWord}, consoleEnvironment(),
         promptInput(std::string(1048576, 'a')), false, unreadable},
        {"a prompt of 16,385 bytes", {"console", socketWord}, consoleEnvironment(),
         promptInput(std::string(16385, 'a')), false, tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        FakeListener listener(folder / "console.sock", FakeListener::Behaviour::reply,
                              ConsoleReply{"unexpected", ConsoleReply::Kind::answer}.encoded());
        std::vector<std::string> arguments = c.arguments;
        // Swaps the placeholder for the real path. The cases with no path or an empty one hold no
        // placeholder and stay as they are.
        for (std::string& word : arguments)
            if (word == socketWord) word = folder / "console.sock";
        RunningHelper helper({.arguments = arguments, .environment = c.environment, .input = c.input,
                              .keepInputOpen = c.keepInputOpen});
        const HelperResult result = helper.finish(10s);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(listener.connections(), 0);
    }
}

// The accepting side of the limit: the prompt must arrive complete, not just be answered.
TEST(PromptHook, SendsAPromptOfExactlyThePayloadLimit) {
    ScratchFolder folder;
    FakeListener listener(folder / "console.sock", FakeListener::Behaviour::reply,
                          ConsoleReply{"ok", ConsoleReply::Kind::answer}.encoded());
    const std::string prompt(16384, 'p');
    const HelperResult result = runHelper(
        {.arguments = {"console", folder / "console.sock"}, .environment = consoleEnvironment(), .input = promptInput(prompt)});
    EXPECT_EQ(result.out, hookOutputFor("Corvane's answer:\\nok"));
    ASSERT_EQ(listener.requests().size(), 1u);
    EXPECT_EQ(ConsoleRequest::decoded(listener.requests()[0]).prompt, prompt);
}

// Checks both sides of the path limit with one listener. The opener fails at once, so the path
// that is too long gives the "couldn't be opened" answer without a wait for an application to come
// up.
TEST(PromptHook, ConnectsToSocketPathsUpToTheAddressLimitOnly) {
    ScratchFolder folder;
    writeFile(folder / "opener", "#!/bin/sh\nexit 1\n", 0755);
    auto environment = consoleEnvironment();
    environment["CORVANE_CONSOLE_OPEN"] = folder / "opener";
    // Linux's socket address holds 107 bytes of path: one more is never cut down to a path that exists.
    const std::string longest = folder.path() + "/" + std::string(107 - folder.path().size() - 1, 's');
    FakeListener listener(longest, FakeListener::Behaviour::reply,
                          ConsoleReply{"reached", ConsoleReply::Kind::answer}.encoded());
    EXPECT_EQ(runHelper({.arguments = {"console", longest}, .environment = environment, .input = promptInput("hi")}).out,
              hookOutputFor("Corvane's answer:\\nreached"));
    EXPECT_EQ(runHelper({.arguments = {"console", longest + "x"}, .environment = environment,
                         .input = promptInput("hi")})
                  .out,
              fallbackOutput("Corvane isn't running on " + hostName() + ", and couldn't be opened."));
    // One connection, from the first run. Had the 108-byte path been cut to 107 bytes, the second
    // run would have reached this same listener and made it two.
    EXPECT_EQ(listener.connections(), 1);
}

// Nobody listens in this test, so the helper has to turn to the opener, whose exit status 1 must
// end the attempt.
TEST(PromptHook, AFailingOpenerAnswersCouldNotOpenAtOnce) {
    ScratchFolder folder;
    // Inside the script $0 is its own path, so the arguments land in opener.args beside it, where
    // the test reads them back.
    writeFile(folder / "opener", "#!/bin/sh\necho \"$@\" > \"$0.args\"\nexit 1\n", 0755);
    auto environment = consoleEnvironment();
    environment["CORVANE_CONSOLE_OPEN"] = folder / "opener";
    // A copy of the helper alone: the built program lies beside the one in the build folder.
    std::filesystem::copy_file(helperPath(), folder / "corvane-hook");
    RunningHelper helper({.arguments = {"console", folder / "console.sock"}, .environment = environment,
                          .input = promptInput("hi"), .program = folder / "corvane-hook"});
    // The short limit is the "at once" of the test's name: a helper that kept retrying after the
    // opener failed would be killed and reported here.
    const HelperResult result = helper.finish(4s);
    EXPECT_EQ(result.out, fallbackOutput("Corvane isn't running on " + hostName() + ", and couldn't be opened."));
    // The helper lies in no program folder here, so the opener is told the application's identifier.
    EXPECT_EQ(readFile(folder / "opener.args"), "-g -b app.corvane.Corvane\n");
}

TEST(PromptHook, RetriesUntilTheOpenedApplicationAnswers) {
    // The opener returns at once; the application starts listening a second later. A second case keeps the
    // opener running past its five seconds, which counts as opened.
    struct Case {
        const char* name;
        const char* opener;
        // Counted from the moment the opener's marker file is seen, not from the start of the
        // helper.
        std::chrono::milliseconds listenAfter;
    };
    // `exec` makes the sleep take over the opener's own process, so it is the opener itself that
    // is still running. 5500 ms lies past its five seconds.
    const Case cases[] = {
        {"opener returns at once", "#!/bin/sh\ntouch \"$0.ran\"\n", 1000ms},
        {"opener still running after five seconds", "#!/bin/sh\ntouch \"$0.ran\"\nexec sleep 30\n", 5500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        writeFile(folder / "opener", c.opener, 0755);
        auto environment = consoleEnvironment();
        environment["CORVANE_CONSOLE_OPEN"] = folder / "opener";
        RunningHelper helper({.arguments = {"console", folder / "console.sock"}, .environment = environment,
                              .input = promptInput("hi")});
        // Waits up to 500 × 10 ms = 5 s for the marker, which shows that the helper found no
        // listener and ran the opener. Only then may the listener appear, or the first attempt
        // would succeed and no retry would be tested.
        for (int i = 0; i < 500 && !std::filesystem::exists(folder / "opener.ran"); ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(c.listenAfter);
        FakeListener listener(folder / "console.sock", FakeListener::Behaviour::reply,
                              ConsoleReply{"up now", ConsoleReply::Kind::answer}.encoded());
        // finish() waits for the helper's output pipes to close. If the 30-second sleep had
        // inherited them, they would still be open when this limit passes, about 25 seconds after
        // the opener began, and the test would fail.
        const HelperResult result = helper.finish(20s);
        EXPECT_EQ(result.out, hookOutputFor("Corvane's answer:\\nup now"));
        // The attempts before the listener existed must not add up to several deliveries: the
        // prompt arrives once.
        EXPECT_EQ(listener.requests().size(), 1u);
    }
}

TEST(PromptHook, OpensTheProgramBesideTheHelper) {
    // A copy of the helper beside a program called `corvane`: that program is started, detached, with no
    // opener named; here it stands for the application by creating its console socket's listener's cue.
    ScratchFolder folder;
    std::filesystem::copy_file(helperPath(), folder / "corvane-hook");
    writeFile(folder / "corvane", "#!/bin/sh\ntouch \"$0.ran\"\n", 0755);
    RunningHelper helper({.arguments = {"console", folder / "console.sock"},
                          .environment = consoleEnvironment(),
                          .input = promptInput("hi"),
                          .program = folder / "corvane-hook"});
    for (int i = 0; i < 500 && !std::filesystem::exists(folder / "corvane.ran"); ++i)
        std::this_thread::sleep_for(10ms);
    // Proves that the neighbouring program was started before any listener existed. If it was not,
    // the test returns here and the destructor of `helper` kills the process.
    ASSERT_TRUE(std::filesystem::exists(folder / "corvane.ran"));
    FakeListener listener(folder / "console.sock", FakeListener::Behaviour::reply,
                          ConsoleReply{"opened", ConsoleReply::Kind::answer}.encoded());
    EXPECT_EQ(helper.finish(20s).out, hookOutputFor("Corvane's answer:\\nopened"));
}

// Whatever the input holds, one request with the event "stop" goes out and the output is the empty
// object. Input without a usable message still sends a request, with empty text.
TEST(StopHook, SendsTheTailOfTheLastMessageAndAlwaysPrintsAnEmptyObject) {
    // 3,616 + 16,384 = 20,000 bytes. Since just the last 16,384 are sent, the request must hold
    // every y and no x.
    const std::string ascii = std::string(3616, 'x') + std::string(16384, 'y');
    // "é" is two bytes: a cut 16,384 bytes from the end falls inside one, so the text sent starts after it.
    const std::string accented = "\xC3\xA9" + std::string(8191, 'a') + "\xC3\xA9" + std::string(8191, 'b');
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> sent;
    };
    const Case cases[] = {
        {"short message", R"({"last_assistant_message":"Done: 3 sessions."})", "Done: 3 sessions."},
        {"20,000 ASCII bytes", R"({"last_assistant_message":")" + ascii + R"("})", std::string(16384, 'y')},
        {"cut inside a character", R"({"last_assistant_message":")" + accented + R"("})",
         std::string(8191, 'a') + "\xC3\xA9" + std::string(8191, 'b')},
        {"no such field", R"({"other":1})", ""},
        {"a field that is no text", R"({"last_assistant_message":7})", ""},
        {"input that is no JSON", "garbage", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        FakeListener listener(folder / "console.sock", FakeListener::Behaviour::reply,
                              ConsoleReply{"ignored", ConsoleReply::Kind::answer}.encoded());
        const HelperResult result = runHelper({.arguments = {"console-stop", folder / "console.sock"},
                                               .environment = consoleEnvironment(),
                                               .input = c.input});
        // The listener does reply, with "ignored", and none of that text may show up in the
        // output.
        EXPECT_EQ(result.out, "{}\n");
        EXPECT_EQ(result.exitCode, 0);
        ASSERT_EQ(listener.requests().size(), 1u);
        EXPECT_EQ(ConsoleRequest::decoded(listener.requests()[0]), consoleRequest(*c.sent, "stop"));
    }
}

// Two separate situations: first a listener but no token, where no connection may be made; then a
// full identity but no listener, where the opener must stay untouched.
TEST(StopHook, SendsNothingWithoutTheConsolesIdentityAndNeverOpensTheApplication) {
    ScratchFolder folder;
    writeFile(folder / "opener", "#!/bin/sh\ntouch \"$0.ran\"\n", 0755);
    {
        // This block ends the listener's life before the second half, and its destructor removes
        // the socket file, so the next run finds nobody at that path.
        FakeListener listener(folder / "console.sock", FakeListener::Behaviour::reply, "");
        const HelperResult result = runHelper({.arguments = {"console-stop", folder / "console.sock"},
                                               .environment = {{"CORVANE_EXECUTION_ID", hookExecution}},
                                               .input = R"({"last_assistant_message":"x"})"});
        EXPECT_EQ(result.out, "{}\n");
        EXPECT_EQ(listener.connections(), 0);
    }
    // Naming a working opener makes the check meaningful: if the stop hook used it, opener.ran
    // would appear.
    auto environment = consoleEnvironment();
    environment["CORVANE_CONSOLE_OPEN"] = folder / "opener";
    const HelperResult result = runHelper({.arguments = {"console-stop", folder / "console.sock"},
                                           .environment = environment,
                                           .input = R"({"last_assistant_message":"x"})"});
    EXPECT_EQ(result.out, "{}\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "opener.ran"));
}
