// The scripts that end what a session leaves on another computer, against tmux's fault before 3.5: the focus
// moving off a dead pane that turned focus reporting on crashes the server, and every session with it.
#include "CorvaneCore/RemoteScripts/RemoteStopScripts.h"

#include "support/HostileNames.h"
#include "support/TestSupport.h"

#include "AttachedTmuxClient.h"
#include "HostingShells.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace Scripts = RemoteHostingScripts;

// Holds one tmux socket, the clients attached to it and the helpers that start, attach and kill on
// it. The tests tell a crash by the server's pid: serverPid gives 0 when no server answers and
// another number when a new one was started, so an equal pid before and after means the same
// server lived through it all.
class DeadPaneScriptsTest : public ::testing::Test {
protected:
    // Runs once, after the suite's last test, so a server that HostingSshds holds can serve
    // several tests.
    static void TearDownTestSuite() { test::HostingSshds::stopAll(); }
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The hostile name becomes part of the socket path handed to the scripts, so a script that
        // quotes it badly leaves a trace that TearDown looks for.
        folder = root.path() + u'/' + QString::fromUtf8(test::HostileNames::hostileFolderName());
        ASSERT_TRUE(QDir().mkpath(folder));
        socket = folder + "/tmux.sock";
    }
    void TearDown() override {
        // Also runs after a failed ASSERT. Clearing the list kills and reaps each client process
        // and closes its terminal before the server goes.
        clients.clear();
        test::killServer(socket);
        EXPECT_FALSE(test::HostileNames::pwnedUnder(root.path()));
    }
    QList<test::HostingShell> shells() const { return test::hostingShells(test::scriptEnvironment(root.path())); }

    // A session whose program turns focus reporting on, shows `text` and runs `then`; its pane stays dead.
    bool reportingSession(const QString& name, const QString& then, const QByteArray& text = "ready") {
        // The pane's line reads "printf ...; echo ready; exec sleep 600". Reporting is turned on
        // before the echo, so once `text` is on the screen the pane already reports focus. `text`
        // goes into that line unquoted and must be plain words.
        return test::startSession(socket, name,
                                  test::reportingFocus(QStringLiteral("echo ") + QString::fromLatin1(text) + "; " + then),
                                  {}, true) &&
               test::paneShows(socket, name, text);
    }
    // The reference outlives later attaches, because a growing vector moves the pointers and not
    // the clients; it ends with clients.clear(). The check is an EXPECT since an ASSERT cannot
    // stand in a function that returns a value.
    test::AttachedTmuxClient& attach(const QString& session) {
        clients.push_back(std::make_unique<test::AttachedTmuxClient>(socket, session));
        EXPECT_TRUE(clients.back()->attached()) << session.toStdString();
        return *clients.back();
    }
    // Kills the session's program and waits until tmux shows its pane dead.
    void killProgram(const QString& session, int signal = SIGKILL) {
        // Must be above 0 before it reaches kill(): 0 would signal the test's own process group.
        const qint32 pid = test::panePid(socket, session);
        ASSERT_GT(pid, 0);
        ::kill(pid, signal);
        // tmux marks the pane dead only once it has noticed the exit, a moment after the signal.
        ASSERT_TRUE(test::runUntil([&] { return test::paneIsDead(socket, session); }));
    }
    // Every way the focus leaves the session's dead pane: a focus report and a hang-up of each client shown,
    // another client attaching and hanging up, the session killed.
    void moveFocusEveryWay(const QString& session, QList<test::AttachedTmuxClient*> shown) {
        // The report has to come first: after the hang-up the client can no longer pass it on.
        for (test::AttachedTmuxClient* client : shown) {
            client->reportFocusOut();
            client->signal(SIGHUP);
        }
        // Attached only after the others were hung up, so the focus comes to a pane that is
        // already dead and then leaves it again.
        test::AttachedTmuxClient& late = attach(session);
        late.reportFocusOut();
        late.signal(SIGHUP);
        // The condition is never true, so this is a plain wait that gives the server time to act
        // on the signals, and to crash if it will.
        test::runUntil([] { return false; }, 300ms);
        test::tmuxOn(socket, {"kill-session", "-t", u'=' + session});
        test::runUntil([] { return false; }, 300ms);
    }

    QTemporaryDir root;
    QString folder;
    QString socket;
    std::vector<std::unique_ptr<test::AttachedTmuxClient>> clients;
};

