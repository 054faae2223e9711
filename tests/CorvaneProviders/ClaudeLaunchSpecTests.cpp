/*
 * Checks what a ClaudeCodeProvider hands back for a launch: arguments, environment and the
 * settings file with its hook and status-line commands. A launch test builds a ClaudeLaunchWorld,
 * puts settings and trust files into it, then asks world.provider() for a LaunchSpec. The files
 * must be on disk before that request, since the wrapped status line is taken from them.
 * settingsOf and statusCommandOf unpack the spec's support file down to the command string. Some
 * tests call the ClaudeCodePrivate functions directly, and the last one covers
 * ClaudeBridgeSession::normalize.
 */
#include "ClaudeLaunchTestSupport.h"

#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneProviders/Claude/ClaudeBridgeSession.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"

#include <QJsonArray>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// std::nullopt means the launch does not ask for that feature. The remaining options keep their
// defaults, so a test can still set them on the result.
LaunchOptions optionsWith(std::optional<HookDelivery> hooks, std::optional<StatusLineRelay> relay) {
    LaunchOptions options;
    options.hooks = std::move(hooks);
    options.statusLine = std::move(relay);
    return options;
}

// Neither path is created here or for the relay below: the tests compare the text of the commands
// built from them and run nothing.
const HookDelivery delivery{QStringLiteral("/opt/corvane/corvane-hook"), QStringLiteral("/run/c/hook.sock")};
const StatusLineRelay relay{QStringLiteral("/opt/corvane/corvane-hook"),
                            QStringLiteral("/run/l/statusline.json")};

// Uses EXPECT rather than ASSERT because an ASSERT cannot be used in a function that returns a
// value.
QJsonObject settingsOf(const LaunchSpec& spec) {
    EXPECT_EQ(spec.supportFiles.size(), 1);
    // After a failed size check the test goes on, and first() on an empty list is not allowed, so
    // an empty object is returned.
    if (spec.supportFiles.isEmpty()) return {};
    EXPECT_EQ(spec.supportFiles.first().name, QStringLiteral("settings.json"));
    return jsonObject(spec.supportFiles.first().contents);
}

// A missing key gives an undefined value and, at the end of the chain, an empty string. A spec
// without a status line therefore fails the caller's comparison instead of crashing.
QString statusCommandOf(const LaunchSpec& spec) {
    return settingsOf(spec)
        .value(QStringLiteral("statusLine"))
        .toObject()
        .value(QStringLiteral("command"))
        .toString();
}

// Marks one folder as accepted, in the form
// {"projects":{"<folder>":{"hasTrustDialogAccepted":true}}}. The file goes into the data folder
// because CLAUDE_CONFIG_DIR points there in this world.
void trust(const ClaudeLaunchWorld& world, const QString& folder) {
    writeFile(world.dataFolder() + QStringLiteral("/.claude.json"),
              QJsonDocument(
                  QJsonObject{
                      {QStringLiteral("projects"),
                       QJsonObject{{folder, QJsonObject{{QStringLiteral("hasTrustDialogAccepted"), true}}}}}})
                  .toJson());
}

} // namespace

TEST(ClaudeLaunchSpec, NewSessionWithoutHooksOrRelayHasNoSettings) {
    ClaudeLaunchWorld world;
    LaunchOptions options;
    options.requestedSessionID = ProviderSessionID(QStringLiteral("0b5c2a9e-1111-4222-8333-944455556666"));
    const LaunchSpec spec = world.provider().launchSpecNewSession(world.folder(), options);

    EXPECT_EQ(spec.executable, world.claude());
    EXPECT_EQ(spec.arguments,
              QStringList({QStringLiteral("--session-id"), options.requestedSessionID->rawValue}));
    EXPECT_EQ(spec.workingDirectory, world.folder());
    EXPECT_TRUE(spec.supportFiles.isEmpty());
    // The whole map is compared, so one additional variable would fail the test. CLAUDE_CONFIG_DIR
    // is expected because the world's own environment sets it; the resume test below removes it
    // and expects an empty map.
    EXPECT_EQ(spec.environment,
              (QMap<QString, QString>{{QStringLiteral("CLAUDE_CONFIG_DIR"), world.dataFolder()}}));
    EXPECT_FALSE(spec.remoteControlName);
    EXPECT_FALSE(spec.rejoinedEntry);
}

