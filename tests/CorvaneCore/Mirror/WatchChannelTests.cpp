#include "CorvaneCore/Mirror/WatchChannel.h"

#include "../Machines/MachinesTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>

namespace corvane {
namespace watchchanneltests {

using namespace std::chrono_literals;
using WatchChannel::Seconds;

// The session has a path for awk but no recorded answer from it, and no separate mawk; the test of
// the awks adds those itself.
MirrorSession linuxSession(QList<MirroredRoot> roots) {
    MirrorSession session;
    session.report.system = RemoteConnectReport::Linux{};
    session.report.userland = RemoteConnectReport::Userland::gnu;
    session.report.stat = RemoteConnectReport::StatDialect::gnu;
    session.report.awkPath = QStringLiteral("/usr/bin/mawk");
    session.report.runtimeFolder = QStringLiteral("/run/user/1000/corvane");
    session.report.runtimeState = RemoteConnectReport::RuntimeReady{};
    session.report.toolPaths.insert(QStringLiteral("tmux"), QStringLiteral("/usr/bin/tmux"));
    session.roots = std::move(roots);
    return session;
}

MirroredRoot claudeRoot(QString path) {
    return {ProviderID::claudeCode, std::move(path),
            {StoragePattern(QStringLiteral("projects"), 2, QStringLiteral("*.jsonl"), StoragePattern::Kind::appendOnly)}};
}

// Two patterns of different kinds, so that a test can see one root give several entries, one of
// them for files directly in the root.
MirroredRoot codexRoot(QString path) {
    return {ProviderID::codex, std::move(path),
            {StoragePattern(QStringLiteral("sessions"), 4, QStringLiteral("*.jsonl"), StoragePattern::Kind::appendOnly),
             StoragePattern(QStringLiteral("."), 1, QStringLiteral("*.json"), StoragePattern::Kind::small)}};
}

TEST(WatchChannelPacingTests, fullListingComesAboutEveryThirtySecondsWithinFiveAndFifteenTicks) {
    // From one second up, the count is 30 divided by the seconds, held between 5 and 15: 2.5 gives
    // 12, 4 gives 7.5 and so 8, 1 gives 30 and so 15, 10 gives 3 and so 5. Below one second the
    // count is 5, though the division would reach the upper bound: 0.999 gives 5, not 15.
    const std::pair<double, int> cases[] = {{0.05, 5}, {0.5, 5}, {0.999, 5}, {1, 15}, {2, 15}, {2.5, 12}, {3, 10},
                                            {4, 8},    {5, 6},   {7, 5},     {10, 5}, {60, 5}};
    for (const auto& [seconds, every] : cases)
        EXPECT_EQ(WatchChannel::fullListingEvery(Seconds(seconds)), every) << seconds;
    // NaN fails every ordered comparison, so bounds alone need not catch it. It takes the lowest
    // count, as a negative pace does.
    EXPECT_EQ(WatchChannel::fullListingEvery(Seconds(std::nan(""))), 5);
    EXPECT_EQ(WatchChannel::fullListingEvery(Seconds(-3)), 5);
}

// The milliseconds are rounded, not cut off: 0.0015 s is 1.5 ms and becomes 2. A value too large
// for qint64 has to be bounded before it is converted, because in C++ converting an out-of-range
// double to an integer is undefined.
TEST(WatchChannelPacingTests, aReportedPaceBecomesWholeMilliseconds) {
    EXPECT_EQ(WatchChannel::interval(RemoteWatchPace{1, 0.0015}), 2ms);
    EXPECT_EQ(WatchChannel::interval(RemoteWatchPace{1, 2}), 2000ms);
    EXPECT_EQ(WatchChannel::interval(RemoteWatchPace{1, 86400}), 86400000ms);
    // Beyond what the parser lets through, still defined.
    EXPECT_EQ(WatchChannel::interval(RemoteWatchPace{1, 1e300}).count(), std::numeric_limits<qint64>::max());
}

TEST(WatchChannelPacingTests, thePaceFallsBackToTheSlowTickOnlyAfterCalmTicksThatAllAnswered) {
    // A new Pace wants the quick tick until calm ticks have shown that no agent is live. The first
    // argument of noteTick says whether the process sections answered, the second whether agents
    // are live.
    WatchChannel::Pace pace;
    EXPECT_EQ(pace.wanted(), 2000ms);
    pace.noteTick(true, false);
    pace.noteTick(true, false);
    EXPECT_EQ(pace.quietTicks, 2);
    // A tick whose process sections failed says nothing about the agents.
    pace.noteTick(false, false);
    EXPECT_EQ(pace.quietTicks, 2);
    // One tick with live agents throws away the two calm ones counted so far, so three new ones
    // are needed below.
    pace.noteTick(true, true);
    EXPECT_EQ(pace.quietTicks, 0);
    // The third calm tick in a row clears agentsLive and sets the counter back to 0, and the
    // wanted pace goes from 2 s to 10 s.
    for (int i = 0; i < 3; ++i) pace.noteTick(true, false);
    EXPECT_FALSE(pace.agentsLive);
    EXPECT_EQ(pace.quietTicks, 0);
    EXPECT_EQ(pace.wanted(), 10000ms);
    // Once the pace is slow, further calm ticks are not counted.
    pace.noteTick(true, false);
    EXPECT_EQ(pace.quietTicks, 0);
    // Watching files or hosting sessions each brings the quick tick back alone, while agentsLive
    // stays false. The first is switched off again before the second is tried, so that neither
    // hides the other.
    pace.watchesFiles = true;
    EXPECT_EQ(pace.wanted(), 2000ms);
    pace.watchesFiles = false;
    pace.hostsSessions = true;
    EXPECT_EQ(pace.wanted(), 2000ms);
}

TEST(WatchChannelParametersTests, takesTheComputersFactsAndTheRootsInNormalForm) {
    // The "/./" in the second root must be gone from every path and pattern made from it;
    // otherwise one folder would go by two spellings. The 7 and the 9 differ so that a swap of
    // listsSince and paceSince would show.
    auto session = linuxSession({claudeRoot(QStringLiteral("/home/u/.claude")), codexRoot(QStringLiteral("/home/u/./.codex"))});
    const auto parameters = WatchChannel::parameters(session, Seconds(0.01), 7, 9);
    EXPECT_EQ(parameters.processes, WatchChannelScript::ProcessDialect::linux);
    EXPECT_TRUE(parameters.findIsGNU);
    EXPECT_EQ(parameters.stat, RemoteConnectReport::StatDialect::gnu);
    EXPECT_EQ(parameters.awk, QStringLiteral("/usr/bin/mawk"));
    // True while the session records no awk answer. Once an answer has settled the choice, it is
    // false, as the test of the awks expects.
    EXPECT_TRUE(parameters.prefersMawk);
    EXPECT_EQ(parameters.tmux, QStringLiteral("/usr/bin/tmux"));
    EXPECT_EQ(parameters.runtimeFolder, QStringLiteral("/run/user/1000/corvane"));
    EXPECT_EQ(parameters.transcripts, QStringLiteral("/home/u/.claude/projects"));
    EXPECT_EQ(parameters.codexSessions, QStringLiteral("/home/u/.codex/sessions"));
    EXPECT_EQ(parameters.codexLocks, QStringLiteral("/home/u/.codex/thread-writer-locks"));
    EXPECT_EQ(parameters.transcriptDepth, 2);
    // The 0.01 s asked for is raised to 0.05 s, and the count of 5 below is the one for ticks
    // under a second.
    EXPECT_EQ(parameters.interval, 0.05);
    EXPECT_EQ(parameters.fullListingEvery, 5);
    EXPECT_EQ(parameters.procRoot, QStringLiteral("/proc"));
    EXPECT_EQ(parameters.listsSince, 7u);
    EXPECT_EQ(parameters.paceSince, 9u);
    // The patterns of all roots in one flat list, in the order of the roots and then of their
    // patterns, each entry repeating its root's path.
    const QList<RemoteWatchPattern> patterns{
        {"/home/u/.claude", "projects", 2, "*.jsonl", RemoteWatchPattern::Kind::appendOnly},
        {"/home/u/.codex", "sessions", 4, "*.jsonl", RemoteWatchPattern::Kind::appendOnly},
        {"/home/u/.codex", ".", 1, "*.json", RemoteWatchPattern::Kind::small}};
    EXPECT_EQ(parameters.patterns, patterns);
    EXPECT_EQ(WatchChannel::parameters(session, Seconds(2), 0, 0).fullListingEvery, 15);
}

TEST(WatchChannelParametersTests, missingFactsGiveTheirDefaultsAndAnUnknownSystemIsRefused) {
    auto session = linuxSession({claudeRoot(QStringLiteral("/home/u/.claude"))});
    session.report.awkPath.reset();
    session.report.runtimeFolder.reset();
    session.report.toolPaths.clear();
    session.report.userland = RemoteConnectReport::Userland::busybox;
    auto parameters = WatchChannel::parameters(session, Seconds(2), 0, 0);
    EXPECT_EQ(parameters.awk, QStringLiteral("awk"));
    // A missing runtime folder becomes an empty string, while a missing tmux stays without a
    // value.
    EXPECT_EQ(parameters.runtimeFolder, QString());
    EXPECT_EQ(parameters.tmux, std::nullopt);
    EXPECT_FALSE(parameters.findIsGNU);
    // Without a Codex root in the session there is no folder to name.
    EXPECT_EQ(parameters.codexSessions, std::nullopt);
    EXPECT_EQ(parameters.codexLocks, std::nullopt);

    session.report.system = RemoteConnectReport::Darwin{};
    EXPECT_EQ(WatchChannel::parameters(session, Seconds(2), 0, 0).processes,
              WatchChannelScript::ProcessDialect::darwin);

    session.report.system = RemoteConnectReport::Unsupported{QStringLiteral("plan9")};
    // Reaching ADD_FAILURE means the call returned. The text of the refusal is checked too, as it
    // has to name the system that was reported.
    try {
        WatchChannel::parameters(session, Seconds(2), 0, 0);
        ADD_FAILURE() << "not refused";
    } catch (const WatchChannel::Refusal& refusal) {
        EXPECT_EQ(refusal.description(), QStringLiteral("plan9 is not a system the watch channel reads"));
    }
}

// The loop runs the awk the connect found answering, mawk first; with none, the channel is refused with a sentence
// naming each awk and what it answered.
TEST(WatchChannelParametersTests, theAwkIsOneThatAnsweredAndNoneIsRefusedNamingEach) {
    using Said = RemoteConnectReport::ToolAnswer;
    // In each case awk is the answer of /usr/bin/mawk, the path linuxSession sets, and mawk that
    // of /opt/mawk, which is set only when the case has an answer for it. A case fills either
    // chosen or refusal, never both. When both awks answer, /opt/mawk wins; when only one does,
    // that one is taken, whichever it is.
    const struct {
        std::optional<Said> awk;
        std::optional<Said> mawk;
        std::optional<QString> chosen;
        QString refusal;
    } cases[] = {
        {Said::ok, Said::ok, QStringLiteral("/opt/mawk"), {}},
        {Said::ok, Said::unanswered, QStringLiteral("/usr/bin/mawk"), {}},
        {Said::wrong, Said::ok, QStringLiteral("/opt/mawk"), {}},
        {Said::silent, Said::unanswered, std::nullopt,
         QStringLiteral("Corvane can't use the awk there: /opt/mawk did not answer within 5 s; /usr/bin/mawk said nothing "
                        "when asked its version. Put mawk or gawk first on the login shell's PATH there.")},
        {Said::wrong, std::nullopt, std::nullopt,
         QStringLiteral("Corvane can't use the awk there: /usr/bin/mawk answered \u201C\uFFFDnot\u2026\u201D when asked "
                        "its version. Put mawk or gawk first on the login shell's PATH there.")},
        {Said::missing, std::nullopt, std::nullopt,
         QStringLiteral("Corvane can't use the awk there: there is no awk on the login shell's PATH. Put mawk or gawk "
                        "first on the login shell's PATH there.")},
    };
    for (const auto& item : cases) {
        auto session = linuxSession({claudeRoot(QStringLiteral("/home/u/.claude"))});
        session.report.awkAnswer = item.awk;
        session.report.awkVersion = item.awk == Said::wrong ? std::optional<QString>(QStringLiteral("\x1bnot\nawk"))
                                                            : std::nullopt;
        if (item.mawk) {
            session.report.mawkPath = QStringLiteral("/opt/mawk");
            session.report.mawkAnswer = item.mawk;
        }
        try {
            const auto parameters = WatchChannel::parameters(session, Seconds(2), 0, 0);
            EXPECT_EQ(parameters.awk, item.chosen);
            EXPECT_FALSE(parameters.prefersMawk);
            // Fails a case that should have been refused but returned parameters; the check of
            // chosen in the handler does the reverse.
            EXPECT_TRUE(item.refusal.isEmpty()) << item.refusal.toStdString();
        } catch (const WatchChannel::Refusal& refusal) {
            EXPECT_EQ(refusal.description(), item.refusal);
            EXPECT_FALSE(item.chosen);
        }
    }
}

TEST(WatchChannelParametersTests, codexLockFoldersAreThoseOfEveryCodexRoot) {
    // No session is a valid input and gives an empty set.
    EXPECT_TRUE(WatchChannel::codexLockFolders(nullptr).isEmpty());
    // The Claude root adds nothing, and "/a//b/" loses its doubled and trailing slashes before the
    // folder name is joined on.
    const auto session = linuxSession({claudeRoot(QStringLiteral("/home/u/.claude")), codexRoot(QStringLiteral("/a//b/")),
                                       codexRoot(QStringLiteral("/home/u/.codex"))});
    EXPECT_EQ(WatchChannel::codexLockFolders(&session),
              (QSet<QString>{QStringLiteral("/a/b/thread-writer-locks"),
                             QStringLiteral("/home/u/.codex/thread-writer-locks")}));
}

TEST(WatchChannelParametersTests, agentsAreLiveUnlessTheOnlyOneIsAnIdleCodexService) {
    const QString locks = QStringLiteral("/home/u/.codex/thread-writer-locks");
    struct Case {
        const char* what;
        std::optional<QString> arguments;
        QStringList open;
        bool live;
    };
    // An agent counts as live unless its arguments show an app-server with no lock open. To count,
    // a file must lie inside a lock folder and end in ".lock". The folder
    // "thread-writer-locks-old" begins with the same text, so comparing without the slash after
    // the name would wrongly accept it. Unreadable arguments count as live, since nothing then
    // shows the agent to be idle.
    const Case cases[] = {
        {"a service holding a lock", "/usr/bin/codex app-server", {locks + "/x.lock"}, true},
        {"a lock in a sibling folder", "/usr/bin/codex app-server", {locks + "-old/x.lock"}, false},
        {"not a lock", "/usr/bin/codex app-server", {locks + "/x.lck"}, false},
        {"a service with nothing open", "/usr/bin/codex app-server", {}, false},
        {"unreadable arguments", std::nullopt, {}, true},
        {"an agent", "/usr/bin/codex", {}, true},
    };
    for (const Case& c : cases) {
        RemoteWatchTables tables;
        RemoteAgent agent;
        agent.pid = 42;
        agent.arguments = c.arguments;
        tables.agents.insert(42, agent);
        // An agent with nothing open has no entry at all in openFiles, so the lookup has to cope
        // with a missing pid as well.
        if (!c.open.isEmpty()) tables.openFiles.insert(42, QSet<QString>(c.open.cbegin(), c.open.cend()));
        EXPECT_EQ(WatchChannel::agentsAreLive(tables, {locks}), c.live) << c.what;
    }
    // With no agents in the tables, nothing is live.
    EXPECT_FALSE(WatchChannel::agentsAreLive(RemoteWatchTables{}, {locks}));
}

TEST(WatchChannelParametersTests, theParserHasAlreadyPassedTheStartMark) {
    WatchChannelScript::Parameters parameters;
    parameters.awk = QStringLiteral("awk");
    parameters.procRoot = QStringLiteral("/proc");
    const WatchChannelScript script(parameters, true, QStringLiteral("CORVANE_WATCH_abc"));
    // The parser is handed out already started, so it can be fed a channel's output from the first
    // record without waiting for a mark, yet it still knows which mark belongs to its script.
    auto parser = WatchChannel::parser(script);
    EXPECT_TRUE(parser.hasStarted());
    EXPECT_EQ(parser.startMark(), QStringLiteral("CORVANE_WATCH_abc"));
}

// A stand-in for a running loop: a shell that notes each WINCH in a file, and each USR1 in another, so that a test
// can tell a signal that never came from one not yet handled.
class SignalledShell {
public:
    explicit SignalledShell(const QString& folder) : m_folder(folder) {
        // The folder is passed as $1 and not pasted into the script, so its characters need no
        // quoting. A shell runs a trap only once the command in the foreground has ended, so the
        // short sleep keeps the delay of a signal to about 50 ms.
        m_process.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("trap 'echo w >> \"$1/winch\"' WINCH; "
                                                              "trap 'echo u >> \"$1/usr1\"' USR1; "
                                                              "while :; do sleep 0.05; done"),
                         QStringLiteral("sh"), folder});
        m_process.waitForStarted();
    }
    ~SignalledShell() {
        // The shell loops for ever, so it has to be killed; the wait then collects it before the
        // QProcess is destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }
    qint32 pid() const { return qint32(m_process.processId()); }
    // The start time of the process, which together with the pid tells it from a later process
    // given the same pid. It is empty when the process can't be read.
    QString start() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        if (!stat.open(QIODevice::ReadOnly)) return {};
        const QByteArray line = stat.readAll();
        // The second field, the command name in brackets, may itself hold spaces and brackets, so
        // the line is cut after the last ") ". What is left begins with field 3, which puts the
        // start time, field 22, at index 22 - 3 = 19.
        return QString::fromLatin1(line.mid(line.lastIndexOf(") ") + 2)).split(u' ').value(19);
    }
    // Whether a WINCH came before a USR1 sent now was handled.
    bool gotWinch() {
        ::kill(pid(), SIGUSR1);
        // Waits at most 2000 times 5 ms, which is 10 s.
        for (int i = 0; i < 2000 && !QFile::exists(m_folder + "/usr1"); ++i) QThread::msleep(5);
        EXPECT_TRUE(QFile::exists(m_folder + "/usr1"));
        // Both notes are removed, so that the next call reports only signals sent after this one.
        QFile::remove(m_folder + "/usr1");
        const bool got = QFile::exists(m_folder + "/winch");
        QFile::remove(m_folder + "/winch");
        return got;
    }

private:
    QString m_folder;
    QProcess m_process;
};

