// Against Debian's tmux, each test on a private socket in a short temporary folder.
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Platform/TmuxServer_p.h"

#include "TmuxTestSupport.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

using namespace corvane;

namespace {

// Asks tmux for the folder it has recorded for the session, so a name changed on its way through
// the command line shows up in the comparison.
QString sessionPath(const TmuxServer& server, const QString& session) {
    const auto result = test::runTask(
        server.run({"display-message", "-p", "-t", "=" + session + ":", "#{session_path}"}, true));
    return result.outputText().trimmed();
}

} // namespace

// Runs the whole of prepare() and then looks at what it leaves behind: the chosen executable, the
// socket, the configuration file, the folder's permissions and an empty list of sessions.
TEST(TmuxServerLive, PreparesTheTmuxOnThePathWhenTheShippedOneFails) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    // A shipped "tmux" that fails every command gives way to the real one on the search path.
    const QString broken = home.filePath(QStringLiteral("bin/tmux"));
    test::writeFile(broken, "#!/bin/sh\necho 'broken' >&2\nexit 1\n");
    // The script has to be executable, so that it is really run and fails, and is not passed over
    // as a file that cannot run.
    QFile::setPermissions(broken, QFile::ReadOwner | QFile::ExeOwner);
    auto configuration = CoreConfiguration::standard(folder.path());
    configuration.setBundledTmuxURL(broken);
    folder.socket(QStringLiteral("Corvane/tmux.sock"));

    // The first folder on the path does not exist and must simply be skipped.
    const auto availability =
        test::runTask(TmuxServer::prepare({{"PATH", "/nowhere:/usr/bin"}}, configuration,
                                          std::make_shared<SystemFileSystem>(), test::localRunner()));
    ASSERT_TRUE(availability) << availability.error().toStdString();
    EXPECT_EQ(availability->executable(), QStringLiteral("/usr/bin/tmux"));
    EXPECT_EQ(availability->socket(), configuration.tmuxSocketURL());

    // The file on disk must be exactly the text the class reports, with nothing added or
    // re-encoded.
    QFile written(configuration.tmuxConfigurationURL());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), TmuxServer::configurationText());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(configuration.supportDirectory()).constData(), &info), 0);
    // The mask leaves only the permission bits of st_mode; 0700 means that other users can neither
    // list the folder nor reach the socket in it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The check session is gone again.
    const auto listing = test::runTask(availability->panes());
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->isEmpty());
}

// A second check beside a running server keeps that server and its sessions; a server killed, whose socket
// stayed, gives way to a new one.
TEST(TmuxServerLive, PreparesBesideARunningServerAndOverAStaleSocket) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    auto configuration = CoreConfiguration::standard(folder.path());
    // With no shipped tmux configured, the search path alone decides.
    configuration.setBundledTmuxURL(std::nullopt);
    folder.socket(QStringLiteral("Corvane/tmux.sock"));
    // The three calls share one configuration and therefore one socket, which is what lets the
    // second meet a live server and the third a dead one's leftover.
    const auto prepare = [&] {
        return test::runTask(TmuxServer::prepare({{"PATH", "/usr/bin"}}, configuration,
                                                 std::make_shared<SystemFileSystem>(), test::localRunner()));
    };
    const auto first = prepare();
    ASSERT_TRUE(first) << first.error().toStdString();
    test::runTask(first->createSession(QStringLiteral("vq-kept"), home.path(),
                                       {QStringLiteral("/bin/sleep"), QStringLiteral("30")}, {}, 80, 24));
    // The server's process id tells one server from another: the same id before and after means it
    // was kept, a different one that it was replaced.
    const auto serverPid = [&](const TmuxServer& server) {
        return test::runTask(server.run({"display-message", "-p", "#{pid}"}, false)).outputText().trimmed();
    };
    const QString pid = serverPid(*first);
    ASSERT_FALSE(pid.isEmpty());

    const auto again = prepare();
    ASSERT_TRUE(again) << again.error().toStdString();
    EXPECT_EQ(serverPid(*again), pid);
    const auto kept = test::runTask(again->panes());
    ASSERT_TRUE(kept);
    // Exactly one pane also shows that the second check left no session of its own beside the kept
    // one.
    ASSERT_EQ(kept->size(), 1);
    EXPECT_EQ(kept->first().session, QStringLiteral("vq-kept"));

    // SIGKILL cannot be handled, so the server has no chance to remove its socket.
    ASSERT_EQ(::kill(pid.toInt(), SIGKILL), 0);
    // Signal 0 sends nothing and only asks whether the process still exists. The loop gives it up
    // to 100 times 20 ms, two seconds, to go.
    for (int wait = 0; wait < 100 && ::kill(pid.toInt(), 0) == 0; ++wait)
        QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(configuration.tmuxSocketURL())) << "the killed server's socket stays";
    const auto over = prepare();
    ASSERT_TRUE(over) << over.error().toStdString();
    EXPECT_NE(serverPid(*over), pid);
    const auto fresh = test::runTask(over->panes());
    ASSERT_TRUE(fresh);
    // The old session died with its server, so the new one starts empty.
    EXPECT_TRUE(fresh->isEmpty());
}

