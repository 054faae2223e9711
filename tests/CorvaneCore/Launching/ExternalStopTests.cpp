/*
 * Checks that a process is proven by its pid and start before it is hung up, at two levels. The
 * script tests build a shell body, read its one-word answer and run it under dash and bash on real
 * processes or a made-up proc folder. The guard tests go through RemoteFixture: the guard compares
 * the caller's start with the machine's process table, sends one signalling script, then sends
 * scripts that only look until the process is gone or the grace is over. The runner counts its
 * runs, which shows whether a refusal came before anything was sent.
 */
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Launching/ExternalStopScript.h"
#include "CorvaneCore/Launching/LaunchGuard.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "LaunchingTestSupport.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Answer = ExternalStopScript::Answer;
using ExternalStopScript::StartText;
using ExternalStopScript::StartTicks;

TEST(ExternalStopScript, BodyQuotesEveryWordAndProvesBeforeSignalling) {
    const auto ticks = ExternalStopScript::script(4242, StartTicks{987654}, "/proc", true);
    EXPECT_TRUE(ticks.startMark.startsWith("CORVANE_"));
    EXPECT_EQ(ticks.startMark.size(), 8 + 32);
    const auto lines = ticks.body.split('\n');
    // Two assignments, eight lines of proof and one of action, so the last comparison is lines[9],
    // just ahead of the action in lines[10]. The start-text form below has eleven lines of proof,
    // which puts the same two at 12 and 13.
    ASSERT_EQ(lines.size(), 2 + 8 + 1);
    EXPECT_EQ(lines[0], "vq_p=4242");
    EXPECT_EQ(lines[1], "vq_proc='/proc'");
    EXPECT_TRUE(lines[9].endsWith("= '987654' ] || { echo another; exit 0; }"));
    EXPECT_FALSE(ticks.body.endsWith('\n'));
    EXPECT_NE(ticks.startMark, ExternalStopScript::script(4242, StartTicks{987654}, "/proc", true).startMark);

    const auto text = ExternalStopScript::script(7, StartText{"Tue Dec 15 09:05:07 2026"}, "/it's", false);
    const auto textLines = text.body.split('\n');
    ASSERT_EQ(textLines.size(), 2 + 11 + 1);
    EXPECT_EQ(textLines[1], "vq_proc='/it'\\''s'");
    EXPECT_EQ(textLines[12], "[ \"$*\" = 'Tue Dec 15 09:05:07 2026' ] || { echo another; exit 0; }");
    EXPECT_EQ(textLines[13], "echo still");

    // The 900 ms are cut off and not rounded up: 09:05:07.900 gives 09:05:07.
    const auto seen = Date::fromQDateTime(QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7, 900), QTimeZone::utc()));
    EXPECT_EQ(ExternalStopScript::startText(seen), "Tue Dec 15 09:05:07 2026");
    // A one-digit day is not padded. The body compares the whole text with "$*", which joins words
    // by single spaces under the default IFS, so a second space would break the match.
    EXPECT_EQ(ExternalStopScript::startText(Date::fromQDateTime(
                  QDateTime(QDate(2026, 1, 5), QTime(23, 0, 0), QTimeZone::utc()))),
              "Mon Jan 5 23:00:00 2026");
}

TEST(ExternalStopScript, ReadsOnlyTheExactWords) {
    // Space around the word is allowed, but a capital letter or a second word makes the answer
    // unreadable. The script's own word unknown is also read as unreadable, the same as empty
    // output.
    const QList<std::pair<QByteArray, Answer>> cases{
        {"sent\n\n\n", Answer::sent}, {"  still\n", Answer::still}, {"gone", Answer::gone},
        {"another\n", Answer::another}, {"refused\n", Answer::refused}, {"Sent\n", Answer::unreadable},
        {"unknown\n", Answer::unreadable}, {"", Answer::unreadable}, {"sent\nsent\n", Answer::unreadable},
        {"\xff\xfe", Answer::unreadable},
    };
    for (const auto& [output, expected] : cases)
        EXPECT_EQ(ExternalStopScript::answer(output), expected) << output.toStdString();
}

