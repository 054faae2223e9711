#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"

#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/Platform/SessionMetadata.h"
#include "CorvaneCore/Platform/TmuxServer.h"

#include "HostingScriptShells.h"

#include <QFileInfo>

#include <unistd.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using RemoteHostingScripts::LaunchAnswer;

QByteArray readLink(const QString& path) {
    QByteArray target(4096, '\0');
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
    return size < 0 ? QByteArray() : target.left(size);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RemoteLaunchRunTest : public test::HostingScriptTest {
protected:
    RemoteHostingScripts::Launch launchIn(const QString& folder, const QByteArray& probe = "probe") const {
        ExecutionID id;
        return {.execution = id,
                .folder = folder,
                .launchFolder = runtime + QStringLiteral("/launches/") + id.description(),
                .environmentFile = HostedLaunch::environmentFile(
                    {{QStringLiteral("CORVANE_PROBE"), QString::fromUtf8(probe)}, {QStringLiteral("HOME"), home}}, {},
                    {}),
                .supportFiles = {{QStringLiteral("settings.json"), probe}},
                .executable = QStringLiteral("/bin/sleep"),
                .arguments = {QStringLiteral("600")}};
    }
    std::optional<LaunchAnswer> launch(const RemoteHostingScripts::Launch& launch, const RemoteHeldTmux& tmux,
                                       const QMap<QString, QString>& metadata = {}) {
        const auto ran = run(RemoteHostingScripts::launchHeld(launch, tmux, metadata, {}));
        EXPECT_EQ(ran.exitStatus, 0) << ran.error.toStdString();
        const auto answer = RemoteHostingScripts::launchAnswer(ran.output);
        EXPECT_TRUE(answer.has_value()) << ran.output.toStdString() << ran.error.toStdString();
        return answer;
    }
    // The session's variables as tmux lists them, read the way adoption reads them.
    QMap<QString, QString> metadataOf(const QString& session) const {
        QMap<QString, QString> shown;
        const QByteArray listing = tmuxHere({QStringLiteral("show-environment"), QStringLiteral("-t"), u'=' + session});
        for (const QByteArray& line : listing.split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0) shown.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        return SessionMetadata::read(shown);
    }
};

// Every hostile name, a "#" that tmux would expand and a trailing ";" that it would take for the end of its
// command reach the pane as they are: its folder, its environment and the session's variables.
TEST_P(RemoteLaunchRunTest, AWorkingFolderOfEveryHostileNameReachesThePaneIntact) {
    QStringList names = test::HostileNames::texts();
    names << QStringLiteral("hash #{pane_id} #S") << QStringLiteral("semi;") << QStringLiteral("both #;");
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = root.path() + QStringLiteral("/work/") + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        auto spec = launchIn(folder, name.toUtf8());
        // The runtime folder's path holds the name too, and so does an argument of the program.
        spec.launchFolder = root.path() + QStringLiteral("/rt/") + name + QStringLiteral("/launches/") +
                            spec.execution.description();
        const QString argumentFile = spec.launchFolder + QStringLiteral("/argument");
        spec.executable = QStringLiteral("/bin/sh");
        spec.arguments = {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$0\"; exec /bin/sleep 600"),
                          argumentFile, name};
        const QMap<QString, QString> metadata{
            {QStringLiteral("CORVANE_WORKING_DIRECTORY"), folder},
            {QStringLiteral("CORVANE_SESSION_KEY"), QStringLiteral("claude:") + name},
            {QStringLiteral("CORVANE_ROLE"), QStringLiteral("agent")},
            {QStringLiteral("CORVANE_PROVIDER"), QStringLiteral("claude;")},
        };
        const auto answer = launch(spec, held(), metadata);
        ASSERT_TRUE(answer.has_value());
        ASSERT_EQ(answer->kind, LaunchAnswer::Kind::started) << answer->reason.toStdString();

        // The pid is the program's in the folder: the job the pane's holder runs, which named it to tmux.
        const QString proc = QStringLiteral("/proc/%1").arg(answer->pid);
        EXPECT_TRUE(test::runUntil([&] { return fileBytes(proc + QStringLiteral("/cmdline")) == "/bin/sleep\0" "600\0"_ba; },
                                   10s))
            << fileBytes(proc + QStringLiteral("/cmdline")).toStdString();
        EXPECT_EQ(readLink(proc + QStringLiteral("/cwd")), QFile::encodeName(folder));
        EXPECT_EQ(fileBytes(argumentFile), name.toUtf8());
        EXPECT_TRUE(fileBytes(proc + QStringLiteral("/environ")).split('\0').contains("CORVANE_PROBE=" + name.toUtf8()));
        const QString session = RemoteHostingScripts::sessionName(spec.execution);
        EXPECT_EQ(tmuxHere({QStringLiteral("list-panes"), QStringLiteral("-t"), u'=' + session, QStringLiteral("-F"),
                            QStringLiteral("#{@vq_program}")})
                      .trimmed(),
                  QByteArray::number(answer->pid));
        const QByteArray holder = tmuxHere({QStringLiteral("list-panes"), QStringLiteral("-t"), u'=' + session,
                                            QStringLiteral("-F"), QStringLiteral("#{pane_pid}")})
                                      .trimmed();
        EXPECT_NE(holder, QByteArray::number(answer->pid));
        EXPECT_EQ(QByteArray::number(SystemProcessInspector().parent(answer->pid).value_or(0)), holder);
        EXPECT_EQ(metadataOf(session), metadata);
        // tmux's own record of the start folder, which it expands as a format.
        QByteArray startFolder = tmuxHere({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                           u'=' + session + u':', QStringLiteral("#{session_path}")});
        if (startFolder.endsWith('\n')) startFolder.chop(1);
        EXPECT_EQ(startFolder, folder.toUtf8());

        // The environment file is read once and gone; the support file stays, private, in a private folder.
        EXPECT_TRUE(test::runUntil([&] { return !QFileInfo::exists(spec.launchFolder + QStringLiteral("/environment")); }, 10s));
        EXPECT_EQ(fileBytes(spec.launchFolder + QStringLiteral("/settings.json")), name.toUtf8());
        EXPECT_EQ(test::modeOf(spec.launchFolder + QStringLiteral("/settings.json")), 0600);
        EXPECT_EQ(test::modeOf(spec.launchFolder), 0700);
        EXPECT_FALSE(QFileInfo::exists(spec.launchFolder + QStringLiteral("/tmux-error")));
    }
}