TEST(ClaudeLaunchSpec, ResumeLeadsWithTheConversationAndNeedsNoOverride) {
    ClaudeLaunchWorld world;
    // This has to come before provider(), which copies the environment into its context.
    world.environment.remove(QStringLiteral("CLAUDE_CONFIG_DIR"));
    const std::optional<LaunchSpec> spec = world.provider().launchSpecResuming(
        ProviderSessionID(QStringLiteral("abc")), world.folder(), LaunchOptions());
    // Resuming returns an optional, and the lines below dereference it, so the test must stop here
    // when it is empty.
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->arguments, QStringList({QStringLiteral("--resume"), QStringLiteral("abc")}));
    EXPECT_TRUE(spec->environment.isEmpty());
}

TEST(ClaudeLaunchSpec, RefusesWhenNoClaudeProgramIsFound) {
    ClaudeLaunchWorld world;
    // The world's PATH names a single folder, so removing this file leaves the search with nothing
    // to find.
    QFile::remove(world.claude());
    // A try block instead of EXPECT_THROW, because the kind and the provider carried by the error
    // are checked too.
    try {
        world.provider().launchSpecNewSession(world.folder(), LaunchOptions());
        // Without this line a launch that throws nothing would pass the test.
        FAIL() << "expected providerNotInstalled";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::providerNotInstalled);
        EXPECT_EQ(error.provider(), ProviderID::claudeCode);
    }

    // A chosen program that is not there replaces the search: not installed either.
    ClaudeLaunchWorld chosen;
    // This world still has its working fake program on PATH. The exception below thus shows that a
    // bad override does not fall back to the search.
    chosen.executableOverride = chosen.home.filePath(QStringLiteral("nowhere/claude"));
    EXPECT_THROW(chosen.provider().consoleLaunchSpec(chosen.folder(), ConsoleLaunchOptions()), CorvaneError);
}

TEST(ClaudeLaunchSpec, HookSettingsRelayEveryEventThroughOneQuotedCommand) {
    ClaudeLaunchWorld world;
    // A status line of the person's is not read when only hooks are asked for.
    writeFile(world.dataFolder() + QStringLiteral("/settings.json"),
              R"({"statusLine":{"type":"command","command":"mine"}})");
    const LaunchSpec spec =
        world.provider().launchSpecNewSession(world.folder(), optionsWith(delivery, std::nullopt));

    // No session ID was requested, so the settings pair stands alone. The argument holds a
    // placeholder for the path, and the contents travel in supportFiles.
    EXPECT_EQ(spec.arguments, QStringList({QStringLiteral("--settings"), settingsPlaceholder}));
    const QString command = QStringLiteral("'/opt/corvane/corvane-hook' '/run/c/hook.sock' 'claude'");
    // QJsonObject keeps its keys sorted, so "command" comes before "type" whatever the order of
    // insertion.
    const QByteArray group = R"([{"hooks":[{"command":")" + command.toUtf8() + R"(","type":"command"}]}])";
    // The comparison is byte for byte: compact JSON with the events in alphabetical order. A new
    // event has to be added here at its sorted place.
    const QByteArray expected = R"({"hooks":{"Notification":)" + group + R"(,"SessionEnd":)" + group +
                                R"(,"SessionStart":)" + group + R"(,"Stop":)" + group +
                                R"(,"UserPromptSubmit":)" + group + "}}";
    ASSERT_EQ(spec.supportFiles.size(), 1);
    EXPECT_EQ(spec.supportFiles.first().contents, expected);
}

