/*
 * Checks how TmuxServer words its tmux commands, reads tmux's answers and decides whether a server
 * is there. Most tests hand it a RecordingRunner: the answer callback plays tmux, and the
 * arguments list keeps each command line in order for the expectations. The process inspector is
 * the second input, because tmux's words alone do not settle whether a server still holds the
 * socket. The command line and the fake process tables share one socket path, so the two inputs
 * agree. A few tests work on real things instead: files in a temporary home, a lookup that finds
 * no tmux, and a forked child.
 */
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Platform/TmuxServer_p.h"

#include "TmuxTestSupport.h"
#include "support/Coroutines.h"
#include "support/FakeProcessTable.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using test::answered;
using test::failed;

namespace {

// Without an inspector argument the server looks at the real processes of the machine. Tests whose
// result hangs on who holds the socket pass a fake table instead.
TmuxServer
recordingServer(const std::shared_ptr<test::RecordingRunner>& runner,
                std::shared_ptr<ProcessInspecting> inspector = std::make_shared<SystemProcessInspector>()) {
    return TmuxServer(QStringLiteral("/usr/bin/tmux"), QStringLiteral("/s/tmux.sock"),
                      QStringLiteral("/s/tmux.conf"), runner, std::move(inspector));
}

// One tmux process that holds the socket path, as a server left running would.
std::shared_ptr<ProcessInspecting> serverHoldingTable() {
    auto table = std::make_shared<test::FakeProcessTable>();
    // The socket after -S is the one recordingServer uses. With another path this process would
    // not count as the holder, and the tests of a refusing server would see no server at all.
    table->add({.pid = 4242,
                .parent = 1,
                .executablePath = QStringLiteral("/usr/bin/tmux"),
                .arguments = QStringList{"tmux", "-S", "/s/tmux.sock", "new-session"}});
    return table;
}

// A server on its way out, its last session gone: its process is in the table for the first `looks` scans.
class ExitingServerTable final : public ProcessInspecting {
public:
    explicit ExitingServerTable(int looks)
        : m_held(serverHoldingTable())
        , m_looks(looks) {}
    // Each call counts as one look, the empty ones too. With looks = 3, calls 1 to 3 list the
    // process and call 4 returns nothing, so seen() is then 4.
    QList<RunningProcess> processes(const QSet<QString>& named) const override {
        return ++m_seen > m_looks ? QList<RunningProcess>() : m_held->processes(named);
    }
    QStringList openFiles(qint32 pid, bool descendants) const override { return m_held->openFiles(pid, descendants); }
    QList<qint32> descendantsOfAny(const QSet<qint32>& pids) const override { return m_held->descendantsOfAny(pids); }
    std::optional<Date> startTime(qint32 pid) const override { return m_held->startTime(pid); }
    std::optional<QStringList> arguments(qint32 pid) const override { return m_held->arguments(pid); }
    int seen() const { return m_seen; }

private:
    std::shared_ptr<ProcessInspecting> m_held;
    int m_looks;
    // Mutable because processes() is const in the interface yet has to count its calls. Atomic so
    // that the count also holds if scans run on another thread.
    mutable std::atomic<int> m_seen{0};
};

} // namespace

TEST(TmuxServer, RunPutsTheServerOptionsFirstAndNOnlyWhenItMustNotStartOne) {
    auto runner = std::make_shared<test::RecordingRunner>();
    QList<Command> commands;
    runner->answer = [&](const Command& command) {
        commands.append(command);
        return CommandResult{};
    };
    const auto server = recordingServer(runner);
    // The flag tells whether the command may start a server: false adds -N, true leaves it out.
    // The expected lists below differ in that one word.
    test::runTask(server.run({QStringLiteral("has-session")}, false));
    test::runTask(server.run({QStringLiteral("has-session")}, true));
    ASSERT_EQ(commands.size(), 2);
    // Order matters here: -u, -S, -f and -N are options of tmux itself and have to stand before
    // the command name. The first five words are the same for both calls, which is why later tests
    // skip them with mid(5).
    EXPECT_EQ(commands[0].arguments,
              QStringList({"-u", "-S", "/s/tmux.sock", "-f", "/s/tmux.conf", "-N", "has-session"}));
    EXPECT_EQ(commands[1].arguments,
              QStringList({"-u", "-S", "/s/tmux.sock", "-f", "/s/tmux.conf", "has-session"}));
    EXPECT_EQ(commands[0].executable, QStringLiteral("/usr/bin/tmux"));
    // The environment is inherited, with TMUX overlaid by an empty value. tmux reads that variable
    // to tell that it runs inside another tmux, so an inherited value would affect the commands
    // sent here.
    EXPECT_EQ(commands[0].environment, (QMap<QString, QString>{{"TMUX", ""}}));
    EXPECT_TRUE(commands[0].inheritsEnvironment);
    EXPECT_EQ(commands[0].timeout, std::chrono::seconds(5));
    EXPECT_EQ(commands[0].outputLimit, 16777216);
}

