/*
 * Checks how a provider finds running Codex sessions: it looks at the open files of processes
 * named codex and takes a lock file under "thread-writer-locks" as proof that the process has that
 * thread. Some tests run real processes that hold real files, and wait with runUntil until the
 * files are seen open before they survey. Others put a FakeProcessTable in the inspector's place,
 * to produce refusals and silence at will. What could not be read is told through the survey's
 * coverage, apart from its records.
 */
#include "CodexTestSupport.h"
#include "support/FakeProcessTable.h"

#include "CorvaneProviders/Codex/CodexThreadLocks.h"
#include "CorvaneProviders/Codex/CodexTurnCache.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString thread = QStringLiteral("11111111-2222-4333-8444-555555555555");
// Differs from the other ID in the last digit alone, so comparing anything less than the whole ID
// would mix the two up.
const QString otherThread = QStringLiteral("11111111-2222-4333-8444-555555555556");

// A program named "codex" (a copy of bash) that runs `script` with the given arguments.
class FakeCodexProcess {
public:
    // After "-c" and the script, bash takes the next argument as $0, so "codex" fills that place
    // and the caller's arguments start at $1.
    FakeCodexProcess(const CodexWorld& world, const QString& script, const QStringList& arguments) {
        const QString program = world.bin() + QStringLiteral("/codex");
        // It has to be a copy: a process started through a symbolic link shows the link's target
        // as its executable, which would be bash. A second process in the same world uses the same
        // copy.
        if (!QFile::exists(program)) {
            QFile::copy(QStringLiteral("/bin/bash"), program);
            QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        }
        m_process.setProgram(program);
        m_process.setArguments(QStringList{QStringLiteral("-c"), script, QStringLiteral("codex")} +
                               arguments);
        m_process.start();
        // This tells only that the program has started, not that the script has opened its files,
        // so a test must still wait for those.
        m_process.waitForStarted();
    }
    // The tests declare the process after its world, so it is ended and reaped here before the
    // world's folders go.
    ~FakeCodexProcess() {
        m_process.kill();
        m_process.waitForFinished();
    }
    qint32 pid() const { return qint32(m_process.processId()); }

private:
    QProcess m_process;
};

// With `descendants` set, files held by processes that `pid` started count as well.
bool holds(const ProcessInspecting& inspector, qint32 pid, const QString& path, bool descendants) {
    return inspector.openFiles(pid, descendants).contains(path);
}

} // namespace

TEST(CodexLiveSessions, FindsThreadsWhoseLockARunningCodexHolds) {
    CodexWorld world;
    const QString locks = world.codexHome() + QStringLiteral("/thread-writer-locks");
    const QString lock = locks + u'/' + thread + QStringLiteral(".lock");
    // Lies in the right folder with the right ending, but its name is not a thread ID, so holding
    // it open must not produce a record.
    const QString ignored = locks + QStringLiteral("/notes.lock");
    const QString rollout = world.day() + u'/' + rolloutName(thread);
    writeFile(lock, QByteArray());
    writeFile(ignored, QByteArray());
    writeFile(
        rollout,
        headerLine(thread) +
            R"({"timestamp":"2025-03-01T10:00:00Z","type":"event_msg","payload":{"type":"task_complete"}})"
            "\n");

    const CodexProvider provider = world.provider();
    // No Codex is running yet. That is a complete survey with no records, which is not the same as
    // one that could not be made.
    LiveSessionSurvey survey = runTask(provider.liveSessions());
    EXPECT_EQ(survey.coverage, LiveSessionSurvey::Coverage::complete());
    EXPECT_TRUE(survey.records.isEmpty());

    // Opens the lock, the rollout and the ignored file as descriptors 3, 4 and 5. The loop keeps
    // bash itself alive: it may replace itself with a script's last command, and the process would
    // then no longer be a codex.
    FakeCodexProcess codex(world,
                           QStringLiteral("exec 3<\"$1\" 4<\"$2\" 5<\"$3\"; while :; do sleep 0.2; done"),
                           {lock, rollout, ignored});
    ASSERT_TRUE(runUntil([&] { return holds(*world.inspector, codex.pid(), lock, false); }));
    survey = runTask(provider.liveSessions());
    ASSERT_EQ(survey.records.size(), 1);
    const LiveSessionRecord& record = survey.records.first();
    EXPECT_EQ(record.pid, codex.pid());
    EXPECT_EQ(record.sessionID, ProviderSessionID(thread));
    EXPECT_TRUE(record.processStartTicks);
    EXPECT_TRUE(record.workingDirectory);
    // Comes from the rollout the process has open: its last event is "task_complete", so the
    // session is waiting for input.
    EXPECT_EQ(record.transcriptActivity, (ReportedActivity{SessionState::waitingForInput(), std::nullopt}));
    EXPECT_EQ(record.reportedActivity(), record.transcriptActivity);
    // Reading the rollout left one entry in the provider's cache; the survey before it had no
    // session to read for.
    EXPECT_EQ(provider.turnCache()->count(), 1);
}

