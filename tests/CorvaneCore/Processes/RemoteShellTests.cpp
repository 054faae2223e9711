// Shells on another computer: the environment they start with, moves written when the computer is back,
// and what runs in their foreground.
#include "RemoteHostingTestSupport.h"

#include "../Machines/MachinesTestSupport.h"

#include <QTemporaryDir>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Asks the system for its standard search path. When getconf cannot be run the result is empty,
// which the first assertion of the test below catches.
QString getconfPath() {
    QProcess process;
    process.start(QStringLiteral("getconf"), {QStringLiteral("PATH")});
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Runs the environment program in several shells against different defaults files. HOME and the
// locale must come through, other variables must not, and the path must come from the file, or
// from getconf when the file's value is not accepted.
TEST(RemoteShellEnvironment, KeepsTheShellsVariablesAndATrustedPath) {
    QTemporaryDir scratch;
    const QString defaults = scratch.path() + QStringLiteral("/environment");
    const QString fallback = getconfPath();
    ASSERT_TRUE(fallback.startsWith(u'/'));
    struct Case {
        const char* name;
        // Empty means that the file does not exist, which is different from a file without a
        // usable line.
        std::optional<QByteArray> file;
        QString path;
    };
    // Quotes around the value are taken off, and the last line wins even without a line feed. One
    // unacceptable part rejects the whole value: with /usr/bin:$HOME/bin the result is the
    // fallback, not /usr/bin alone. An indented line does not count as a setting.
    const QList<Case> cases{
        {"in double quotes", "LANG=C\nPATH=\"/usr/local/bin:/usr/bin\"\n", QStringLiteral("/usr/local/bin:/usr/bin")},
        {"in single quotes", "PATH='/usr/bin'\n", QStringLiteral("/usr/bin")},
        {"the last line, without a line feed", "PATH=/usr/bin\nPATH=/opt/bin", QStringLiteral("/opt/bin")},
        {"a tilde", "PATH=~/bin:/usr/bin\n", fallback},
        {"a space", "PATH=/usr/bin:/my bin\n", fallback},
        {"a dollar sign", "PATH=/usr/bin:$HOME/bin\n", fallback},
        {"relative", "PATH=bin:/usr/bin\n", fallback},
        {"only indented", "  PATH=/opt/bin\n", fallback},
        {"no file", std::nullopt, fallback},
    };
    // The two tools are given by full path, so the program does not need a search path to find
    // them. The defaults file is a parameter too, which lets the test put its own in place.
    const QString program = RemoteProcesses::minimalEnvironment(QStringLiteral("/usr/bin/env"), QStringLiteral("/usr/bin/sed"), defaults);
    QProcessEnvironment environment;
    // Only the first element is spelled as a pair; it fixes the type that the bare braces after it
    // are converted to. The PATH here ends in a folder no row expects, so an inherited path would
    // show.
    for (const auto& [name, value] : {std::pair{"HOME", "/home/someone"}, {"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", "C.UTF-8"},
                                      {"SSH_AUTH_SOCK", "/tmp/agent.sock"}, {"CORVANE_EXECUTION_ID", "x"},
                                      {"PATH", "/usr/bin:/bin:/somewhere/else"}, {"TERM", "xterm-256color"}})
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    for (const test::PosixShell& shell : test::posixShells()) {
        if (QString::fromLatin1(shell.name) == QStringLiteral("bash")) continue;
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(shell.name) + ": " + row.name);
            // The file of the row before has to go first, or the row without a file would read it.
            QFile::remove(defaults);
            if (row.file) test::writeFile(defaults, *row.file);
            // A shell takes the argument after the program text as its $0. Here that is
            // /usr/bin/env, which prints the environment it was started with, and this output is
            // what is read below.
            const auto ran = test::runShell(shell.command, {QStringLiteral("-c"), program, QStringLiteral("/usr/bin/env")}, {},
                                            scratch.path(), environment);
            ASSERT_EQ(ran.exitCode, 0) << ran.error.toStdString();
            QMap<QString, QString> seen;
            for (const QByteArray& line : ran.output.split('\n')) {
                // Cut at the first equals sign, since a value may hold more of them: PATH=/usr/bin
                // gives the name from the first 4 bytes and the value from byte 5 on. Lines
                // without a name, such as the empty one at the end, are passed over.
                const qsizetype equals = line.indexOf('=');
                if (equals > 0) seen.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
            }
            EXPECT_EQ(seen.value(QStringLiteral("PATH")), row.path);
            EXPECT_EQ(seen.value(QStringLiteral("LC_ALL")), QStringLiteral("C.UTF-8"));
            EXPECT_EQ(seen.value(QStringLiteral("LC_CTYPE")), QStringLiteral("C.UTF-8"));
            EXPECT_EQ(seen.value(QStringLiteral("HOME")), QStringLiteral("/home/someone"));
            // Absence is what matters here; an empty value would still mean that the name had been
            // handed on.
            EXPECT_FALSE(seen.contains(QStringLiteral("SSH_AUTH_SOCK")));
            EXPECT_FALSE(seen.contains(QStringLiteral("CORVANE_EXECUTION_ID")));
        }
    }
}

