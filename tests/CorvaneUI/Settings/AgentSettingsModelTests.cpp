// What the Agents page reads per agent, over the real runner probing the fixture agents.
#include "SettingsTestSupport.h"

#include "CorvaneUI/Settings/AgentSettingsModel.h"

namespace corvane::test::settings {
namespace {

using Kind = AgentSettingsModel::InUse::Kind;

// Follows one agent from "checking" to the answer of the probe. The model only reads what the
// runner found, so each case changes the fixture and not the model.
TEST(AgentSettingsModel, SaysWhatIsInUseAsTheProbesAnswer) {
    struct Case {
        const char* name;
        // Runs before the settings and the runner are made, so the changed environment or missing
        // file is in place when the probe looks.
        std::function<void(SettingsWorld&)> arrange;
        Kind kind;
        QString text;
    };
    // Paths below the home folder passed to the model are shortened to "~". An empty version
    // leaves out the dot and the number, while a program that fails gives its own error text
    // instead of a path.
    const QList<Case> cases{
        {"installed with a version", [](SettingsWorld&) {}, Kind::installed, "~/bin/claude \u00b7 2.1.3"},
        {"installed without a version",
         [](SettingsWorld& world) { world.environment.insert("FAKE_CLAUDE_VERSION", ""); }, Kind::installed,
         "~/bin/claude"},
        {"unusable, with the probe's reason",
         [](SettingsWorld& world) { world.environment.insert("FAKE_CLAUDE_VERSION", "broken"); },
         Kind::unusable, "claude --version exited 2: claude: node was not found"},
        {"not found", [](SettingsWorld& world) { QFile::remove(world.bin() + "/claude"); }, Kind::notFound,
         "Not found"},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.name);
        SettingsWorld world;
        given.arrange(world);
        AgentSettingsModel model(world.makeSettings(), world.home.path());
        EXPECT_EQ(model.inUse(ProviderID::claudeCode).kind, Kind::checking) << "no runner yet";
        model.setRunner(&world.makeRunner(), nullptr);
        // Setting the runner does not probe by itself; the kind stays "checking" until
        // world.probe() has run.
        EXPECT_EQ(model.inUse(ProviderID::claudeCode).kind, Kind::checking) << "nothing probed yet";
        int changes = 0;
        // Connected after setRunner, so only changes that come from the probe are counted.
        QObject::connect(&model, &AgentSettingsModel::changed, [&] { ++changes; });
        world.probe();
        EXPECT_GT(changes, 0);
        EXPECT_EQ(model.inUse(ProviderID::claudeCode), (AgentSettingsModel::InUse{given.kind, given.text}));
        // No case touches Codex, so its text must stay the same whatever happened to Claude Code.
        EXPECT_EQ(model.inUse(ProviderID::codex).text, "~/npm/bin/codex \u00b7 1.0.1");
    }
}

TEST(AgentSettingsModel, TheArgumentsNoteFollowsWhetherTheLineCanBeRead) {
    struct Case {
        QString typed;
        bool read;
    };
    // A line cannot be read when it ends inside an open quote or right after a backslash: "a\\"
    // here is the letter and one backslash with nothing left to escape. An empty line can be read.
    const QList<Case> cases{{"", true},    {"--model 'x", false}, {"--model 'x'", true},
                            {"\"", false}, {"a\\", false},        {"--search \"two words\"", true}};
    // One world serves all cases, as each replaces the arguments of the one before. No runner is
    // needed, because the note depends on the stored text alone.
    SettingsWorld world;
    AgentSettingsModel model(world.makeSettings(), world.home.path());
    for (const Case& given : cases) {
        SCOPED_TRACE(given.typed.toStdString());
        world.settings->setExtraArguments(given.typed, ProviderID::codex);
        EXPECT_EQ(model.argumentsRead(ProviderID::codex), given.read);
        EXPECT_EQ(model.argumentsNote(ProviderID::codex), AgentSettingsModel::argumentsNote(given.read));
        EXPECT_EQ(model.argumentsText(ProviderID::codex), given.typed) << "stored as typed";
    }
    EXPECT_TRUE(AgentSettingsModel::argumentsNote(false).startsWith("The line ends inside a quote"));
    EXPECT_EQ(AgentSettingsModel::placeholder(ProviderID::claudeCode), "--model opus");
    EXPECT_EQ(AgentSettingsModel::placeholder(ProviderID::codex), "--search");
}

// The check of an override answers later, through the event loop, so the model must not report a
// failure before it is in.
TEST(AgentSettingsModel, AnOverrideThatCannotRunIsSaidOnlyOnceLookedAt) {
    SettingsWorld world;
    const QString folder = world.home.filePath("a folder");
    QDir().mkpath(folder);
    const QString plain = world.home.filePath("notes.txt");
    writeFile(plain, "not a program");
    struct Case {
        const char* name;
        QString path;
        bool fails;
    };
    const QList<Case> cases{
        {"a folder", folder, true},
        {"a plain file", plain, true},
        {"nothing there", world.home.filePath("gone/claude"), true},
        {"a program", world.bin() + "/claude", false},
        {"a link to a program", world.codexLink(), false},
    };
    AgentSettingsModel model(world.makeSettings(), world.home.path());
    for (const Case& given : cases) {
        SCOPED_TRACE(given.name);
        world.settings->setExecutable(given.path, ProviderID::claudeCode);
        // Read before the event loop runs again. After a failing case this also shows that a new
        // path drops the verdict on the old one.
        EXPECT_FALSE(model.overrideFails(ProviderID::claudeCode)) << "nothing is said before the answer";
        // A failure can be waited for, but a good path gives no sign of its own, so that branch
        // watches for 300 milliseconds and expects the failure never to appear.
        if (given.fails)
            EXPECT_TRUE(runUntil([&] { return model.overrideFails(ProviderID::claudeCode); }));
        else
            EXPECT_FALSE(runUntil([&] { return model.overrideFails(ProviderID::claudeCode); },
                                  std::chrono::milliseconds(300)));
        // The parent of the override, whether or not it exists: "gone/claude" gives the missing
        // folder "gone".
        EXPECT_EQ(model.chooserFolder(ProviderID::claudeCode), QFileInfo(given.path).path());
    }
}

// Setting an override and clearing it again returns to the choice the model started with, so the
// note about a pending change has to go as well.
TEST(AgentSettingsModel, UsePathAfterChoosingInTheSameRunLeavesNothingPending) {
    SettingsWorld world;
    AgentSettingsModel model(world.makeSettings(), world.home.path());
    EXPECT_EQ(model.startFrom(ProviderID::claudeCode), "The login shell\u2019s PATH");
    world.settings->setExecutable(world.bin() + "/claude", ProviderID::claudeCode);
    EXPECT_TRUE(model.showsPendingNote());
    EXPECT_EQ(model.startFrom(ProviderID::claudeCode), "~/bin/claude");
    EXPECT_EQ(world.storedDefaults().value("Executable.claude").toString(), world.bin() + "/claude");
    world.settings->setExecutable(std::nullopt, ProviderID::claudeCode);
    EXPECT_FALSE(model.showsPendingNote());
    EXPECT_FALSE(model.hasOverride(ProviderID::claudeCode));
    // Clearing removes the key from the stored defaults and does not leave an empty value behind.
    EXPECT_FALSE(world.storedDefaults().contains("Executable.claude"));
}

TEST(AgentSettingsModel, TheChooserOpensAtTheOverrideOrTheInstalledProgram) {
    SettingsWorld world;
    AgentSettingsModel model(world.makeSettings(), world.home.path());
    EXPECT_EQ(model.chooserFolder(ProviderID::codex), std::nullopt) << "no runner and no override";
    model.setRunner(&world.makeRunner(), nullptr);
    world.probe();
    // Without an override the folder comes from the probe, which is why a runner has to be set and
    // have answered first.
    EXPECT_EQ(model.chooserFolder(ProviderID::codex), world.prefix() + "/bin");
    EXPECT_FALSE(model.hasUpdateRow(ProviderID::codex)) << "no update model yet";
    // The same runner is passed again, this time with the update model, and the row for updates
    // appears without another probe.
    model.setRunner(world.runner.get(), &world.makeUpdates());
    EXPECT_TRUE(model.hasUpdateRow(ProviderID::codex));
    EXPECT_TRUE(model.updateEnabled(ProviderID::codex));
    EXPECT_FALSE(model.hasUpdateRow(ProviderID::claudeCode)) << "Claude Code never has one";
}

} // namespace
} // namespace corvane::test::settings
