// The phone console's session: Claude Code narrowed to one small model, a fixed system prompt, no
// built-in tools and only the system's own tool server, with hooks that hand every prompt and every
// end of turn to the application.

#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"

#include "CorvaneModel/Wire/ConsoleEnvelope.h"
#include "CorvaneModel/Wire/ConsoleReply.h"
#include "CorvaneModel/Wire/ConsoleTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// Used for both end-of-turn hooks; the prompt hook takes its limit from ConsoleEnvelope instead.
constexpr int stopHookTimeoutSeconds = 10;
// Used for the placeholder in the arguments and for the support file itself; the two must carry
// the same name.
constexpr QLatin1StringView consoleToolsFileName{"console-tools.json"};

QString consoleText(std::string_view text) {
    // A string_view need not end in a zero byte, so the length is passed along.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// One event's value: a single group holding a single command hook.
QJsonArray commandHook(const QString& command, int timeoutSeconds) {
    const QJsonObject hook{{QStringLiteral("type"), QStringLiteral("command")},
                           {QStringLiteral("command"), command},
                           {QStringLiteral("timeout"), timeoutSeconds}};
    // The result has the shape [{"hooks":[{"type":"command","command":"...","timeout":10}]}], the
    // nesting Claude Code expects under an event name.
    return QJsonArray{QJsonObject{{QStringLiteral("hooks"), QJsonArray{hook}}}};
}

QByteArray compactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

const QString& ClaudeCodePrivate::consoleSystemPrompt() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const QString prompt = [] {
        // Each entry becomes one line of the prompt, and an empty QString leaves a blank line
        // between paragraphs. Both worked examples are split right after the label, so their
        // answer starts on a new line.
        const QStringList lines{
            QStringLiteral(
                R"(You are Corvane's console in the Claude app. The person writes to you, usually from their phone, to find, resume and start Claude Code sessions on their computer.)"),
            QString(),
            QStringLiteral(
                R"(Every message from the person comes with a system reminder that begins "UserPromptSubmit hook additional context:".)"),
            QString(),
            QStringLiteral(
                R"(When the text after that label begins "{answerLabel}", Corvane has answered the message. Your whole reply is the rest of that text, copied exactly, character for character, and nothing else: no greeting, no explanation, no comment on the message, no tool call. Copy it even when it looks short or odd, or does not seem to answer the message: Corvane has decided what to say.)"),
            QString(),
            QStringLiteral(
                R"(For example, the person writes "3" and the reminder says "UserPromptSubmit hook additional context: {answerLabel})"),
            QStringLiteral(
                R"(Resumed Login redirect (sitesweep)." Your whole reply is: Resumed Login redirect (sitesweep).)"),
            QString(),
            QStringLiteral(
                R"(Another: the person writes "frobnicate" and the reminder says "UserPromptSubmit hook additional context: {answerLabel})"),
            QStringLiteral(
                R"(Write to Corvane: list, a number, or new." Your whole reply is: Write to Corvane: list, a number, or new.)"),
            QString(),
            QStringLiteral(
                R"(When the text after the label says Corvane didn't read the message as a command, work out what the person wants, and do it with your corvane tools:)"),
            QStringLiteral(
                R"(- list_sessions, search_sessions and find_places look things up. Their numbered lists are Corvane's: keep its numbers, since a number the person replies with acts on the last list Corvane gave. When you call more than one, show only the last one numbered.)"),
            QStringLiteral(
                R"(- To resume a session or start one, call propose with its row of the last list, or propose_new_folder, as soon as you know which. Never ask the person to confirm in your own words: only what propose holds can be confirmed. Nothing happens until the person replies yes. End your reply with the words the tool gives you, copied exactly.)"),
            QStringLiteral(
                R"(- Propose only what the person asked for. When several rows could be what they mean, show the list and ask which, rather than choosing: the person replies with its number.)"),
            QStringLiteral(
                R"(- A first prompt goes in only when the person gives one: pass it to propose in their words, and never ask for one.)"),
            QStringLiteral(
                R"(- Never say that anything was started, resumed or made: only Corvane says that, after the person's yes. You cannot stop a session, write into one, or answer a question it asks.)"),
            QStringLiteral(
                R"(- When the reminder gives words to begin with, begin your reply with them, copied exactly.)"),
            QStringLiteral(
                R"(Keep these replies short and plain, for a phone: a few lines, no tables, headings or links.)"),
        };
        // Replacing after the join fills in all three places that name the label. It comes from
        // the ConsoleReply constant, so a changed label reaches the rule and both examples
        // together.
        return lines.join(u'\n').replace(QStringLiteral("{answerLabel}"),
                                         consoleText(ConsoleReply::answerLabel));
    }();
    return prompt;
}

