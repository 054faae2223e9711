/*
 * Checks the command line, environment and support files with which the provider starts a Claude
 * Code console, and the settings, tool list and system prompt it hands over. The provider comes
 * from a ClaudeLaunchWorld, and the options name the helper program and the socket used by both
 * the hooks and the tool server. Arguments refer to the support files through placeholders, so the
 * file names in both places must agree.
 */
#include "ClaudeLaunchTestSupport.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"

#include <QJsonArray>

using namespace corvane;
using namespace corvane::test;

namespace {

// The part after "file:" is the name of a support file in the launch spec.
const QString toolsPlaceholder = QStringLiteral("{{corvane:file:console-tools.json}}");
const QString settingsPlaceholder = QStringLiteral("{{corvane:file:settings.json}}");

ConsoleLaunchOptions consoleOptions() {
    ConsoleLaunchOptions options;
    options.helper = QStringLiteral("/opt/corvane/corvane-hook");
    options.socket = QStringLiteral("/run/corvane/console.sock");
    return options;
}

} // namespace

// The whole list is compared because order matters: options and their values are separate entries.
// Without a name, --remote-control stands last and alone, so nothing after it can be taken as its
// value.
TEST(ClaudeConsoleLaunch, PlainConsoleHasTheFixedArgumentsOnly) {
    ClaudeLaunchWorld world;
    const std::optional<LaunchSpec> spec =
        world.provider().consoleLaunchSpec(world.folder(), consoleOptions());
    ASSERT_TRUE(spec);
    const QStringList expected{QStringLiteral("--model"),
                               QStringLiteral("haiku"),
                               QStringLiteral("--system-prompt"),
                               ClaudeCodePrivate::consoleSystemPrompt(),
                               QStringLiteral("--tools"),
                               QString(),
                               QStringLiteral("--strict-mcp-config"),
                               QStringLiteral("--mcp-config"),
                               toolsPlaceholder,
                               QStringLiteral("--setting-sources"),
                               QStringLiteral("project"),
                               QStringLiteral("--settings"),
                               settingsPlaceholder,
                               QStringLiteral("--remote-control")};
    EXPECT_EQ(spec->arguments, expected);
    EXPECT_EQ(spec->arguments.at(5).size(), 0); // the empty value of "--tools" is kept
    EXPECT_EQ(spec->executable, world.claude());
    EXPECT_EQ(spec->workingDirectory, world.folder());
    // The console's name travels as an argument, never as the session-name prefix.
    EXPECT_EQ(spec->environment,
              (QMap<QString, QString>{{QStringLiteral("CLAUDE_CONFIG_DIR"), world.dataFolder()}}));
    EXPECT_FALSE(spec->remoteControlName);
    ASSERT_EQ(spec->supportFiles.size(), 2);
    EXPECT_EQ(spec->supportFiles.at(0).name, QStringLiteral("settings.json"));
    EXPECT_EQ(spec->supportFiles.at(1).name, QStringLiteral("console-tools.json"));
}

// Resuming puts its pair first, which moves the rest by two: the tools placeholder goes from index
// 8 to 10, --no-chrome is at 11, --permission-mode at 12, its value at 13 and --setting-sources at
// 14. The name follows --remote-control at the very end.
TEST(ClaudeConsoleLaunch, ResumeCapabilitiesAndNameTakeTheirPlaces) {
    ClaudeLaunchWorld world;
    ConsoleLaunchOptions options = consoleOptions();
    options.resuming = ProviderSessionID(QStringLiteral("c-1"));
    options.name = QStringLiteral("Corvane on desk");
    options.capabilities = {ProviderCapabilities::chromeSwitch, ProviderCapabilities::denyUnapproved};
    const LaunchSpec spec = *world.provider().consoleLaunchSpec(world.folder(), options);

    const QStringList& a = spec.arguments;
    EXPECT_EQ(a.mid(0, 3),
              QStringList({QStringLiteral("--resume"), QStringLiteral("c-1"), QStringLiteral("--model")}));
    const qsizetype chrome = a.indexOf(QStringLiteral("--no-chrome"));
    const qsizetype mode = a.indexOf(QStringLiteral("--permission-mode"));
    const qsizetype sources = a.indexOf(QStringLiteral("--setting-sources"));
    // indexOf gives -1 for a missing flag, so this stops the test before the positions below are
    // calculated from it.
    ASSERT_GT(chrome, 0);
    EXPECT_EQ(chrome, a.indexOf(toolsPlaceholder) + 1);
    EXPECT_EQ(mode, chrome + 1);
    EXPECT_EQ(a.at(mode + 1), QStringLiteral("dontAsk"));
    EXPECT_EQ(sources, mode + 2);
    EXPECT_EQ(a.mid(a.size() - 2), QStringList({QStringLiteral("--remote-control"), options.name}));
    EXPECT_EQ(spec.remoteControlName, options.name);
}

