/*
 * Covers the parts of a launch that can be checked without starting a program: the environment and
 * arguments it gets, its name in the log, the shell and launch folder that follow from the
 * configuration, the proof that a pid still names the same process, and the removal of a launch
 * folder. The ProcessRegistry functions turn input into output and need no manager; the other
 * tests work on a temporary folder or on the test's own process.
 */
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/Processes/ShellLaunch.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane {
namespace {

// The captured environment comes first, the overrides go over it, and the terminal variables go
// over both. PATH turns from /bin into the override's /opt/bin, while COLORTERM ends as truecolor
// although the override says no. TMUX is absent from the result although both inputs set it.
TEST(ProcessManagerEnvironment, TerminalVariablesWinAndForeignMarkersGo) {
    const QMap<QString, QString> captured{
        {"HOME", "/h"},
        {"PATH", "/bin"},
        {"TERM", "screen"},
        {"TMUX", "/s,1,0"},
        {"TMUX_PANE", "%1"},
        {"TERM_SESSION_ID", "w"},
        {"TERM_PROGRAM_VERSION", "3"},
        {"CORVANE_EXECUTION_ID", "old"},
        {"CLAUDECODE", "1"},
        {"CLAUDE_CODE_ENTRYPOINT", "cli"},
    };
    const QMap<QString, QString> overrides{
        {"PATH", "/opt/bin"}, {"EXTRA", "x"},      {"COLORTERM", "no"}, {"TERM_PROGRAM", "other"},
        {"CORVANE", "0"},     {"CLAUDE_PID", "7"}, {"TMUX", "/o,2,0"},
    };
    const QMap<QString, QString> expected{
        {"HOME", "/h"},
        {"PATH", "/opt/bin"},
        {"EXTRA", "x"},
        {"TERM", "xterm-256color"},
        {"COLORTERM", "truecolor"},
        {"TERM_PROGRAM", "Corvane"},
        {"CORVANE", "1"},
    };
    EXPECT_EQ(ProcessRegistry::environment(captured, overrides), expected);
    // The count is pinned, so a marker added to the list or taken from it has to be reflected
    // here.
    EXPECT_EQ(ProcessRegistry::inheritedAgentMarkers().size(), 11);
    for (const QString& marker : ProcessRegistry::inheritedAgentMarkers()) {
        // The marker comes in through both inputs: dropping it from the captured variables alone
        // would let an override bring it back.
        EXPECT_FALSE(ProcessRegistry::environment({{marker, "1"}}, {{marker, "2"}}).contains(marker));
    }
}

// A placeholder becomes the folder, a slash and the file name, provided the name is in the file
// list. It may stand inside a longer argument and occur twice in one: the second argument becomes
// the path of a.json two times with nothing between. The third names no listed file and stays as
// written.
TEST(ProcessManagerEnvironment, PlaceholdersAreReplacedOnlyWithAFolder) {
    const QList<SupportFile> files{{QStringLiteral("a.json"), "{}"}, {QStringLiteral("b.sh"), ""}};
    const QStringList arguments{QStringLiteral("--settings={{corvane:file:a.json}}:{{corvane:file:b.sh}}"),
                                QStringLiteral("{{corvane:file:a.json}}{{corvane:file:a.json}}"),
                                QStringLiteral("{{corvane:file:other}}")};
    EXPECT_EQ(
        ProcessRegistry::substitutePlaceholders(arguments, files, QStringLiteral("/l/e")),
        (QStringList{QStringLiteral("--settings=/l/e/a.json:/l/e/b.sh"),
                     QStringLiteral("/l/e/a.json/l/e/a.json"), QStringLiteral("{{corvane:file:other}}")}));
    // Without a folder there is no path to put in, so even listed names stay; the next check has a
    // folder but no files.
    EXPECT_EQ(ProcessRegistry::substitutePlaceholders(arguments, files, std::nullopt), arguments);
    EXPECT_EQ(ProcessRegistry::substitutePlaceholders(arguments, {}, QStringLiteral("/l/e")), arguments);
}

// The role decides the wording: an agent goes by its provider's name, a shell is placed beside it,
// and a console is described as the app's.
TEST(ProcessManagerEnvironment, LogWords) {
    EXPECT_EQ(ProcessRegistry::what(ExecutionRole::agent, ProviderID::codex), QStringLiteral("codex"));
    EXPECT_EQ(ProcessRegistry::what(ExecutionRole::shell, ProviderID::claudeCode),
              QStringLiteral("a shell beside claude"));
    EXPECT_EQ(ProcessRegistry::what(ExecutionRole::console, ProviderID::claudeCode),
              QStringLiteral("the Claude app's console (claude)"));
}

// The first word of the configured command is the program and the rest are its arguments, so a
// single word gives an empty argument list. No command and an empty command both fall back to the
// login shell, started with -l.
TEST(ProcessManagerSetUp, ShellFromTheConfigurationOrTheLoginShell) {
    QTemporaryDir dir;
    auto clock = std::make_shared<VirtualClock>();
    const auto make = [&](std::optional<QStringList> command) {
        CoreConfiguration configuration = CoreConfiguration::standard(dir.path());
        configuration.setShellCommand(std::move(command));
        return std::make_unique<ProcessManager>(clock, nullptr, configuration, std::nullopt);
    };
    auto oneWord = make(QStringList{QStringLiteral("/bin/bash")});
    EXPECT_EQ(oneWord->shellProgram(), QStringLiteral("/bin/bash"));
    EXPECT_EQ(oneWord->shellArguments(), QStringList());
    auto words =
        make(QStringList{QStringLiteral("/bin/bash"), QStringLiteral("--login"), QStringLiteral("-i")});
    EXPECT_EQ(words->shellArguments(), (QStringList{QStringLiteral("--login"), QStringLiteral("-i")}));
    for (auto none : {std::optional<QStringList>(), std::optional<QStringList>(QStringList())}) {
        auto login = make(none);
        // The expected value comes from the same lookup with the SHELL of the environment the test
        // runs in, so no particular shell is assumed.
        EXPECT_EQ(login->shellProgram(),
                  ShellLaunch::loginShell(QMap<QString, QString>{{"SHELL", qEnvironmentVariable("SHELL")}}));
        EXPECT_EQ(login->shellArguments(), QStringList{QStringLiteral("-l")});
    }
    // The id is written in lower case and without its braces.
    EXPECT_EQ(oneWord->launchFolder(ExecutionID(QUuid("{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}"))),
              dir.path() + QStringLiteral("/Corvane/launches/aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));
}

// The system reuses pids, so the start ticks have to match too; one tick more already means
// another process. Missing ticks are no proof either: the answer is false although this very
// process is running.
TEST(ProcessManagerSetUp, StillRunsOnlyForTheSameStart) {
    SystemProcessInspector inspector;
    const auto ticks = inspector.startTicks(getpid());
    ASSERT_TRUE(ticks);
    EXPECT_TRUE(ProcessManager::stillRuns(getpid(), ticks, inspector));
    EXPECT_FALSE(ProcessManager::stillRuns(getpid(), *ticks + 1, inspector)) << "a reused pid";
    EXPECT_FALSE(ProcessManager::stillRuns(getpid(), std::nullopt, inspector));
    EXPECT_FALSE(ProcessManager::stillRuns(999999999, ticks, inspector));
}

// The whole tree goes, and a folder that is already gone or was never given is no error.
TEST(ProcessManagerSetUp, RemovingALaunchFolder) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("launch"));
    QDir().mkpath(folder + QStringLiteral("/inner"));
    QFile(folder + QStringLiteral("/inner/f")).open(QIODevice::WriteOnly);
    test::runTask(ProcessManager::removeSupportDirectory(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    test::runTask(ProcessManager::removeSupportDirectory(folder));
    test::runTask(ProcessManager::removeSupportDirectory(std::nullopt));

    // Asked twice at once, as an ended program's folder and its discard may be: two removals racing over
    // the same files would each find some gone and leave the folder itself.
    for (int round = 0; round < 5; ++round) {
        // 300 folders with a file in each make the first removal long enough for the second to
        // overlap it.
        for (int i = 0; i < 300; ++i) {
            const QString inner = QStringLiteral("%1/inner/%2").arg(folder).arg(i);
            ASSERT_TRUE(QDir().mkpath(inner));
            ASSERT_TRUE(QFile(inner + QStringLiteral("/f")).open(QIODevice::WriteOnly));
        }
        // Both calls are made before either is waited for. A QCoro task starts when it is called,
        // so the two removals are under way together.
        auto first = ProcessManager::removeSupportDirectory(folder);
        auto second = ProcessManager::removeSupportDirectory(folder);
        test::runTask(std::move(first));
        test::runTask(std::move(second));
        EXPECT_FALSE(QFileInfo::exists(folder)) << round;
    }
}

} // namespace
} // namespace corvane
