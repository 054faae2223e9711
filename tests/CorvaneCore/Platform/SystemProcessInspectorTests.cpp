/*
 * Checks SystemProcessInspector first on fixed inputs (a stat line, a path, a command line) and
 * then on live processes that the tests start themselves. Child runs a program through QProcess
 * and kills it on scope exit; the tests about zombies and wait statuses fork directly, because
 * they must decide themselves when the process is reaped. A pid is paired with its start ticks, so
 * that a later process with the same pid is not taken for the earlier one. What other processes do
 * is awaited by polling with runUntil.
 */
#include "CorvaneCore/Platform/SystemProcessInspector.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;

namespace {

// A child program that the test ends when it goes.
class Child {
public:
    // Blocks until the program has started, because QProcess reports a process id of 0 before
    // that.
    Child(const QString& program, const QStringList& arguments, const QString& folder = QDir::tempPath()) {
        m_process.setWorkingDirectory(folder);
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    // Waiting after the kill reaps the process, so it does not linger as a zombie in later tests.
    ~Child() {
        m_process.kill();
        m_process.waitForFinished();
    }
    qint32 pid() const { return qint32(m_process.processId()); }

private:
    QProcess m_process;
};

} // namespace

TEST(SystemProcessInspector, ReadsTheStatLineWhateverTheCommandName) {
    // The name itself holds spaces and parentheses, so it reaches from the first "(" to the last
    // ")". Only what follows can be split at spaces: S is field 3, 17 is field 4 and 987654 is
    // field 22.
    const auto status = SystemProcessInspector::status(
        "4242 (odd (name) x) S 17 4242 4242 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 987654 1000 10 1");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->command, QByteArray("odd (name) x"));
    EXPECT_EQ(status->state, 'S');
    EXPECT_EQ(status->parent, 17);
    EXPECT_EQ(status->startTicks, 987654u);

    // A line that ends before the start ticks gives no status at all, not a partly filled one.
    EXPECT_FALSE(SystemProcessInspector::status("4242 (short) S 1 2 3"));
    EXPECT_FALSE(SystemProcessInspector::status("garbage"));
}

TEST(SystemProcessInspector, MatchesWholePathComponentsOnly) {
    const QSet<QString> tool{QStringLiteral("tool")};
    // A folder on the way counts as much as the file name, so "other" is found through its "tool"
    // folder.
    EXPECT_TRUE(SystemProcessInspector::nameMatches(QStringLiteral("/opt/tool/bin/other"), tool));
    EXPECT_TRUE(SystemProcessInspector::nameMatches(QStringLiteral("/usr/bin/tool"), tool));
    EXPECT_TRUE(SystemProcessInspector::nameMatches(QStringLiteral("tool"), tool));
    EXPECT_FALSE(SystemProcessInspector::nameMatches(QStringLiteral("/usr/bin/toolkit"), tool));
    EXPECT_FALSE(SystemProcessInspector::nameMatches(QStringLiteral("/usr/bin/Tool"), tool));
    EXPECT_FALSE(SystemProcessInspector::nameMatches(QStringLiteral("/usr/bin/tool"), {}));
}

TEST(SystemProcessInspector, SplitsACommandLine) {
    // The length of 7 is given because the bytes contain NULs, at which a plain C string would
    // end. Each NUL closes one argument: the last one closes an empty argument and does not open
    // another.
    EXPECT_EQ(SystemProcessInspector::argumentsInCommandLine(QByteArray("a\0b c\0\0", 7)),
              QStringList({"a", "b c", ""}));
    EXPECT_EQ(SystemProcessInspector::argumentsInCommandLine(QByteArray("last")), QStringList({"last"}));
    EXPECT_EQ(SystemProcessInspector::argumentsInCommandLine({}), QStringList());
}

TEST(SystemProcessInspector, FindsAChildByProgramName) {
    test::TemporaryHome home;
    const Child child(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, home.path());
    SystemProcessInspector inspector;
    EXPECT_TRUE(inspector.processes({}).isEmpty());

    // Twice: the second scan takes the path from the cache and must agree with the first.
    for (int scan = 0; scan < 2; ++scan) {
        const auto found = inspector.processes({QStringLiteral("sleep")});
        // Other sleeps may be running on the machine, so the child is picked out by pid.
        const auto mine =
            std::find_if(found.begin(), found.end(), [&](const auto& p) { return p.pid == child.pid(); });
        ASSERT_NE(mine, found.end());
        EXPECT_EQ(mine->parentPID, ::getpid());
        ASSERT_TRUE(mine->executablePath);
        // Only the ending is compared, since /bin may be a link to /usr/bin and the resolved path
        // then differs from the one started.
        EXPECT_TRUE(mine->executablePath->endsWith(QStringLiteral("/sleep")))
            << mine->executablePath->toStdString();
        // The kernel reports a working directory with its links resolved, so the expected path is
        // made canonical as well.
        EXPECT_EQ(mine->workingDirectory, QDir(home.path()).canonicalPath());
        ASSERT_TRUE(mine->startedAt);
        EXPECT_LT(std::abs(mine->startedAt->secondsSince1970() - Date::now().secondsSince1970()), 30.0);
        // The record carries the identity it was read under, and its date is the date of those ticks.
        EXPECT_EQ(mine->startTicks, inspector.startTicks(child.pid()));
        EXPECT_EQ(mine->startedAt, inspector.startTime(child.pid()));
    }
    EXPECT_EQ(inspector.arguments(child.pid()), QStringList({"/bin/sleep", "30"}));
    EXPECT_EQ(inspector.parent(child.pid()), ::getpid());
    EXPECT_FALSE(inspector.parent(1)); // its parent is 0
}

