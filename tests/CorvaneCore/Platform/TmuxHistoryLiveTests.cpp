// Scrolling a hosted pane's history and asking about mouse tracking, against Debian's tmux on private
// sockets in a short temporary folder.
#include "CorvaneCore/Platform/HistoryControl.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/PseudoTerminalIO.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/TerminalSlot.h"
#include "CorvaneCore/Platform/TmuxNavigator.h"
#include "CorvaneCore/Platform/TmuxServer.h"

#include "TmuxTestSupport.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>

#include <unistd.h>

using namespace corvane;

namespace {

// A program that fills 200 lines of history, then waits.
const QStringList longOutput{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                             QStringLiteral("seq 1 200; exec sleep 60")};
// A program that asks its terminal for mouse reports, then waits.
const QStringList mouseTracking{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                QStringLiteral("printf '\\033[?1000h'; exec sleep 60")};
const QStringList quiet{QStringLiteral("/bin/sleep"), QStringLiteral("60")};

// "in-mode scroll-position" of the session's pane, as tmux reports it.
QString historyState(const TmuxServer& server, const QString& session) {
    // The leading "=" makes tmux match the session name exactly, and the trailing ":" turns it
    // into a target whose current window and active pane answer.
    const auto result = test::runTask(server.run(
        {"display-message", "-p", "-t", "=" + session + ":", "#{pane_in_mode} #{scroll_position}"}, true));
    // Outside copy mode scroll_position is empty, so tmux prints "0 " and a newline, which trims
    // to a bare "0". Seven lines up in copy mode reads "1 7".
    return result.outputText().trimmed();
}

// Meant for polling: output that is not a number, such as that of a failed run, becomes 0 in
// toInt() and so counts as "not yet".
bool hasHistory(const TmuxServer& server, const QString& session) {
    const auto result = test::runTask(
        server.run({"display-message", "-p", "-t", "=" + session + ":", "#{history_size}"}, true));
    return result.outputText().trimmed().toInt() > 100;
}

// A session of our own server whose history holds more than a screen.
class TmuxLongSession : public ::testing::Test {
protected:
    // In a pane of 10 rows the 200 numbered lines leave about 190 above the screen, well over the
    // 100 that hasHistory() asks for. The wait is needed because createSession() can be done
    // before the shell has printed anything, and a scroll would then find too few lines to move
    // over.
    void SetUp() override {
        test::runTask(server.createSession(session, home.path(), longOutput, {}, 80, 10));
        ASSERT_TRUE(test::runUntil([&] { return hasHistory(server, session); }));
    }

    // The order of these members matters: server is built from folder, so folder has to be
    // declared first, and it is then also destroyed after server.
    test::TemporaryHome home;
    test::TmuxFolder folder;
    const TmuxServer server = test::localServer(folder);
    const QString session = QStringLiteral("vq-long");
};

} // namespace

// Follows one pane through copy mode by reading tmux's own state after each step. Positions count
// lines above the newest output, so positive amounts add up and negative ones subtract: 7, then 7
// + 5 = 12, then 12 - 4 = 8.
TEST_F(TmuxLongSession, ScrollingEntersCopyModeMovesAndLeaves) {
    EXPECT_EQ(historyState(server, session), QStringLiteral("0"));

    // Zero lines must not enter copy mode, since a pane in that mode stops following its program's
    // output.
    test::runTask(server.scrollHistory(session, 0));
    EXPECT_EQ(historyState(server, session), QStringLiteral("0"));
    test::runTask(server.scrollHistory(session, 7));
    EXPECT_EQ(historyState(server, session), QStringLiteral("1 7"));
    test::runTask(server.scrollHistory(session, 5));
    EXPECT_EQ(historyState(server, session), QStringLiteral("1 12"));
    test::runTask(server.scrollHistory(session, -4));
    EXPECT_EQ(historyState(server, session), QStringLiteral("1 8"));
    // Inside copy mode zero lines keeps both the mode and the position; only leaveHistory() or
    // reaching the bottom ends the mode.
    test::runTask(server.scrollHistory(session, 0));
    EXPECT_EQ(historyState(server, session), QStringLiteral("1 8"));
    test::runTask(server.leaveHistory(session));
    EXPECT_EQ(historyState(server, session), QStringLiteral("0"));

    // Scrolling down past the newest line leaves copy mode by itself.
    test::runTask(server.scrollHistory(session, 3));
    // Three lines up and ten down would end at -7, so the scroll stops at the newest line.
    test::runTask(server.scrollHistory(session, -10));
    EXPECT_EQ(historyState(server, session), QStringLiteral("0"));
    // Leaving, or scrolling down, outside copy mode changes nothing and reports nothing.
    test::runTask(server.leaveHistory(session));
    test::runTask(server.scrollHistory(session, -3));
    EXPECT_EQ(historyState(server, session), QStringLiteral("0"));
    // A missing session is left alone.
    test::runTask(server.scrollHistory(QStringLiteral("vq-missing"), 3));
    test::runTask(server.leaveHistory(QStringLiteral("vq-missing")));
    EXPECT_EQ(historyState(server, session), QStringLiteral("0"));
}

