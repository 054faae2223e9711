/*
 * Asks CodexInstallation::update, inside a temporary CodexWorld, whether a Codex installation can
 * be updated, and checks either the npm command it offers or the exact reason it gives for
 * refusing. The npm that answers is a script installed into the world and steered through
 * FAKE_NPM_* environment variables, so each test sets up its files and environment before it asks.
 * NpmTree supplies the one layout in which the update is offered; the other tests leave out a
 * program or make npm answer badly.
 */
#include "CodexTestSupport.h"

#include "CorvaneProviders/Codex/CodexInstallation.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// npm's global tree under the temporary home, with Codex installed the way npm installs it: the
// package's script, and a link to it in the prefix's "bin".
struct NpmTree {
    // The prefix has to be set first, because root() and script() are both derived from it. The
    // constructor also puts the prefix and root into the world's environment, so a tree made after
    // a call to update() has no effect on that call.
    explicit NpmTree(CodexWorld& world)
        : prefix(world.home.filePath(QStringLiteral("npm"))) {
        world.installScript(QStringLiteral("npm"), QStringLiteral("npm"));
        world.environment.insert(QStringLiteral("FAKE_NPM_PREFIX"), prefix);
        world.environment.insert(QStringLiteral("FAKE_NPM_ROOT"), root());
        writeFile(script(), "#!/usr/bin/env node\n");
        // A link has no mode of its own that counts, so "bin/codex" can be run only because its
        // target is executable.
        QFile::setPermissions(script(), QFile::ReadOwner | QFile::ExeOwner);
        QDir().mkpath(prefix + QStringLiteral("/bin"));
        QFile::link(script(), prefix + QStringLiteral("/bin/codex"));
    }
    QString root() const { return prefix + QStringLiteral("/lib/node_modules"); }
    QString script() const { return root() + QStringLiteral("/@openai/codex/bin/codex.js"); }
    QString prefix;
};

// The context is taken from the world on each call, so a change to the environment or to
// executableOverride between two calls shows in the second.
InstallationUpdate update(const CodexWorld& world) {
    return runTask(CodexInstallation::update(world.context()));
}

} // namespace

TEST(CodexInstallation, OffersNpmsUpdateOnlyForNpmsOwnCodex) {
    CodexWorld world;
    NpmTree npm(world);
    // The prefix's "bin" holds only codex and the world's holds only npm, so both folders are
    // needed: Codex is found in the first and npm in the second.
    world.environment.insert(QStringLiteral("PATH"), npm.prefix + QStringLiteral("/bin:") + world.bin());
    const InstallationUpdate offered = update(world);
    // An ASSERT rather than an EXPECT, because command() is dereferenced next and a refusal has a
    // reason instead.
    ASSERT_EQ(offered.kind(), InstallationUpdate::Kind::run)
        << offered.reason().value_or(QString()).toStdString();
    const Command& command = *offered.command();
    EXPECT_EQ(command.executable, world.bin() + QStringLiteral("/npm"));
    EXPECT_EQ(command.arguments, (QStringList{QStringLiteral("install"), QStringLiteral("-g"),
                                              QStringLiteral("@openai/codex@latest")}));
    EXPECT_EQ(command.workingDirectory, world.homeFolder());
    EXPECT_EQ(command.timeout, std::chrono::seconds(600));

    // Both the link in "bin" and the file it points to must be recognised as npm's, so comparing
    // only the path found on PATH would not be enough.
    world.executableOverride = npm.script(); // the package's script itself
    EXPECT_EQ(update(world).kind(), InstallationUpdate::Kind::run);

    // While the override is set it names the Codex to use, so it has to go before the order of
    // PATH can decide again.
    world.executableOverride.reset();
    world.installScript(QStringLiteral("codex"),
                        QStringLiteral("codex")); // another installer's Codex, first on the path
    // The world's folder now holds both npm and a codex, and it comes first. The codex found there
    // lies outside npm's prefix, although npm's own copy is still further along the path.
    world.environment.insert(QStringLiteral("PATH"),
                             world.bin() + u':' + npm.prefix + QStringLiteral("/bin"));
    EXPECT_EQ(update(world).reason(), CodexInstallation::notNpmsText());
    EXPECT_TRUE(CodexInstallation::notNpmsText().startsWith(
        QStringLiteral("This Codex is not the one installed by the npm on Corvane\u2019s PATH, so Corvane "
                       "won\u2019t update it.")));

    // With its script gone the link in the prefix points to nothing, and the answer for the other
    // Codex stays the same refusal.
    QFile::remove(npm.script());
    EXPECT_EQ(update(world).reason(), CodexInstallation::notNpmsText());
}