// Reads "tmux 3.3a" as "3.3a", then "3.3", then 3.3, which is below 3.5. Text that does not begin
// with a number, such as "next-3.4", turns into 0 and counts as not having the fault, as does a
// tmux that gave no output.
bool tmuxHasTheFault() {
    QProcess version;
    version.start(test::tmuxProgram(), {"-V"});
    version.waitForFinished();
    const QString text = QString::fromUtf8(version.readAllStandardOutput()).trimmed().section(u' ', 1);
    const double number = text.left(3).toDouble();
    return number > 0 && number < 3.5;
}

// The control for the other tests: with no script run, the same steps must bring the server down.
// Session b has no part in the fault and is there to show that it is lost too.
TEST_F(DeadPaneScriptsTest, TmuxHereCrashesWhenTheFocusLeavesADeadPaneThatReportsFocus) {
    if (!tmuxHasTheFault()) GTEST_SKIP() << "this tmux has no focus fault";
    ASSERT_TRUE(reportingSession("a", "exec sleep 600"));
    ASSERT_TRUE(test::startSession(socket, "b", "exec sleep 600"));
    const qint32 server = test::serverPid(socket);
    // Without a client on the session its pane has no focus to lose.
    attach("a");
    killProgram("a");
    test::tmuxOn(socket, {"kill-session", "-t", "=a"});
    EXPECT_TRUE(test::runUntil([&] { return !test::processLives(server); }, 5s))
        << "the server outlived the focus leaving its dead pane: the cures below are tested against nothing";
    EXPECT_EQ(test::tmuxOn(socket, {"has-session", "-t", "=b"}), 1);
}

// Runs each shell against a fresh server with a dead session, a live one and a name that was not
// started. The dead one's name carries both kinds of quotes, a space and a command substitution,
// so it has to pass through the script as plain data.
TEST_F(DeadPaneScriptsTest, AResetDeadPaneLetsTheFocusGoEveryWayAndLiveOnesAreLeftAlone) {
    int run = 0;
    for (const auto& shell : shells()) {
        ++run;
        const QString dead = QStringLiteral("vq-dead it's \"$(touch PWNED)\" %1").arg(run);
        const QString live = QStringLiteral("vq-live%1").arg(run);
        ASSERT_TRUE(reportingSession(dead, "exec sleep 600", "last screen"));
        ASSERT_TRUE(reportingSession(live, "exec sleep 600", "still running"));
        const qint32 server = test::serverPid(socket);
        test::AttachedTmuxClient& viewer = attach(dead);
        test::AttachedTmuxClient& other = attach(dead);
        killProgram(dead, SIGSEGV);

        // The version is the fixed text "3.3a", whichever tmux runs here.
        const auto reached = Scripts::resetAnswer(
            shell.run(Scripts::resetDeadPanes({test::tmuxProgram(), socket, "/dev/null", "3.3a", false},
                                              {dead, live, "vq-gone"})));
        // Being in the answer does not mean a pane was changed: the live session and the missing
        // one are in it too. The pane modes read next tell the two panes apart.
        EXPECT_EQ(reached, (QSet<QString>{dead, live, "vq-gone"})) << shell.name;
        // What its clients show is a copy of the last screen.
        QByteArray mode;
        test::tmuxOn(socket, {"display-message", "-p", "-t", u'=' + dead + u':', "#{pane_in_mode}"}, &mode);
        EXPECT_EQ(mode.trimmed(), "1") << shell.name;
        // The "=" asks tmux for the exact name instead of a prefix, and the colon after it makes
        // the target the session's current pane.
        test::tmuxOn(socket, {"display-message", "-p", "-t", u'=' + live + u':', "#{pane_in_mode}"}, &mode);
        EXPECT_EQ(mode.trimmed(), "0") << shell.name;
        EXPECT_TRUE(test::paneShows(socket, live, "still running")) << shell.name;

        moveFocusEveryWay(dead, {&viewer, &other});
        EXPECT_EQ(test::serverPid(socket), server) << shell.name;
        EXPECT_EQ(test::tmuxOn(socket, {"has-session", "-t", u'=' + live}), 0) << shell.name;
        // The next shell starts from an empty server. `viewer` and `other` dangle once the list is
        // cleared, so this stays last in the pass.
        test::killServer(socket);
        clients.clear();
    }
}

