// One copy per person: the lock and the socket in the runtime folder.
#include "Corvane/Startup/LaunchLocationGuard.h"
#include "CorvaneCore/Support/RuntimeFolder.h"

#include "support/Coroutines.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace corvane {
namespace {

TEST(LaunchLocationGuard, ALaterCopyAsksTheFirstToComeForwardAndStops) {
    QTemporaryDir folder;
    LaunchLocationGuard first(folder.path());
    int raised = 0;
    first.onRaise = [&] { ++raised; };
    ASSERT_TRUE(test::runTask(first.settle()));
    EXPECT_TRUE(first.isHolding());

    LaunchLocationGuard later(folder.path());
    EXPECT_FALSE(test::runTask(later.settle()));
    EXPECT_FALSE(later.isHolding());
    EXPECT_TRUE(test::runUntil([&] { return raised == 1; }));
}

TEST(LaunchLocationGuard, ALockLeftByAKilledCopyStopsNoStart) {
    QTemporaryDir folder;
    // What a copy that was killed leaves: its lock naming a process that has gone, and its socket.
    test::writeFile(folder.filePath(QString(LaunchLocationGuard::lockName)),
                    "2147483646\ncorvane\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    test::writeFile(folder.filePath(QString(LaunchLocationGuard::socketName)), "");
    LaunchLocationGuard guard(folder.path());
    EXPECT_TRUE(test::runTask(guard.settle()));
    EXPECT_TRUE(guard.isHolding());
    // The socket left behind is replaced by this copy's own, which only this user can reach.
    ASSERT_TRUE(test::runUntil([&] { return guard.isListening(); }));
    const QByteArray socket = QFile::encodeName(folder.filePath(QString(LaunchLocationGuard::socketName)));
    struct stat status {};
    ASSERT_EQ(::stat(socket.constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST(LaunchLocationGuard, TheSocketGoesWithTheGuardEvenWhileAWorkerMakesIt) {
    QTemporaryDir folder;
    const QString socket = folder.filePath(QString(LaunchLocationGuard::socketName));
    {
        LaunchLocationGuard listening(folder.path());
        ASSERT_TRUE(test::runTask(listening.settle()));
        ASSERT_TRUE(test::runUntil([&] { return listening.isListening(); }));
        EXPECT_TRUE(QFileInfo::exists(socket));
    }
    EXPECT_FALSE(QFileInfo::exists(socket));

    // Gone once the worker has been asked for the socket: what it makes goes when it answers.
    auto going = std::make_unique<LaunchLocationGuard>(folder.path());
    ASSERT_TRUE(test::runTask(going->settle()));
    QCoreApplication::processEvents();
    going.reset();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(test::runUntil([&] { return !QFileInfo::exists(socket); }));
}

TEST(LaunchLocationGuard, ASocketThatCannotBeMadeIsLoggedAndTheLockStillHolds) {
    QTemporaryDir folder;
    // What stands where the socket goes cannot be removed as a stale socket is.
    const QString kept = folder.filePath(QString(LaunchLocationGuard::socketName) + QStringLiteral("/kept"));
    ASSERT_TRUE(QDir().mkpath(kept));
    test::LogCapture log;
    LaunchLocationGuard guard(folder.path());
    ASSERT_TRUE(test::runTask(guard.settle()));
    EXPECT_TRUE(guard.isHolding());
    const auto logged = [&] {
        const QStringList warnings = log.take(QtWarningMsg);
        return warnings.filter(QStringLiteral("later copies cannot reach this one: ")).size() == 1;
    };
    EXPECT_TRUE(test::runUntil(logged));
    EXPECT_FALSE(guard.isListening());
    EXPECT_TRUE(QFileInfo::exists(kept));
}

TEST(LaunchLocationGuard, TheRuntimeFolderIsThisUsersAlone) {
    test::TemporaryHome home;
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                       QFile::ExeOther);
    const std::optional<QString> folder = runtimeFolder();
    ASSERT_EQ(folder, std::optional(runtime + QStringLiteral("/Corvane")));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(*folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // Without the variable, a folder of the support folder's own.
    home.environment().unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(runtimeFolder(), std::optional(home.filePath(QStringLiteral("data/Corvane/runtime"))));
}

} // namespace
} // namespace corvane