TEST(WatchChannelPaceScriptTests, writesThePaceFileAndWakesOnlyTheLoopThatReportedItself) {
    for (const auto& shell : test::posixShells()) {
        if (QString::fromLatin1(shell.name) == u"bash") continue;
        SCOPED_TRACE(shell.name);
        QTemporaryDir scratch;
        // The quote, the space and the command substitution would each break a script that pasted
        // the path in unquoted. If the substitution ran, it would leave a file named PWNED, which
        // is looked for at the end.
        const QString runtime = scratch.path() + QStringLiteral("/it's $(touch PWNED) here");
        ASSERT_TRUE(QDir().mkpath(runtime));
        // Declared after scratch and so destroyed before it: the shell is gone when its folder is
        // removed.
        SignalledShell loop(scratch.path());
        ASSERT_FALSE(loop.start().isEmpty());
        const auto environment = test::scriptEnvironment(scratch.path());

        auto run = test::runScript(shell.command,
                                   WatchChannel::paceScript(runtime, 1735512345678, Seconds(0.5), {loop.pid(), loop.start()}),
                                   scratch.path(), environment);
        EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
        EXPECT_EQ(run.output, "written\n");
        QFile pace(runtime + "/pace");
        ASSERT_TRUE(pace.open(QIODevice::ReadOnly));
        // The line holds the number passed in, the seconds, and the full listing count for that
        // pace, here 5 for 0.5 s.
        EXPECT_EQ(pace.readAll(), "1735512345678 0.5 5\n");
        // The pid and the start time both match the running shell, so it gets the signal.
        EXPECT_TRUE(loop.gotWinch());

        // Another process under that pid, or none at all: the file is written and nobody is signalled.
        run = test::runScript(shell.command, WatchChannel::paceScript(runtime, 1735512345679, Seconds(10), {loop.pid(), "1"}),
                              scratch.path(), environment);
        EXPECT_EQ(run.output, "written\n");
        EXPECT_FALSE(loop.gotWinch());
        // Opened again by name, so that the check reads the file now at that path even if it was
        // replaced and not overwritten.
        pace.close();
        ASSERT_TRUE(pace.open(QIODevice::ReadOnly));
        EXPECT_EQ(pace.readAll(), "1735512345679 10 5\n");
        // This pid lies above the highest that Linux gives out, so no such process can exist. The
        // script must still report that it wrote the file.
        run = test::runScript(shell.command, WatchChannel::paceScript(runtime, 1735512345680, Seconds(3), {2147483600, "1"}),
                              scratch.path(), environment);
        EXPECT_EQ(run.output, "written\n");

        // After three runs only the pace file is left, with no temporary file beside it.
        EXPECT_EQ(QDir(runtime).entryList(QDir::Files), QStringList{"pace"});
        EXPECT_FALSE(QFile::exists(scratch.path() + "/PWNED"));
        EXPECT_FALSE(QFile::exists(runtime + "/PWNED"));
    }
}