// Two clients share the stopped session and a third shows another one, so the test can tell a
// detach of that session's clients from a detach of everybody.
TEST_F(DeadPaneScriptsTest, TheStopDetachesEveryClientBeforeItSignals) {
    const RemoteHeldTmux server{test::tmuxProgram(), socket, "/dev/null", "3.3a", false};
    int run = 0;
    for (const auto& shell : shells()) {
        ++run;
        const QString session = QStringLiteral("vq-stopped%1").arg(run);
        const QString bystander = QStringLiteral("vq-bystander%1").arg(run);
        ASSERT_TRUE(reportingSession(session, "exec sleep 600"));
        ASSERT_TRUE(test::startSession(socket, bystander, "exec sleep 600"));
        const qint32 pid = test::panePid(socket, session);
        const qint32 serverPid = test::serverPid(socket);
        test::AttachedTmuxClient& viewer = attach(session);
        test::AttachedTmuxClient& person = attach(session);
        test::AttachedTmuxClient& elsewhere = attach(bystander);

        // The answer is true here, where the program still ran, and false further down, where the
        // pane was already dead.
        EXPECT_EQ(Scripts::stopAnswer(shell.run(Scripts::stop(server, session, pid, ExecutionRole::agent,
                                                               StopMode::hangUp, 1))),
                  true)
            << shell.name;
        EXPECT_TRUE(test::runUntil([&] { return test::paneIsDead(socket, session); })) << shell.name;
        // The viewer's own end, once the stop has begun, and the person's.
        viewer.reportFocusOut();
        viewer.signal(SIGHUP);
        person.signal(SIGHUP);
        test::runUntil([] { return false; }, 300ms);
        EXPECT_EQ(test::serverPid(socket), serverPid) << shell.name;
        QByteArray clientsLeft;
        test::tmuxOn(socket, {"list-clients", "-F", "#{client_pid}"}, &clientsLeft);
        // Without a target, list-clients names the clients of the whole server, so the bystander's
        // must be the one pid left.
        EXPECT_EQ(clientsLeft.trimmed(), QByteArray::number(elsewhere.pid())) << shell.name;

        // A stop that finds the pane dead, its viewer still attached: the pane is reset, not signalled.
        const QString ended = QStringLiteral("vq-ended%1").arg(run);
        ASSERT_TRUE(reportingSession(ended, "exec sleep 600"));
        const qint32 endedPid = test::panePid(socket, ended);
        test::AttachedTmuxClient& stillShown = attach(ended);
        killProgram(ended);
        EXPECT_EQ(Scripts::stopAnswer(shell.run(Scripts::stop(server, ended, endedPid, ExecutionRole::agent,
                                                               StopMode::kill, 1))),
                  false)
            << shell.name;
        moveFocusEveryWay(ended, {&stillShown});
        EXPECT_EQ(test::serverPid(socket), serverPid) << shell.name;
        EXPECT_EQ(test::tmuxOn(socket, {"has-session", "-t", u'=' + bystander}), 0) << shell.name;
        test::killServer(socket);
        clients.clear();
    }
}