// The answer has three values: true, false, and nullopt when there is no pane to ask. The
// comparisons below keep false and nullopt apart, because a caller that mixed them up would take a
// missing session for a program that ignores the mouse.
TEST(TmuxHistoryLive, TellsWhetherThePaneProgramTracksTheMouse) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    const auto server = test::localServer(folder);
    // No server yet: nothing can be told.
    EXPECT_EQ(test::runTask(server.programTracksMouse(QStringLiteral("vq-mouse"))), std::nullopt);

    test::runTask(server.createSession(QStringLiteral("vq-mouse"), home.path(), mouseTracking, {}, 80, 24));
    test::runTask(server.createSession(QStringLiteral("vq-quiet"), home.path(), quiet, {}, 80, 24));
    // The shell prints its request some time after the session exists, so the first answers may be
    // false. Comparing the optional with true keeps the poll going on both false and nullopt.
    EXPECT_TRUE(test::runUntil(
        [&] { return test::runTask(server.programTracksMouse(QStringLiteral("vq-mouse"))) == true; }));
    EXPECT_EQ(test::runTask(server.programTracksMouse(QStringLiteral("vq-quiet"))), false);
    // tmux answers an empty line for a target it cannot find.
    EXPECT_EQ(test::runTask(server.programTracksMouse(QStringLiteral("vq-missing"))), std::nullopt);
    // The name is taken exactly, never as a prefix of another session's.
    EXPECT_EQ(test::runTask(server.programTracksMouse(QStringLiteral("vq-mo"))), std::nullopt);
}

// Goes through the same scrolling one layer up, first on a HistoryControl and then through
// PseudoTerminalIO, and reads the result from tmux itself: 6 lines up, then 6 - 2 = 4, then out of
// copy mode.
TEST_F(TmuxLongSession, TheHistoryControlOfOurOwnSessionScrollsIt) {

    // A task keeps what it needs after the control that started it is gone.
    QCoro::Task<void> scrolling = HistoryControl::own(server, session).scroll(6);
    test::runTask(std::move(scrolling));
    EXPECT_EQ(historyState(server, session), QStringLiteral("1 6"));

    // The control passed as the last argument decides where history calls go. The slot gets a null
    // pointer and the calls still take effect, because what they move is the tmux session and not
    // anything held on this side.
    PseudoTerminalIO io(std::make_shared<TerminalSlot>(nullptr, 80, 10),
                        std::make_shared<OutputBuffer>(10, 5), HistoryControl::own(server, session));
    EXPECT_TRUE(io.historyIsHosted());
    test::runTask(io.scrollHistory(-2));
    EXPECT_EQ(historyState(server, session), QStringLiteral("1 4"));
    test::runTask(io.leaveHistory());
    EXPECT_EQ(historyState(server, session), QStringLiteral("0"));
    // False and not nullopt: the session exists, and its program never asked for mouse reports.
    EXPECT_EQ(test::runTask(io.programTracksMouse()), false);
}