TEST(ClaudeConsoleLaunch, SettingsAndToolsAreExactCompactJSON) {
    const QString helper = QStringLiteral("/opt/my tools/it's/corvane-hook");
    const QString socket = QStringLiteral("/run/c.sock");
    // A single quote cannot be escaped inside single quotes in a shell. The text is closed, an
    // escaped quote added and the text opened again, so it's becomes 'it'\''s'.
    const QString quotedHelper = QStringLiteral(R"('/opt/my tools/it'\''s/corvane-hook')");
    const QString prompt = quotedHelper + QStringLiteral(" 'console' '/run/c.sock'");
    const QString stop = quotedHelper + QStringLiteral(" 'console-stop' '/run/c.sock'");
    // In JSON the backslash of the shell's quote escape is itself escaped.
    auto hook = [](QString command, int timeout) {
        return QStringLiteral(R"([{"hooks":[{"command":"%1","timeout":%2,"type":"command"}]}])")
            .arg(command.replace(u'\\', QStringLiteral("\\\\")))
            .arg(timeout);
    };
    // Both stop events share one command and a timeout of 10, while the prompt hook has 30. The
    // two-value form of arg() fills both places in one pass, so text inserted for the first is not
    // searched for markers again.
    const QString expectedSettings =
        QStringLiteral(
            R"({"alwaysThinkingEnabled":false,"hooks":{"Stop":%1,"StopFailure":%1,"UserPromptSubmit":%2},"permissions":{"allow":["mcp__corvane"]}})")
            .arg(hook(stop, 10), hook(prompt, 30));
    // Converted to std::string, a mismatch is printed as readable text.
    EXPECT_EQ(ClaudeCodePrivate::consoleSettings(helper, socket).toStdString(),
              expectedSettings.toStdString());

    // The tool server is started without a shell: its paths stay as they are.
    EXPECT_EQ(
        QString::fromUtf8(ClaudeCodePrivate::consoleTools(helper, socket)),
        QStringLiteral(
            R"({"mcpServers":{"corvane":{"args":["mcp","/run/c.sock"],"command":"/opt/my tools/it's/corvane-hook","type":"stdio"}}})"));
}

// The label is inserted for a marker in the prompt, so the marker itself must be gone and the
// label must appear three times. A final line break would raise the split count from 20 to 21.
TEST(ClaudeConsoleLaunch, SystemPromptQuotesTheAnswerLabelAndHasNoFinalLineBreak) {
    const QString& prompt = ClaudeCodePrivate::consoleSystemPrompt();
    EXPECT_EQ(prompt.count(QStringLiteral("Corvane's answer:")), 3);
    EXPECT_EQ(prompt.split(u'\n').size(), 20);
    EXPECT_FALSE(prompt.endsWith(u'\n'));
    EXPECT_FALSE(prompt.contains(QStringLiteral("{answerLabel}")));
    EXPECT_TRUE(prompt.contains(
        QStringLiteral("context: Corvane's answer:\nResumed Login redirect (sitesweep).\" Your whole")));
    // The prompt must mention these tools by their exact names, since it is what tells the model
    // when to call them.
    for (const char* tool : {"list_sessions", "search_sessions", "find_places", "propose_new_folder"})
        EXPECT_TRUE(prompt.contains(QLatin1StringView(tool))) << tool;
}
