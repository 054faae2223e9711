/*
 * Checks the two relay modes of the helper: one turns an agent's hook event into an envelope on a
 * socket, the other saves status line input to a report and feeds it to a shell command. The hook
 * tests decode what a fake listener received, or check that nothing connected. The status line
 * tests compare the command's output and exit status, and the report's content, with the input.
 * Failures of the relay itself are expected to be silent, since its output goes to the agent.
 */
#include "HelperHarness.h"

#include "CorvaneModel/Wire/HookEnvelope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

TEST(HookRelay, SendsOneEnvelopePerEventOrNothingAtAll) {
    const std::string payload = R"({"hook_event_name":"Stop","session_id":"abc"})";
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::map<std::string, std::string> environment;
        std::string input;
        // Empty when the helper must not connect at all; otherwise the provider the envelope has
        // to name.
        std::optional<HookEnvelope::Provider> sentBy;
        bool withExecution;
    };
    const std::map<std::string, std::string> withExecution{{"CORVANE_EXECUTION_ID", hookExecution}};
    // Provider words match by exact case. A missing or malformed execution id does not stop the
    // event, it is sent without one. Bad input does stop it: nothing at all, or 1,048,577 bytes,
    // one more than a mebibyte.
    const Case cases[] = {
        {"claude", {"claude"}, withExecution, payload, HookEnvelope::Provider::claudeCode, true},
        {"codex, words after it ignored", {"codex", "extra"}, withExecution, payload, HookEnvelope::Provider::codex,
         true},
        {"no execution variable", {"claude"}, {}, payload, HookEnvelope::Provider::claudeCode, false},
        {"an execution that is no UUID", {"claude"}, {{"CORVANE_EXECUTION_ID", "nope"}}, payload,
         HookEnvelope::Provider::claudeCode, false},
        {"provider in another case", {"Claude"}, withExecution, payload, std::nullopt, false},
        {"no provider", {}, withExecution, payload, std::nullopt, false},
        {"empty input", {"claude"}, withExecution, "", std::nullopt, false},
        {"over a mebibyte of input", {"claude"}, withExecution, std::string(1048577, 'x'), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        FakeListener listener(folder / "hook.sock", FakeListener::Behaviour::reply, "");
        // The socket path comes first and the provider word second; the case without a provider
        // passes the path alone.
        std::vector<std::string> arguments{folder / "hook.sock"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        const double before = static_cast<double>(std::time(nullptr));
        const HelperResult result = runHelper({.arguments = arguments, .environment = c.environment, .input = c.input});
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        // The relay reads nothing back, so the listener may still be reading when the helper has ended.
        for (int i = 0; i < 100 && c.sentBy && listener.requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Counting connections is stricter than counting requests: it also catches a helper that
        // connects and then sends nothing.
        if (!c.sentBy) {
            EXPECT_EQ(listener.connections(), 0);
            continue;
        }
        // Also fails when the wait above, about a second at 100 steps of 10 ms, ran out with no
        // request. It must stop the test before index 0 is read.
        ASSERT_EQ(listener.requests().size(), 1u);
        const HookEnvelope envelope = HookEnvelope::decoded(listener.requests()[0]);
        EXPECT_EQ(envelope.provider, *c.sentBy);
        EXPECT_EQ(envelope.payload, payload);
        EXPECT_EQ(envelope.execution.has_value(), c.withExecution);
        if (c.withExecution) {
            EXPECT_EQ(envelope.execution->text(), hookExecution);
        }
        // The start was taken in whole seconds, so the window is wide: a start of 1000 accepts
        // times from 999 to 1060.
        EXPECT_GE(envelope.at, before - 1);
        EXPECT_LE(envelope.at, before + 60);
    }
}

TEST(HookRelay, EndsSilentlyWithoutAListenerOrWithAnOverlongPath) {
    ScratchFolder folder;
    // Folder, slash and filler always add up to 109 bytes, one more than the 108 a Unix socket
    // address holds on Linux. A folder path of 20 bytes gets 88 filler letters: 20 + 1 + 88.
    const std::string overlong = folder.path() + "/" + std::string(108 - folder.path().size(), 's');
    // Three ways to fail: no such socket, a path that fits no address, and an existing file that
    // is not a socket.
    for (const std::string& path : {folder / "nobody.sock", overlong, std::string("/dev/null")}) {
        const HelperResult result =
            runHelper({.arguments = {path, "claude"}, .environment = {}, .input = R"({"a":1})"});
        EXPECT_EQ(result.out + result.err, "") << path;
        EXPECT_EQ(result.exitCode, 0) << path;
    }
}

TEST(StatusLineRelay, WritesTheReportAndHandsTheSameBytesToTheCommand) {
    const std::string small = R"({"model":{"id":"x"},"cwd":"/a/b"})";
    const std::string large(20000, 'j');
    struct Case {
        const char* name;
        bool withReportPath;
        std::string command;
        std::string input;
        std::string out;
        // Tells whether the report must hold the input afterwards or still the text put there
        // before the run.
        bool reportWritten;
    };
    // Without a report path, small input still reaches the command whole, while 20,000 bytes reach
    // it as none and wc counts 0. With a report the same 20,000 bytes arrive complete.
    const Case cases[] = {
        {"report, no command", true, "", small, "", true},
        {"report and command", true, "wc -c; echo status", small, std::to_string(small.size()) + "\nstatus\n", true},
        {"empty input leaves the report alone", true, "wc -c", "", "0\n", false},
        {"20,000 bytes read back from the report", true, "wc -c", large, "20000\n", true},
        {"20,000 bytes without a report", false, "wc -c", large, "0\n", false},
        {"small input without a report goes through a pipe", false, "cat", small, small, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string report = folder / "statusline.json";
        // Known earlier content makes an untouched report distinguishable from one rewritten as
        // empty.
        writeFile(report, "earlier", 0600);
        // An empty word stands for "no report", which keeps the command in its place as the third
        // argument.
        std::vector<std::string> arguments{"statusline", c.withReportPath ? report : std::string()};
        if (!c.command.empty()) arguments.push_back(c.command);
        const HelperResult result = runHelper({.arguments = arguments, .input = c.input});
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(readFile(report), c.reportWritten ? c.input : "earlier");
        struct stat info {};
        ASSERT_EQ(stat(report.c_str(), &info), 0);
        // Replacing the report must not widen its permissions: it stays readable and writable by
        // its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // Nothing but the report is left in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    }
}

// The report's parent folder does not exist, so it can't be written. The command still gets the
// input unchanged, its status 3 is passed on, and the helper does not create the folder.
TEST(StatusLineRelay, TheCommandsStatusBecomesTheHelpersAndAnUnwritableReportStillFeedsIt) {
    ScratchFolder folder;
    const HelperResult result = runHelper({.arguments = {"statusline", folder / "missing/statusline.json", "cat; exit 3"},
                                           .input = "line"});
    EXPECT_EQ(result.out, "line");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(StatusLineRelay, AReaderNeverSeesAHalfWrittenReport) {
    ScratchFolder folder;
    const std::string report = folder / "statusline.json";
    // The two contents differ in letter and length, so a mixture, a cut-off report or an empty one
    // equals neither.
    const std::string first(300000, 'a');
    const std::string second(200000, 'b');
    writeFile(report, first, 0600);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done) {
            const std::string seen = readFile(report);
            // Prints just the size on failure, as the contents are hundreds of thousands of bytes
            // long.
            EXPECT_TRUE(seen == first || seen == second) << "a report of " << seen.size() << " bytes";
            ++reads;
        }
    });
    // Starts with the second content because the first is already in place; each run therefore
    // changes the report, and the last one, at 19, puts the first back.
    for (int i = 0; i < 20; ++i)
        runHelper({.arguments = {"statusline", report}, .input = i % 2 ? first : second});
    // Must come before the join, or the reader would loop forever.
    done = true;
    reader.join();
    // Without at least one read the test would have passed without observing anything.
    EXPECT_GT(reads.load(), 0);
}

TEST(StatusLineRelay, ACommandStartedWithoutStandardInputReadsAnEmptyOne) {
    struct Case {
        const char* name;
        bool withReportPath;
    };
    const Case cases[] = {{"with a report path", true}, {"without a report path", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string report = folder / "statusline.json";
        // The echoed status is that of cat, which would fail on a missing descriptor. "read 0"
        // thus shows that the command was given a readable input that ended at once.
        const HelperResult result = runHelper({.arguments = {"statusline", c.withReportPath ? report : std::string(),
                                                             "cat; echo \"read $?\""},
                                               .closeInput = true});
        EXPECT_EQ(result.out, "read 0\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        // No input means no report, even when a path was given.
        EXPECT_FALSE(std::filesystem::exists(report));
    }
}