// Linux gives a Unix socket path 108 bytes, its ending zero included, so the limit has to be
// checked on the full path.
TEST(TmuxServerLive, ATooLongSocketPathIsRefusedBeforeAnythingIsWritten) {
    test::TmuxFolder folder;
    // The 100 letters together with the folder before them and the socket's name after them go
    // past that limit.
    const QString deep = folder.path() + u'/' + QString(100, u'd');
    auto configuration = CoreConfiguration::standard(deep);
    const auto availability = test::runTask(TmuxServer::prepare(
        {{"PATH", "/usr/bin"}}, configuration, std::make_shared<SystemFileSystem>(), test::localRunner()));
    EXPECT_EQ(availability,
              Unexpected(QStringLiteral("The tmux socket path is too long for this computer: ") +
                         configuration.tmuxSocketURL()));
    // The folder was never created, which shows that the length is checked before any directory or
    // file is made.
    EXPECT_FALSE(QFileInfo::exists(deep));
}

// Takes two sessions through most of the server's calls, from no server at all to the end of its
// process. The order matters: the later steps rely on vq-b still running after vq-a has been
// killed.
TEST(TmuxServerLive, SessionsKeepTheirFolderMetadataAndPanes) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    const auto server = test::localServer(folder);
    // With no server running these are ordinary answers, not errors: absent, an empty list, and
    // nothing to end.
    EXPECT_EQ(test::runTask(server.presence(QStringLiteral("vq-a"))), TmuxServer::Presence::absent);
    EXPECT_EQ(test::runTask(server.panes()), QList<TmuxServer::Pane>());
    EXPECT_EQ(test::runTask(server.endIfAnswering(std::chrono::seconds(1))),
              TmuxServer::Ending::nothingAnswered);

    // In tmux "#" begins a format and a final ";" ends a command, so this folder name arrives
    // whole only if both are escaped.
    const QString odd = home.filePath(QStringLiteral("a#b;"));
    QDir().mkpath(odd);
    // The note's value holds a second "=" and a final ";", so it must be split from its name at
    // the first "=" and keep its last character.
    test::runTask(server.createSession(QStringLiteral("vq-a"), odd,
                                       {QStringLiteral("/bin/sleep"), QStringLiteral("30")},
                                       {{"CORVANE_ROLE", "agent"}, {"CORVANE_NOTE", "x=y;"}}, 100, 30));
    test::runTask(server.createSession(QStringLiteral("vq-b"), home.path(),
                                       {QStringLiteral("/bin/sleep"), QStringLiteral("30")},
                                       {{"CORVANE_ROLE", "shell"}}, 80, 24));
    EXPECT_EQ(sessionPath(server, QStringLiteral("vq-a")), odd);
    EXPECT_EQ(test::runTask(server.presence(QStringLiteral("vq-a"))), TmuxServer::Presence::present);
    // "vq-" is a prefix of both names, and tmux would accept a prefix for a plain target; the name
    // has to be matched exactly.
    EXPECT_EQ(test::runTask(server.presence(QStringLiteral("vq-"))), TmuxServer::Presence::absent);

    const auto metadata = test::runTask(server.metadata(QStringLiteral("vq-a")));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->value(QStringLiteral("CORVANE_NOTE")), QStringLiteral("x=y;"));
    EXPECT_TRUE(test::runTask(
        server.setMetadata(QStringLiteral("CORVANE_EXTRA"), QStringLiteral("1"), QStringLiteral("vq-b"))));
    // A name without a session is left out of the map and does not fail the batch, so three names
    // give two entries.
    const auto batch = test::runTask(server.metadataOfSessions({"vq-a", "vq-missing", "vq-b"}));
    EXPECT_EQ(batch.size(), 2);
    EXPECT_EQ(batch.value(QStringLiteral("vq-a")).value(QStringLiteral("CORVANE_ROLE")),
              QStringLiteral("agent"));
    EXPECT_EQ(batch.value(QStringLiteral("vq-b")).value(QStringLiteral("CORVANE_EXTRA")),
              QStringLiteral("1"));

    const auto pane = test::runTask(server.pane(QStringLiteral("vq-a"), std::nullopt));
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->isDead);
    ASSERT_TRUE(pane->createdAt);
    // Half a minute of room, since only the unit and the clock are being checked and a slow
    // machine may take a while to get here.
    EXPECT_LT(std::abs(pane->createdAt->secondsSince1970() - Date::now().secondsSince1970()), 30.0);
    // A process id narrows the question to the pane running that process: the right one gives the
    // same pane as no id at all, another one gives nothing.
    EXPECT_EQ(test::runTask(server.pane(QStringLiteral("vq-a"), pane->pid)), pane);
    EXPECT_FALSE(test::runTask(server.pane(QStringLiteral("vq-a"), pane->pid + 100000)));
    const auto id = test::runTask(server.paneID(QStringLiteral("vq-a"), pane->pid));
    ASSERT_TRUE(id);
    EXPECT_TRUE(id->id.startsWith(u'%'));
    EXPECT_FALSE(id->isDead);

    const auto listing = test::runTask(server.panes());
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), 2);
    EXPECT_EQ(test::runTask(server.programTracksMouse(QStringLiteral("vq-a"))), false);

    // A duplicate name is refused with tmux's own words.
    try {
        // createSession() reports a refusal by throwing, unlike the calls around it that return a
        // result, so reaching the line after it is itself a failure.
        test::runTask(server.createSession(QStringLiteral("vq-a"), home.path(), {QStringLiteral("/bin/true")},
                                           {}, 80, 24));
        ADD_FAILURE() << "expected a refusal";
    } catch (const TmuxServer::Failure& failure) {
        EXPECT_EQ(failure.kind(), TmuxServer::Failure::Kind::refused);
        EXPECT_TRUE(failure.text().startsWith(QStringLiteral("duplicate session"))) << failure.what();
    }

    EXPECT_TRUE(test::runTask(server.killSession(QStringLiteral("vq-a"))));
    // The second kill finds nothing and hands back tmux's message, which names the session without
    // the "=" that exact matching uses.
    EXPECT_EQ(test::runTask(server.killSession(QStringLiteral("vq-a"))),
              Unexpected(QStringLiteral("can't find session: vq-a")));
    // Read before the end, because afterwards there is no server left to give its process id. vq-b
    // still keeps it running here.
    const auto serverPID = test::runTask(server.serverProcess());
    ASSERT_TRUE(serverPID);
    EXPECT_TRUE(test::runTask(tmux::serverProcessExists(server)));
    EXPECT_EQ(test::runTask(server.endIfAnswering(std::chrono::seconds(2))), TmuxServer::Ending::ended);
    // Collected by its parent, which may come later than its end.
    EXPECT_TRUE(test::runUntil([&] { return ::kill(*serverPID, 0) != 0; }));
    EXPECT_FALSE(test::runTask(tmux::serverProcessExists(server)));
}

