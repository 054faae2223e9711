/*
 * Checks the command that asks Claude for its plan usage, and the verdict drawn from what that
 * command prints. One test compares the command field by field, one runs it against a fake claude
 * script, and the others hand made-up results straight to planUsageCheckOutcome. Each test builds
 * its own ClaudeLaunchWorld, which supplies the provider and the folders and executable path that
 * the command is compared with.
 */
#include "ClaudeLaunchTestSupport.h"

#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "support/Coroutines.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using Kind = PlanUsageCheckOutcome::Kind;

// Stands in for a finished run, so that a verdict can be tested without starting a process. The
// error text defaults to empty for cases where standard output alone decides.
CommandResult resultWith(qint32 exitCode, const QByteArray& output, const QByteArray& error = {}) {
    CommandResult result;
    result.exitCode = exitCode;
    result.standardOutput = output;
    result.standardError = error;
    return result;
}

// Counts as a successful check because local_command names usage while turns and cost are both
// zero. One case below splices it into an array between other entries, so it has to stay a single
// JSON object.
const QByteArray checked =
    R"({"type":"result","subtype":"success","is_error":false,"num_turns":0,"total_cost_usd":0,"local_command":"usage","result":""})";

} // namespace

TEST(ClaudePlanUsageCheck, CommandRunsUsageWithoutHooksInTheGivenFolder) {
    ClaudeLaunchWorld world;
    const std::optional<Command> command = world.provider().planUsageCheck(world.folder());
    // Stops the test here if there is no command, since the lines below dereference the optional.
    ASSERT_TRUE(command);
    EXPECT_EQ(command->executable, world.claude());
    // The whole list is compared, so an added, missing or moved argument fails. Order matters
    // because an option's value has to come directly after it, as json does after --output-format.
    EXPECT_EQ(command->arguments,
              QStringList({QStringLiteral("-p"), QStringLiteral("/usage"), QStringLiteral("--output-format"),
                           QStringLiteral("json"), QStringLiteral("--no-session-persistence"),
                           QStringLiteral("--strict-mcp-config"), QStringLiteral("--settings"),
                           QStringLiteral(R"({"disableAllHooks":true})")}));
    EXPECT_EQ(command->workingDirectory, world.folder());
    EXPECT_EQ(command->environment,
              (QMap<QString, QString>{{QStringLiteral("CLAUDE_CONFIG_DIR"), world.dataFolder()}}));
    EXPECT_EQ(command->timeout, std::chrono::seconds(30));
    EXPECT_EQ(command->outputLimit, 1024 * 1024);
    EXPECT_TRUE(command->inheritsEnvironment);
    EXPECT_FALSE(command->standardInput);

    // Without the executable there is no command at all, rather than one that fails when it is
    // started.
    QFile::remove(world.claude());
    EXPECT_FALSE(world.provider().planUsageCheck(world.folder()));
}

TEST(ClaudePlanUsageCheck, AFakeClaudeOnThePathIsCheckedEndToEnd) {
    ClaudeLaunchWorld world;
    // The script has to be in place before the command is asked for, as a missing claude file
    // gives none.
    world.installClaude(readFixture(QStringLiteral("claude/launch/fake-claude-usage.sh")));
    const ClaudeCodeProvider provider = world.provider();
    const std::optional<Command> command = provider.planUsageCheck(world.folder());
    ASSERT_TRUE(command);

    SystemCommandRunner runner(std::chrono::milliseconds(200));
    const CommandResult result = runTask(runner.run(*command));
    EXPECT_EQ(provider.planUsageCheckOutcome(result), PlanUsageCheckOutcome::checked())
        << result.outputText().toStdString() << result.errorText().toStdString();
    // The script notes where it ran and which data folder it was given.
    QFile log(world.dataFolder() + QStringLiteral("/usage-check.log"));
    // Finding the log at this path shows that the script was given the data folder; its text, less
    // the final newline, shows the folder it ran in.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).trimmed(), world.folder());
}

