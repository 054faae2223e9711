/*
 * Checks the scripts that ask a host about its tmux panes, a process's start and a terminal's
 * foreground program, together with the parsers that read the answers. The first two tests feed
 * fixed bytes to the parsers; the fixture tests run generated scripts through several hosting
 * shells against a real tmux server, live processes or stub programs, then mostly hand the output
 * to the same parsers. An answer is a series of tab-separated records closed by an `end` record,
 * so an output cut short reads as no answer. The fixture's socket path is the shared state:
 * servers started on it live until TearDown kills them.
 */
#include "CorvaneCore/RemoteScripts/RemoteProbeScripts.h"

#include "support/TestSupport.h"

#include "HostingShells.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace Scripts = RemoteHostingScripts;
using Listing = QHash<QString, QList<RemotePane>>;

// The optional keeps two outcomes apart: an empty Listing says that no panes exist, while nullopt
// says that the answer tells nothing about them.
TEST(ProbeAnswersTest, PaneListingsReadByTheirStateLines) {
    struct Case {
        const char* name;
        QByteArray output;
        std::optional<Listing> listing;
    };
    // A pane line holds name, pid, dead flag, exit status and signal, split at single spaces. An
    // empty status therefore leaves two spaces in a row: `vq-b 9 1  SIGTERM` is dead without a
    // status but with a signal.
    const RemotePane first{"vq-a", 123, true, 0, std::nullopt};
    const RemotePane second{"vq-a", 124, false, std::nullopt, std::nullopt};
    const RemotePane signalled{"vq-b", 9, true, std::nullopt, QStringLiteral("SIGTERM")};
    // The last state record decides, wherever the panes stand: failed then ok gives a listing, ok
    // then failed gives nullopt, and no-server empties the listing even when a pane came before
    // it. A malformed pane line costs just itself. `vq-a 5 0 0  extra` is dropped for its sixth
    // field, `vq-a 1 2` for having too few.
    const QList<Case> cases{
        {"two panes of one session in order", "state\tok\npane\tvq-a 123 1 0 \npane\tvq-a 124 0  \nend\n",
         Listing{{"vq-a", {first, second}}}},
        {"a signal", "state\tok\npane\tvq-b 9 1  SIGTERM\nend\n", Listing{{"vq-b", {signalled}}}},
        {"ok and no panes", "state\tok\nend\n", Listing{}},
        {"no server drops panes", "pane\tvq-a 123 1 0 \nstate\tno-server\nend\n", Listing{}},
        {"a later state replaces", "state\tfailed\tboom\nstate\tok\npane\tvq-a 123 1 0 \nend\n",
         Listing{{"vq-a", {first}}}},
        {"failed", "state\tok\nstate\tfailed\tpermission denied\nend\n", std::nullopt},
        {"a state without a word clears it", "state\tok\nstate\nend\n", std::nullopt},
        {"no state", "pane\tvq-a 123 1 0 \nend\n", std::nullopt},
        {"cut", "state\tok\npane\tvq-a 123 1 0 \n", std::nullopt},
        {"bad pane lines are skipped",
         "state\tok\npane\tvq-a x 1 0 \npane\tvq-a\npane\tvq-a 1 2\npane\tvq-a 5 0 0  extra\npane\tvq-a 123 1 0 \nend\n",
         Listing{{"vq-a", {first}}}},
        {"noise", "\xff\xfe\x01\nstate\tok\n\n\nend\n\n", Listing{}},
    };
    for (const Case& c : cases) EXPECT_EQ(Scripts::paneListing(c.output), c.listing) << c.name;
}