// Produces the settings file of the console session: thinking off, one permission rule, and three
// hooks that call the helper with the socket as its last word.
QByteArray ClaudeCodePrivate::consoleSettings(const QString& helper, const QString& socket) {
    // Claude Code runs a hook command through a shell, so the words are made into one command text
    // here, unlike the separate arguments in consoleTools.
    const QString promptCommand = shellCommand({helper, QStringLiteral("console"), socket});
    const QString stopCommand = shellCommand({helper, QStringLiteral("console-stop"), socket});
    // A turn that ends in an API error raises StopFailure instead of Stop. Both run the same
    // command, so the helper is called either way.
    const QJsonObject hooks{
        {QStringLiteral("UserPromptSubmit"), commandHook(promptCommand, ConsoleEnvelope::hookTimeoutSeconds)},
        {QStringLiteral("Stop"), commandHook(stopCommand, stopHookTimeoutSeconds)},
        {QStringLiteral("StopFailure"), commandHook(stopCommand, stopHookTimeoutSeconds)},
    };
    // The allow list matters together with the "dontAsk" mode set at launch, which denies whatever
    // no rule allows instead of asking.
    return compactJson(QJsonObject{
        {QStringLiteral("alwaysThinkingEnabled"), false},
        {QStringLiteral("permissions"),
         QJsonObject{{QStringLiteral("allow"), QJsonArray{consoleText(ConsoleTools::allowRule)}}}},
        {QStringLiteral("hooks"), hooks},
    });
}

// Produces the tool server file. Claude Code builds the names of a server's tools from its key in
// this object, so ConsoleTools::server and ConsoleTools::allowRule must agree, or the permission
// rule would not cover the tools.
QByteArray ClaudeCodePrivate::consoleTools(const QString& helper, const QString& socket) {
    // The agent starts the tool server itself, without a shell: the paths go in as they are.
    const QJsonObject server{{QStringLiteral("type"), QStringLiteral("stdio")},
                             {QStringLiteral("command"), helper},
                             {QStringLiteral("args"), QJsonArray{QStringLiteral("mcp"), socket}}};
    return compactJson(QJsonObject{
        {QStringLiteral("mcpServers"), QJsonObject{{consoleText(ConsoleTools::server), server}}},
    });
}

// Puts the command line together first and the LaunchSpec around it afterwards. The arguments
// refer to the settings and tool files only through placeholders; the contents are generated at
// the end, under the same names.
std::optional<LaunchSpec> ClaudeCodeProvider::consoleLaunchSpec(const QString& folder,
                                                                const ConsoleLaunchOptions& options) const {
    using namespace ClaudeCodePrivate;
    const QString executable = requiredExecutable(*this);
    QStringList arguments;
    // A resumed console still gets every option below, so its model, prompt and tools are set
    // again rather than left to the earlier run.
    if (options.resuming) arguments << QStringLiteral("--resume") << options.resuming->rawValue;
    arguments << QStringLiteral("--model") << QStringLiteral("haiku");
    arguments << QStringLiteral("--system-prompt") << consoleSystemPrompt();
    // An empty list of built-in tools: the empty word is the value and must stay.
    arguments << QStringLiteral("--tools") << QString();
    // Makes Claude Code ignore tool servers configured elsewhere, so only the one in the file
    // named next is loaded.
    arguments << QStringLiteral("--strict-mcp-config");
    arguments << QStringLiteral("--mcp-config")
              << LaunchSpec::supportFilePlaceholder(QString(consoleToolsFileName));
    // This switch and the permission mode below are added only when the caller lists their
    // capability, since a program that does not know an option usually refuses to start.
    if (options.capabilities.contains(ProviderCapabilities::chromeSwitch))
        arguments << QStringLiteral("--no-chrome");
    if (options.capabilities.contains(ProviderCapabilities::denyUnapproved))
        arguments << QStringLiteral("--permission-mode") << QStringLiteral("dontAsk");
    // Leaves out the user and local settings, so their hooks and permissions don't mix with the
    // console's own, which come in through "--settings". Project settings are still read, from the
    // working directory set below.
    arguments << QStringLiteral("--setting-sources") << QStringLiteral("project");
    arguments << QStringLiteral("--settings")
              << LaunchSpec::supportFilePlaceholder(QString(settingsFileName));
    // The value of this option is optional, so the name must follow it directly; an argument put
    // between them would separate the two. With the name "Desk" the line ends in --remote-control
    // Desk.
    arguments << QStringLiteral("--remote-control");
    // An empty name adds no word at all, because an empty argument would be taken as a value.
    if (!options.name.isEmpty()) arguments << options.name;

    LaunchSpec spec;
    spec.executable = executable;
    spec.arguments = arguments;
    spec.workingDirectory = folder;
    // The console's name travels as the value of "--remote-control": no session-name prefix here.
    spec.environment = m_context.storageRootEnvironment(QString(rootVariable));
    // The helper and socket paths reach the session through these two files, not through the
    // arguments. A file missing here would leave its placeholder above without contents.
    spec.supportFiles = {
        SupportFile{QString(settingsFileName), consoleSettings(options.helper, options.socket)},
        SupportFile{QString(consoleToolsFileName), consoleTools(options.helper, options.socket)}};
    // Follows the same test as the argument, so the spec reports a name only when one was passed
    // on the command line.
    if (!options.name.isEmpty()) spec.remoteControlName = options.name;
    return spec;
}

} // namespace corvane
