#include "CorvaneCore/Machines/MachineConnectReading.h"
#include "CorvaneCore/Machines/MachinesTestSupport.h"
#include "CorvaneCore/Machines/ToolProbe.h"
#include "support/HostileNames.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;
using Support = RemoteTmuxSupport;
using Loss = RemoteTmuxSupport::TmuxLoss;

namespace {

void program(const QString& path, const QByteArray& body, mode_t mode = 0755) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(QFile::encodeName(path).constData(), mode);
}

ShellRun probe(const PosixShell& shell, const ToolProbe& probe, const QString& home) {
    return runScript(shell.command, probe.script, home, scriptEnvironment(home));
}

} // namespace

TEST(ToolProbe, findsVersionsAndFileIdentitiesInEveryShell) {
    TemporaryHome home;
    const auto bin = home.filePath("bin");
    program(bin + "/tool", "printf 'tool 1.2.3-beta.4 (build 7)\\nsecond 9.9.9\\n'");
    program(bin + "/short", "echo v1.2");
    program(bin + "/hang", "printf started; exec sleep 30");
    program(bin + "/plain", "echo 1.0.0", 0644);
    program(bin + "/x", "printf '2.0.0'");
    program(bin + "/pathed", "echo \"$PATH 3.1.4\"");
    QDir().mkpath(home.filePath("folder"));
    QDir().mkpath(home.filePath("rt"));
    const QMap<QString, QString> paths{{"a-tool", bin + "/tool"},   {"b-short", bin + "/short"},
                                       {"c-hang", bin + "/hang"},   {"d-plain", bin + "/plain"},
                                       {"e-folder", home.filePath("folder")},
                                       {"f-tilde", "~/bin/x"},      {"g-tab", bin + "/ta\tb"},
                                       {"h-feed", bin + "/fe\nend\nfake\t/x\t1 2 3\t9.9.9"},
                                       {"i-missing", bin + "/none"}, {"j-pathed", bin + "/pathed"}};
    for (const auto& shell : posixShells()) {
        for (const bool withRuntime : {false, true}) {
            const ToolProbe made(paths, RemoteConnectReport::StatDialect::gnu, QString("/usr/bin:/bin:/opt/only"),
                                 withRuntime ? std::optional<QString>(home.filePath("rt")) : std::nullopt, 1);
            QElapsedTimer timer;
            timer.start();
            const auto run = probe(shell, made, home.path());
            EXPECT_LT(timer.elapsed(), 20000) << shell.name;
            const auto answers = made.answers(run.output, run.exitCode);
            ASSERT_TRUE(answers) << shell.name << run.output.toStdString() << run.error.toStdString();
            EXPECT_EQ(answers->value("a-tool").version, "1.2.3-beta.4") << shell.name;
            ASSERT_TRUE(answers->value("a-tool").metadata) << shell.name;
            EXPECT_EQ(answers->value("a-tool").metadata->size, quint64(QFileInfo(bin + "/tool").size()));
            EXPECT_TRUE(answers->value("b-short").metadata);
            EXPECT_FALSE(answers->value("b-short").version) << shell.name;
            EXPECT_TRUE(answers->value("c-hang").metadata) << shell.name;
            EXPECT_FALSE(answers->value("c-hang").version) << shell.name;
            EXPECT_EQ(answers->value("d-plain").path, bin + "/plain");
            EXPECT_FALSE(answers->value("d-plain").metadata);
            EXPECT_FALSE(answers->value("e-folder").metadata);
            EXPECT_EQ(answers->value("f-tilde").path, bin + "/x") << shell.name;
            EXPECT_EQ(answers->value("f-tilde").version, "2.0.0") << shell.name;
            EXPECT_FALSE(answers->contains("g-tab"));
            EXPECT_FALSE(answers->contains("h-feed")) << shell.name;
            EXPECT_FALSE(answers->contains("fake"));
            EXPECT_FALSE(answers->value("i-missing").metadata);
            EXPECT_EQ(answers->value("j-pathed").version, "3.1.4");
            EXPECT_LT(timer.elapsed(), 1000 * 8) << shell.name;
            EXPECT_GE(timer.elapsed(), 900) << "the hanging program was not waited for";
            // The version file is gone.
            EXPECT_TRUE(QDir(home.filePath("rt")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        }
    }
    EXPECT_TRUE(ToolProbe({}, RemoteConnectReport::StatDialect::unknown, {}, {}, 0).script.body.contains("\nVQ_WAIT=1\n"));
    EXPECT_TRUE(ToolProbe({}, RemoteConnectReport::StatDialect::bsd, {}, {}, 5).script.body.contains("VQ_STAT='bsd'"));
}

TEST(ToolProbe, hostileProbePathsRunNothing) {
    TemporaryHome home;
    QMap<QString, QString> paths;
    int index = 0;
    for (const auto& name : HostileNames::texts()) paths.insert(QString("k%1").arg(index++, 2, 10, QChar('0')), name);
    const ToolProbe made(paths, RemoteConnectReport::StatDialect::gnu, {}, {}, 1);
    for (const auto& shell : posixShells()) {
        const auto run = probe(shell, made, home.path());
        EXPECT_TRUE(made.answers(run.output, run.exitCode)) << shell.name;
    }
    EXPECT_FALSE(HostileNames::pwnedUnder(home.path()));
}

TEST(ToolProbe, readsOnlyWholeAnswers) {
    const ToolProbe made({{"claude", "/c"}, {"codex", "/x"}}, RemoteConnectReport::StatDialect::gnu, {}, {}, 1);
    EXPECT_EQ(made.keys, (QStringList{"claude", "codex"}));
    const QByteArray line = "claude\t/c\t12 34 1700000000\ttool 1.2.3\n";
    EXPECT_FALSE(made.answers(line, 0));
    EXPECT_FALSE(made.answers(line + "end", 0));
    EXPECT_FALSE(made.answers(line + "end\n", 1));
    EXPECT_EQ(made.answers("end\n", 0), (QMap<QString, ToolProbe::Answer>{}));
    const auto answers = *made.answers(line + "codex\t/x\t12 34\t1.2.3\nother\t/o\t1 2 3\t1.0.0\nclaude\t\t\t\nend\n", 0);
    EXPECT_EQ(answers.value("claude"),
              (ToolProbe::Answer{"/c", FileMetadata{.inode = 12, .size = 34, .modifiedAt = Date::fromUnix(1700000000)},
                                 "1.2.3"}));
    EXPECT_EQ(answers.value("codex"), (ToolProbe::Answer{"/x", std::nullopt, std::nullopt}));
    EXPECT_FALSE(answers.contains("other"));
    EXPECT_EQ(ToolProbe::version("tool 1.2.3-beta.4 (build 7)"), "1.2.3-beta.4");
    EXPECT_EQ(ToolProbe::version("v1.2"), std::nullopt);
    EXPECT_EQ(ToolProbe::version("2.1.0+git.5 and 3.0.0"), "2.1.0+git.5");
}

namespace {

RemoteConnectReport tmuxReport(const std::optional<QString>& version, const QString& tmuxPath = "/usr/bin/tmux",
                               const QString& runtime = "/home/a/.cache/corvane/x") {
    RemoteConnectReport report;
    report.toolPaths.insert("tmux", tmuxPath);
    report.tmuxVersion = version;
    report.runtimeFolder = runtime;
    report.runtimeState = RemoteConnectReport::RuntimeReady{};
    return report;
}

} // namespace

TEST(MachineConnectReading, judgesTmux) {
    using MachineConnectReading::tmuxSupport;
    const QString unknown = "Corvane can't tell which tmux this is: /usr/bin/tmux";
    EXPECT_EQ(tmuxSupport(RemoteConnectReport{}), Support{Support::Missing{}});
    EXPECT_EQ(tmuxSupport(tmuxReport(std::nullopt)),
              (Support{Support::Unusable{"", unknown + " said nothing when asked its version"}}));
    EXPECT_EQ(tmuxSupport(tmuxReport("tmux master")),
              (Support{Support::Unusable{"", unknown + " answered \u201Ctmux master\u201D when asked its version"}}));
    // What a tmux that is none answered is shown as a line of words: no control character, no more than a few
    // words of it, and why it said nothing when the question ran out of time.
    EXPECT_EQ(tmuxSupport(tmuxReport(QString::fromUtf8("\x1b[31m\xff\xfe segmentation fault (core dumped) and "
                                                       "more words than a line holds\nend\tok\n"))),
              (Support{Support::Unusable{"", unknown + " answered \u201C\uFFFD[31m\uFFFD\uFFFD segmentation fault "
                                                       "(core dumped) and mor\u2026\u201D when asked its "
                                                       "version"}}));
    // Why it said nothing, when tmux was asked for its sessions too; a script that did not ask it has no reason.
    for (const auto& [hosted, said] : {
             std::pair{RemoteConnectReport::HostedFailed{"tmux did not answer within 5 s"},
                       QString(" (tmux did not answer within 5 s)")},
             std::pair{RemoteConnectReport::HostedFailed::notAsked(), QString()},
         }) {
        auto unanswered = tmuxReport(std::nullopt);
        unanswered.hostedState = hosted;
        EXPECT_EQ(tmuxSupport(unanswered),
                  (Support{Support::Unusable{"", unknown + " said nothing when asked its version" + said}}))
            << hosted.reason.toStdString();
    }
    EXPECT_EQ(tmuxSupport(tmuxReport("tmux 3.2")), (Support{Support::TooOld{"3.2"}}));
    EXPECT_EQ(tmuxSupport(tmuxReport("tmux 3.2a")),
              (Support{Support::Holds{"3.2a", "/usr/bin/tmux", {Loss::links, Loss::themeQueries, Loss::deadPaneLine}}}));
    EXPECT_EQ(tmuxSupport(tmuxReport("tmux 3.3a")),
              (Support{Support::Holds{"3.3a", "/usr/bin/tmux", {Loss::links, Loss::themeQueries}}}));
    EXPECT_EQ(tmuxSupport(tmuxReport("tmux next-3.4")), (Support{Support::Holds{"next-3.4", "/usr/bin/tmux", {}}}));

    const QString logind =
        "logind ends a login's processes with it (KillUserProcesses), and systemd-run --user can't keep them";
    auto report = tmuxReport("tmux 3.4");
    report.killUserProcesses = true;
    report.systemdRun = RemoteConnectReport::SystemdRun::works;
    EXPECT_EQ(tmuxSupport(report), (Support{Support::Unusable{"3.4", logind}}));
    report.linger = true;
    EXPECT_TRUE(std::holds_alternative<Support::Holds>(tmuxSupport(report).value));
    report.systemdRun = std::nullopt;
    EXPECT_EQ(tmuxSupport(report), (Support{Support::Unusable{"3.4", logind}}));

    report = tmuxReport("tmux 3.4");
    report.runtimeState = RemoteConnectReport::RuntimeLookedOnly{};
    EXPECT_TRUE(std::holds_alternative<Support::Holds>(tmuxSupport(report).value));
    report.runtimeState = RemoteConnectReport::RuntimeFailed{"a-link"};
    EXPECT_EQ(tmuxSupport(report), (Support{Support::Unusable{"3.4", "Corvane's folder there could not be made"}}));
    EXPECT_EQ(tmuxSupport(tmuxReport("tmux 3.4", "/usr/bin/tmux", "/home/it's")),
              (Support{Support::Unusable{"3.4", "Corvane's folder there has a ' or \\ in its path"}}));
    EXPECT_EQ(tmuxSupport(tmuxReport("tmux 3.4", "/opt/it's/tmux")),
              (Support{Support::Unusable{"3.4", "tmux's path there has a ' or \\ in it"}}));
}

TEST(MachineConnectReading, executablePathsPreferThePersonsOwn) {
    RemoteConnectReport report;
    report.toolPaths = {{"claude", "/found/claude"}};
    const auto paths = MachineConnectReading::executablePaths(
        report, {{ProviderID::claudeCode, ""}, {ProviderID::codex, "/mine/codex"}});
    EXPECT_EQ(paths.value(ProviderID::claudeCode), (MachineConnectReading::ExecutablePath{"/found/claude", false}));
    EXPECT_EQ(paths.value(ProviderID::codex), (MachineConnectReading::ExecutablePath{"/mine/codex", true}));
    EXPECT_TRUE(MachineConnectReading::executablePaths(RemoteConnectReport{}, {}).isEmpty());
}