// Turns or cost outrank a failure: the whole dollar row has exit code 1 and is_error set, yet is
// unexpected because it took 3 turns. With zero turns and zero cost, an error flag or a nonzero
// exit code gives failed. Output that cannot be read is unexpected, but empty output with a
// nonzero exit code is failed.
TEST(ClaudePlanUsageCheck, JudgesWhatTheCheckPrinted) {
    ClaudeLaunchWorld world;
    const ClaudeCodeProvider provider = world.provider();
    // Shared start of the messages for unreadable output. The rows add the exit code if it is not
    // zero, then the first line with text in quotes, taken from standard error before standard
    // output: “bad thing” wins over “oops”.
    const QString noResult = QStringLiteral("the /usage check printed no result Corvane can read");
    struct Case {
        const char* name;
        CommandResult result;
        PlanUsageCheckOutcome expected;
    };
    const QList<Case> cases{
        {"checked", resultWith(0, checked), PlanUsageCheckOutcome::checked()},
        {"last result of an array",
         resultWith(0, R"([{"type":"system","subtype":"init"},)" + checked + R"(,{"type":"other"}])"),
         PlanUsageCheckOutcome::checked()},
        {"went to the model",
         resultWith(0, R"({"type":"result","is_error":false,"num_turns":2,"total_cost_usd":0.0125})"),
         PlanUsageCheckOutcome::unexpected(
             QStringLiteral("the /usage check went to the model as a prompt (2 turns, $0.0125)"))},
        {"ran another command",
         resultWith(0, R"({"type":"result","num_turns":0,"total_cost_usd":0,"local_command":"cost"})"),
         PlanUsageCheckOutcome::unexpected(
             QStringLiteral("the /usage check ran /cost instead (0 turns, $0)"))},
        {"took a turn",
         resultWith(0, R"({"type":"result","num_turns":1,"total_cost_usd":0,"local_command":"usage"})"),
         PlanUsageCheckOutcome::unexpected(QStringLiteral("the /usage check took turns (1 turn, $0)"))},
        {"a whole dollar",
         resultWith(1, R"({"type":"result","is_error":true,"num_turns":3,"total_cost_usd":1})"),
         PlanUsageCheckOutcome::unexpected(
             QStringLiteral("the /usage check went to the model as a prompt (3 turns, $1.0)"))},
        {"no cost key", resultWith(0, R"({"type":"result","num_turns":0,"local_command":"usage"})"),
         PlanUsageCheckOutcome::unexpected(QStringLiteral(
             "the /usage check’s result no longer says how many turns it took or what it cost"))},
        {"not logged in",
         resultWith(
             0,
             R"({"type":"result","is_error":true,"num_turns":0,"total_cost_usd":0,"result":"\n\nNot logged in\nRun /login"})"),
         PlanUsageCheckOutcome::failed(QStringLiteral("Not logged in"))},
        {"failed without a result text",
         resultWith(2, R"({"type":"result","num_turns":0,"total_cost_usd":0})", "Error: boom"),
         PlanUsageCheckOutcome::failed(QStringLiteral("Error: boom"))},
        {"exit code and error", resultWith(1, "", "Error: boom\nat line 3\n"),
         PlanUsageCheckOutcome::failed(QStringLiteral("claude exited with code 1: Error: boom"))},
        {"negative exit code", resultWith(-1, ""),
         PlanUsageCheckOutcome::failed(QStringLiteral("claude exited with code -1"))},
        {"not JSON", resultWith(0, "Usage: see below\nmore"),
         PlanUsageCheckOutcome::unexpected(noResult + QStringLiteral(": “Usage: see below”"))},
        {"not JSON with exit code", resultWith(3, "oops", "\r\nbad thing\r\n"),
         PlanUsageCheckOutcome::unexpected(noResult +
                                           QStringLiteral(", and exited with code 3: “bad thing”"))},
        {"wrongly typed field", resultWith(0, R"({"type":"result","num_turns":"0","total_cost_usd":0})"),
         PlanUsageCheckOutcome::unexpected(
             noResult + QStringLiteral(R"(: “{"type":"result","num_turns":"0","total_cost_usd":0}”)"))},
        {"nothing at all", resultWith(0, ""), PlanUsageCheckOutcome::unexpected(noResult)},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the expectations below.
        SCOPED_TRACE(c.name);
        const PlanUsageCheckOutcome outcome = provider.planUsageCheckOutcome(c.result);
        EXPECT_EQ(outcome.kind(), c.expected.kind());
        // Compared as std::string so that a mismatch is printed as readable text.
        EXPECT_EQ(outcome.text().toStdString(), c.expected.text().toStdString());
    }
}

TEST(ClaudePlanUsageCheck, DetailLinesAreCutToTwoHundredCharacters) {
    ClaudeLaunchWorld world;
    const QString longLine = QString(300, u'x');
    const PlanUsageCheckOutcome outcome =
        world.provider().planUsageCheckOutcome(resultWith(1, "", longLine.toUtf8()));
    // The limit applies to the detail alone: the 27 characters of the prefix come on top of the
    // 200 that are kept of the 300.
    EXPECT_EQ(outcome.text(), QStringLiteral("claude exited with code 1: ") + QString(200, u'x'));

    // Characters, not code units: an emoji counts once.
    const QString emoji = QStringLiteral("\U0001F600");
    // 250 emoji are 500 UTF-16 units. A cut at 200 units would leave 100 emoji, while the expected
    // 200 emoji take 400 units.
    const PlanUsageCheckOutcome wide =
        world.provider().planUsageCheckOutcome(resultWith(1, "", emoji.repeated(250).toUtf8()));
    EXPECT_EQ(wide.text(), QStringLiteral("claude exited with code 1: ") + emoji.repeated(200));
}