// Covers the foreign kind of HistoryControl on a server started outside the program's own:
// scroll() and leave() must change nothing there, while tracksMouse() still answers from the pane.
// The navigator gets no socket path, so tmux finds its server through TMUX_TMPDIR.
TEST(TmuxHistoryLive, APaneOfThePersonsTmuxIsNotScrolledButAnswersAboutTheMouse) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    // The person's "default" server, kept inside the temporary folder.
    const TmuxNavigator navigator(test::localRunner(), QStringLiteral("/usr/bin/tmux"), std::nullopt,
                                  {{"TMUX_TMPDIR", folder.path()}});
    // With TMUX_TMPDIR set and no socket named, tmux uses tmux-<uid>/default below that folder,
    // which is the path given here. The returned value is not needed.
    folder.socket(QStringLiteral("tmux-%1/default").arg(::getuid()));
    // The address is well formed, but no server runs yet, so the answer is nullopt and not false.
    EXPECT_EQ(test::runTask(navigator.programTracksMouse(QStringLiteral("dev:@0.%0"))), std::nullopt);

    // The configuration file is read when the server starts, so this first command alone needs "-f
    // /dev/null" to keep the settings of whoever runs the tests out.
    ASSERT_EQ(test::tmux(navigator, QStringList{"-f", "/dev/null", "new-session", "-d", "-s", "dev", "-x",
                                                "80", "-y", "10"} +
                                        mouseTracking)
                  .exitCode,
              0);
    ASSERT_EQ(test::tmux(navigator, QStringList{"new-session", "-d", "-s", "plain"} + longOutput).exitCode,
              0);
    // Window and pane ids are given out by the server, so the full address, in the form
    // "dev:@0.%0", is asked for and not assumed.
    auto addressOf = [&](const QString& session) {
        return test::tmux(navigator, {"display-message", "-p", "-t", "=" + session + ":",
                                      "#{session_name}:#{window_id}.#{pane_id}"})
            .outputText()
            .trimmed();
    };
    const QString dev = addressOf(QStringLiteral("dev"));
    const QString plain = addressOf(QStringLiteral("plain"));
    EXPECT_TRUE(test::runUntil([&] { return test::runTask(navigator.programTracksMouse(dev)) == true; }));
    EXPECT_EQ(test::runTask(navigator.programTracksMouse(plain)), false);
    EXPECT_EQ(test::runTask(navigator.programTracksMouse(QStringLiteral("gone:@99.%99"))), std::nullopt);

    auto inMode = [&](const QString& address) {
        return test::tmux(navigator, {"display-message", "-p", "-t", address, "#{pane_in_mode}"})
            .outputText()
            .trimmed();
    };
    // Wait for real history first, so that a scroll which did reach tmux would have lines to move
    // over and the "0" expected below means something.
    ASSERT_TRUE(test::runUntil([&] {
        return test::tmux(navigator, {"display-message", "-p", "-t", plain, "#{history_size}"})
                   .outputText()
                   .trimmed()
                   .toInt() > 100;
    }));
    // Both calls must complete quietly although they do nothing to the pane; the mode is read from
    // tmux afterwards to show that the scroll never entered it.
    const HistoryControl control = HistoryControl::foreign(navigator, plain);
    test::runTask(control.scroll(5));
    test::runTask(control.leave());
    EXPECT_EQ(inMode(plain), QStringLiteral("0"));
    EXPECT_EQ(test::runTask(control.tracksMouse()), false);
    EXPECT_EQ(test::runTask(HistoryControl::foreign(navigator, dev).tracksMouse()), true);

    // The person's copy mode is theirs: leaving through the control does not end it.
    ASSERT_EQ(test::tmux(navigator, {"copy-mode", "-t", plain}).exitCode, 0);
    test::runTask(control.leave());
    EXPECT_EQ(inMode(plain), QStringLiteral("1"));
}

// Both ways of finding tmux, locate() and prepare(), walk the same search path, on which two
// entries called "tmux" come before the real one.
TEST(TmuxHistoryLive, PreparationAndTheNavigatorPassOverWhatCannotRun) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    // Earlier on the path: a folder named tmux and a plain file named tmux.
    const QString shadows = home.filePath(QStringLiteral("shadow"));
    const QString plainFiles = home.filePath(QStringLiteral("plain"));
    // A directory normally has its execute bits set, so a check for permission alone would accept
    // this one; the entry has to be a file as well.
    QDir().mkpath(shadows + QStringLiteral("/tmux"));
    test::writeFile(plainFiles + QStringLiteral("/tmux"), "not a program\n");
    const QMap<QString, QString> environment{
        {"PATH", shadows + u':' + plainFiles + QStringLiteral(":/usr/bin")}};
    const SystemFileSystem files;

    EXPECT_EQ(TmuxNavigator::locate(environment, files, QStringLiteral("tmux")),
              QStringLiteral("/usr/bin/tmux"));
    // With the last entry gone nothing on the path can run, and the result is nullopt, not one of
    // the unusable entries.
    EXPECT_EQ(TmuxNavigator::locate({{"PATH", shadows + u':' + plainFiles}}, files, QStringLiteral("tmux")),
              std::nullopt);
    // Without a PATH there is no built-in list of folders to fall back on.
    EXPECT_EQ(TmuxNavigator::locate({}, files, QStringLiteral("tmux")), std::nullopt);

    auto configuration = CoreConfiguration::standard(folder.path());
    folder.socket(QStringLiteral("Corvane/tmux.sock"));
    // prepare() runs the tmux it finds, so success here also shows that the search ended at a
    // program that works.
    const auto availability = test::runTask(TmuxServer::prepare(
        environment, configuration, std::make_shared<SystemFileSystem>(), test::localRunner()));
    ASSERT_TRUE(availability) << availability.error().toStdString();
    EXPECT_EQ(availability->executable(), QStringLiteral("/usr/bin/tmux"));
}