// A stopped client stays attached, so the script cannot wait for it to go. The session must then
// be ended while its program still runs, before there is a dead pane for the focus to leave.
TEST_F(DeadPaneScriptsTest, AStopWhoseClientsDoNotLeaveEndsTheSessionWhileItsPaneRuns) {
    const RemoteHeldTmux server{test::tmuxProgram(), socket, "/dev/null", "3.3a", false};
    const QString session = "vq-held";
    // An ignored signal stays ignored through exec, so sleep does not end on a hang-up either.
    ASSERT_TRUE(reportingSession(session, "trap '' HUP; exec sleep 600"));
    ASSERT_TRUE(test::startSession(socket, "vq-bystander", "exec sleep 600"));
    const qint32 pid = test::panePid(socket, session);
    const qint32 serverPid = test::serverPid(socket);
    test::AttachedTmuxClient& stopped = attach(session);
    // A client that does not run cannot answer its detach.
    stopped.signal(SIGSTOP);
    // A copy, since the list that shells() returns is gone at the end of the line.
    const auto shell = shells().first();
    EXPECT_EQ(Scripts::stopAnswer(shell.run(
                  Scripts::stop(server, session, pid, ExecutionRole::agent, StopMode::hangUp, 1, 1))),
              true);
    EXPECT_EQ(test::tmuxOn(socket, {"has-session", "-t", u'=' + session}), 1);
    // Continued first, because a stopped process does not act on a hang-up until it runs again.
    stopped.signal(SIGCONT);
    stopped.signal(SIGHUP);
    // The program ignores HUP, so its end shows that the stop did not rely on the hang-up alone.
    EXPECT_TRUE(test::runUntil([&] { return !test::processLives(pid); }, 10s));
    EXPECT_EQ(test::serverPid(socket), serverPid);
    EXPECT_EQ(test::tmuxOn(socket, {"has-session", "-t", "=vq-bystander"}), 0);
}

// The session is still shown by a client when it is cleared, so killing it takes the focus off the
// dead pane, the very step that crashes a faulty server.
TEST_F(DeadPaneScriptsTest, AClearResetsADeadPaneBeforeItKillsItsShownSession) {
    const RemoteHeldTmux server{test::tmuxProgram(), socket, "/dev/null", "3.3a", false};
    int run = 0;
    for (const auto& shell : shells()) {
        ++run;
        const QString session = QStringLiteral("vq-cleared%1").arg(run);
        ASSERT_TRUE(reportingSession(session, "exec sleep 600"));
        ASSERT_TRUE(test::startSession(socket, "vq-bystander", "exec sleep 600"));
        const qint32 pid = test::panePid(socket, session);
        const qint32 serverPid = test::serverPid(socket);
        test::AttachedTmuxClient& viewer = attach(session);
        killProgram(session);
        const QString launch = folder + QStringLiteral("/launch%1").arg(run);
        ASSERT_TRUE(QDir().mkpath(launch));
        // An answer of "end" alone has no record about the session; that it is gone is checked on
        // the server itself.
        EXPECT_EQ(test::answerRecords(shell.run(Scripts::clear({{session, pid, true, launch}}, server, std::nullopt))),
                  (QList<QStringList>{{"end"}}))
            << shell.name;
        EXPECT_EQ(test::tmuxOn(socket, {"has-session", "-t", u'=' + session}), 1) << shell.name;
        viewer.reportFocusOut();
        viewer.signal(SIGHUP);
        test::runUntil([] { return false; }, 300ms);
        EXPECT_EQ(test::serverPid(socket), serverPid) << shell.name;
        EXPECT_EQ(test::tmuxOn(socket, {"has-session", "-t", "=vq-bystander"}), 0) << shell.name;
        test::killServer(socket);
        clients.clear();
    }
}

// "reset" and "gone" each give a name, which runs to the end of the line, so "vq-b\tx" keeps its
// tab. "kept" and a "reset" without a name are passed over. With no "end" line the answer is
// nullopt, which differs from the empty set of an answer that ended without names.
TEST(DeadPaneAnswerTest, OnlyResetAndGoneRecordsOfAnEndedAnswerCount) {
    EXPECT_EQ(Scripts::resetAnswer("reset\tvq-a\ngone\tvq-b\tx\nkept\tvq-c\nreset\nend\n"),
              (QSet<QString>{"vq-a", "vq-b\tx"}));
    EXPECT_EQ(Scripts::resetAnswer("end\n"), QSet<QString>{});
    EXPECT_EQ(Scripts::resetAnswer("reset\tvq-a\n"), std::nullopt);
    EXPECT_EQ(Scripts::resetAnswer(""), std::nullopt);
}

} // namespace
} // namespace corvane