TEST(ProbeAnswersTest, StartAndForegroundAnswers) {
    using Start = Scripts::ProcessStartAnswer;
    // The start is kept as text, since it may be a tick count or a date. An unknown word gives
    // nullopt rather than gone, so an answer that isn't understood doesn't pass for an ended
    // process.
    const QList<std::pair<QByteArray, std::optional<Start>>> starts{
        {"alive\t4711\nend\n", Start::alive("4711")},
        {"alive\tMon Jan 1 00:00:00 2024\nend\n", Start::alive("Mon Jan 1 00:00:00 2024")},
        {"gone\nend\n", Start::gone()},
        {"alive\t4711\n", std::nullopt},
        {"zombie\nend\n", std::nullopt},
        {"end\n", std::nullopt},
    };
    for (const auto& [output, answer] : starts) EXPECT_EQ(Scripts::processStartAnswer(output), answer) << output.toStdString();
    // The name is everything after the first tab, so `a\tb` stays whole, and an empty name becomes
    // "a program". Prompt, gone and a cut answer all give nullopt, which is why tests that must
    // tell prompt from gone compare the raw output.
    const QList<std::pair<QByteArray, std::optional<QString>>> fronts{
        {"front\tsleep\nend\n", QStringLiteral("sleep")},
        {"front\t\nend\n", QStringLiteral("a program")},
        {"front\ta\tb\nend\n", QStringLiteral("a\tb")},
        {"prompt\nend\n", std::nullopt},
        {"gone\nend\n", std::nullopt},
        {"front\tsleep\n", std::nullopt},
    };
    for (const auto& [output, answer] : fronts) EXPECT_EQ(Scripts::foregroundAnswer(output), answer) << output.toStdString();
}

class ProbeScriptsTest : public ::testing::Test {
protected:
    // Runs once after the suite's last test, so what HostingSshds keeps running can serve several
    // tests.
    static void TearDownTestSuite() { test::HostingSshds::stopAll(); }
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The quote, the spaces and `$(id)` make a path that breaks or runs a command if a script
        // inserts it unquoted. The socket and the stub programs lie below it, so the tests here
        // exercise that quoting.
        folder = root.path() + "/it's $(id) here";
        ASSERT_TRUE(QDir().mkpath(folder));
        socket = folder + "/tmux.sock";
    }
    // Runs after a failed ASSERT too, so an aborted test doesn't leave its tmux server behind.
    void TearDown() override { test::killServer(socket); }
    // Passing a stub's path swaps the program while the socket stays the same, which lets a test
    // choose what tmux answers.
    RemoteHeldTmux server(const QString& executable = test::tmuxProgram()) const {
        return {executable, socket, "/dev/null", "3.3a", false};
    }
    QList<test::HostingShell> shells(const QProcessEnvironment& environment) const {
        return test::hostingShells(environment);
    }
    QProcessEnvironment environment() const { return test::scriptEnvironment(root.path()); }

    // Destroyed after TearDown, so the server is already killed when the folder with its socket is
    // removed.
    QTemporaryDir root;
    QString folder;
    QString socket;
};

TEST_F(ProbeScriptsTest, TheListingOfARealServer) {
    ASSERT_TRUE(test::startSession(socket, "vq-two", "exec sleep 600"));
    // The `=` makes tmux match the session name exactly instead of by prefix. The split gives
    // vq-two a second pane, so the order within one session can be checked.
    ASSERT_EQ(test::tmuxOn(socket, {"split-window", "-d", "-t", "=vq-two:", "sleep 600"}), 0);
    // The final true keeps the pane after its command has ended; otherwise the session would
    // vanish and status 3 could not be listed.
    ASSERT_TRUE(test::startSession(socket, "vq-exited", "exit 3", {}, true));
    // The shell signals itself, so this pane ends by a signal and not by an exit code.
    ASSERT_TRUE(test::startSession(socket, "vq-killed", "kill -TERM $$", {}, true));
    // Both commands end on their own time. Without this wait the listing could still show them
    // running.
    ASSERT_TRUE(test::runUntil([&] { return test::paneHasEnded(socket, "vq-exited") && test::paneHasEnded(socket, "vq-killed"); }));
    QByteArray pids;
    // Asks tmux directly for the pids, which gives the script's listing an independent list to
    // match, entry by entry.
    test::tmuxOn(socket, {"list-panes", "-s", "-t", "=vq-two", "-F", "#{pane_pid}"}, &pids);
    const QList<QByteArray> two = pids.trimmed().split('\n');
    ASSERT_EQ(two.size(), 2);
    for (const auto& shell : shells(environment())) {
        const auto listing = Scripts::paneListing(shell.run(Scripts::panes(server())));
        ASSERT_TRUE(listing.has_value()) << shell.name;
        ASSERT_EQ(listing->value("vq-two").size(), 2) << shell.name;
        EXPECT_EQ(listing->value("vq-two")[0].pid, two[0].toInt()) << shell.name;
        EXPECT_EQ(listing->value("vq-two")[1].pid, two[1].toInt()) << shell.name;
        EXPECT_FALSE(listing->value("vq-two")[0].isDead);
        ASSERT_EQ(listing->value("vq-exited").size(), 1) << shell.name;
        EXPECT_TRUE(listing->value("vq-exited")[0].isDead);
        EXPECT_EQ(listing->value("vq-exited")[0].deadStatus, 3);
        ASSERT_EQ(listing->value("vq-killed").size(), 1) << shell.name;
        const RemotePane killed = listing->value("vq-killed")[0];
        EXPECT_TRUE(killed.isDead);
        // tmux 3.3 names the signal; the status is then empty or the shell's.
        EXPECT_TRUE(killed.deadSignal.has_value() || killed.deadStatus.has_value()) << shell.name;
    }
}

