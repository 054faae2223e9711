// The built program: the display rules at its entry, a second copy handing over to the first, and a
// terminate signal while start-up waits for the login shell.
#include "Corvane/Startup/LaunchLocationGuard.h"
#include "Corvane/Support/StartupHome.h"

#include "support/Coroutines.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::StartupHome;

struct Ended {
    int status = -1;
    bool crashed = false;
    QString errors;
};

// Runs `program` with `arguments` in `environment` until it ends (at most `limit`).
Ended runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral(CORVANE_SOURCE_DIR));
    process.start(program, arguments);
    const bool ended = test::runUntil([&] { return process.state() == QProcess::NotRunning; }, limit);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    return Ended{.status = process.exitCode(),
                 .crashed = !ended || process.exitStatus() == QProcess::CrashExit,
                 .errors = QString::fromUtf8(process.readAllStandardError())};
}

TEST(Program, WithoutAReachableXDisplaySaysSoAndExitsWithoutStarting) {
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        std::optional<QString> display;
        QString line;
        // make ends a refusal in question mode, which runs no recipe and prints no error line of its own.
        int status = 2;
    };
    const QString program = QStringLiteral(CORVANE_PATH);
    const QString noDisplay = QStringLiteral("corvane needs an X display, and DISPLAY is not set");
    const QList<Case> cases = {
        {"no display", program, {}, std::nullopt, noDisplay},
        {"a display no server answers on",
         program,
         {},
         QStringLiteral(":4711"),
         QStringLiteral("corvane cannot reach the X display :4711")},
        {"make run checks before installing or building",
         QStringLiteral("make"),
         {QStringLiteral("--no-print-directory"), QStringLiteral("run"),
          QStringLiteral("RELEASE_DIR=/nonexistent/not-built")},
         std::nullopt,
         noDisplay,
         1},
        {"make run checks that the display answers before installing or building",
         QStringLiteral("make"),
         {QStringLiteral("--no-print-directory"), QStringLiteral("run"),
          QStringLiteral("RELEASE_DIR=/nonexistent/not-built")},
         QStringLiteral(":4711"),
         QStringLiteral("corvane cannot reach the X display :4711"),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupHome home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        if (c.display) environment.insert(QStringLiteral("DISPLAY"), *c.display);
        const Ended ended = runToEnd(c.program, c.arguments, environment);
        EXPECT_FALSE(ended.crashed) << ended.errors.toStdString();
        EXPECT_EQ(ended.status, c.status);
        EXPECT_TRUE(ended.errors.startsWith(c.line)) << ended.errors.toStdString();
        EXPECT_FALSE(ended.errors.contains(QStringLiteral("make: ***"))) << ended.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("data/Corvane")))) << "nothing was built";
    }
}

TEST(Program, MeasuresItsLaunchFromItsOwnStartAndLogsInfoOnlyWhenAsked) {
    static const QRegularExpression launch(QStringLiteral("launch: browser ready (\\d+) ms after start"));
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "info asked for" : "by default");
        StartupHome home;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        if (asked) environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.corvane.Corvane.ui.info=true"));
        program.setProcessEnvironment(environment);
        // As `make run` starts it: a shell that works a while (installing, building) and then execs the program.
        QElapsedTimer sinceSpawn;
        sinceSpawn.start();
        program.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("sleep 3; exec \"$0\""), QStringLiteral(CORVANE_PATH)});
        QString errors;
        const auto read = [&]() -> const QString& { return errors += QString::fromUtf8(program.readAllStandardError()); };
        qint64 seen = 0;
        if (asked) {
            EXPECT_TRUE(test::runUntil([&] { return launch.match(read()).hasMatch(); }, std::chrono::seconds(60)))
                << errors.toStdString();
            seen = sinceSpawn.elapsed();
        } else {
            // Started, and given as long again as its launch takes on a loaded machine: no info line came.
            EXPECT_TRUE(test::runUntil(
                [&] { return QFileInfo::exists(home.filePath(QStringLiteral("runtime/Corvane/corvane.sock"))); },
                std::chrono::seconds(60)));
            test::runUntil([] { return false; }, std::chrono::seconds(3));
        }
        program.terminate();
        test::runUntil([&] { return program.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
        read();
        const QRegularExpressionMatch match = launch.match(errors);
        EXPECT_EQ(match.hasMatch(), asked) << errors.toStdString();
        if (asked) {
            // The shell's three seconds are not the program's launch (a loaded machine makes the launch itself long).
            EXPECT_LE(match.captured(1).toLongLong(), seen - 2500) << errors.toStdString();
        } else {
            EXPECT_FALSE(errors.contains(QStringLiteral("restored"))) << errors.toStdString();
        }
    }
}

TEST(Program, WithoutASessionBusStartsWithoutWaitingForOneAndSaysSoOnce) {
    static const QRegularExpression launch(QStringLiteral("launch: browser ready (\\d+) ms after start"));
    static const QString warning = QStringLiteral("there is no D-Bus session bus");
    StartupHome home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.corvane.Corvane.ui.info=true"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CORVANE_PATH));
    QString errors;
    const auto read = [&]() -> const QString& { return errors += QString::fromUtf8(program.readAllStandardError()); };
    // The window's content shows (how soon is the start-up bench's figure).
    EXPECT_TRUE(test::runUntil([&] { return launch.match(read()).hasMatch(); }, std::chrono::seconds(60)))
        << errors.toStdString();
    program.terminate();
    EXPECT_TRUE(test::runUntil([&] { return program.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    read();
    EXPECT_EQ(errors.count(warning), 1) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("Sanitizer"))) << errors.toStdString();
}

TEST(Program, ASecondCopyHandsOverToTheRunningOneAndExits) {
    StartupHome home;
    // The running copy: this process, holding the runtime folder of the home.
    LaunchLocationGuard running(home.filePath(QStringLiteral("runtime/Corvane")));
    int raised = 0;
    running.onRaise = [&] { ++raised; };
    QDir().mkpath(home.filePath(QStringLiteral("runtime/Corvane")));
    ASSERT_TRUE(test::runTask(running.settle()));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("CORVANE_PRIVATE_LOGGING"), QStringLiteral("1"));
    const Ended ended = runToEnd(QStringLiteral(CORVANE_PATH), {}, environment);
    EXPECT_FALSE(ended.crashed) << ended.errors.toStdString();
    EXPECT_EQ(ended.status, 0) << ended.errors.toStdString();
    EXPECT_FALSE(ended.errors.contains(QStringLiteral("bootstrap failed"))) << ended.errors.toStdString();
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("data/Corvane"))))
        << "the second copy built nothing";
}

TEST(Program, ATerminateSignalWhileTheLoginShellAnswersEndsTheProgramCleanly) {
    StartupHome home;
    home.loginSleeps(3);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CORVANE_PATH));
    ASSERT_TRUE(program.waitForStarted());
    // Start-up has taken the lock once the runtime folder's socket is there; the login shell still sleeps.
    ASSERT_TRUE(test::runUntil(
        [&] { return QFileInfo::exists(home.filePath(QStringLiteral("runtime/Corvane/corvane.sock"))); },
        std::chrono::seconds(30)));
    program.terminate();
    ASSERT_TRUE(
        test::runUntil([&] { return program.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("Sanitizer"))) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("runtime/Corvane/corvane.lock"))))
        << "the lock is let go";
}

} // namespace
} // namespace corvane