TEST(CodexLiveSessions, ALockHeldByACodexChildCountsForTheCodex) {
    CodexWorld world;
    const QString lock =
        world.codexHome() + QStringLiteral("/thread-writer-locks/") + otherThread + QStringLiteral(".lock");
    writeFile(lock, QByteArray());
    // The codex opens nothing itself. Its child opens the lock and becomes sleep, which keeps the
    // descriptor across exec, while "wait" keeps the parent running. The record must carry the
    // parent's pid.
    FakeCodexProcess codex(
        world, QStringLiteral("/bin/sh -c 'exec 3<\"$1\"; exec sleep 30' child \"$1\" & wait"), {lock});
    ASSERT_TRUE(runUntil([&] { return holds(*world.inspector, codex.pid(), lock, true); }));
    const LiveSessionSurvey survey = runTask(world.provider().liveSessions());
    ASSERT_EQ(survey.records.size(), 1);
    EXPECT_EQ(survey.records.first().pid, codex.pid());
    EXPECT_FALSE(survey.records.first().transcriptActivity); // its rollout is not open
}

// Another account's Codex holds none of this account's locks: the survey leaves it out and is whole.
TEST(CodexLiveSessions, ACodexOfAnotherAccountIsLeftOut) {
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Only root may start a process under another user ID, so elsewhere the test is skipped rather
    // than failed.
    if (setpriv.isEmpty() || ::geteuid() != 0) GTEST_SKIP() << "needs root and setpriv, to run as another account";
    CodexWorld world;
    const QString lock = world.codexHome() + QStringLiteral("/thread-writer-locks/") + thread + QStringLiteral(".lock");
    writeFile(lock, QByteArray());
    FakeCodexProcess mine(world, QStringLiteral("exec 3<\"$1\"; while :; do sleep 0.2; done"), {lock});
    QTemporaryDir elsewhere;
    QDir().mkpath(elsewhere.filePath(QStringLiteral("bin")));
    const QString theirs = elsewhere.filePath(QStringLiteral("bin/codex"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), theirs));
    // QTemporaryDir makes a folder that only its owner may enter. The other account needs to pass
    // through both folders and run the program, so read and execute are granted to everyone.
    for (const QString& path : {elsewhere.path(), elsewhere.filePath(QStringLiteral("bin")), theirs})
        QFile::setPermissions(path, QFileDevice::Permissions(0x7755));
    QProcess other;
    other.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups"), theirs, QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    const auto listed = [&] {
        for (const RunningProcess& process : world.inspector->processes({QStringLiteral("codex")}))
            if (process.pid == qint32(other.processId())) return true;
        return false;
    };
    // setpriv turns into the program by exec under the same pid. Without this wait the process
    // might still be setpriv, and its absence from the list would prove nothing about accounts.
    ASSERT_TRUE(runUntil([&] {
        return QFileInfo(QStringLiteral("/proc/%1/exe").arg(other.processId())).symLinkTarget() == theirs;
    }));
    ASSERT_TRUE(runUntil([&] { return holds(*world.inspector, mine.pid(), lock, false); }));

    const LiveSessionSurvey survey = runTask(world.provider().liveSessions());
    EXPECT_EQ(survey.coverage, LiveSessionSurvey::Coverage::complete());
    ASSERT_EQ(survey.records.size(), 1);
    EXPECT_EQ(survey.records.first().pid, mine.pid());
    // The inspector does not list the process at all, so it cannot count as one that could not be
    // read, and the coverage stays complete.
    EXPECT_FALSE(listed());
    other.kill();
    other.waitForFinished();
}