TEST(WatchChannelPaceScriptTests, anUnwritableFolderPrintsNothingAndLeavesNoTemporaryFile) {
    for (const auto& shell : test::posixShells()) {
        if (QString::fromLatin1(shell.name) == u"bash") continue;
        SCOPED_TRACE(shell.name);
        QTemporaryDir scratch;
        // A runtime folder that is a file (so no one, root included, can write in it).
        const QString runtime = scratch.path() + QStringLiteral("/run");
        QFile file(runtime);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // The write fails before there is any pace to announce, so the script must exit with 1 and
        // print nothing; the word "written" is what tells a caller that the file is in place.
        auto run = test::runScript(shell.command, WatchChannel::paceScript(runtime, 5, Seconds(2), {1, "1"}),
                                   scratch.path(), test::scriptEnvironment(scratch.path()));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "");
        // The parent folder is checked as well, since a temporary file could have been put next to
        // the runtime path.
        EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files), QStringList{"run"});
        // A folder that does not exist: nothing can be written.
        run = test::runScript(shell.command, WatchChannel::paceScript(scratch.path() + "/none", 6, Seconds(2), {1, "1"}),
                              scratch.path(), test::scriptEnvironment(scratch.path()));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "");
    }
}

} // namespace watchchanneltests
} // namespace corvane