// The bytes show that no "hooks" key is written, not even an empty one. The command stops at three
// words because this world has no settings file with a status line to wrap.
TEST(ClaudeLaunchSpec, RelayAloneWritesOnlyTheStatusLine) {
    ClaudeLaunchWorld world;
    const LaunchSpec spec =
        world.provider().launchSpecNewSession(world.folder(), optionsWith(std::nullopt, relay));
    EXPECT_EQ(
        spec.supportFiles.first().contents,
        QByteArray(
            R"({"statusLine":{"command":"'/opt/corvane/corvane-hook' 'statusline' '/run/l/statusline.json'","type":"command"}})"));
}

TEST(ClaudeLaunchSpec, WrapsThePersonsStatusLineFromTheFirstFileThatHasOne) {
    const QString local = QStringLiteral("/.claude/settings.local.json");
    const QString project = QStringLiteral("/.claude/settings.json");
    struct Case {
        const char* name;
        // The paths begin with a slash because they are appended directly to the launch folder.
        QList<std::pair<QString, QByteArray>> folderFiles; // relative to the launch folder
        QByteArray dataSettings;                           // "" for none
        bool trusted;
        QString wrapped; // the fourth word, "" for none
    };
    // The search order is local, project, data folder, and the first two count only in a trusted
    // folder. A file is passed over when it has no status line, is not JSON, or has a statusLine
    // that is not an object: in "malformed files skipped" the local file fails to parse, the
    // project one holds plain text, and the command "data" is wrapped.
    const QList<Case> cases{
        {"local wins over project",
         {{local, R"({"statusLine":{"command":"local"}})"},
          {project, R"({"statusLine":{"command":"project"}})"}},
         R"({"statusLine":{"command":"data"}})",
         true,
         QStringLiteral("local")},
        {"local without status line",
         {{local, R"({"model":"x"})"}, {project, R"({"statusLine":{"command":"project"}})"}},
         "",
         true,
         QStringLiteral("project")},
        {"malformed files skipped",
         {{local, "{nope"}, {project, R"({"statusLine":"text"})"}},
         R"({"statusLine":{"command":"data"}})",
         true,
         QStringLiteral("data")},
        {"untrusted folder",
         {{local, R"({"statusLine":{"command":"local"}})"}},
         R"({"statusLine":{"command":"data"}})",
         false,
         QStringLiteral("data")},
        {"untrusted and no data settings",
         {{project, R"({"statusLine":{"command":"project"}})"}},
         "",
         false,
         QString()},
        {"nothing anywhere", {}, "", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps the files and trust of one case out of the next.
        ClaudeLaunchWorld world;
        for (const auto& [relative, bytes] : c.folderFiles)
            writeFile(world.folder() + relative, bytes);
        // An empty value means that no file is written at all, not that an empty one is.
        if (!c.dataSettings.isEmpty())
            writeFile(world.dataFolder() + QStringLiteral("/settings.json"), c.dataSettings);
        if (c.trusted) trust(world, world.folder());

        const LaunchSpec spec =
            world.provider().launchSpecNewSession(world.folder(), optionsWith(std::nullopt, relay));
        QString expected =
            QStringLiteral("'/opt/corvane/corvane-hook' 'statusline' '/run/l/statusline.json'");
        // With wrapped "local" the expected command ends in '/run/l/statusline.json' 'local'. With
        // nothing to wrap there is no fourth word, not even an empty quoted one.
        if (!c.wrapped.isEmpty()) expected += QStringLiteral(" '%1'").arg(c.wrapped);
        EXPECT_EQ(statusCommandOf(spec), expected);
    }
}

// A cloned repository below a trusted folder brings its own settings: only the folder itself counts.
TEST(ClaudeLaunchSpec, TrustIsThatFolderAloneNotOneAboveOrBeside) {
    using ClaudeCodePrivate::isTrustedFolder;
    ClaudeLaunchWorld world;
    // One provider serves all the trust checks, and its answer for "work" depends on a file
    // written after it was built. So the trust file has to be read at the time of the question,
    // not in the constructor.
    const ClaudeCodeProvider provider = world.provider();
    EXPECT_FALSE(isTrustedFolder(provider, world.folder()));
    trust(world, world.home.filePath(QStringLiteral("work")));
    // The launch folder is work/alpha, directly below the folder that was just trusted.
    EXPECT_FALSE(isTrustedFolder(provider, world.folder()));
    EXPECT_TRUE(isTrustedFolder(provider, world.home.filePath(QStringLiteral("work"))));
    // A trailing slash does not make it another folder.
    EXPECT_TRUE(isTrustedFolder(provider, world.home.filePath(QStringLiteral("work/"))));
    // "workshop" starts with the same letters as "work", so a bare prefix comparison would wrongly
    // accept it.
    EXPECT_FALSE(isTrustedFolder(provider, world.home.filePath(QStringLiteral("workshop"))));
    EXPECT_FALSE(isTrustedFolder(provider, QStringLiteral("relative/work")));

    // The repository's own status-line command stays out; the person's own one is used.
    writeFile(world.folder() + QStringLiteral("/.claude/settings.json"),
              R"({"statusLine":{"command":"clone"}})");
    writeFile(world.dataFolder() + QStringLiteral("/settings.json"), R"({"statusLine":{"command":"mine"}})");
    const LaunchSpec spec =
        world.provider().launchSpecNewSession(world.folder(), optionsWith(std::nullopt, relay));
    EXPECT_TRUE(statusCommandOf(spec).endsWith(QStringLiteral(" 'mine'")))
        << statusCommandOf(spec).toStdString();
}

// What a project folder holds under ".claude" comes from whoever wrote the folder (git carries links
// and could carry anything): only a regular file inside the folder, under the size cap, is read; the
// rest counts as absent, and the launch neither waits nor reads without end.
TEST(ClaudeLaunchSpec, ProjectSettingsAreReadOnlyFromARegularFileInsideTheFolder) {
    // This is the file looked at first, so its command would win if it were accepted. A result of
    // "data" therefore means that it was turned down.
    const QString local = QStringLiteral("/.claude/settings.local.json");
    struct Case {
        const char* name;
        std::function<void(const ClaudeLaunchWorld&)> make;
        QString wrapped;
    };
    // Returns a function that the loop calls later. The inner lambda must capture by copy, because
    // target can refer to a temporary that is gone by the time the link is made.
    const auto link = [&](const QString& target) {
        return [=](const ClaudeLaunchWorld& world) {
            QDir().mkpath(world.folder() + QStringLiteral("/.claude"));
            // A failed ASSERT leaves just this lambda; the test itself carries on with the case.
            ASSERT_TRUE(QFile::link(target, world.folder() + local));
        };
    };
    const QList<Case> cases{
        {"a FIFO",
         [&](const ClaudeLaunchWorld& world) {
             // mkfifo does not create parent folders, so .claude has to exist first.
             QDir().mkpath(world.folder() + QStringLiteral("/.claude"));
             // A plain open for reading would block here until some process opened the FIFO for
             // writing, and none does. Mode 0600 lets the owner read it, so a permission error is
             // not what turns it down.
             ASSERT_EQ(::mkfifo(QFile::encodeName(world.folder() + local).constData(), 0600), 0);
         },
         QStringLiteral("data")},
        {"a link to /dev/zero", link(QStringLiteral("/dev/zero")), QStringLiteral("data")},
        {"a link to a file outside the folder",
         [&](const ClaudeLaunchWorld& world) {
             // The target lies in the temporary home but not under work/alpha. It is valid JSON
             // with a command, so where it lies is what rules it out.
             writeFile(world.home.filePath(QStringLiteral("outside.json")),
                       R"({"statusLine":{"command":"outside"}})");
             link(world.home.filePath(QStringLiteral("outside.json")))(world);
         },
         QStringLiteral("data")},
        {"a link that stays inside",
         [&](const ClaudeLaunchWorld& world) {
             writeFile(world.folder() + QStringLiteral("/.claude/shared.json"),
                       R"({"statusLine":{"command":"shared"}})");
             // The relative target is resolved from the link's own folder, .claude, and so ends
             // inside the launch folder.
             link(QStringLiteral("shared.json"))(world);
         },
         QStringLiteral("shared")},
        {"a file over the size cap",
         [&](const ClaudeLaunchWorld& world) {
             // The result is well-formed JSON with a usable command, so its size and not its
             // syntax has to rule it out. The text around the padding is 39 + 2 bytes, which makes
             // the file 1,048,617 bytes, 41 more than 1 MiB.
             QByteArray big = R"({"statusLine":{"command":"big"},"pad":")";
             big += QByteArray(1024 * 1024, 'x') + "\"}";
             writeFile(world.folder() + local, big);
         },
         QStringLiteral("data")},
        {"a folder of that name",
         [&](const ClaudeLaunchWorld& world) { QDir().mkpath(world.folder() + local); },
         QStringLiteral("data")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeLaunchWorld world;
        c.make(world);
        writeFile(world.dataFolder() + QStringLiteral("/settings.json"),
                  R"({"statusLine":{"command":"data"}})");
        // The folder is trusted in all cases. Otherwise project files would be ignored anyway and
        // the "data" results would prove nothing about the file checks.
        trust(world, world.folder());
        const LaunchSpec spec =
            world.provider().launchSpecNewSession(world.folder(), optionsWith(std::nullopt, relay));
        // The leading space and the quotes make this match the whole last word, not the tail of a
        // longer one.
        EXPECT_TRUE(statusCommandOf(spec).endsWith(QStringLiteral(" '%1'").arg(c.wrapped)))
            << statusCommandOf(spec).toStdString();
    }
}

TEST(ClaudeLaunchSpec, CopiesOnlyTheDisplayKeysAndNeedsACommandText) {
    struct Case {
        QByteArray statusLine;
        QJsonObject expectedExtras;
        bool wrapsCommand;
    };
    // Of the first entry, "type" and "extra" are dropped and the empty command counts as none,
    // while the display keys keep their JSON types: "5" stays text. In the second, the number 42
    // is no command, and a null padding is copied as null rather than left out.
    const QList<Case> cases{
        {R"({"type":"other","command":"","padding":2,"refreshInterval":"5","hideVimModeIndicator":true,"extra":1})",
         {{QStringLiteral("padding"), 2},
          {QStringLiteral("refreshInterval"), QStringLiteral("5")},
          {QStringLiteral("hideVimModeIndicator"), true}},
         false},
        {R"({"command":42,"padding":null})", {{QStringLiteral("padding"), QJsonValue::Null}}, false},
        {R"({"command":"echo hi"})", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine.constData());
        const QJsonObject personal =
            jsonObject("{\"s\":" + c.statusLine + "}").value(QStringLiteral("s")).toObject();
        QJsonObject relayed = ClaudeCodePrivate::relayedStatusLine(relay, personal);
        // The type is "command" even where the person's entry says "other". take() also removes
        // the key, so once the command is taken as well, the last check compares exactly the
        // copied extras and catches a stray key.
        EXPECT_EQ(relayed.take(QStringLiteral("type")), QJsonValue(QStringLiteral("command")));
        const QString command = relayed.take(QStringLiteral("command")).toString();
        EXPECT_EQ(command.endsWith(QStringLiteral(" 'echo hi'")), c.wrapsCommand) << command.toStdString();
        EXPECT_EQ(relayed, c.expectedExtras);
    }
}

TEST(ClaudeLaunchSpec, QuotesEveryWordForTheShell) {
    // A quote inside a word ends the quoted text, adds an escaped quote and opens the text again,
    // so it's becomes 'it'\''s'.
    EXPECT_EQ(ClaudeCodePrivate::shellCommand({QStringLiteral("/tmp/it's")}),
              QStringLiteral(R"('/tmp/it'\''s')"));
    // Within single quotes the shell expands neither $(x) nor backticks. The empty word must still
    // appear as '', or the words after it would move up one place.
    EXPECT_EQ(ClaudeCodePrivate::shellCommand({QStringLiteral("a b"), QStringLiteral("$(x) `y`"), QString()}),
              QStringLiteral("'a b' '$(x) `y`' ''"));
    const QJsonObject hooks =
        ClaudeCodePrivate::hookSettings({QStringLiteral("/tmp/it's/hook"), QStringLiteral("/s'ock")});
    // A missing level gives an empty string at the end, so a changed layout shows up as a failed
    // comparison below.
    const QString command = hooks.value(QStringLiteral("hooks"))
                                .toObject()
                                .value(QStringLiteral("Stop"))
                                .toArray()
                                .at(0)
                                .toObject()
                                .value(QStringLiteral("hooks"))
                                .toArray()
                                .at(0)
                                .toObject()
                                .value(QStringLiteral("command"))
                                .toString();
    EXPECT_EQ(command, QStringLiteral(R"('/tmp/it'\''s/hook' '/s'\''ock' 'claude')"));
}

TEST(ClaudeLaunchSpec, ArgumentsComeInTheirOrderWithRemoteControlLast) {
    ClaudeLaunchWorld world;
    LaunchOptions options = optionsWith(delivery, std::nullopt);
    options.requestedSessionID = ProviderSessionID(QStringLiteral("id-1"));
    // The second text stays one argument, spaces and semicolon included. Arguments are a list and
    // are not quoted, unlike the command strings inside the settings file.
    options.extraArguments = {QStringLiteral("--model"), QStringLiteral("opus; rm -rf ~")};
    options.remoteControl = true;
    const LaunchSpec spec = world.provider().launchSpecNewSession(world.folder(), options);
    EXPECT_EQ(spec.arguments,
              QStringList({QStringLiteral("--session-id"), QStringLiteral("id-1"),
                           QStringLiteral("--settings"), settingsPlaceholder, QStringLiteral("--model"),
                           QStringLiteral("opus; rm -rf ~"), QStringLiteral("--remote-control")}));
    // The prefix equals the last part of the launch folder, work/alpha.
    EXPECT_EQ(spec.environment.value(QStringLiteral("CLAUDE_REMOTE_CONTROL_SESSION_NAME_PREFIX")),
              QStringLiteral("alpha"));
    EXPECT_EQ(spec.environment.value(QStringLiteral("CLAUDE_CONFIG_DIR")), world.dataFolder());
    EXPECT_FALSE(spec.remoteControlName);
}

TEST(ClaudeBridgeSession, NormalisesRemoteControlIdentifiers) {
    // Surrounding white space goes first, then at most one prefix: "  cse_abc\n" becomes "cse_abc"
    // and then "abc", while "cse_session_x" keeps its inner "session_". If nothing is left, the
    // result is no identifier rather than an empty one.
    const QList<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {QStringLiteral("  cse_abc\n"), QStringLiteral("abc")},
        {QStringLiteral("session_abc"), QStringLiteral("abc")},
        {QStringLiteral("cse_session_x"), QStringLiteral("session_x")},
        {QStringLiteral("cse_"), std::nullopt},
        {QStringLiteral("session_"), std::nullopt},
        {QStringLiteral(" \t\n"), std::nullopt},
        {QStringLiteral("abc"), QStringLiteral("abc")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(ClaudeBridgeSession::normalize(input), expected)
            << input.value_or(QStringLiteral("<none>")).toStdString();
}