TEST(SystemProcessInspector, StartTicksAreField22OfStat) {
    SystemProcessInspector inspector;
    QFile stat(QStringLiteral("/proc/self/stat"));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray line = stat.readAll();
    // Skipping ") " makes the state, field 3, index 0 of the list; field 22 is therefore index 19.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    EXPECT_EQ(inspector.startTicks(::getpid()), fields.at(19).toULongLong());
    // This pid lies above the highest one Linux hands out, so no process can have it.
    EXPECT_FALSE(inspector.startTicks(0x7ffffff0));
    EXPECT_FALSE(inspector.startTime(0x7ffffff0));
    EXPECT_FALSE(inspector.arguments(0x7ffffff0));
}

TEST(SystemProcessInspector, AZombieHasNoStartTimeOrArgumentsButAParent) {
    const pid_t zombie = ::fork();
    // The child leaves through _exit, which skips the exit handlers and buffered output it copied
    // from the test process. It stays a zombie until the waitpid at the end.
    if (zombie == 0) ::_exit(0);
    ASSERT_GT(zombie, 0);
    SystemProcessInspector inspector;
    // Waits for state Z, since until then the child may still be running and have a start time.
    ASSERT_TRUE(test::runUntil([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(zombie));
        return stat.open(QIODevice::ReadOnly) && SystemProcessInspector::status(stat.readAll())->state == 'Z';
    }));
    EXPECT_FALSE(inspector.startTime(zombie));
    EXPECT_FALSE(inspector.arguments(zombie));
    EXPECT_EQ(inspector.parent(zombie), ::getpid());
    ::waitpid(zombie, nullptr, 0);
}

TEST(SystemProcessInspector, TellsHowAnUnreapedProcessEndedUntilItIsReaped) {
    // An exit code, and a signal, as the parent's waitpid sees them.
    for (const bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "signalled" : "exited");
        // The child waits for the pipe to close, so it is surely still running when first asked.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        // The child closes its own copy of the write end first; otherwise its read would never see
        // the pipe close.
        if (child == 0) {
            ::close(go[1]);
            char byte;
            while (::read(go[0], &byte, 1) > 0) {
            }
            // Holds the child until SIGKILL comes, so that it cannot reach the normal exit with
            // code 3.
            if (signalled) ::pause();
            ::_exit(3);
        }
        ::close(go[0]);
        ASSERT_GT(child, 0);
        SystemProcessInspector inspector;
        const std::optional<quint64> ticks = inspector.startTicks(child);
        ASSERT_TRUE(ticks);
        EXPECT_FALSE(inspector.unreapedWaitStatus(child, *ticks)) << "it still runs";
        ::close(go[1]);
        if (signalled) ::kill(child, SIGKILL);
        ASSERT_TRUE(test::runUntil([&] { return inspector.unreapedWaitStatus(child, *ticks).has_value(); }));
        const int wait = *inspector.unreapedWaitStatus(child, *ticks);
        // The same pid with other start ticks stands for a different process, so no status is
        // given.
        EXPECT_FALSE(inspector.unreapedWaitStatus(child, *ticks + 1)) << "another process's start";
        int reaped = 0;
        ::waitpid(child, &reaped, 0);
        // The status has the raw encoding of waitpid: an exit code of 3 is 768 (3 times 256),
        // while SIGKILL is plain 9.
        EXPECT_EQ(wait, reaped);
        EXPECT_EQ(signalled ? WTERMSIG(wait) : WEXITSTATUS(wait), signalled ? SIGKILL : 3);
        EXPECT_FALSE(inspector.unreapedWaitStatus(child, *ticks)) << "reaped";
    }
}

TEST(SystemProcessInspector, ListsDescendantsBreadthFirstAndOpenFilesOnce) {
    test::TemporaryHome home;
    const QString held = home.filePath(QStringLiteral("held.txt"));
    test::writeFile(held, "x");
    // The shell holds the file on descriptor 3; its two sleeps inherit it.
    const Child child(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("exec 3<'%1'; sleep 30 & sleep 30 & wait").arg(held)});
    SystemProcessInspector inspector;
    // The shell needs a moment to start both sleeps. Its final wait keeps it alive as their
    // parent.
    ASSERT_TRUE(test::runUntil([&] { return inspector.descendants(child.pid()).size() == 2; }));
    for (const qint32 pid : inspector.descendants(child.pid()))
        EXPECT_EQ(inspector.parent(pid), child.pid());
    EXPECT_TRUE(inspector.descendantsOfAny({}).isEmpty());
    // A root that descends from another root is listed.
    const auto both = inspector.descendantsOfAny({::getpid(), child.pid()});
    EXPECT_TRUE(both.contains(child.pid()));

    ASSERT_TRUE(test::runUntil([&] { return inspector.openFiles(child.pid(), false).contains(held); }));
    // Three processes hold the file open, the shell and both sleeps, yet its path may appear only
    // once.
    EXPECT_EQ(inspector.openFiles(child.pid(), true).count(held), 1);
    EXPECT_TRUE(inspector.openFiles(0x7ffffff0, true).isEmpty());
}
