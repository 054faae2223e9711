// The script that stops a commit from outside: it signals only the commit shell that carries the token.
#include "CorvaneCore/Git/GitShellScripts.h"

#include "GitTestSupport.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace corvane {
namespace {

int runStop(const QStringList& arguments, const QStringList& prefix = {}) {
    QProcess shell;
    const QStringList words = QStringList{"-c", QString::fromUtf8(gitscripts::stop), "sh"} + arguments;
    if (prefix.isEmpty()) {
        shell.start("/bin/sh", words);
    } else {
        shell.start(prefix.first(), prefix.mid(1) + QStringList{"/bin/sh"} + words);
    }
    shell.waitForFinished(20000);
    return shell.exitCode();
}

TEST(GitStopScript, SignalsOnlyTheShellThatCarriesTheToken) {
    QTemporaryDir temporary;
    const QString d = temporary.path();
    const QString token = "c0123456789abcdef0123456789abcdef";
    // A process that is not the commit shell (its arguments lack the token), in a group of its own.
    QProcess stranger;
    stranger.start("setsid", {"sleep", "30"});
    ASSERT_TRUE(stranger.waitForStarted());
    ASSERT_TRUE(test::runUntil([&] { return test::programName(stranger.processId()) == "sleep"; }));

    struct Case {
        const char* name;
        QString folder;
        QByteArray pidFile;
        int status;
        bool marked;
    };
    const Case cases[] = {
        {"no folder", "", {}, 5, false},
        {"missing folder", d + "/missing", {}, 5, false},
        {"no pid file: marked", d, {}, 4, true},
        {"pid file of letters", d, "12a\n", 4, true},
        {"another process's pid", d, QByteArray::number(stranger.processId()) + "\n", 4, true},
    };
    for (const Case& c : cases) {
        QFile::remove(d + "/corvane-stop-" + token);
        QFile::remove(d + "/corvane-commit-" + token);
        if (!c.pidFile.isEmpty()) test::writeFile(d + "/corvane-commit-" + token, c.pidFile);
        EXPECT_EQ(runStop({c.folder, token}), c.status) << c.name;
        EXPECT_EQ(QFile::exists(d + "/corvane-stop-" + token), c.marked) << c.name;
    }
    EXPECT_EQ(stranger.state(), QProcess::Running);
    stranger.kill();
    stranger.waitForFinished();

    // A folder that is not the user's own is never written to.
    const QString foreign = d + "/foreign";
    QDir().mkpath(foreign);
    ::chmod(QFile::encodeName(foreign).constData(), 0777);
    ::chmod(QFile::encodeName(d).constData(), 0755);
    EXPECT_EQ(runStop({foreign, token}, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}), 5);
    EXPECT_FALSE(QFile::exists(foreign + "/corvane-stop-" + token));
}

TEST(GitStopScript, EndsTheCommitShellsGroup) {
    QTemporaryDir temporary;
    const QString d = temporary.path();
    const QString token = "cfeedfacefeedfacefeedfacefeedface";
    // A shell in a group of its own that carries the token among its arguments, as the commit shell does.
    QProcess commit;
    commit.start("setsid", {"/bin/sh", "-c", "echo $$ > \"$1/corvane-commit-$2\"; sleep 30", "sh", d, token});
    ASSERT_TRUE(commit.waitForStarted());
    ASSERT_TRUE(test::runUntil([&] { return !test::readFile(d + "/corvane-commit-" + token).isEmpty(); }));
    EXPECT_EQ(runStop({d, token}), 0);
    EXPECT_TRUE(commit.waitForFinished(5000));
    EXPECT_FALSE(QFile::exists(d + "/corvane-commit-" + token));
    EXPECT_FALSE(QFile::exists(d + "/corvane-stop-" + token));
}

} // namespace
} // namespace corvane