// The panes and the program's sessions' metadata in one run; a name that is more than a word for tmux's
// command parser is listed but never asked after, and a tmux that cannot loop gives the panes alone.
TEST(TmuxServerLive, PanesComeWithTheMetadataOfTheProgramsPlainlyNamedSessions) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    const auto server = test::localServer(folder);
    // No server gives a successful, empty reading, so a caller need not treat a first start as an
    // error.
    const auto none = test::runTask(server.panesAndMetadata());
    ASSERT_TRUE(none) << none.error().toStdString();
    EXPECT_TRUE(none->panes.isEmpty());
    EXPECT_TRUE(none->metadata.isEmpty());

    const QStringList sleep{QStringLiteral("/bin/sleep"), QStringLiteral("30")};
    // The space and the single quotes in the note check that values come back unchanged from a run
    // that reads several sessions at once.
    test::runTask(server.createSession(QStringLiteral("vq-a"), home.path(), sleep,
                                       {{"CORVANE_ROLE", "agent"}, {"CORVANE_NOTE", "x=y; 'z'"}}, 80, 24));
    test::runTask(server.createSession(QStringLiteral("vq-b_2"), home.path(), sleep, {{"CORVANE_ROLE", "shell"}},
                                       80, 24));
    // Put between single quotes in a command line, this name would close the quote and run
    // kill-server, which would end the sessions the rest of the test relies on.
    const QString hostile = QStringLiteral("vq-a' ; kill-server ; '");
    test::runTask(server.createSession(hostile, home.path(), sleep, {{"CORVANE_ROLE", "agent"}}, 80, 24));
    // This one has metadata too, but its name does not begin with "vq-", so it is listed without
    // being asked for its metadata.
    test::runTask(server.createSession(QStringLiteral("notes"), home.path(), sleep, {{"CORVANE_ROLE", "x"}}, 80,
                                       24));

    const auto read = test::runTask(server.panesAndMetadata());
    ASSERT_TRUE(read) << read.error().toStdString();
    QStringList listed;
    for (const TmuxServer::Pane& pane : read->panes) listed << pane.session;
    // Sorted so that the comparison does not rest on the order in which tmux lists its sessions.
    listed.sort();
    EXPECT_EQ(listed, QStringList({QStringLiteral("notes"), QStringLiteral("vq-a"), hostile,
                                   QStringLiteral("vq-b_2")}));
    // A map's keys come in ascending order, so no sorting is needed. Two of the four sessions are
    // missing here, while "_" still counts as part of a plain name.
    EXPECT_EQ(read->metadata.keys(), QStringList({QStringLiteral("vq-a"), QStringLiteral("vq-b_2")}));
    EXPECT_EQ(read->metadata.value(QStringLiteral("vq-a")).value(QStringLiteral("CORVANE_NOTE")),
              QStringLiteral("x=y; 'z'"));
    EXPECT_EQ(read->metadata.value(QStringLiteral("vq-b_2")).value(QStringLiteral("CORVANE_ROLE")),
              QStringLiteral("shell"));
    // The session is still there after the combined reading, so its name was not run as a command.
    EXPECT_EQ(test::runTask(server.presence(hostile)), TmuxServer::Presence::present);

    // A tmux without run-shell -C refuses the whole run: the panes come alone.
    const QString older = home.filePath(QStringLiteral("bin/tmux"));
    test::writeFile(older, "#!/bin/sh\nfor word in \"$@\"; do\n  if [ \"$word\" = run-shell ]; then\n"
                           "    echo 'usage: run-shell [-b] [-t target-pane] shell-command' >&2; exit 1\n  fi\n"
                           "done\nexec /usr/bin/tmux \"$@\"\n");
    QFile::setPermissions(older, QFile::ReadOwner | QFile::ExeOwner);
    // It uses the same socket and so sees the same four sessions; only the executable differs.
    const TmuxServer olderServer(older, server.socket(), folder.path() + QStringLiteral("/tmux.conf"),
                                 test::localRunner(), std::make_shared<SystemProcessInspector>());
    const auto alone = test::runTask(olderServer.panesAndMetadata());
    ASSERT_TRUE(alone) << alone.error().toStdString();
    EXPECT_EQ(alone->panes.size(), 4);
    EXPECT_TRUE(alone->metadata.isEmpty());
}