TEST_P(RemoteLaunchRunTest, EachFailureThereGivesItsAnswer) {
    const QString folder = root.path() + QStringLiteral("/work");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString silent = standIn(QStringLiteral("tmux-silent"), "#!/bin/sh\nexit 1\n");
    const QString talking = standIn(QStringLiteral("tmux-talking"), "#!/bin/sh\nprintf 'bad\\tthing\\nmore\\n' >&2\nexit 1\n");
    // Makes sessions but names no pane.
    const QString paneless = standIn(QStringLiteral("tmux-paneless"), "#!/bin/sh\nexit 0\n");

    struct Case {
        const char* name;
        QString folder;
        QString tmux;
        std::function<void(const QString& launchFolder)> arrange;
        LaunchAnswer answer;
        bool keepsLaunchFolder;
    };
    const auto none = [](const QString&) {};
    const QList<Case> cases{
        {"missing folder", folder + QStringLiteral("/gone"), tmuxPath, none, LaunchAnswer::folderMissing(), false},
        {"a file where the launch folder goes", folder, tmuxPath,
         [](const QString& launchFolder) {
             QDir().mkpath(QFileInfo(launchFolder).path());
             test::writeFile(launchFolder, "in the way");
         },
         LaunchAnswer::failed(QStringLiteral("its launch folder could not be made")), true},
        {"tmux exits 1 saying nothing", folder, silent, none, LaunchAnswer::refused(QStringLiteral("tmux exited 1")),
         false},
        {"tmux exits 1 saying why", folder, talking, none, LaunchAnswer::refused(QStringLiteral("bad thing more")),
         false},
        {"no pane named", folder, paneless, none, LaunchAnswer::noPane(), true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto spec = launchIn(row.folder);
        row.arrange(spec.launchFolder);
        const auto answer = launch(spec, held(row.tmux));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, row.answer) << answer->reason.toStdString();
        EXPECT_EQ(QFileInfo::exists(spec.launchFolder), row.keepsLaunchFolder);
    }

    // Files that cannot be written into a launch folder that is there.
    if (::geteuid() != 0) {
        const auto spec = launchIn(folder);
        ASSERT_TRUE(QDir().mkpath(spec.launchFolder));
        ::chmod(QFile::encodeName(spec.launchFolder).constData(), 0500);
        const auto answer = launch(spec, held());
        ::chmod(QFile::encodeName(spec.launchFolder).constData(), 0700);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, LaunchAnswer::failed(QStringLiteral("its launch files could not be written")));
    }
}