TEST(CodexInstallation, RefusesWhenCodexOrNpmCannotBeFound) {
    CodexWorld world;
    world.installScript(QStringLiteral("npm"), QStringLiteral("npm"));
    EXPECT_EQ(
        update(world).reason(),
        QStringLiteral("Codex was not found, and Corvane updates an installation rather than making one."));
    // Swaps the two programs in the same world: Codex can now be found and npm cannot, which gives
    // a different reason.
    QFile::remove(world.bin() + QStringLiteral("/npm"));
    world.installScript(QStringLiteral("codex"), QStringLiteral("codex"));
    EXPECT_EQ(update(world).reason(), CodexInstallation::noNpmText());
}

TEST(CodexInstallation, ExplainsWhatNpmSaid) {
    struct Case {
        const char* mode;
        QString reason;
    };
    // The refusals below share this opening and differ in the exit code and in what npm printed.
    const QString label =
        QStringLiteral("Corvane could not check which installation npm would update: npm prefix -g");
    // Exit code 0 is not enough, as the output must also be a single absolute path. "two-lines"
    // starts with /usr/local, which would do alone, but is refused with both lines quoted, and an
    // empty answer is worded as "no output".
    for (const Case& c :
         {Case{"relative", label + QStringLiteral(" exited 0: lib/node")},
          Case{"two-lines", label + QStringLiteral(" exited 0: /usr/local\n/opt/other")},
          Case{"empty", label + QStringLiteral(" exited 0: no output")},
          Case{"fails", label + QStringLiteral(" exited 1: npm ERR! config broken\nnpm ERR! more detail")}}) {
        // A new world for each case, so no mode or script carries over to the next.
        CodexWorld world;
        world.installScript(QStringLiteral("codex"), QStringLiteral("codex"));
        world.installScript(QStringLiteral("npm"), QStringLiteral("npm"));
        world.environment.insert(QStringLiteral("FAKE_NPM_MODE"), QString::fromLatin1(c.mode));
        EXPECT_EQ(update(world).reason(), c.reason) << c.mode;
    }
}

// An npm that never answers is given up at the query's time-out (cut short here) with the reason.
TEST(CodexInstallation, GivesUpOnAnNpmThatHangs) {
    CodexWorld world;
    world.installScript(QStringLiteral("codex"), QStringLiteral("codex"));
    world.installScript(QStringLiteral("npm"), QStringLiteral("npm"));
    world.environment.insert(QStringLiteral("FAKE_NPM_MODE"), QStringLiteral("hang"));
    // The wait really ends after 500 ms, while the command still carries the time-out that the
    // code asked for, which is what the last check compares.
    auto runner = std::make_shared<ProbingRunner>(std::chrono::milliseconds(500));
    world.runner = runner;
    const std::optional<QString> reason = update(world).reason();
    ASSERT_TRUE(reason);
    // Only the beginning is compared, leaving the text after the opening bracket free to vary.
    EXPECT_TRUE(reason->startsWith(QStringLiteral(
        "Corvane could not check which installation npm would update: npm prefix -g did not answer (")))
        << reason->toStdString();
    ASSERT_EQ(runner->asked.size(), 1) << "nothing more is asked of an npm that did not answer";
    EXPECT_EQ(runner->asked[0].timeout, CodexInstallation::queryTimeout);
}
