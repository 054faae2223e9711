#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Processes/ShellLaunch.h"

#include "support/Coroutines.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <signal.h>

namespace corvane {
namespace {

TEST(ShellLaunch, LoginShellTakesTheFirstExecutableCandidate) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile(plain).open(QIODevice::WriteOnly);
    struct Case {
        std::optional<QString> database;
        QMap<QString, QString> environment;
        QString expected;
    };
    const QList<Case> cases{
        {QStringLiteral("/bin/bash"), {{"SHELL", "/bin/dash"}}, QStringLiteral("/bin/bash")},
        {std::nullopt, {{"SHELL", "/bin/dash"}}, QStringLiteral("/bin/dash")},
        {QStringLiteral("/no/such/shell"), {{"SHELL", "/bin/dash"}}, QStringLiteral("/bin/dash")},
        {std::nullopt, {{"SHELL", plain}}, ShellLaunch::fallbackShell},
        {QString(), {{"SHELL", dir.path()}}, ShellLaunch::fallbackShell},
        {std::nullopt, {}, ShellLaunch::fallbackShell},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellLaunch::loginShell(c.database, c.environment), c.expected)
            << c.database.value_or("-").toStdString();
    }
}

TEST(ShellLaunch, EnvironmentDropsPlatformAndShellNamesAndAddsALang) {
    const QMap<QString, QString> app{
        {"DYLD_LIBRARY_PATH", "x"}, {"__XPC_A", "x"},      {"__XCODE_B", "x"}, {"XPC_SERVICE_NAME", "x"},
        {"XPC_FLAGS", "x"},         {"PWD", "/"},          {"OLDPWD", "/"},    {"SHLVL", "2"},
        {"_", "/usr/bin/x"},        {"MY_DYLD_X", "kept"}, {"HOME", "/h"},     {"TMUX", "/s,1,0"},
        {"CLAUDECODE", "1"},
    };
    const auto result =
        ShellLaunch::environment(app, QStringLiteral("de_CH"), [](const QString&) { return true; });
    const QMap<QString, QString> expected{
        {"MY_DYLD_X", "kept"},       {"HOME", "/h"},   {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"},
        {"TERM_PROGRAM", "Corvane"}, {"CORVANE", "1"}, {"LANG", "de_CH.UTF-8"},
    };
    EXPECT_EQ(result, expected);

    // Any locale variable, even empty, keeps the environment's own choice.
    const auto withLocale = ShellLaunch::environment({{"LC_ALL", ""}}, QStringLiteral("de_CH"));
    EXPECT_FALSE(withLocale.contains(QStringLiteral("LANG")));
    EXPECT_EQ(withLocale.value(QStringLiteral("LC_ALL")), QString());
}

TEST(ShellLaunch, LangForALocale) {
    QStringList asked;
    const auto only = [&](QString installed) {
        return [&asked, installed](const QString& name) {
            asked << name;
            return name == installed;
        };
    };
    EXPECT_EQ(
        ShellLaunch::lang(QStringLiteral("th_TH@calendar=buddhist"), only(QStringLiteral("th_TH.UTF-8"))),
        QStringLiteral("th_TH.UTF-8"));
    EXPECT_EQ(ShellLaunch::lang(QStringLiteral("xx_YY"), only(QStringLiteral("th_TH.UTF-8"))),
              ShellLaunch::fallbackLang);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("th_TH.UTF-8"), QStringLiteral("xx_YY.UTF-8")}))
        << "the fallback itself is never asked about";
    EXPECT_TRUE(ShellLaunch::isInstalledLocale(QStringLiteral("C.UTF-8")));
    EXPECT_FALSE(ShellLaunch::isInstalledLocale(QStringLiteral("xx_YY.UTF-8")));
}

TEST(ShellLaunch, ForegroundProgramOfAnInteractiveShell) {
    auto terminal =
        PseudoTerminal::create(QStringLiteral("/bin/sh"), {QStringLiteral("sh"), QStringLiteral("-i")},
                               {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("PS1=$ ")},
                               QStringLiteral("/"), 80, 24, CellPixels::nominal());
    // The terminal may hand over its last output after the test has returned.
    const auto output = std::make_shared<QByteArray>();
    terminal->start(
        [output](QByteArray chunk) {
            *output += chunk;
            return false;
        },
        [] {}, [](PseudoTerminal::Ending) {});
    ASSERT_TRUE(test::runUntil([&] { return output->contains("$ "); }));
    EXPECT_EQ(ShellLaunch::foregroundProgram(terminal->pid()), std::nullopt) << "the shell is in front";

    terminal->write("sleep 30\n");
    // Between its fork and its exec the job in front is still a copy of the shell, so wait for the exec.
    ASSERT_TRUE(test::runUntil([&] { return ShellLaunch::foregroundProgram(terminal->pid()) == QStringLiteral("sleep"); }));
    terminal->write("\x03");
    terminal->close();
    EXPECT_EQ(ShellLaunch::foregroundProgram(999999999), std::nullopt);
}

} // namespace
} // namespace corvane