TEST(TmuxServerLive, DeadPanesReportHowTheirProgramEnded) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    const auto server = test::localServer(folder);
    // tmux reads its configuration when the server starts, so the file has to be there before the
    // first session is created.
    test::runTask(server.writeConfiguration());
    test::runTask(server.createSession(
        QStringLiteral("vq-exit"), home.path(),
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 3")}, {}, 80, 24));
    test::runTask(server.createSession(QStringLiteral("vq-term"), home.path(),
                                       {QStringLiteral("/bin/sleep"), QStringLiteral("30")}, {}, 80, 24));
    // The process id is needed to signal the program directly; killing the session would take the
    // pane away with it.
    const auto sleeping = test::runTask(server.pane(QStringLiteral("vq-term"), std::nullopt));
    ASSERT_TRUE(sleeping);
    // Between fork and exec the pane's process still has tmux's handlers, which would swallow the signal.
    ASSERT_TRUE(test::runUntil([&] { return test::programName(sleeping->pid) == "sleep"; }));
    ::kill(sleeping->pid, SIGTERM);

    // Declared outside the poll so that the values which ended it are the ones compared below.
    std::optional<TmuxServer::Pane> exited;
    std::optional<TmuxServer::Pane> terminated;
    ASSERT_TRUE(test::runUntil([&] {
        exited = test::runTask(server.pane(QStringLiteral("vq-exit"), std::nullopt));
        terminated = test::runTask(server.pane(QStringLiteral("vq-term"), std::nullopt));
        // tmux marks a pane dead when its output ends, which can come before it has collected the status.
        const auto settled = [](const std::optional<TmuxServer::Pane>& pane) {
            // A dead pane with an unknown exit is not finished yet, so it counts as unsettled and
            // is looked at again.
            return pane && pane->isDead && pane->exit() != ExitStatus::unknown();
        };
        if (settled(exited) && settled(terminated)) return true;
        // Run only while something is unsettled; it prompts tmux to collect ended programs before
        // the next look.
        test::runTask(server.collectEndedPanes());
        return false;
    }));
    // The two kinds of ending stay apart: exit 3 is a status, while SIGTERM is reported as a
    // signal and not as a shell-style 128 + 15.
    EXPECT_EQ(exited->exit(), ExitStatus::exited(3));
    EXPECT_EQ(terminated->exit(), ExitStatus::signalled(SIGTERM));
    const auto id = test::runTask(server.paneID(QStringLiteral("vq-exit"), std::nullopt));
    ASSERT_TRUE(id);
    EXPECT_TRUE(id->isDead);
}

// Sends text to a program that copies its input to a file, and compares the file byte for byte
// with what was sent.
TEST(TmuxServerLive, TypesAndPastesIntoAPane) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    const auto server = test::localServer(folder);
    const QString received = home.filePath(QStringLiteral("received.txt"));
    test::runTask(server.createSession(
        QStringLiteral("vq-cat"), home.path(),
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"), "cat > '" + received + "'"}, {}, 80, 24));
    const auto id = test::runTask(server.paneID(QStringLiteral("vq-cat"), std::nullopt));
    ASSERT_TRUE(id);

    // The final ";" would end a tmux command if it were not escaped. Literal text presses no key,
    // so the Enter that completes the line is sent separately.
    EXPECT_TRUE(test::runTask(server.sendLiterally(QStringLiteral("typed;"), id->id)));
    EXPECT_TRUE(test::runTask(server.sendKeys({TerminalKey::enter}, id->id)));
    // The text appears on the screen because the terminal echoes what is typed.
    EXPECT_TRUE(test::runUntil([&] {
        const auto screen = test::runTask(server.capture(id->id));
        return screen && screen->contains(QStringLiteral("typed;"));
    }));
    EXPECT_FALSE(test::runTask(server.capture(QStringLiteral("%999"))));
    // Long enough for three pieces, in lines short enough for the terminal's line discipline.
    QString pasted;
    // A line is about 90 characters, far below the 4096 a Linux terminal holds for one line, and a
    // little over 220 of them pass 20000 characters.
    for (int line = 0; pasted.size() < 20000; ++line)
        pasted += QStringLiteral("line %1 %2;\n").arg(line).arg(QString(80, u'x'));
    // Makes sure the text really is split, so that the comparison below also covers the joins
    // between pieces.
    EXPECT_GT(tmux::pieces(pasted).size(), 2);
    EXPECT_TRUE(test::runTask(server.paste(pasted, id->id)));

    // The terminal turns Enter's carriage return into a newline before cat reads it.
    const QByteArray expected = "typed;\n" + pasted.toUtf8();
    QByteArray got;
    EXPECT_TRUE(test::runUntil([&] {
        QFile file(received);
        got = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // Waits for at least the expected length; the exact comparison after it would still catch
        // extra or repeated bytes.
        return got.size() >= expected.size();
    }));
    EXPECT_EQ(got, expected);
    // tmux pastes out of named buffers on the server, and they must not remain there holding the
    // pasted text.
    const auto buffers = test::runTask(server.run({QStringLiteral("list-buffers")}, true));
    EXPECT_TRUE(buffers.outputText().trimmed().isEmpty()) << buffers.outputText().toStdString();
}

// A paste is bracketed exactly when the pane's program asked for it, also while the pane shows its history in
// copy mode, where tmux reads the mode's screen for it and would paste unbracketed; the pane leaves the mode.
TEST(TmuxServerLive, APasteIsBracketedExactlyWhenThePanesProgramAskedForIt) {
    const struct {
        const char* name;
        bool asks;
        bool scrolled;
    } cases[] = {{"asked", true, false},
                 {"asked, in copy mode", true, true},
                 {"not asked", false, false},
                 {"not asked, in copy mode", false, true}};
    // The cases share nothing, since each has its own folder, server and file; the trace adds the
    // case's name to a failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryHome home;
        test::TmuxFolder folder;
        const auto server = test::localServer(folder);
        const QString received = home.filePath(QStringLiteral("received.txt"));
        const QString asking = c.asks ? QStringLiteral("printf '\\033[?2004h'; ") : QString();
        // cat -v writes the escape character as "^[", which makes the paste markers readable in
        // the file. exec lets cat replace the shell, so that the pane's current command becomes
        // "cat", the sign waited for below.
        test::runTask(server.createSession(QStringLiteral("vq-paste"), home.path(),
                                           {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                            asking + "stty -echo; exec cat -v > '" + received + "'"},
                                           {}, 80, 24));
        const auto id = test::runTask(server.paneID(QStringLiteral("vq-paste"), std::nullopt));
        ASSERT_TRUE(id);
        const auto inMode = [&] {
            return test::runTask(server.run({QStringLiteral("display-message"), QStringLiteral("-p"),
                                             QStringLiteral("-t"), id->id, QStringLiteral("#{pane_in_mode}")},
                                            true))
                       .outputText()
                       .trimmed() == u"1";
        };
        // The program has read its terminal's settings before anything is pasted.
        EXPECT_TRUE(test::runUntil([&] {
            const auto command = test::runTask(server.run({QStringLiteral("display-message"), QStringLiteral("-p"),
                                                           QStringLiteral("-t"), id->id,
                                                           QStringLiteral("#{pane_current_command}")},
                                                          true));
            return command.outputText().trimmed() == u"cat";
        }));
        // Puts the pane in copy mode before the paste and checks it, since otherwise the scrolled
        // cases would repeat the plain ones.
        if (c.scrolled) {
            test::runTask(server.scrollHistory(QStringLiteral("vq-paste"), 3));
            ASSERT_TRUE(inMode());
        }
        // The newline is needed: the terminal hands cat whole lines, so without it nothing would
        // reach the file. A closing marker comes after that newline and stays held back, which is
        // why only the start of the file is compared.
        EXPECT_TRUE(test::runTask(server.paste(QStringLiteral("pasted\n"), id->id)));
        QByteArray got;
        EXPECT_TRUE(test::runUntil([&] {
            QFile file(received);
            got = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return got.contains("pasted");
        }));
        // Each case must match exactly one of the two beginnings, so a missing marker and an
        // unwanted one both fail.
        EXPECT_EQ(got.startsWith("^[[200~pasted"), c.asks) << got.toStdString();
        EXPECT_EQ(got.startsWith("pasted"), !c.asks) << got.toStdString();
        // Holds in all four cases: a pasted-into pane is out of copy mode whether or not it was in
        // it before.
        EXPECT_FALSE(inMode());
    }
}

// The check passed in answers that the process still runs whatever tmux does, so the end is never
// seen and the result after 200 ms must be stillRunning.
TEST(TmuxServerLive, EndingWaitsForTheServerProcess) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    const auto server = test::localServer(folder);
    test::runTask(server.createSession(QStringLiteral("vq-x"), home.path(),
                                       {QStringLiteral("/bin/sleep"), QStringLiteral("30")}, {}, 80, 24));
    // A process that never goes: the wait gives up at the deadline.
    EXPECT_EQ(
        test::runTask(server.endIfAnswering(std::chrono::milliseconds(200), [](qint32) { return true; })),
        TmuxServer::Ending::stillRunning);
}

