// The holder in the launch command of other computers, where it is a few lines of sh: the whole wrapper run as a
// tmux pane's command under dash, BusyBox sh and bash in POSIX mode, as those computers run it.
#include "LaunchTestHelpers.h"

#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"

#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

namespace corvane::test::launching::remoteHolder {
namespace {

// A tmux server of the test's with the program's two settings, its panes' commands run as the other computer's
// launch command runs them.
class HolderServer {
public:
    // The session "other" comes first because it starts the server, and the options below need one
    // to be set on. It also holds the server up: its sleep outlasts the cases, so the server has a
    // live session while the tested panes die.
    HolderServer()
        : m_socket(m_folder.path() + QStringLiteral("/sock")) {
        run({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("other"),
             QStringLiteral("exec sleep 600")});
        // Without this tmux would close a pane as its command ends, and neither its exit status,
        // its signal nor its last screen could be asked for afterwards.
        run({QStringLiteral("set"), QStringLiteral("-g"), QStringLiteral("remain-on-exit"), QStringLiteral("on")});
        // tmux passes focus reports on to panes only with this on, and the reports written by the
        // test would otherwise exercise nothing.
        run({QStringLiteral("set"), QStringLiteral("-g"), QStringLiteral("focus-events"), QStringLiteral("on")});
        m_server = pid(QStringLiteral("other"), QStringLiteral("#{pid}"));
    }
    // The body runs before the members are destroyed, so the server is told to end while its
    // socket still exists in the folder.
    ~HolderServer() { run({QStringLiteral("kill-server")}); }

    // Blocks for up to 10 seconds and returns standard output only. A command that fails or finds
    // no server yields an empty array, which the waits below read as "not yet".
    QByteArray run(const QStringList& words) const {
        QProcess tmux;
        tmux.start(QStringLiteral("/usr/bin/tmux"),
                   QStringList{QStringLiteral("-S"), m_socket, QStringLiteral("-f"), QStringLiteral("/dev/null")} + words);
        tmux.waitForFinished(10000);
        return tmux.readAllStandardOutput().trimmed();
    }
    // The equals sign makes tmux match the session's name exactly, so "s1" can't find "s10"; the
    // colon makes the target that session's current window and its active pane.
    QByteArray say(const QString& session, const QString& format) const {
        return run({QStringLiteral("display"), QStringLiteral("-p"), QStringLiteral("-t"), u'=' + session + u':', format});
    }
    // Gives 0 when the answer is empty or no number.
    qint32 pid(const QString& session, const QString& format) const { return say(session, format).toInt(); }