// A real process to prove and hang up; its program name holds ") " as a stat line's name may.
struct Sleeper {
    // Declared before the process, so it is destroyed after it and the copied program stays in
    // place while the process runs.
    QTemporaryDir folder;
    QProcess process;
    explicit Sleeper(const QStringList& arguments = {"600"}) {
        // A stat line shows this name as (a) b (c), so its fields have to be counted from the last
        // closing parenthesis. Counting from the first would look for the start ticks in the wrong
        // place.
        const auto program = folder.filePath("a) b (c");
        QFile::copy("/bin/sleep", program);
        process.start(program, arguments);
        process.waitForStarted();
    }
    ~Sleeper() {
        process.kill();
        process.waitForFinished();
    }
    qint32 pid() const { return static_cast<qint32>(process.processId()); }
};

// A non-empty before is a command that wraps the shell: its first word becomes the program, and
// the shell with its -c body follows the other words.
QString runBody(const QString& shell, const RemoteScript& script, const QStringList& before = {}) {
    QProcess run;
    run.start(before.isEmpty() ? shell : before.first(), before.isEmpty() ? QStringList{"-c", script.body}
                                                                     : before.mid(1) + QStringList{shell, "-c", script.body});
    run.waitForFinished();
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
}

// The order matters: looks and refusals come first because the sleeper has to survive them, then
// one body signals it, then looks find it gone. Switching to user 65534 with setpriv takes the
// privilege to change users, so the refused case depends on having it.
TEST(ExternalStopScript, ProvesAndSignalsRealProcessesUnderDashAndBash) {
    SystemProcessInspector inspector;
    for (const QString shell : {"/bin/dash", "/bin/bash"}) {
        SCOPED_TRACE(shell.toStdString());
        Sleeper sleeper;
        const auto pid = sleeper.pid();
        const auto ticks = *inspector.startTicks(pid);
        const auto text = ExternalStopScript::startText(*inspector.startTime(pid));
        for (const ExternalStopScript::Proof& proof : {ExternalStopScript::Proof(StartTicks{ticks}),
                                                       ExternalStopScript::Proof(StartText{text})}) {
            EXPECT_EQ(runBody(shell, ExternalStopScript::script(pid, proof, "/proc", false)), "still");
        }
        EXPECT_EQ(runBody(shell, ExternalStopScript::script(pid, StartTicks{ticks + 1}, "/proc", true)), "another");
        EXPECT_EQ(runBody(shell, ExternalStopScript::script(pid, StartText{"Tue Dec 15 09:05:07 2026"}, "/proc", true)),
                  "another");
        // Another user may read the proof but not signal the process.
        EXPECT_EQ(runBody(shell, ExternalStopScript::script(pid, StartTicks{ticks}, "/proc", true),
                          {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}),
                  "refused");
        EXPECT_EQ(sleeper.process.state(), QProcess::Running);

        EXPECT_EQ(runBody(shell, ExternalStopScript::script(pid, StartText{text}, "/proc", true)), "sent");
        // Waiting also reaps the process. Until then its /proc entry would remain, and the two
        // looks below expect it to be gone.
        ASSERT_TRUE(sleeper.process.waitForFinished(5000));
        EXPECT_EQ(sleeper.process.exitStatus(), QProcess::CrashExit); // ended by the hang-up
        EXPECT_EQ(runBody(shell, ExternalStopScript::script(pid, StartTicks{ticks}, "/proc", false)), "gone");
        EXPECT_EQ(runBody(shell, ExternalStopScript::script(pid, StartText{text}, "/proc", false)), "gone");
    }
}