TEST(TmuxServer, SocketPathFitsUpToLinuxLimit) {
    auto runner = std::make_shared<test::RecordingRunner>();
    // The length counts the leading slash, hence length - 1 letters after it. The inspector is
    // null because this check looks at the path alone.
    auto withSocket = [&](qsizetype length) {
        return TmuxServer(QStringLiteral("/usr/bin/tmux"), u'/' + QString(length - 1, u'a'),
                          QStringLiteral("/c"), runner, nullptr);
    };
    // A Linux socket address has 108 bytes for the path, and one goes to the terminating zero: 107
    // characters fit, 108 do not.
    EXPECT_TRUE(withSocket(107).socketPathFits());
    EXPECT_FALSE(withSocket(108).socketPathFits());
}

TEST(TmuxServer, ConfigurationTextWithAndWithoutADefaultTerminal) {
    const QString& text = TmuxServer::configurationText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("# Written by Corvane at every launch")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("set -gq copy-mode-position-format \"\"\n")));
    // Pins the number of lines, so adding or removing a line in the configuration text means
    // changing this count as well.
    EXPECT_EQ(text.count(u'\n'), 37);
    EXPECT_TRUE(text.contains(QStringLiteral("\nset -sq escape-time 10\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Sync=\\E[?2026%?%p1%{1}%-%tl%eh%;'\n")));
    // Passing no terminal gives exactly the plain text; passing one only appends to it, as the
    // startsWith check below shows.
    EXPECT_EQ(TmuxServer::configurationText(std::nullopt), text);
    const QString withTerminal = TmuxServer::configurationText(QStringLiteral("xterm-256color"));
    EXPECT_TRUE(withTerminal.startsWith(text));
    EXPECT_TRUE(withTerminal.endsWith(QStringLiteral("some older tmux default to `screen`.\n"
                                                     "set -gq default-terminal xterm-256color\n")));
    // In a tmux format # starts an expansion and ## stands for a plain #. Each one is doubled on
    // its own, so the run of two becomes four.
    EXPECT_EQ(TmuxServer::formatLiteral(QStringLiteral("a#b##")), QStringLiteral("a##b####"));
}

// A line has eight fields split by tabs: session, pid, dead flag, exit status, signal, creation
// time, columns, rows. The first three lines have five, seven and nine fields and are refused for
// that. The next three have eight, but a pid that is empty, not a number, or too large for 32
// bits.
TEST(TmuxServer, ReadsPaneLines) {
    EXPECT_FALSE(TmuxServer::paneFromLine(QStringLiteral("a\tb\tc\td\te")));
    EXPECT_FALSE(TmuxServer::paneFromLine(QStringLiteral("a\t1\t0\t\t\t\t")));
    EXPECT_FALSE(TmuxServer::paneFromLine(QStringLiteral("a\t1\t0\t\t\t\t80\t24\t")));
    EXPECT_FALSE(TmuxServer::paneFromLine(QStringLiteral("vq-1\t\t0\t\t\t\t\t")));
    EXPECT_FALSE(TmuxServer::paneFromLine(QStringLiteral("vq-1\t12x\t0\t\t\t\t\t")));
    EXPECT_FALSE(TmuxServer::paneFromLine(QStringLiteral("vq-1\t99999999999\t0\t\t\t\t\t")));

    // The status field is empty and the signal is a name, so the pane's exit comes from the
    // signal. The creation time 60 is read as seconds since the Unix epoch.
    const auto dead = TmuxServer::paneFromLine(QStringLiteral("vq-1\t321\t1\t\tTERM\t60\t123\t47"));
    ASSERT_TRUE(dead);
    EXPECT_EQ(dead->session, QStringLiteral("vq-1"));
    EXPECT_EQ(dead->pid, 321);
    EXPECT_TRUE(dead->isDead);
    EXPECT_FALSE(dead->deadStatus);
    EXPECT_EQ(dead->deadSignal, SIGTERM);
    EXPECT_EQ(dead->createdAt, Date::fromUnix(60));
    EXPECT_EQ(dead->exit(), ExitStatus::signalled(SIGTERM));
    EXPECT_EQ(dead->columns, 123);
    EXPECT_EQ(dead->rows, 47);

    // Empty optional fields become absent values, not zeros, and a pane that is not dead has no
    // exit status.
    const auto live = TmuxServer::paneFromLine(QStringLiteral("vq-1\t321\t0\t\t\t\t\t"));
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->isDead);
    EXPECT_FALSE(live->deadStatus);
    EXPECT_FALSE(live->deadSignal);
    EXPECT_FALSE(live->createdAt);
    EXPECT_FALSE(live->exit());
    EXPECT_FALSE(live->columns || live->rows) << "a size tmux did not give";

    // A size is whole or none.
    for (const char* size : {"0\t24", "80\t", "80\tx", "-80\t24"}) {
        const auto sized =
            TmuxServer::paneFromLine(QStringLiteral("vq-1\t321\t0\t\t\t\t") + QLatin1String(size));
        // A bad size does not cost the pane: the line is still read, and both dimensions are
        // dropped even where one of them, such as 24 in the first case, is good.
        ASSERT_TRUE(sized) << size;
        EXPECT_FALSE(sized->columns || sized->rows) << size;
    }
}