    // A session whose pane runs `script` as the program, by the wrapper and holder under `shell`, from an
    // environment file that unsets TMUX and TMUX_PANE as a shell's does.
    void launch(const QString& session, const QStringList& shell, const QString& script) {
        const QString file = m_folder.path() + u'/' + session + QStringLiteral(".environment");
        QFile environment(file);
        environment.open(QIODevice::WriteOnly);
        environment.write(HostedLaunch::environmentFile({{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
                                                        HostedLaunch::serverAddress(), HostedLaunch::tmuxOwned()));
        environment.close();
        const QString wrapper =
            HostedLaunch::wrapperScript(QStringLiteral("/usr/bin/env"), QStringLiteral("/usr/bin/sed"),
                                        QStringLiteral("/bin/rm"),
                                        HostedLaunch::remoteHolder(QStringLiteral("/usr/bin/tmux"), m_socket),
                                        HostedLaunch::holderPrelude);
        // The words after -c's script become its parameters: corvane-env is $0, the environment
        // file $1, the folder $2, and the program's own command line, /bin/sh -c and the script,
        // follows from $3.
        run(QStringList{QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), session,
                        QStringLiteral("--")} +
            shell +
            QStringList{QStringLiteral("-c"), wrapper, QStringLiteral("corvane-env"), file, m_folder.path(),
                        QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
    }

    // A user option expands to nothing until it is set, so any text means that the program's pid
    // can be read.
    bool waitForProgram(const QString& session) const {
        return runUntil([&] { return !say(session, QStringLiteral("#{@vq_program}")).isEmpty(); });
    }
    bool waitForDeath(const QString& session) const {
        return runUntil([&] { return say(session, QStringLiteral("#{pane_dead}")) == "1"; });
    }
    // A client of the person's in a terminal of its own, attached to `session`.
    std::shared_ptr<PseudoTerminal> attach(const QString& session) const {
        auto client = personsClient(m_socket, session, m_folder.path());
        EXPECT_TRUE(runUntil(
            [&] { return !run({QStringLiteral("list-clients"), QStringLiteral("-t"), u'=' + session}).isEmpty(); }));
        return client;
    }
    // A server that crashed answers nothing, which reads as pid 0 and differs from the one noted
    // at the start.
    bool serverLives() const { return pid(QStringLiteral("other"), QStringLiteral("#{pid}")) == m_server; }

private:
    // Declared before the socket's path, which the constructor builds from it.
    QTemporaryDir m_folder{QStringLiteral("/tmp/vqh-XXXXXX")};
    QString m_socket;
    qint32 m_server = 0;
};

TEST(RemoteHolder, UnderEachShellThereTheProgramsEndLeavesItsPaneWithoutFocusReportingAndItsStatus) {
    const QList<std::pair<const char*, QStringList>> shells{
        {"dash", {QStringLiteral("/bin/dash")}},
        {"BusyBox sh", {QStringLiteral("/bin/busybox"), QStringLiteral("sh")}},
        {"bash in POSIX mode", {QStringLiteral("/bin/bash"), QStringLiteral("--posix")}},
    };
    enum class Way { exits, crashes, groupKilled, stopsAndGoesOn };
    struct Case {
        const char* name;
        Way way;
        QString script;
        // The pane's exit status and signal joined by a colon, with the one that doesn't apply
        // left empty: exit 3 gives "3:", SIGSEGV gives ":11".
        QByteArray deadStatus;
    };
    const QList<Case> cases{
        {"exits with 3", Way::exits, QStringLiteral("IFS= read -r line; exit 3"), "3:"},
        {"crashes", Way::crashes, QStringLiteral("exec sleep 600"), ":11"},
        {"its group is killed", Way::groupKilled, QStringLiteral("sleep 600; exit 0"), ":9"},
        {"stops and goes on", Way::stopsAndGoesOn, QStringLiteral("kill -STOP $$; echo went on; exit 6"), "6:"},
    };
    // One server serves all twelve cases, sessions s1 to s12, so a crash in one case would also
    // fail those after it.
    HolderServer tmux;
    int number = 0;
    for (const auto& [shellName, shell] : shells) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(shellName) + ", " + c.name);
            const QString session = QStringLiteral("s%1").arg(++number);
            // The mark tells that the script has run and must survive on the screen; the two
            // sequences turn on focus reporting and mouse reporting, which the end has to undo.
            tmux.launch(session, shell, QStringLiteral("printf 'mark\\033[?1004h\\033[?1000h'; ") + c.script);
            ASSERT_TRUE(tmux.waitForProgram(session));
            const qint32 program = tmux.pid(session, QStringLiteral("#{@vq_program}"));
            const qint32 holder = tmux.pid(session, QStringLiteral("#{pane_pid}"));
            EXPECT_NE(program, holder);
            // The program that stops itself ends without waiting for the test, so it may be gone
            // before its parent can be looked up.
            if (c.way != Way::stopsAndGoesOn)
                EXPECT_EQ(SystemProcessInspector().parent(program), std::optional<qint32>(holder));
            const auto client = tmux.attach(session);
            switch (c.way) {
            case Way::exits:
                runUntil([&] { return tmux.run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"),
                                                u'=' + session + u':'}).contains("mark"); });
                client->write("bye\r");
                break;
            // The script's exec put sleep in the shell's place under the same pid, so the signal
            // ends the program itself.
            case Way::crashes:
                ::kill(program, SIGSEGV);
                break;
            // The negative number signals the whole process group, the shell and its sleep alike,
            // so the script never reaches its exit 0.
            case Way::groupKilled:
                ::kill(-program, SIGKILL);
                break;
            // The script stops itself and the test sends no SIGCONT: reaching "went on" and status
            // 6 depends on the pane's side continuing it.
            case Way::stopsAndGoesOn:
                break;
            }
            ASSERT_TRUE(tmux.waitForDeath(session));
            // Focus out, in and out again, with a pause after each so that they arrive as separate
            // changes on a pane already dead.
            for (const char* report : {"\x1b[O", "\x1b[I", "\x1b[O"}) {
                client->write(report);
                runUntil([] { return false; }, std::chrono::milliseconds(20));
            }
            runUntil([] { return false; }, std::chrono::milliseconds(200));
            EXPECT_TRUE(tmux.serverLives()) << "tmux ended with the one program";
            EXPECT_EQ(tmux.say(session, QStringLiteral("#{pane_dead_status}:#{pane_dead_signal}")), c.deadStatus);
            // Captures from the start of the history, so the mark is found first even if it has
            // scrolled off.
            const QByteArray screen = tmux.run(
                {QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-S"), QStringLiteral("-"),
                 QStringLiteral("-t"), u'=' + session + u':'});
            // The program's screen as it left it, and no word of the holder's.
            EXPECT_TRUE(screen.startsWith("mark")) << screen.toStdString();
            // Shells print these words when a child dies of a signal.
            EXPECT_FALSE(screen.contains("Segmentation") || screen.contains("Killed")) << screen.toStdString();
            if (c.way == Way::stopsAndGoesOn) EXPECT_TRUE(screen.contains("went on"));
            EXPECT_EQ(tmux.say(session, QStringLiteral("#{mouse_any_flag}")), "0");
            client->drop();
        }
    }
}

} // namespace
} // namespace corvane::test::launching::remoteHolder
