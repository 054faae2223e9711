#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<CommandRunning> localRunner() {
    return std::make_shared<SystemCommandRunner>(200ms);
}

// A stand-in for the login shell: a script that answers each of the two questions as told, and notes
// every time it is asked in `asked.log`.
QString fakeShell(const test::TemporaryHome& home, const QByteArray& interactive, const QByteArray& login) {
    const QString path = home.filePath(QStringLiteral("fake-shell"));
    test::writeFile(path, "#!/bin/sh\necho \"$1\" >> '" + QFile::encodeName(home.filePath("asked.log")) +
                              "'\n"
                              "if [ \"$1\" = -ilc ]; then\n" +
                              interactive + "\nelse\n" + login + "\nfi\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

int timesAsked(const test::TemporaryHome& home) {
    QFile log(home.filePath(QStringLiteral("asked.log")));
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
}

} // namespace

TEST(ShellEnvironment, PlainParserKeepsWholeValuesAndSkipsNamelessPieces) {
    const auto parsed = ShellEnvironment::parsePlain(
        QByteArrayLiteral("A=1\0B=x=y\0=x\0noequals\0\0C=\0A=2\0D=line\nbreak\0E=\xff"));
    const ShellEnvironment::Environment expected{{"A", "2"},
                                                 {"B", "x=y"},
                                                 {"C", ""},
                                                 {"D", "line\nbreak"},
                                                 {"E", QString(QChar::ReplacementCharacter)}};
    EXPECT_EQ(parsed, expected);
    EXPECT_TRUE(ShellEnvironment::parsePlain({}).isEmpty());
}

TEST(ShellEnvironment, FencedParserTakesOnlyWhatLiesBetweenTheFences) {
    const QByteArray block =
        QByteArrayLiteral("Welcome!\n__CORVANE_ENVIRONMENT__\0A=1\0B=2\0__CORVANE_ENVIRONMENT_END__$ ");
    EXPECT_EQ(ShellEnvironment::parseFenced(block), (ShellEnvironment::Environment{{"A", "1"}, {"B", "2"}}));
    // No NUL after the opening fence, or no closing fence: nothing.
    EXPECT_FALSE(ShellEnvironment::parseFenced(
        QByteArrayLiteral("__CORVANE_ENVIRONMENT__A=1\0__CORVANE_ENVIRONMENT_END__")));
    EXPECT_FALSE(ShellEnvironment::parseFenced(QByteArrayLiteral("__CORVANE_ENVIRONMENT__\0A=1\0")));
}

TEST(ShellEnvironment, DefaultShellIsSHELLElseBinSh) {
    test::ScopedEnvironment environment;
    environment.set("SHELL", QStringLiteral("/usr/bin/fish"));
    EXPECT_EQ(ShellEnvironment::defaultShell(), QStringLiteral("/usr/bin/fish"));
    environment.set("SHELL", QString());
    EXPECT_EQ(ShellEnvironment::defaultShell(), QStringLiteral("/bin/sh"));
    environment.unset("SHELL");
    EXPECT_EQ(ShellEnvironment::defaultShell(), QStringLiteral("/bin/sh"));
}

TEST(ShellEnvironment, CapturesARealLoginShellThatPrintsNoise) {
    test::TemporaryHome home;
    const QString profileHome = qEnvironmentVariable("HOME");
    test::writeFile(profileHome + QStringLiteral("/.bash_profile"),
                    "echo 'Welcome to the machine'\nexport FROM_PROFILE='a=b c'\nexport PS1='$ '\n");
    test::writeFile(profileHome + QStringLiteral("/.bash_logout"), "echo 'logged out'\n");
    ShellEnvironment shell(localRunner(), QStringLiteral("/bin/bash"));
    const auto values = test::runTask(shell.values());
    EXPECT_EQ(values.value(QStringLiteral("FROM_PROFILE")), QStringLiteral("a=b c"));
    EXPECT_EQ(values.value(QStringLiteral("HOME")), profileHome);
    EXPECT_EQ(test::runTask(shell.value(QStringLiteral("FROM_PROFILE"))), QStringLiteral("a=b c"));
    EXPECT_FALSE(test::runTask(shell.value(QStringLiteral("NOT_SET_ANYWHERE_42"))));
}

TEST(ShellEnvironment, UsesTheLoginShellWhenTheInteractiveOneLosesItsClosingFence) {
    test::TemporaryHome home;
    const QString shellPath =
        fakeShell(home, "printf '__CORVANE_ENVIRONMENT__\\0A=interactive\\0'", "printf 'A=login\\0B=2\\0'");
    ShellEnvironment shell(localRunner(), shellPath);
    EXPECT_EQ(test::runTask(shell.values()), (ShellEnvironment::Environment{{"A", "login"}, {"B", "2"}}));
}

TEST(ShellEnvironment, AnInteractiveAnswerStopsAHangingLoginShell) {
    test::TemporaryHome home;
    const QString shellPath = fakeShell(
        home, "printf '__CORVANE_ENVIRONMENT__\\0A=1\\0__CORVANE_ENVIRONMENT_END__'", "exec sleep 60");
    ShellEnvironment shell(localRunner(), shellPath);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(test::runTask(shell.values()), (ShellEnvironment::Environment{{"A", "1"}}));
    EXPECT_LT(timer.elapsed(), 4500);
}

TEST(ShellEnvironment, NoAnswerFallsBackToTheProcessEnvironmentOnce) {
    test::TemporaryHome home;
    // A shell that hangs past the deadline and a login shell that fails: nothing usable.
    const QString shellPath = fakeShell(home, "exec sleep 60", "exit 3");
    home.environment().set("CORVANE_PROBE", QStringLiteral("here"));
    ShellEnvironment shell(localRunner(), shellPath);

    // Two callers before any capture share one pair of questions.
    auto first = shell.values();
    auto second = shell.values();
    const auto a = test::runTask(std::move(first));
    const auto b = test::runTask(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.value(QStringLiteral("CORVANE_PROBE")), QStringLiteral("here"));
    EXPECT_EQ(timesAsked(home), 2);

    home.environment().set("CORVANE_PROBE", QStringLiteral("changed"));
    EXPECT_EQ(test::runTask(shell.values()), a);
    EXPECT_EQ(timesAsked(home), 2);
}