TEST(TmuxServer, ExitStatusOfADeadPane) {
    TmuxServer::Pane pane{QStringLiteral("s"), 1, true, std::nullopt, std::nullopt, std::nullopt};
    // Dead, but tmux gave neither a status nor a signal, so nothing is claimed about how the
    // program ended.
    EXPECT_EQ(pane.exit(), ExitStatus::unknown());
    pane.deadStatus = 3;
    EXPECT_EQ(pane.exit(), ExitStatus::exited(3));
    // A signal outranks the status: deadStatus is still 3 here, yet the result is unknown and not
    // exited(3). Zero is what signalNamed returns for a name that its table lacks, so it means
    // killed by a signal nobody can name.
    pane.deadSignal = 0;
    EXPECT_EQ(pane.exit(), ExitStatus::unknown());
    pane.deadSignal = SIGKILL;
    EXPECT_EQ(pane.exit(), ExitStatus::signalled(SIGKILL));
}

TEST(TmuxServer, SignalNamesUseTheTableOfTheSystemTmuxRunsOn) {
    // Names match in either case, with or without SIG, and with blanks around them; a plain number
    // is taken as it is. Two results must be kept apart: no value means that no signal was
    // reported ("0", empty or blank), while 0 means that one was reported but is not in the table,
    // as for SIGRTMIN.
    const std::vector<std::pair<QString, std::optional<qint32>>> cases{
        {"SIGTERM", SIGTERM},
        {"sigterm", SIGTERM},
        {" term", SIGTERM},
        {"\tTERM ", SIGTERM},
        {"9", 9},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"SIGRTMIN", 0},
        {"CHLD", SIGCHLD},
        {"usr1", SIGUSR1},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TmuxServer::signalNamed(text), expected) << text.toStdString();
    // A tmux on a Mac reports its own numbers.
    EXPECT_EQ(TmuxServer::signalNamed(QStringLiteral("usr1"), TmuxServer::SignalTable::macOSSignals), 30);
    EXPECT_EQ(TmuxServer::signalNamed(QStringLiteral("chld"), TmuxServer::SignalTable::macOSSignals), 20);
    // INFO is a signal of macOS, so this name shows that the other table has its own entries and
    // does not merely renumber the Linux ones.
    EXPECT_EQ(TmuxServer::signalNamed(QStringLiteral("info"), TmuxServer::SignalTable::macOSSignals), 29);
}

TEST(TmuxServer, FailureDescriptions) {
    // An unknown failure gets a sentence around its reason, as the command may never have reached
    // tmux. A refusal is tmux's own wording and passes through unchanged.
    EXPECT_EQ(TmuxServer::Failure::unknown(QStringLiteral("timed out")).description(),
              QStringLiteral("tmux could not be reached: timed out"));
    EXPECT_EQ(TmuxServer::Failure::refused(QStringLiteral("duplicate session: x")).description(),
              QStringLiteral("duplicate session: x"));
}