TEST(ExternalStopScript, AnUnreadableStatIsUnknownNeverSignalled) {
    QTemporaryDir procRoot;
    // 77 has a folder but no stat file, so its start cannot be read and the answer is unknown. 78
    // has no folder at all, which counts as gone.
    QDir(procRoot.path()).mkdir("77");
    for (const QString shell : {"/bin/dash", "/bin/bash"}) {
        EXPECT_EQ(runBody(shell, ExternalStopScript::script(77, StartTicks{5}, procRoot.path(), true)), "unknown");
        EXPECT_EQ(runBody(shell, ExternalStopScript::script(78, StartTicks{5}, procRoot.path(), true)), "gone");
        // The name here is "x) y". After it, S is field 3 and the numbers 1 to 18 are fields 4 to
        // 21, so 55 is field 22, the start ticks. Ticks of 56 therefore mean another process.
        writeFile(procRoot.filePath("79/stat"), "79 (x) y) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 55 20\n");
        EXPECT_EQ(runBody(shell, ExternalStopScript::script(79, StartTicks{55}, procRoot.path(), false)), "still");
        EXPECT_EQ(runBody(shell, ExternalStopScript::script(79, StartTicks{56}, procRoot.path(), false)), "another");
    }
}

// Another computer reached through the fake link; its process table is this computer's /proc.
struct RemoteFixture {
    MachineID machine = otherMachine();
    std::shared_ptr<ProcessInspecting> inspector;
    std::shared_ptr<LocalShellRunner> runner = std::make_shared<LocalShellRunner>();
    std::optional<RemoteError> refreshFails;
    std::shared_ptr<ProviderRegistry> registry;
    LaunchGuard guard;

    explicit RemoteFixture(std::shared_ptr<ProcessInspecting> table = std::make_shared<SystemProcessInspector>(),
                           std::chrono::milliseconds grace = std::chrono::milliseconds(1200))
        : inspector(std::move(table))
        , registry(std::make_shared<ProviderRegistry>(QList<std::shared_ptr<const SessionProvider>>{},
                                                      portsWith(std::make_shared<FakeProcessTable>())))
        , guard(registry, std::make_shared<SystemWallClock>(), grace, {}) {
        // The link captures this fixture, so the fixture must stay where it was built. Setting
        // refreshFails later changes what the next refresh does, with no need to register the
        // machine again.
        ProviderRegistry::MachineLink link{.refresh = [this]() -> QCoro::Task<> {
                                               if (refreshFails) throw *refreshFails;
                                               co_return;
                                           },
                                           .remote = runner};
        registry->add({machine, ProviderID::claudeCode}, std::make_shared<RegisterProvider>(ProviderID::claudeCode),
                      portsWith(inspector, link));
    }
    bool stop(qint32 pid, Date startedAt, std::optional<quint64> ticks) {
        return runTask(guard.stop(ProcessRef::remote(machine, pid), startedAt, ticks));
    }
};

TEST(LaunchGuardStop, HangsUpAProvenProcessAndWatchesItEnd) {
    RemoteFixture remote;
    Sleeper sleeper;
    const auto pid = sleeper.pid();
    const auto ticks = *remote.inspector->startTicks(pid);
    const auto started = *remote.inspector->startTime(pid);

    // Five refusals, none of which reaches the runner: a local process, a machine not in the
    // registry, a failed refresh, ticks that differ from the table's, and no ticks although the
    // table knows them. A failed refresh comes back as false and not as an exception.
    EXPECT_FALSE(runTask(remote.guard.stop(ProcessRef::local(pid), started, ticks)));
    EXPECT_FALSE(runTask(remote.guard.stop(ProcessRef::remote(*MachineID::fromRaw("ba9876543210"), pid), started, ticks)));
    remote.refreshFails = RemoteError::notConnected();
    EXPECT_FALSE(remote.stop(pid, started, ticks));
    remote.refreshFails.reset();
    EXPECT_FALSE(remote.stop(pid, started, ticks + 1));
    EXPECT_FALSE(remote.stop(pid, started, std::nullopt));
    EXPECT_EQ(remote.runner->runs, 0);
    EXPECT_EQ(sleeper.process.state(), QProcess::Running);

    // The hang-up ends the process; QProcess reaps it once the event loop runs, and a look then
    // finds it gone.
    EXPECT_TRUE(remote.stop(pid, started, ticks));
    EXPECT_GE(remote.runner->runs, 2);
    EXPECT_EQ(sleeper.process.state(), QProcess::NotRunning);
}

