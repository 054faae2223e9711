#include "CorvaneCore/RemoteScripts/RemoteCommandLines.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"

#include "support/Coroutines.h"

#include "../Machines/SharedSshd.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using AttachCommandRunTest = test::SharedSshdTest;

// The text a person pastes, read by their shell and then by the remote one, reaches the held pane: the
// session name with a space is quoted for both, and the socket under home goes through the remote "~".
TEST_F(AttachCommandRunTest, ThePastedLineShowsTheHeldPane) {
    const QString tmux = QStandardPaths::findExecutable(QStringLiteral("tmux"));
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    ASSERT_FALSE(tmux.isEmpty());
    if (script.isEmpty()) GTEST_SKIP() << "no script(1) to give the line a terminal";
    const QString folder = sshd->home() + QStringLiteral("/.cache/corvane/a77ac4");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString socket = folder + QStringLiteral("/tmux.sock");
    const QString session = QStringLiteral("my work");
    const auto tmuxRun = [&](const QStringList& arguments) {
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(tmux, QStringList{QStringLiteral("-S"), socket, QStringLiteral("-f"), QStringLiteral("/dev/null")} +
                                arguments);
        process.waitForFinished();
        return process.exitCode();
    };
    ASSERT_EQ(tmuxRun({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), session,
                       QStringLiteral("echo HELD-PANE-''MARK; exec sleep 600")}),
              0);

    const QString line = RemoteAttachCommand::make(test::LocalSshd::host(), tmux, socket, sshd->home(), session);
    ASSERT_TRUE(line.contains(QStringLiteral("\\~/.cache/corvane/a77ac4/tmux.sock"))) << line.toStdString();

    QProcess attach;
    auto environment = QProcessEnvironment::systemEnvironment();
    // The fixture's ssh program is named "ssh": first on PATH it is the one the line runs.
    environment.insert(QStringLiteral("PATH"), QFileInfo(sshd->sshProgram()).absolutePath() + u':' +
                                                   environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    attach.setProcessEnvironment(environment);
    attach.setProcessChannelMode(QProcess::MergedChannels);
    attach.start(script, {QStringLiteral("-qfec"), QStringLiteral("sh -c ") + RemoteQuoting::singleQuoted(line),
                          QStringLiteral("/dev/null")});
    QByteArray seen;
    const bool shown = test::runUntil(
        [&] {
            seen += attach.readAll();
            return seen.contains("HELD-PANE-MARK");
        },
        std::chrono::seconds(30));
    tmuxRun({QStringLiteral("kill-server")});
    if (!attach.waitForFinished(20000)) attach.kill();
    attach.waitForFinished();
    QDir(folder).removeRecursively();
    EXPECT_TRUE(shown) << line.toStdString() << "\n" << seen.toStdString();
}

} // namespace
} // namespace corvane