class RemoteShells : public test::remote::RemoteHosting {
protected:
    // Reads the session key that tmux there keeps in the session's environment, or gives an empty
    // text when there is none. The equals sign before the session asks tmux for exactly that name,
    // not one that merely begins with it. The size of the literal counts its closing zero: 19
    // letters make 20, which skips the name and the equals sign after it.
    QString keyThere(const QString& session) const {
        for (const QByteArray& line : tmux({QStringLiteral("show-environment"), QStringLiteral("-t"), u'=' + session,
                                            QStringLiteral("CORVANE_SESSION_KEY")})
                                          .split('\n'))
            if (line.startsWith("CORVANE_SESSION_KEY="))
                return SessionMetadata::decoded(QString::fromUtf8(line.mid(int(sizeof "CORVANE_SESSION_KEY"))));
        return {};
    }
};

TEST_F(RemoteShells, AShellIsTheLoginShellThereAndItsForegroundIsAskedThere) {
    const auto made = connect();
    EXPECT_EQ(runTask(hosting->shellProgram(machine)), std::optional<QString>(RemoteProcesses::loginShell(made.link)));
    // No agent is launched under this id. It only gives the shell a session key to belong to.
    const ExecutionID beside;
    const Execution shell =
        runTask(hosting->launchShell(folder, SessionKey::launch(beside, machine), ProviderID::codex, ExecutionID()), 90s);
    ASSERT_TRUE(shell.pid.has_value());
    const QString session = QStringLiteral("vq-") + shell.id.description();
    // At its prompt nothing is in front; then a program is.
    EXPECT_TRUE(test::runUntil([&] {
        // The link in /proc points at the real file, so the login shell's path is resolved as well
        // before comparing; /bin/sh, for one, is often a link. The wait is needed because the pid
        // may still be running what comes before the shell.
        return QFile(QStringLiteral("/proc/%1/exe").arg(shell.pid->number())).symLinkTarget() ==
               QFileInfo(RemoteProcesses::loginShell(made.link)).canonicalFilePath();
    }, 20s));
    // Asked only after the wait above, so that a program from the start-up is not taken for one
    // the person runs.
    EXPECT_EQ(runTask(hosting->remoteForegroundProgram(*registry->execution(shell.id)), 30s), std::nullopt);
    // The colon after the session name makes it the target's session part, and tmux then picks
    // that session's current pane.
    tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), u'=' + session + u':', QStringLiteral("sleep 30"),
          QStringLiteral("Enter")});
    EXPECT_TRUE(test::runUntil([&] {
        // Keys are only typed into the pane, and the shell starts the program some time later, so
        // the question is repeated until the answer changes.
        return runTask(hosting->remoteForegroundProgram(*registry->execution(shell.id)), 30s) ==
               std::optional<QString>(QStringLiteral("sleep"));
    }, 20s));
    // An agent is never asked.
    const Execution agent = launchAgent({QStringLiteral("wait")});
    EXPECT_EQ(runTask(hosting->remoteForegroundProgram(agent), 30s), std::nullopt);
}

// A shell can be moved to another session while its computer is away. The new key then waits in
// the record, and the next connect writes it to tmux there.
TEST_F(RemoteShells, MovesWhileAwayAreWrittenAtTheNextConnect) {
    connect();
    const ExecutionID beside;
    const Execution first =
        runTask(hosting->launchShell(folder, SessionKey::launch(beside, machine), ProviderID::codex, ExecutionID()), 90s);
    // Both shells start under the same key, so different keys afterwards can only come from the
    // moves.
    const Execution second =
        runTask(hosting->launchShell(folder, SessionKey::launch(beside, machine), ProviderID::codex, ExecutionID()), 90s);
    // Here the key is qualified by its computer, but the comparisons below use the unqualified
    // form: that is what is stored there.
    const SessionKey moved =
        SessionKey::fromRaw(QStringLiteral("codex:0f0e0d0c-0000-4000-8000-0000000000bb"))->qualifiedBy(machine);
    const SessionKey movedAgain =
        SessionKey::fromRaw(QStringLiteral("codex:0f0e0d0c-0000-4000-8000-0000000000cc"))->qualifiedBy(machine);

    // Connected, a move is written at once.
    moveShell(first.id, moved);
    EXPECT_EQ(keyThere(QStringLiteral("vq-") + first.id.description()), moved.unqualified().rawValue());
    EXPECT_TRUE(hosting->machines().value(machine).pendingMoves.isEmpty());

    // The record is changed by hand into the state a lost connection leaves: no link, and a
    // connection number one higher.
    RemoteMachineRecord* record = hosting->machineRecord(machine);
    record->link.reset();
    record->connection += 1;
    moveShell(first.id, movedAgain);
    moveShell(second.id, moved);
    // One move waits for each shell. The first shell was moved before, but that move was written
    // at once and no longer counts.
    EXPECT_EQ(hosting->machines().value(machine).pendingMoves.size(), 2);
    // While away, tmux there still holds the key from the move before, which proves that the new
    // one has not been written early.
    EXPECT_EQ(keyThere(QStringLiteral("vq-") + first.id.description()), moved.unqualified().rawValue());

    connect();
    EXPECT_EQ(keyThere(QStringLiteral("vq-") + first.id.description()), movedAgain.unqualified().rawValue());
    EXPECT_EQ(keyThere(QStringLiteral("vq-") + second.id.description()), moved.unqualified().rawValue());
    // Written moves leave the list, so a later connect has nothing old to write over a newer key.
    EXPECT_TRUE(hosting->machines().value(machine).pendingMoves.isEmpty());
}

} // namespace
} // namespace corvane