TEST(LaunchGuardStop, NeverSignalsCodexServiceAndGivesUpOnAProcessThatIgnoresTheHangUp) {
    RemoteFixture remote;
    QTemporaryDir folder;
    const auto program = folder.filePath("codex");
    // The script ignores HUP first and only then creates a file named after itself and its
    // argument, such as codex.exec. Waiting for that file makes sure the signal cannot arrive
    // before the trap is set.
    writeFile(program, "#!/bin/sh\ntrap '' HUP\n: > \"$0.$1\"\nwhile :; do sleep 1; done\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    QProcess service, stubborn;
    service.start(program, {"app-server"});
    stubborn.start(program, {"exec"});
    ASSERT_TRUE(service.waitForStarted() && stubborn.waitForStarted());
    ASSERT_TRUE(runUntil([&] { return QFile::exists(program + ".exec"); })); // the hang-up is ignored from now on
    const auto servicePid = static_cast<qint32>(service.processId());
    EXPECT_FALSE(remote.stop(servicePid, *remote.inspector->startTime(servicePid), remote.inspector->startTicks(servicePid)));
    EXPECT_EQ(remote.runner->runs, 0);

    const auto pid = static_cast<qint32>(stubborn.processId());
    EXPECT_FALSE(remote.stop(pid, *remote.inspector->startTime(pid), remote.inspector->startTicks(pid)));
    EXPECT_GE(remote.runner->runs, 3); // the hang-up, then looks every 0.3 s for the grace
    // Only the first script may carry the signal. The later ones are looks, so a process that
    // ignores the hang-up is not signalled again.
    EXPECT_EQ(remote.runner->scripts.first().body.count("kill -s HUP"), 1);
    for (qsizetype index = 1; index < remote.runner->scripts.size(); ++index)
        EXPECT_FALSE(remote.runner->scripts[index].body.contains("kill -s HUP"));
    EXPECT_EQ(stubborn.state(), QProcess::Running);
    for (auto* process : {&service, &stubborn}) {
        process->kill();
        process->waitForFinished();
    }
}

TEST(LaunchGuardStop, WithoutTicksTheStartTimeMustLieWithinTwoSeconds) {
    const Date started(800000000.0);
    auto table = std::make_shared<FakeProcessTable>();
    table->add({.pid = 90, .startedAt = started});
    table->supplyDetails(false);
    struct Case {
        double offset;
        QList<QByteArray> answers;
        bool stopped;
        int runs;
    };
    // The limit of 2 s is inclusive in both directions, while 2.1 s is refused with no run. The
    // answer another depends on when it comes: after sent it means that the signalled process is
    // gone and its pid reused, so the stop succeeded; as the first answer it means that nothing
    // was signalled, so the stop failed after one run.
    const QList<Case> cases{
        {2.0, {"gone\n"}, true, 1},       {-2.0, {"sent\n", "another\n"}, true, 2},
        {2.1, {"gone\n"}, false, 0},      {0, {"another\n"}, false, 1},
        {0, {"refused\n"}, false, 1},     {0, {"unknown\n"}, false, 1},
    };
    for (const auto& c : cases) {
        RemoteFixture remote(table);
        remote.runner->answers = c.answers;
        EXPECT_EQ(remote.stop(90, Date(started.secondsSinceReference() + c.offset), std::nullopt), c.stopped) << c.offset;
        EXPECT_EQ(remote.runner->runs, c.runs) << c.offset;
        if (c.runs > 0) {
            // The script carries the start time from the process table, not the caller's: with an
            // offset of 2.0 the body still holds the text for started itself.
            EXPECT_TRUE(remote.runner->scripts.first().body.contains(ExternalStopScript::startText(started)));
        }
    }
    RemoteFixture remote(table);
    EXPECT_FALSE(remote.stop(90, started, 12)); // ticks given, but the computer knows none
    EXPECT_EQ(remote.runner->runs, 0);
}

} // namespace
} // namespace corvane::test