TEST(TmuxServer, SessionNamesCarryTheExecution) {
    const QUuid uuid = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // Names are written in lower case without braces, but read in either case, so the two
    // directions need not give back the same text.
    EXPECT_EQ(TmuxServer::sessionName(ExecutionID(uuid)),
              QStringLiteral("vq-6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(TmuxServer::executionFromSessionName(QStringLiteral("vq-6F9619FF-8B86-D011-B42D-00C04FC964FF")),
              ExecutionID(uuid));
    EXPECT_EQ(TmuxServer::executionFromSessionName(QStringLiteral("vq-6f9619ff-8b86-d011-b42d-00c04fc964ff")),
              ExecutionID(uuid));
    EXPECT_FALSE(
        TmuxServer::executionFromSessionName(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
    // QUuid's own parser accepts the braces, so the form has to be checked apart from it.
    // Otherwise a second spelling would stand for the same execution.
    EXPECT_FALSE(
        TmuxServer::executionFromSessionName(QStringLiteral("vq-{6f9619ff-8b86-d011-b42d-00c04fc964ff}")));
    EXPECT_FALSE(TmuxServer::executionFromSessionName(QStringLiteral("vq-shell")));
}

TEST(TmuxServer, CutsPastesAtCharacterBoundaries) {
    // Empty text gives one empty piece, not an empty list.
    EXPECT_EQ(tmux::pieces(QString()), QStringList({""}));
    // The limit is 8192 bytes of UTF-8 and is inclusive: exactly 8192 letters stay whole, one more
    // starts a second piece.
    EXPECT_EQ(tmux::pieces(QString(8192, u'a')).size(), 1);
    const QStringList ascii = tmux::pieces(QString(8193, u'a'));
    ASSERT_EQ(ascii.size(), 2);
    EXPECT_EQ(ascii[0].size(), 8192);
    EXPECT_EQ(ascii[1], QStringLiteral("a"));
    // Two-byte characters: 4097 of them are 8194 bytes, cut after 4096 characters.
    const QStringList wide = tmux::pieces(QString(4097, QChar(0xE9)));
    ASSERT_EQ(wide.size(), 2);
    EXPECT_EQ(wide[0].size(), 4096);
    // A letter with a combining accent is one character and is never split.
    const QString combined = QString(8191, u'a') + QStringLiteral("e\u0301");
    // The e would still fit as byte 8192, but its accent takes two more, which makes 8194. The cut
    // therefore falls before the e, and the first piece ends at 8191 bytes.
    const QStringList kept = tmux::pieces(combined);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[1], QStringLiteral("e\u0301"));
}

TEST(TmuxServer, WordsOfTheSessionOperations) {
    auto runner = std::make_shared<test::RecordingRunner>();
    const auto server = recordingServer(runner);
    // Drops the five words of server options (-u, -S and its path, -f and its path) that stand in
    // front of each recorded command.
    auto last = [&] { return runner->arguments.last().mid(5); };

    // Nothing to send and nothing to scroll succeed without running tmux, which the empty record
    // below confirms.
    EXPECT_TRUE(test::runTask(server.sendKeys({}, QStringLiteral("%1"))));
    EXPECT_TRUE(test::runTask(server.sendLiterally(QString(), QStringLiteral("%1"))));
    test::runTask(server.scrollHistory(QStringLiteral("vq-a"), 0));
    EXPECT_TRUE(runner->arguments.isEmpty());

    // tmux takes a semicolon at the end of an argument as a command separator, so only the final
    // one is escaped: two semicolons keep the first plain, and a;b needs no escape. The -- keeps
    // text that begins with a dash from being read as an option.
    EXPECT_TRUE(test::runTask(server.sendLiterally(QStringLiteral(";;"), QStringLiteral("%1"))));
    EXPECT_EQ(last(), QStringList({"send-keys", "-l", "-t", "%1", "--", ";\\;"}));
    EXPECT_TRUE(test::runTask(server.sendLiterally(QStringLiteral("a;b"), QStringLiteral("%1"))));
    EXPECT_EQ(last().last(), QStringLiteral("a;b"));
    EXPECT_TRUE(test::runTask(
        server.sendKeys({TerminalKey::down, TerminalKey::enter}, QStringLiteral("%1"))));
    EXPECT_EQ(last(), QStringList({"send-keys", "-t", "%1", "Down", "Enter"}));

    // A positive count scrolls up into history and first enters copy mode, in one sequence. The -e
    // lets the pane leave that mode once it is scrolled back to the bottom.
    test::runTask(server.scrollHistory(QStringLiteral("vq-a"), 3));
    EXPECT_EQ(last(), QStringList({"copy-mode", "-e", "-H", "-t", "=vq-a:", ";", "send-keys", "-t",
                                   "=vq-a:", "-X", "-N", "3", "scroll-up"}));
    // A negative count scrolls down by its absolute value. It does not enter copy mode, since
    // there is nothing below the live screen to scroll to.
    test::runTask(server.scrollHistory(QStringLiteral("vq-a"), -2));
    EXPECT_EQ(last(), QStringList({"send-keys", "-t", "=vq-a:", "-X", "-N", "2", "scroll-down"}));
    test::runTask(server.leaveHistory(QStringLiteral("vq-a")));
    EXPECT_EQ(last(), QStringList({"send-keys", "-t", "=vq-a:", "-X", "cancel"}));
    // The first word is the program name for an exec-style argument list. The = before the session
    // asks tmux for an exact match; without it vq-a could also match a longer name that begins the
    // same way.
    EXPECT_EQ(server.attachArguments(QStringLiteral("vq-a")),
              QStringList({"tmux", "-u", "-N", "-S", "/s/tmux.sock", "attach", "-t", "=vq-a"}));
}

TEST(TmuxServer, ReadsWhetherTheProgramTracksTheMouse) {
    // Only a lone 1 or 0, with blanks around it allowed, is an answer. Two lines, another number,
    // an empty line or a failed command leave the question open, which callers can tell apart from
    // a plain no.
    const struct {
        CommandResult result;
        std::optional<bool> tracks;
    } cases[] = {
        {answered("1\n"), true},
        {answered(" 0 \r\n"), false},
        {answered("\n"), std::nullopt},
        {answered("2\n"), std::nullopt},
        {answered("1\n1\n"), std::nullopt},
        {failed("no server running on /s/tmux.sock"), std::nullopt},
    };
    for (const auto& row : cases) {
        auto runner = std::make_shared<test::RecordingRunner>();
        runner->answer = [&](const Command&) { return row.result; };
        const auto server = recordingServer(runner);
        EXPECT_EQ(test::runTask(server.programTracksMouse(QStringLiteral("vq-a"))), row.tracks)
            << row.result.outputText().toStdString();
        // value(0) gives an empty list when nothing was recorded, so a command that never ran
        // fails the comparison instead of indexing past the end.
        EXPECT_EQ(runner->arguments.value(0).mid(5),
                  QStringList({"display-message", "-p", "-t", "=vq-a:", "#{mouse_any_flag}"}));
    }
    // A runner that cannot run tmux is an unknown answer, and scrolling reports nothing.
    auto runner = std::make_shared<test::RecordingRunner>();
    runner->answer = [](const Command&) -> CommandResult { throw std::runtime_error("timed out"); };
    const auto server = recordingServer(runner);
    EXPECT_EQ(test::runTask(server.programTracksMouse(QStringLiteral("vq-a"))), std::nullopt);
    test::runTask(server.scrollHistory(QStringLiteral("vq-a"), 4));
    test::runTask(server.leaveHistory(QStringLiteral("vq-a")));
    // Each of the three calls reached the runner, and none let the exception out; an escaping one
    // would have failed the test earlier.
    EXPECT_EQ(runner->arguments.size(), 3);
}

TEST(TmuxServer, CreatesSessionsWithEscapedFolderAndOrderedMetadata) {
    auto runner = std::make_shared<test::RecordingRunner>();
    const auto server = recordingServer(runner);
    test::runTask(server.createSession(QStringLiteral("vq-a"), QStringLiteral("/w/a#b;"),
                                       {QStringLiteral("/bin/prog"), QStringLiteral("x;")},
                                       {{"ZED", "1"}, {"ALPHA", "v;"}}, 80, 24));
    ASSERT_EQ(runner->arguments.size(), 1);
    // The folder gets both treatments: # is doubled because tmux expands -c as a format, and the
    // final semicolon is escaped as an argument's end. The metadata comes out sorted by key, ALPHA
    // before ZED, whatever order it was given in, and -- ends the options before the program.
    EXPECT_EQ(runner->arguments[0].mid(5),
              QStringList({"new-session", "-d", "-s", "vq-a", "-x", "80", "-y", "24", "-c", "/w/a##b\\;",
                           "-e", "ALPHA=v\\;", "-e", "ZED=1", "--", "/bin/prog", "x\\;"}));
}

// Asked first of a running server (-N), as the start-up check asks: a refusal for want of a server starts one
// only where no tmux process holds the socket.
TEST(TmuxServer, ACreationAskedOfARunningServerStartsOneOnlyWhereNoneHoldsTheSocket) {
    struct Row {
        const char* name;
        QByteArray refusal;
        bool held;
        int attempts;
        std::optional<QString> failure;
    };
    // The last two rows get the same words from tmux and differ only in the process table. That
    // alone decides between a second attempt and a failure.
    const std::vector<Row> rows{
        {"answered", {}, false, 1, std::nullopt},
        {"no socket", "error connecting to /s/tmux.sock (No such file or directory)", false, 2, std::nullopt},
        {"a socket no server holds", "no server running on /s/tmux.sock", false, 2, std::nullopt},
        {"a server that refused", "no server running on /s/tmux.sock", true, 1,
         QStringLiteral("tmux could not be reached: tmux's server is running and refused the connection")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto runner = std::make_shared<test::RecordingRunner>();
        runner->answer = [&row](const Command& command) {
            // Only a command with -N is refused, so a second attempt without it succeeds. An empty
            // refusal means that the first attempt is answered.
            if (!row.refusal.isEmpty() && command.arguments.contains(QStringLiteral("-N")))
                return failed(row.refusal);
            return CommandResult{};
        };
        // The rows without a holder use an empty fake table, not the default inspector, so that no
        // tmux running on the machine can change the result.
        const auto server = row.held ? recordingServer(runner, serverHoldingTable())
                                     : recordingServer(runner, std::make_shared<test::FakeProcessTable>());
        std::optional<QString> failure;
        try {
            test::runTask(server.createSession(QStringLiteral("vq-a"), QStringLiteral("/w"),
                                               {QStringLiteral("/bin/prog")}, {}, 80, 24, true));
        } catch (const TmuxServer::Failure& error) {
            failure = error.description();
        }
        EXPECT_EQ(failure, row.failure);
        ASSERT_EQ(runner->arguments.size(), row.attempts);
        EXPECT_TRUE(runner->arguments[0].contains(QStringLiteral("-N")));
        // The retry must drop -N, or tmux would again be forbidden to start the server that was
        // just found to be absent.
        if (row.attempts == 2) EXPECT_FALSE(runner->arguments[1].contains(QStringLiteral("-N")));
    }
}

TEST(TmuxServer, ClassifiesRefusals) {
    using tmux::Reach;
    EXPECT_EQ(tmux::reachOfFailure(failed("no server running on /s/tmux.sock\n")), Reach::noServer);
    EXPECT_EQ(tmux::reachOfFailure(failed("error connecting to /s/tmux.sock (No such file or directory)")),
              Reach::noServer);
    // The same opening words as the line above, but another cause: a socket that may not be opened
    // says nothing about whether a server is behind it. So the text is kept as an error and not
    // read as an absent server.
    EXPECT_EQ(tmux::reachOfFailure(failed("error connecting to /s/tmux.sock (Permission denied)")),
              Unexpected(QStringLiteral("error connecting to /s/tmux.sock (Permission denied)")));
    // A complaint about a session can only come from a server that answered, so the server counts
    // as reached although the command failed.
    EXPECT_EQ(tmux::reachOfFailure(failed("can't find session: x")), Reach::reached);
    // The server went while it answered.
    EXPECT_EQ(tmux::reachOfFailure(failed("server exited unexpectedly\n")), Reach::noServer);
    EXPECT_EQ(tmux::reachOfFailure(failed("lost server")), Reach::noServer);

    // A refusal while a tmux process holds the socket: the server is there but did not answer.
    auto runner = std::make_shared<test::RecordingRunner>();
    runner->answer = [](const Command&) { return failed("no server running on /s/tmux.sock"); };
    // This table lists the process at every look, so the wait for it to go has to end by itself,
    // and then the refusal is reported as an error.
    const auto held = recordingServer(runner, serverHoldingTable());
    EXPECT_EQ(test::runTask(held.presence(QStringLiteral("x"))),
              Unexpected(QStringLiteral("tmux's server is running and refused the connection")));
}

// A server refuses connections for a while after its last session went, before its process ends: what it
// answers then is that there is no server, as once it has gone.
TEST(TmuxServer, AServerOnItsWayOutIsNoServer) {
    auto runner = std::make_shared<test::RecordingRunner>();
    runner->answer = [](const Command&) { return failed("no server running on /s/tmux.sock"); };
    const auto exiting = std::make_shared<ExitingServerTable>(3);
    const auto server = recordingServer(runner, exiting);
    // Three looks find the process and the fourth does not. Only then is the refusal taken as no
    // server, and the result is an empty list, not a failure.
    EXPECT_EQ(test::runTask(server.panes()), QList<TmuxServer::Pane>());
    EXPECT_EQ(exiting->seen(), 4);
    const auto again = recordingServer(runner, std::make_shared<ExitingServerTable>(2));
    EXPECT_EQ(test::runTask(again.presence(QStringLiteral("x"))), TmuxServer::Presence::absent);
}

TEST(TmuxServer, ReadsBatchedMetadataAndAsksAgainForWhatIsMissing) {
    auto runner = std::make_shared<test::RecordingRunner>();
    // One sequence asks for all sessions, and each one's variables are followed by a marker that
    // display-message prints. The fake reads the marker from the command, since it is chosen by
    // the server, and stops after the first one.
    runner->answer = [](const Command& command) {
        if (command.arguments.contains(QStringLiteral("display-message"))) {
            const QString marker = command.arguments[command.arguments.indexOf(QStringLiteral("-p")) + 1];
            // The answer ends after the first block.
            return answered("-REMOVED\nA=1\nB=x=y\n" + marker.toUtf8() + "\nC=2\n");
        }
        const QString target = command.arguments.last();
        // The follow-up asks for one session at a time, with the target as its last word. Session
        // three fails here and is left out of the result.
        return target == u"=two" ? answered("C=3\n") : failed("can't find session: three");
    };
    const auto server = recordingServer(runner);
    const auto found = test::runTask(server.metadataOfSessions({"one", "two", "three"}));
    // A line starting with a dash is tmux's sign for a removed variable and gives no entry. The
    // value is split at the first = only, so B keeps x=y.
    EXPECT_EQ(found.value(QStringLiteral("one")), (QMap<QString, QString>{{"A", "1"}, {"B", "x=y"}}));
    // The C=2 that followed the marker is not used, because no marker closed that block and it
    // could be cut short. The value 3 comes from the second question.
    EXPECT_EQ(found.value(QStringLiteral("two")), (QMap<QString, QString>{{"C", "3"}}));
    EXPECT_FALSE(found.contains(QStringLiteral("three")));
    // One batch, then one question each for two and three; one was complete and is not asked
    // again.
    ASSERT_EQ(runner->arguments.size(), 3);
    const QStringList batch = runner->arguments[0].mid(5);
    // The first 46 characters end just before the marker, whose text is checked on its own below.
    // Its last part, -0, is the position of the session in the batch.
    EXPECT_EQ(batch.mid(0, 7).join(u' ').left(46),
              QStringLiteral("show-environment -t =one ; display-message -p "));
    EXPECT_TRUE(batch[6].startsWith(QStringLiteral("corvane-metadata-")));
    EXPECT_TRUE(batch[6].endsWith(QStringLiteral("-0")));
    EXPECT_EQ(batch[7], QStringLiteral(";"));
    EXPECT_TRUE(test::runTask(server.metadataOfSessions({})).isEmpty());
}

// The check session is read and removed by one client; tmux stops a sequence at the command that failed, so
// the check says what it got no further than, and removes the session alone unless the sequence ended.
TEST(TmuxServer, TheCheckSaysWhereTmuxStoppedAndAlwaysRemovesItsSession) {
    struct Case {
        const char* name;
        int reaches; // 0 nothing, 1 the presence, 2 the environment, 3 the pane
        bool keepsToken;
        int status;
        std::optional<QString> reason;
        bool removedAlone;
    };
    // The verdict and the removal are judged apart. With the environment lost the status is 0, so
    // the sequence ran to its end and took the session with it. In the last row all was read and
    // the check passes, but the non-zero status means that the session may remain, so it is
    // removed again.
    const std::vector<Case> cases{
        {"no -N", 0, true, 1, QStringLiteral("tmux did not take -N"), true},
        {"no environment", 1, true, 1, QStringLiteral("tmux did not report a session's environment"), true},
        {"environment lost", 3, false, 0, QStringLiteral("tmux did not keep a session's environment"), false},
        {"no pane", 2, true, 1, QStringLiteral("tmux did not report a session's pane"), true},
        {"fit", 3, true, 0, std::nullopt, false},
        {"fit, the removal failed", 3, true, 1, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto runner = std::make_shared<test::RecordingRunner>();
        QString session;
        QString token;
        // Plays a tmux that gets as far as c.reaches. The session name and the token are picked up
        // from the creation command, because the later answers must repeat them.
        runner->answer = [&](const Command& command) {
            const QStringList& words = command.arguments;
            if (words.contains(QStringLiteral("new-session"))) {
                session = words[words.indexOf(QStringLiteral("-s")) + 1];
                // CORVANE_CHECK= is 14 characters long, so mid(14) leaves the token alone.
                for (const QString& word : words)
                    if (word.startsWith(QStringLiteral("CORVANE_CHECK="))) token = word.mid(14);
                return CommandResult{};
            }
            // The separate removal has no has-session in it and simply succeeds.
            if (!words.contains(QStringLiteral("has-session"))) return CommandResult{};
            QStringList marks;
            // Each display-message -p is followed by its marker: the first is printed once the
            // session was found, the second once its environment was shown.
            for (qsizetype index = 0; index + 2 < words.size(); ++index)
                if (words[index] == u"display-message" && words[index + 1] == u"-p") marks << words[index + 2];
            EXPECT_EQ(marks.size(), 2);
            QByteArray output;
            if (c.reaches >= 1) output += marks.value(0).toUtf8() + "\n";
            if (c.reaches >= 2)
                output += "-DISPLAY\nCORVANE_CHECK=" + (c.keepsToken ? token.toUtf8() : QByteArray("other")) +
                          "\n" + marks.value(1).toUtf8() + "\n";
            // The eight tab-separated fields that paneFromLine reads: a live pane with pid 4242,
            // no status or signal, created at 60, 80 by 24.
            if (c.reaches >= 3) output += session.toUtf8() + "\t4242\t0\t\t\t60\t80\t24\n";
            CommandResult result = answered(output);
            result.exitCode = c.status;
            return result;
        };
        const auto server = recordingServer(runner);
        EXPECT_EQ(test::runTask(server.verify(true)), c.reason);
        ASSERT_GE(runner->arguments.size(), 2);
        const QStringList sequence = runner->arguments[1];
        // has-session comes right after -N, so a tmux that does not know the option prints nothing
        // at all, and the missing first marker points to it.
        EXPECT_EQ(sequence.mid(5, 4), QStringList({"-N", "has-session", "-t", "=" + session}));
        EXPECT_EQ(sequence.mid(sequence.size() - 3), QStringList({"kill-session", "-t", "=" + session}));
        // Creation and the check sequence make two commands; a removal on its own is the third.
        EXPECT_EQ(runner->arguments.size(), c.removedAlone ? 3 : 2);
        if (c.removedAlone)
            EXPECT_EQ(runner->arguments[2].mid(runner->arguments[2].size() - 3),
                      QStringList({"kill-session", "-t", "=" + session}));
    }
}

TEST(TmuxServer, AFailedLoadDeletesTheBufferAndPastesNothing) {
    auto runner = std::make_shared<test::RecordingRunner>();
    int loads = 0;
    runner->answer = [&](const Command& command) {
        // 9000 characters make two pieces, 8192 and 808, so the second load is the one that fails.
        if (command.arguments.contains(QStringLiteral("set-buffer")) && ++loads == 2)
            return failed("no space");
        return CommandResult{};
    };
    const auto server = recordingServer(runner);
    EXPECT_EQ(test::runTask(server.paste(QString(9000, u'x'), QStringLiteral("%3"))),
              Unexpected(QStringLiteral("no space")));
    // Two loads and the delete, with no paste among them: half a text must not reach the pane.
    ASSERT_EQ(runner->arguments.size(), 3);
    EXPECT_EQ(runner->arguments[1].mid(5, 2), QStringList({"set-buffer", "-a"}));
    EXPECT_EQ(runner->arguments[2][5], QStringLiteral("delete-buffer"));
    // Word 7 of the first load is the buffer's name. The delete has to name the same one, or the
    // first 8192 characters would stay behind in the server.
    EXPECT_EQ(runner->arguments[2].last(), runner->arguments[0][7]);
    EXPECT_EQ(runner->arguments[0][7].size(), 17);
}

TEST(TmuxServer, TheConfigurationFileIsReplacedOnlyWhenItDiffers) {
    test::TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("tmux/tmux.conf"));
    const QByteArray text = TmuxServer::configurationText().toUtf8();
    const TmuxServer server(QStringLiteral("/usr/bin/tmux"), QStringLiteral("/s/tmux.sock"), path,
                            std::make_shared<test::RecordingRunner>(),
                            std::make_shared<SystemProcessInspector>());
    // lstat looks at the path itself, so a link shows its own inode and not its target's. A path
    // that cannot be read gives 0.
    const auto inode = [&] {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    const auto held = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    server.writeConfigurationFile();
    EXPECT_EQ(held(), text);
    // The same text: the file is not touched (a replacement would be a new file).
    const ino_t written = inode();
    server.writeConfigurationFile();
    EXPECT_EQ(inode(), written);
    EXPECT_EQ(held(), text);

    const QString elsewhere = home.filePath(QStringLiteral("elsewhere.conf"));
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // Each case spoils the file in its own way. The changed byte keeps the length the same, so
    // comparing sizes would not notice it; the link leads to the right text, so comparing contents
    // alone would not either.
    const std::vector<Case> cases{
        {"a byte more", [&] { test::writeFile(path, text + "#"); }},
        {"a byte less", [&] { test::writeFile(path, text.chopped(1)); }},
        {"one byte changed", [&] { test::writeFile(path, QByteArray(text).replace(0, 1, "%")); }},
        {"empty", [&] { test::writeFile(path, QByteArray()); }},
        {"a link to the same text",
         [&] {
             test::writeFile(elsewhere, text);
             QFile::remove(path);
             QFile::link(elsewhere, path);
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        row.arrange();
        // Taken after arranging, so a difference below can only come from writeConfigurationFile.
        // Writing into the existing file would keep the inode; a new file put in its place does
        // not.
        const ino_t before = inode();
        server.writeConfigurationFile();
        EXPECT_NE(inode(), before);
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(held(), text);
    }
}

TEST(TmuxServer, PreparationWithoutAnyTmux) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    // Both places to look are empty: the bundled path does not exist, and the folders in PATH hold
    // no tmux.
    auto configuration = CoreConfiguration::standard(folder.path());
    configuration.setBundledTmuxURL(folder.path() + QStringLiteral("/missing/tmux"));
    auto fileSystem = std::make_shared<SystemFileSystem>();
    const auto availability = test::runTask(TmuxServer::prepare(
        {{"PATH", "/nowhere:/also-not"}}, configuration, fileSystem, test::localRunner()));
    EXPECT_EQ(availability,
              Unexpected(QStringLiteral("tmux is not installed, so sessions end when Corvane quits")));
    // A failed preparation leaves nothing on disk: the support folder is not created before a tmux
    // has been found.
    EXPECT_FALSE(QFileInfo::exists(configuration.supportDirectory()));
}

TEST(TmuxServer, FailuresNobodyCanActOnAreLoggedOnceInTmuxsWords) {
    test::TemporaryHome home;
    // The two flags differ only for "not in a mode". An absent server is silent in both, since
    // there is then no history to scroll and no running server to reload, so its words are left
    // empty.
    const struct {
        std::function<CommandResult(const Command&)> answer;
        QString words;
        bool historyLogs;
        bool configurationLogs;
    } cases[] = {
        {[](const Command&) -> CommandResult { throw std::runtime_error("timed out"); }, "timed out", true,
         true},
        {[](const Command&) { return failed("error connecting to /s/tmux.sock (Permission denied)"); },
         "error connecting to /s/tmux.sock (Permission denied)", true, true},
        // Routine for history (no copy mode to leave), a mistake in the file for a running server.
        {[](const Command&) { return failed("not in a mode"); }, "not in a mode", false, true},
        {[](const Command&) { return failed("no server running on /s/tmux.sock"); }, "", false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.words.toStdString());
        auto runner = std::make_shared<test::RecordingRunner>();
        runner->answer = row.answer;
        const TmuxServer server(QStringLiteral("/usr/bin/tmux"), QStringLiteral("/s/tmux.sock"),
                                home.filePath(QStringLiteral("tmux.conf")), runner,
                                std::make_shared<SystemProcessInspector>());
        test::LogCapture logged;
        test::runTask(server.scrollHistory(QStringLiteral("vq-a"), 3));
        test::runTask(server.leaveHistory(QStringLiteral("vq-a")));
        // Taken before the configuration is written, so that the warnings of scrolling and of
        // source-file are compared separately.
        const QStringList history = logged.take(QtWarningMsg);
        test::runTask(server.writeConfiguration());
        const QStringList configuration = logged.take(QtWarningMsg);
        EXPECT_EQ(history, row.historyLogs ? QStringList({"tmux scroll failed: " + row.words,
                                                          "tmux leave history failed: " + row.words})
                                           : QStringList());
        EXPECT_EQ(configuration, row.configurationLogs
                                     ? QStringList({"tmux source-file failed: " + row.words})
                                     : QStringList());
    }
}

TEST(TmuxServer, AServerThatExitedHasEndedBeforeItsParentCollectsIt) {
    // A child of ours that has exited and is not yet collected stands for a server whose parent
    // reaps it late.
    const pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    // _exit ends the child at once, without running the exit handlers or flushing the output
    // buffers it copied from the test process.
    if (zombie == 0) ::_exit(0);
    // The state follows the program name, which stands in parentheses, and Z marks a process that
    // has exited but is not collected. Without this wait the child could still be running when the
    // server is asked to end.
    ASSERT_TRUE(test::runUntil([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(zombie));
        return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
    }));
    auto runner = std::make_shared<test::RecordingRunner>();
    runner->answer = [&](const Command& command) {
        // The pid that tmux reports as its server's is the child's. It keeps its place in the
        // process table until waitpid, so a check that only asks whether the pid exists would wait
        // out the full five seconds.
        return command.arguments.contains(QStringLiteral("list-sessions"))
                   ? answered(QByteArray::number(zombie) + '\n')
                   : CommandResult{};
    };
    const auto ending = test::runTask(recordingServer(runner).endIfAnswering(std::chrono::seconds(5)));
    ::waitpid(zombie, nullptr, 0);
    EXPECT_EQ(ending, TmuxServer::Ending::ended);
    // The question for the pid and one command after it; an ended process is not asked again.
    EXPECT_EQ(runner->arguments.size(), 2);
}