TEST(CodexLiveSessions, FoldsFailuresIntoTheCoverage) {
    CodexWorld world;
    auto table = std::make_shared<FakeProcessTable>();
    world.inspector = table;
    world.domain = ProcessDomain::machine(std::nullopt);
    // The lock folder does not exist yet, and that makes the survey unavailable rather than empty.
    EXPECT_EQ(runTask(world.provider().liveSessions()).coverage,
              LiveSessionSurvey::Coverage::unavailable(CodexThreadLocks::noRegisterReason()));

    const QString locks = world.codexHome() + QStringLiteral("/thread-writer-locks");
    QDir().mkpath(locks);
    // Five processes, 10 to 14, each hold the same two files. In the first path "." drops out,
    // "x/.." cancels and the double slash folds, leaving the plain lock path. The second ends in
    // ".LOCK" and does not count.
    for (qint32 pid = 10; pid < 15; ++pid) {
        // Textually equal paths match on another computer.
        table->add({.pid = pid,
                    .executablePath = QStringLiteral("/opt/bin/codex"),
                    .openFiles = {locks + QStringLiteral("/./x/..//") + thread + QStringLiteral(".lock"),
                                  locks + u'/' + otherThread + QStringLiteral(".LOCK")}});
    }
    // Of the five, 11 and 13 refuse, which gives "2 of 5". The readable ones, 10, 12 and 14, still
    // give a record each, though all hold the lock of the same thread.
    table->refuseOpenFiles(11);
    table->refuseOpenFiles(13);
    LiveSessionSurvey survey = runTask(world.provider().liveSessions());
    EXPECT_EQ(survey.coverage,
              LiveSessionSurvey::Coverage::partial(2, 5, LiveSessionSurvey::Coverage::Counted::processes));
    EXPECT_EQ(survey.coverage.shortfall(), QStringLiteral("2 of 5 processes could not be read"));
    ASSERT_EQ(survey.records.size(), 3);
    EXPECT_EQ(survey.records.first().pid, 10);

    // If the inspector gives no answer, nothing from the earlier survey is kept: the whole result
    // is compared here, not just its coverage.
    table->answerInTurn({false});
    EXPECT_EQ(runTask(world.provider().liveSessions()),
              LiveSessionSurvey::unavailable(CodexThreadLocks::notAnsweringReason()));
}

// The paths are tidied as text alone, with no look at the file system, so ".." simply removes the
// name before it. An empty path becomes the root.
TEST(CodexLiveSessions, TextualPathsAndRolloutNames) {
    EXPECT_EQ(CodexThreadLocks::textualPath(QStringLiteral("/a/./b")), QStringLiteral("/a/b"));
    EXPECT_EQ(CodexThreadLocks::textualPath(QStringLiteral("/a//b/")), QStringLiteral("/a/b"));
    EXPECT_EQ(CodexThreadLocks::textualPath(QStringLiteral("/a/x/../b")), QStringLiteral("/a/b"));
    EXPECT_EQ(CodexThreadLocks::textualPath(QString()), QStringLiteral("/"));
    const QStringList open{QStringLiteral("/s/rollout-x") + thread + QStringLiteral(".jsonl"),
                           QStringLiteral("/s/rollout-1-") + thread + QStringLiteral(".jsonl")};
    // The first name has the ID directly after "x", with no hyphen between them, so only the
    // second is taken as this thread's rollout.
    EXPECT_EQ(CodexThreadLocks::rollout(ProviderSessionID(thread), open), open[1]);
}