TEST_F(ProbeScriptsTest, NoServerAStaleSocketAndAFailingTmux) {
    const QString stub = folder + "/tmux";
    // The error text holds a tab and a line break, the two characters that separate fields and
    // records. The script has to flatten them to spaces, or the reason would split into more
    // fields and a false record.
    test::writeProgram(stub, "#!/bin/sh\necho 'server\tis\nbroken' >&2\nexit 1\n");
    for (const auto& shell : shells(environment())) {
        // The previous shell's pass left a socket file here. It must go, both for the check
        // without a file and because bind fails on an existing path.
        QFile::remove(socket);
        EXPECT_EQ(Scripts::paneListing(shell.run(Scripts::panes(server()))), Listing{}) << shell.name;
        // Binding creates the socket file and closing the descriptor doesn't remove it, which
        // leaves a file that nobody listens on, as after a server that died.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(socket);
        // The path must be shorter than sun_path; the zeroed address then supplies the terminating
        // NUL.
        std::memcpy(address.sun_path, name.constData(), name.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        EXPECT_EQ(Scripts::paneListing(shell.run(Scripts::panes(server()))), Listing{}) << shell.name << " stale";
        // A failure other than a missing server must not look like an empty host: the record
        // carries the reason and the parser gives nullopt.
        const QByteArray failed = shell.run(Scripts::panes(server(stub)));
        EXPECT_EQ(test::answerRecords(failed), (QList<QStringList>{{"state", "failed", "server is broken"}, {"end"}}))
            << shell.name;
        EXPECT_EQ(Scripts::paneListing(failed), std::nullopt);
    }
}

TEST_F(ProbeScriptsTest, ANudgedListingSendsTheServerAChildSignalFirst) {
    // A stand-in server that notes each SIGCHLD it is sent, named by a stand-in tmux.
    const QString heard = folder + "/heard";
    QProcess listener;
    listener.start("python3", {"-c",
                             "import signal, sys, time\n"
                             "signal.signal(signal.SIGCHLD, lambda *_: open(sys.argv[1], 'a').write('chld\\n'))\n"
                             "print('ready', flush=True)\n"
                             "time.sleep(600)\n",
                             heard});
    // The listener prints after installing its handler. A SIGCHLD sent earlier would be ignored by
    // default and missing from the count.
    ASSERT_TRUE(listener.waitForReadyRead(10000));
    const QString stub = folder + "/tmux";
    // The stub picks its answer by the tmux command among its arguments: list-sessions prints the
    // listener's pid, so the nudge goes there, and list-panes prints a dead pane with empty status
    // and signal.
    test::writeProgram(stub, QStringLiteral("#!/bin/sh\ncase \"$*\" in\n*list-sessions*) echo %1; echo 1 ;;\n"
                                            "*list-panes*) echo 'vq-a 123 1  ' ;;\nesac\n")
                                 .arg(listener.processId())
                                 .toUtf8());
    test::writeFile(socket, "");
    // The heard file grows across shells while each pass adds one nudged run, so the third shell
    // expects three lines. A signal from the run with false would put the count ahead.
    int expected = 0;
    for (const auto& shell : shells(environment())) {
        EXPECT_EQ(Scripts::paneListing(shell.run(Scripts::panes(server(stub), false))),
                  (Listing{{"vq-a", {RemotePane{"vq-a", 123, true, std::nullopt, std::nullopt}}}}))
            << shell.name;
        EXPECT_EQ(Scripts::paneListing(shell.run(Scripts::panes(server(stub), true))),
                  (Listing{{"vq-a", {RemotePane{"vq-a", 123, true, std::nullopt, std::nullopt}}}}))
            << shell.name;
        ++expected;
        // The listener handles the signal in its own process, possibly after the script has
        // returned, so the count is polled.
        EXPECT_TRUE(test::runUntil([&] { return test::fileContents(heard).count("chld") == expected; }))
            << shell.name << " heard " << test::fileContents(heard).count("chld") << " of " << expected;
    }
    listener.kill();
    listener.waitForFinished();
}

TEST_F(ProbeScriptsTest, TheStartOfALiveProcessAZombieAndAGonePid) {
    // The zombie's parent never waits for it.
    const QString zombieFile = folder + "/zombie";
    // The shell starts `true` in the background, writes its pid to `$0`, then becomes sleep
    // through exec. Sleep inherits the child and doesn't reap it. With -f, setsid forks, so
    // execute returns at once.
    ASSERT_EQ(QProcess::execute("setsid", {"-f", "sh", "-c", "true & echo $! >\"$0\"; exec sleep 600", zombieFile}), 0);
    // The redirection creates the file before echo fills it, so the wait is for content and not
    // for existence.
    ASSERT_TRUE(test::runUntil([&] { return !test::fileContents(zombieFile).trimmed().isEmpty(); }));
    const qint32 zombie = test::fileContents(zombieFile).trimmed().toInt();
    // Both conditions are needed: the /proc entry shows that the pid still exists, and not living
    // shows that it has ended. Together they mean a zombie.
    ASSERT_TRUE(test::runUntil([&] { return QFileInfo::exists(QStringLiteral("/proc/%1").arg(zombie)) && !test::processLives(zombie); }));
    const auto self = static_cast<qint32>(::getpid());
    for (const auto& shell : shells(environment())) {
        EXPECT_EQ(Scripts::processStartAnswer(shell.run(Scripts::processStart(self, RemoteSystem::linux))),
                  Scripts::ProcessStartAnswer::alive(test::startTicks(self)))
            << shell.name;
        EXPECT_EQ(Scripts::processStartAnswer(shell.run(Scripts::processStart(zombie, RemoteSystem::linux))),
                  Scripts::ProcessStartAnswer::gone())
            << shell.name;
        // This pid is above the highest that Linux hands out, so no process can have it.
        EXPECT_EQ(Scripts::processStartAnswer(shell.run(Scripts::processStart(999999999, RemoteSystem::linux))),
                  Scripts::ProcessStartAnswer::gone())
            << shell.name;
    }
    // Its parent, which then lets it go.
    const QByteArray stat = test::fileContents(QStringLiteral("/proc/%1/stat").arg(zombie));
    // The command name in parentheses may itself hold spaces or brackets, so the fields are
    // counted from the last `) `. What follows starts like `Z 4711`, which puts the parent's pid
    // at index 1.
    const qint32 parent = stat.mid(stat.lastIndexOf(") ") + 2).split(' ').value(1).toInt();
    // An unreadable stat gives 0, and kill with 0 would signal the test's own process group; 1 is
    // init. Neither may be hit.
    if (parent > 1) ::kill(parent, SIGKILL);
}

// Stand-ins for a Mac's ps, first on the path: each answers from a file named by its arguments.
QProcessEnvironment macEnvironment(const QString& home, const QString& bin) {
    // The patterns match the end of the argument list, so the requested columns and the pid choose
    // the answer. A combination not listed exits with 1, which stands for a pid that ps doesn't
    // know.
    test::writeProgram(bin + "/ps", "#!/bin/sh\n"
                                    "case \"$*\" in\n"
                                    "  *'stat=,lstart= -p 100') printf 'Ss   Mon Jan  1 09:05:07 2024\\n' ;;\n"
                                    "  *'stat=,lstart= -p 101') printf 'Z+   Mon Jan  1 09:05:07 2024\\n' ;;\n"
                                    "  *'pgid=,tpgid= -p 200') printf '  200   200\\n' ;;\n"
                                    "  *'pgid=,tpgid= -p 201') printf '  201   300\\n' ;;\n"
                                    "  *'pgid=,tpgid= -p 202') printf '  202   301\\n' ;;\n"
                                    "  *'pgid=,tpgid= -p 203') printf '  203    -1\\n' ;;\n"
                                    "  *'comm= -p 300') printf '/usr/bin/vim\\n' ;;\n"
                                    "  *) exit 1 ;;\n"
                                    "esac\n");
    QProcessEnvironment environment = test::scriptEnvironment(home);
    // The stub folder comes first so that its ps wins, while the other tools are still found in
    // the system folders.
    environment.insert("PATH", bin + ":/usr/bin:/bin");
    return environment;
}

TEST_F(ProbeScriptsTest, AMacsAnswersThroughItsPs) {
    const QString bin = folder + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    const QProcessEnvironment mac = macEnvironment(root.path(), bin);
    for (const auto& shell : test::hostingShells(mac, false)) {
        // The stub prints two spaces before the day, but the answer has one: the script folds runs
        // of spaces, so the same start gives the same text.
        EXPECT_EQ(Scripts::processStartAnswer(shell.run(Scripts::processStart(100, RemoteSystem::darwin))),
                  Scripts::ProcessStartAnswer::alive("Mon Jan 1 09:05:07 2024"))
            << shell.name;
        EXPECT_EQ(Scripts::processStartAnswer(shell.run(Scripts::processStart(101, RemoteSystem::darwin))),
                  Scripts::ProcessStartAnswer::gone());
        EXPECT_EQ(Scripts::processStartAnswer(shell.run(Scripts::processStart(102, RemoteSystem::darwin))),
                  Scripts::ProcessStartAnswer::gone());
        // A process group equal to the terminal's foreground group means prompt (200), as does -1
        // for no foreground group (203). Pid 201 has group 300 in front, whose `/usr/bin/vim`
        // shortens to vim. Group 301 in front of 202 has no name, giving "a program", and ps fails
        // for 204.
        const QList<std::pair<qint32, QByteArray>> fronts{
            {200, "prompt"}, {201, "front\tvim"}, {202, "front\ta program"}, {203, "prompt"}, {204, "gone"}};
        for (const auto& [pid, first] : fronts) {
            const QByteArray output = shell.run(Scripts::foreground(pid, RemoteSystem::darwin));
            EXPECT_EQ(output, first + "\nend\n") << shell.name << " " << pid;
        }
    }
}

TEST_F(ProbeScriptsTest, TheForegroundOfAShellAtItsPromptAndRunningSleep) {
    // With exec the interactive shell is the pane's own process, so the pane's pid is the one to
    // ask about.
    ASSERT_TRUE(test::startSession(socket, "vq-shell", "exec sh -i"));
    const qint32 shellPid = test::panePid(socket, "vq-shell");
    ASSERT_GT(shellPid, 0);
    const auto asked = [&](const test::HostingShell& shell) {
        return Scripts::foregroundAnswer(shell.run(Scripts::foreground(shellPid, RemoteSystem::linux)));
    };
    const QList<test::HostingShell> all = shells(environment());
    // An interactive shell takes its terminal's foreground once it has started.
    ASSERT_TRUE(test::runUntil([&] { return !asked(all.first()).has_value(); }));
    for (const auto& shell : all) EXPECT_EQ(asked(shell), std::nullopt) << shell.name;
    ASSERT_EQ(test::tmuxOn(socket, {"send-keys", "-t", "=vq-shell:", "sleep 600", "Enter"}), 0);
    // The typed command takes a moment to start. One shell polls until it shows, then all are
    // asked once about the settled state.
    ASSERT_TRUE(test::runUntil([&] { return asked(all.first()) == QStringLiteral("sleep"); }));
    for (const auto& shell : all) EXPECT_EQ(asked(shell), QStringLiteral("sleep")) << shell.name;
    ::kill(shellPid, SIGKILL);
    // A killed process keeps its /proc entry until its parent reaps it, so the wait is for the
    // entry to go.
    ASSERT_TRUE(test::runUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(shellPid)); }));
    for (const auto& shell : all) {
        EXPECT_EQ(shell.run(Scripts::foreground(shellPid, RemoteSystem::linux)), "gone\nend\n") << shell.name;
    }
}

} // namespace
} // namespace corvane