// While the last session ends, a listing answers as a server that runs nothing, whichever way out tmux is on:
// its server has no session left to list, goes while it answers, or no longer accepts.
TEST(TmuxServerLive, AListingWhileTheLastSessionEndsFindsNothingRunning) {
    // The moment of interest is short, so it is tried often: 25 rounds of 10 listings, each round
    // started by a kill that runs beside them.
    test::TemporaryHome home;
    test::TmuxFolder folder;
    const auto server = test::localServer(folder);
    QStringList errors;
    for (int round = 0; round < 25; ++round) {
        test::runTask(server.createSession(QStringLiteral("vq-x"), home.path(),
                                           {QStringLiteral("/bin/sleep"), QStringLiteral("30")}, {}, 80, 24));
        // Started detached and not waited for, so that the listings below overlap with the ending
        // session.
        ASSERT_TRUE(QProcess::startDetached(QStringLiteral("tmux"), {QStringLiteral("-S"), server.socket(),
                                                                     QStringLiteral("kill-session"),
                                                                     QStringLiteral("-t"), QStringLiteral("=vq-x")}));
        for (int look = 0; look < 10; ++look) {
            const auto panes = test::runTask(server.panes());
            // Errors are gathered rather than failing at once, so that the final message shows the
            // wording of all that came up.
            if (!panes) errors << panes.error();
        }
        // The next round uses the same name, which tmux would refuse as a duplicate while the old
        // session still exists. An error does not equal an empty list, so the poll goes on past
        // one.
        ASSERT_TRUE(test::runUntil([&] { return test::runTask(server.panes()) == QList<TmuxServer::Pane>(); }));
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST(TmuxServerLive, AOneWordCommandRunsAsAProgramNeverAsAShellLine) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    const auto server = test::localServer(folder);
    // Programs whose paths a shell would split, expand or end early; each leaves a mark beside itself.
    const QStringList names{QStringLiteral("with space"), QStringLiteral("ends;"), QStringLiteral("it's"),
                            QStringLiteral("$(touch expanded)"), QStringLiteral("a;b")};
    QStringList programs;
    // Each program runs in a session of its own, numbered from the list's size after the append:
    // vq-1, vq-2 and so on.
    for (const QString& name : names) {
        programs.append(home.filePath(QStringLiteral("bin/") + name));
        // "$0" is the path the script was started by, so the mark lands beside the program only if
        // the whole name arrived in one piece.
        test::writeFile(programs.last(), "#!/bin/sh\ntouch \"$0.ran\"\n");
        QFile::setPermissions(programs.last(), QFile::ReadOwner | QFile::ExeOwner);
        test::runTask(server.createSession(QStringLiteral("vq-%1").arg(programs.size()), home.path(),
                                           {programs.last()}, {}, 80, 24));
    }
    // A shell line given as one word names a program that does not exist.
    const QString marker = home.filePath(QStringLiteral("marker"));
    test::runTask(server.createSession(QStringLiteral("vq-line"), home.path(),
                                       {"/bin/true; touch '" + marker + "'"}, {}, 80, 24));

    QStringList notRun;
    EXPECT_TRUE(test::runUntil([&] {
        // Built anew at each look, so that a failure lists just the programs that had still not
        // run at the end.
        notRun.clear();
        for (const QString& program : programs) {
            if (!QFileInfo::exists(program + QStringLiteral(".ran"))) notRun.append(program);
        }
        return notRun.isEmpty();
    })) << notRun.join(u'|').toStdString();
    // A missing marker proves something only once the command has been tried, so wait until the
    // pane is dead before looking.
    ASSERT_TRUE(test::runUntil([&] {
        const auto pane = test::runTask(server.pane(QStringLiteral("vq-line"), std::nullopt));
        return pane && pane->isDead;
    }));
    EXPECT_FALSE(QFileInfo::exists(marker));
    // The sessions start in the home folder, so a shell that expanded "$(touch expanded)" would
    // have left its file here.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("expanded"))));
}
