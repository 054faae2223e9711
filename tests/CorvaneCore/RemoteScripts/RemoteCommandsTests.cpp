/*
 * Runs commands on another computer through the real ssh runner and a shared test sshd, and checks
 * what comes back. `RemoteCommands` takes a `Command`, sends it over the fixture's connection and
 * answers with a `CommandResult`, which lets a `TmuxServer` work through it as it would locally.
 * The tests cover a tmux session's whole life, commands that cannot be put into a script, and the
 * status and streams of one that fails.
 */
#include "CorvaneCore/RemoteScripts/HostingRecords.h"

#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "support/Coroutines.h"

#include "../Machines/SharedSshd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Gives each test a folder in the fixture's home for its tmux socket and configuration, and
// removes it afterwards.
class RemoteCommandsTest : public test::SharedSshdTest {
protected:
    void SetUp() override {
        SharedSshdTest::SetUp();
        tmux = QStandardPaths::findExecutable(QStringLiteral("tmux"));
        ASSERT_FALSE(tmux.isEmpty());
        folder = sshd->home() + QStringLiteral("/.cache/corvane/c0ffee");
        ASSERT_TRUE(QDir().mkpath(folder));
        // Opening the file for writing creates it, and it is left empty: tmux then starts from its
        // own defaults and not from the user's settings.
        QFile configuration(folder + QStringLiteral("/tmux.conf"));
        ASSERT_TRUE(configuration.open(QIODevice::WriteOnly));
    }
    void TearDown() override {
        QProcess stop;
        stop.setStandardErrorFile(QProcess::nullDevice());
        // Runs tmux directly, not over ssh, which works because the sshd's home is a folder on
        // this computer. It comes before the folder is removed, as the socket lies inside. A test
        // that started no server makes this fail, hence the discarded error output.
        stop.start(tmux, {QStringLiteral("-S"), socket(), QStringLiteral("kill-server")});
        stop.waitForFinished();
        QDir(folder).removeRecursively();
    }
    QString socket() const { return folder + QStringLiteral("/tmux.sock"); }
    std::shared_ptr<RemoteCommands> commands() const {
        auto runner = std::make_shared<SSHCommandRunner>(transport(), std::make_shared<SystemCommandRunner>(500ms));
        return std::make_shared<RemoteCommands>(runner);
    }

    QString tmux;
    QString folder;
};

TEST_F(RemoteCommandsTest, ATmuxServerOverThemCreatesListsAndKillsASession) {
    // The fixture's computer is this one, so its process table is ours.
    const TmuxServer server(tmux, socket(), folder + QStringLiteral("/tmux.conf"), commands(),
                            std::make_shared<SystemProcessInspector>());
    test::runTask(server.createSession(QStringLiteral("vq-held"), sshd->home(),
                                       {QStringLiteral("sleep"), QStringLiteral("600")},
                                       {{QStringLiteral("CORVANE_ROLE"), QStringLiteral("agent")}}, 80, 24));
    const auto panes = test::runTask(server.panes());
    ASSERT_TRUE(panes.has_value()) << panes.error().toStdString();
    ASSERT_EQ(panes.value().size(), 1);
    EXPECT_EQ(panes.value().first().session, QStringLiteral("vq-held"));
    EXPECT_GT(panes.value().first().pid, 0);
    // The role was given as an environment variable when the session was created; reading it back
    // shows that it survived both the quoting and the trip through tmux.
    const auto metadata = test::runTask(server.metadata(QStringLiteral("vq-held")));
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(metadata.value().value(QStringLiteral("CORVANE_ROLE")), QStringLiteral("agent"));

    const auto killed = test::runTask(server.killSession(QStringLiteral("vq-held")));
    EXPECT_TRUE(killed.has_value()) << killed.error().toStdString();
    const auto after = test::runTask(server.panes());
    // By default tmux exits with its last session, so listing panes may then fail or come back
    // empty; either shows that the session is gone.
    EXPECT_TRUE(!after.has_value() || after.value().isEmpty());
}

TEST_F(RemoteCommandsTest, ACommandThatCannotBeWrittenThrowsTheRefusalUnchanged) {
    const auto remote = commands();
    // Catches this one type by itself, so a refusal wrapped in another exception would escape and
    // fail the test.
    const auto refusalOf = [&](Command command) -> std::optional<RemoteScript::CommandLineRefusal> {
        try {
            test::runTask(remote->run(std::move(command)));
        } catch (const RemoteScript::CommandLineRefusal& refusal) {
            return refusal;
        }
        return std::nullopt;
    };
    // A hyphen is not allowed in a shell variable name, so no assignment can be written for it.
    EXPECT_EQ(refusalOf(Command{.executable = tmux, .environment = {{QStringLiteral("NOT-A-NAME"), QString()}},
                                .timeout = 10s}),
              RemoteScript::CommandLineRefusal::unportableName(QStringLiteral("NOT-A-NAME")));
    // The bytes 0xff 0xfe are not valid UTF-8.
    EXPECT_EQ(refusalOf(Command{.executable = tmux, .timeout = 10s, .standardInput = QByteArray("\xff\xfe", 2)}),
              RemoteScript::CommandLineRefusal::unportableInput());
}

TEST_F(RemoteCommandsTest, AResultCarriesTheStatusAndBothStreams) {
    // A status of 3 is an ordinary result and does not throw. The output keeps its final newline
    // and the error text gains none, so neither stream is trimmed or padded on the way.
    const CommandResult result = test::runTask(commands()->run(
        Command{.executable = QStringLiteral("/bin/sh"),
                .arguments = {QStringLiteral("-c"), QStringLiteral("printf 'out\\n'; printf 'err' >&2; exit 3")},
                .timeout = 20s}));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, QByteArray("out\n"));
    EXPECT_EQ(result.standardError, QByteArray("err"));
    EXPECT_FALSE(result.isTruncated);
}

} // namespace
} // namespace corvane