TEST_P(RemoteLaunchRunTest, OnlyTheCommandThatMayStartTheServerRunsUnderSystemd) {
    const QString log = root.path() + QStringLiteral("/systemd-run.log");
    standIn(QStringLiteral("systemd-run"),
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + RemoteQuoting::singleQuoted(log).toUtf8() +
                "\nwhile [ $# -gt 0 ]; do\n  if [ \"$1\" = -- ]; then shift; break; fi\n  shift\ndone\nexec \"$@\"\n");
    const QString folder = root.path() + QStringLiteral("/work");
    ASSERT_TRUE(QDir().mkpath(folder));

    auto plain = launch(launchIn(folder), held());
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->kind, LaunchAnswer::Kind::started);
    EXPECT_FALSE(QFileInfo::exists(log));

    RemoteHeldTmux scoped = held();
    scoped.startsUnderSystemd = true;
    auto underSystemd = launch(launchIn(folder), scoped);
    ASSERT_TRUE(underSystemd.has_value());
    EXPECT_EQ(underSystemd->kind, LaunchAnswer::Kind::started);
    const QList<QByteArray> lines = fileBytes(log).split('\n');
    ASSERT_EQ(lines.size(), 2) << fileBytes(log).toStdString();
    EXPECT_TRUE(lines[0].startsWith("--user --scope --quiet -- " + tmuxPath.toUtf8() + " -u -S ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(" new-session -d -s vq-")) << lines[0].toStdString();
}

// The direct launch writes the folder a session's own connection then runs.
TEST_P(RemoteLaunchRunTest, TheDirectLaunchWritesPrivateFilesAndTheRunFile) {
    const QString folder = root.path() + QStringLiteral("/work/it's $(touch PWNED) here");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto spec = launchIn(folder, "bad\xff\xfe bytes");
    const auto ran = run(RemoteHostingScripts::launchDirect(spec, {}));
    EXPECT_EQ(RemoteHostingScripts::launchAnswer(ran.output), LaunchAnswer::written()) << ran.output.toStdString();
    EXPECT_EQ(test::modeOf(spec.launchFolder), 0700);
    for (const char* name : {"environment", "settings.json", "run"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::modeOf(spec.launchFolder + u'/' + QLatin1StringView(name)), 0600);
    }
    EXPECT_EQ(fileBytes(spec.launchFolder + QStringLiteral("/environment")), spec.environmentFile);
    EXPECT_EQ(fileBytes(spec.launchFolder + QStringLiteral("/settings.json")), "bad\xff\xfe bytes"_ba);
    EXPECT_EQ(fileBytes(spec.launchFolder + QStringLiteral("/run")), RemoteHostingScripts::runFile(spec, {}).toUtf8());

    const auto missing = run(RemoteHostingScripts::launchDirect(launchIn(folder + QStringLiteral("/gone")), {}));
    EXPECT_EQ(RemoteHostingScripts::launchAnswer(missing.output), LaunchAnswer::folderMissing());
}

// A launch folder left by an earlier try: its files are made anew and private, and one that is a link is
// replaced, never written through.
TEST_P(RemoteLaunchRunTest, FilesAlreadyInTheLaunchFolderAreReplacedNotWrittenThrough) {
    const QString folder = root.path() + QStringLiteral("/work");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto spec = launchIn(folder);
    ASSERT_TRUE(QDir().mkpath(spec.launchFolder));
    const QString outside = root.path() + QStringLiteral("/outside");
    test::writeFile(outside, "kept");
    ASSERT_TRUE(QFile::link(outside, spec.launchFolder + QStringLiteral("/environment")));
    test::writeFile(spec.launchFolder + QStringLiteral("/settings.json"), "old");
    ::chmod(QFile::encodeName(spec.launchFolder + QStringLiteral("/settings.json")).constData(), 0644);

    const auto ran = run(RemoteHostingScripts::launchDirect(spec, {}));
    EXPECT_EQ(RemoteHostingScripts::launchAnswer(ran.output), LaunchAnswer::written()) << ran.output.toStdString();
    EXPECT_EQ(fileBytes(outside), "kept");
    EXPECT_FALSE(QFileInfo(spec.launchFolder + QStringLiteral("/environment")).isSymLink());
    EXPECT_EQ(fileBytes(spec.launchFolder + QStringLiteral("/environment")), spec.environmentFile);
    EXPECT_EQ(fileBytes(spec.launchFolder + QStringLiteral("/settings.json")), "probe");
    for (const char* name : {"environment", "settings.json", "run"})
        EXPECT_EQ(test::modeOf(spec.launchFolder + u'/' + QLatin1StringView(name)), 0600) << name;
}

// Run by a connection of its own on a terminal, as a direct session is: the run file notes its pid, keeps the
// terminal's and ssh's variables, drops the rest of the login's, and the environment file has the last word.
TEST_P(RemoteLaunchRunTest, TheRunFileOnItsOwnConnectionKeepsOnlyTerminalAndSshVariables) {
    if (!isOverSsh()) GTEST_SKIP() << "a direct session runs over ssh";
    const QString folder = root.path() + QStringLiteral("/work/sp ace");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto spec = launchIn(folder);
    spec.environmentFile = HostedLaunch::environmentFile(
        {{QStringLiteral("HOME"), QStringLiteral("/from the file")}, {QStringLiteral("CORVANE_PROBE"), QStringLiteral("it's")}},
        {}, {});
    const QString seen = root.path() + QStringLiteral("/seen");
    // Not /bin/sh, which is BusyBox on one of the servers and gives itself a PATH when it has none.
    spec.executable = QStringLiteral("/bin/bash");
    spec.arguments = {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0.pid\"; exec /usr/bin/env > \"$0\""), seen};
    const auto written = run(RemoteHostingScripts::launchDirect(spec, {}));
    ASSERT_EQ(RemoteHostingScripts::launchAnswer(written.output), LaunchAnswer::written());

    const QString remoteCommand = RemoteQuoting::terminalCommandLine(
        {QStringLiteral("/bin/sh"), spec.launchFolder + QStringLiteral("/run")});
    QProcess ssh;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    ssh.setProcessEnvironment(environment);
    // Its input stays open, so the terminal there is not hung up before the program is done.
    ssh.start(sshd->sshProgram(), {QStringLiteral("-tt"), QStringLiteral("-o"), QStringLiteral("ControlPath=none"),
                                   QStringLiteral("--"), test::LocalSshd::host(), remoteCommand});
    ASSERT_TRUE(ssh.waitForFinished(30000)) << ssh.readAllStandardError().toStdString();
    EXPECT_EQ(ssh.exitCode(), 0) << ssh.readAllStandardError().toStdString();

    EXPECT_EQ(fileBytes(spec.launchFolder + QStringLiteral("/pid")), fileBytes(seen + QStringLiteral(".pid")));
    EXPECT_FALSE(QFileInfo::exists(spec.launchFolder + QStringLiteral("/environment")));
    QMap<QString, QString> variables;
    for (const QByteArray& line : fileBytes(seen).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) variables.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    EXPECT_EQ(variables.value(QStringLiteral("TERM")), QStringLiteral("xterm-256color"));
    for (const char* kept : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"})
        EXPECT_TRUE(variables.contains(QLatin1StringView(kept))) << kept;
    EXPECT_EQ(variables.value(QStringLiteral("HOME")), QStringLiteral("/from the file"));
    EXPECT_EQ(variables.value(QStringLiteral("CORVANE_PROBE")), QStringLiteral("it's"));
    // What the shell that became the program sets of its own.
    const QSet<QString> allowed{QStringLiteral("TERM"), QStringLiteral("SSH_CONNECTION"), QStringLiteral("SSH_CLIENT"),
                                QStringLiteral("SSH_TTY"), QStringLiteral("HOME"), QStringLiteral("CORVANE_PROBE"),
                                QStringLiteral("PWD"), QStringLiteral("OLDPWD"), QStringLiteral("SHLVL"), QStringLiteral("_")};
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        EXPECT_TRUE(allowed.contains(it.key())) << it.key().toStdString() << " came through";
}

INSTANTIATE_TEST_SUITE_P(Shells, RemoteLaunchRunTest, ::testing::ValuesIn(test::hostingShellNames()),
                         test::hostingShellCaseName);

} // namespace
} // namespace corvane
