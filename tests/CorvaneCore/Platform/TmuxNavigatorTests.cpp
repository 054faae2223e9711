/*
 * Checks how TmuxNavigator turns a pane address into a target, builds the words that open a viewer
 * on it, and finds or closes such things on a running server. The first tests compare parsed
 * values and word lists, with a recording runner in place of tmux. The later ones start a real
 * server in a temporary folder, take an address from tmux's own output, resolve it, and hand the
 * target to the viewer. Viewers run under script, because tmux attaches only to a terminal.
 * Sessions and panes appear some time after the command that starts them, so those tests poll
 * before they compare.
 */
#include "CorvaneCore/Platform/TmuxNavigator.h"

#include "TmuxTestSupport.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

using namespace corvane;

namespace {

using Target = TmuxNavigator::Target;

} // namespace

// An address is a session name, ":", a window id with "@", "." and a pane id with "%". Parsing and
// address() are inverse: "work:@3.%7" gives {work, @3, %7} and back.
TEST(TmuxNavigator, ReadsAddresses) {
    const auto work = Target::fromAddress(QStringLiteral("work:@3.%7"));
    ASSERT_TRUE(work);
    EXPECT_EQ(*work, (Target{"work", "@3", "%7"}));
    EXPECT_EQ(work->address(), QStringLiteral("work:@3.%7"));
    // A dot in the session name is fine, since the window part is found by its ":@".
    EXPECT_EQ(Target::fromAddress(QStringLiteral("s.x:@1.%2")), (Target{"s.x", "@1", "%2"}));
    // Refused in turn: ids without their signs, an empty session name, no colon before the window,
    // a colon inside the session name, and no pane.
    for (const char* bad : {"work:3.7", ":@3.%7", "work@3.%7", "a:b.c:@1.%2", "work:@3"})
        EXPECT_FALSE(Target::fromAddress(QString::fromLatin1(bad))) << bad;
}

// Pins the command lines as plain word lists without starting tmux. Word order matters, because
// tmux's own options must stand before the first command.
TEST(TmuxNavigator, ViewWordsAndCommandLines) {
    const Target target{"dev", "@2", "%5"};
    const QStringList view = TmuxNavigator::viewCommands(target, QStringLiteral("corvane-view-1"));
    // The view is one tmux command line with ";" words between its commands. has-session comes
    // first because tmux drops the rest of a sequence when a command fails, so a missing pane
    // stops it before new-session. The last three of the 35 words, from index 32, choose the pane.
    EXPECT_EQ(view.size(), 35);
    EXPECT_EQ(view.mid(0, 11), QStringList({"has-session", "-t", "=dev:@2.%5", ";", "new-session", "-f", "active-pane",
                                            "-t", "=dev", "-s", "corvane-view-1"}));
    EXPECT_EQ(view.mid(32), QStringList({"select-pane", "-t", "%5"}));

    // Keeps the arguments of each run, so that the closeView() calls below can be checked for what
    // they ran and for running nothing.
    auto runner = std::make_shared<test::RecordingRunner>();
    const TmuxNavigator plain(runner, QStringLiteral("/usr/bin/tmux"), std::nullopt, {});
    EXPECT_EQ(plain.serverArguments(), QStringList({"-u"}));
    EXPECT_EQ(plain.terminalWords(target, QStringLiteral("corvane-view-1"), QStringLiteral("/usr/bin/env"))
                  .mid(0, 2),
              QStringList({"/usr/bin/tmux", "-u"}));
    // With a socket and an environment the prefixes grow: "-S" and the path follow "-u", and env
    // with its assignments goes in front of the executable. The map is sorted by key, so LANG
    // comes before TMUX_TMPDIR whatever the order here.
    const TmuxNavigator withSocket(runner, QStringLiteral("/usr/bin/tmux"), QStringLiteral("/tmp/x/s"),
                                   {{"TMUX_TMPDIR", "/tmp/x"}, {"LANG", "C"}});
    // The viewer's list begins with the bare name "tmux" as its zeroth argument, where
    // terminalWords() has the full path.
    EXPECT_EQ(withSocket.viewerArguments(target, QStringLiteral("corvane-view-1")).mid(0, 5),
              QStringList({"tmux", "-u", "-S", "/tmp/x/s", "has-session"}));
    EXPECT_EQ(
        withSocket.terminalWords(target, QStringLiteral("corvane-view-1"), QStringLiteral("/usr/bin/env"))
            .mid(0, 7),
        QStringList(
            {"/usr/bin/env", "LANG=C", "TMUX_TMPDIR=/tmp/x", "/usr/bin/tmux", "-u", "-S", "/tmp/x/s"}));

    // closeView() ends only sessions that carry the view prefix. Given the name of an ordinary
    // session it must not run tmux at all, or it would end someone's work.
    test::runTask(plain.closeView(QStringLiteral("dev")));
    EXPECT_TRUE(runner->arguments.isEmpty());
    test::runTask(plain.closeView(QStringLiteral("corvane-view-1")));
    EXPECT_EQ(runner->arguments.value(0), QStringList({"-u", "kill-session", "-t", "=corvane-view-1"}));
}

// Follows one pane by address and by process id, while a second session lists it too and after it
// has moved to another window.
TEST(TmuxNavigator, FindsPanesOnAServerThatIsNotOurs) {
    test::TemporaryHome home;
    test::TmuxFolder folder;
    // The person's "default" server, kept inside the temporary folder.
    const QMap<QString, QString> environment{{"TMUX_TMPDIR", folder.path()}};
    const TmuxNavigator navigator(test::localRunner(), QStringLiteral("/usr/bin/tmux"), std::nullopt,
                                  environment);
    folder.socket(QStringLiteral("tmux-%1/default").arg(::getuid()));
    EXPECT_FALSE(test::runTask(navigator.resolve(QStringLiteral("dev:@0.%0"))));

    ASSERT_EQ(test::tmux(navigator, {"-f", "/dev/null", "new-session", "-d", "-s", "dev", "sh", "-c",
                                     "sh -c 'sleep 30'"})
                  .exitCode,
              0);
    const QString address = test::tmux(navigator, {"display-message", "-p", "-t",
                                                   "=dev:", "#{session_name}:#{window_id}.#{pane_id}"})
                                .outputText()
                                .trimmed();
    const auto target = test::runTask(navigator.resolve(address));
    ASSERT_TRUE(target) << address.toStdString();
    EXPECT_EQ(target->session, QStringLiteral("dev"));
    EXPECT_EQ(test::runTask(navigator.programTracksMouse(address)), false);

    // A grouped view session lists the same pane; the address stays the one of the group's session.
    ASSERT_EQ(test::tmux(navigator, {"new-session", "-d", "-t", "=dev", "-s", "corvane-view-x"}).exitCode, 0);

    const qint32 panePID = test::tmux(navigator, {"display-message", "-p", "-t", address, "#{pane_pid}"})
                               .outputText()
                               .trimmed()
                               .toInt();
    SystemProcessInspector inspector;
    QList<qint32> below;
    // The pane's process starts its child a little later, and below.last() needs a list that is
    // not empty.
    ASSERT_TRUE(test::runUntil([&] {
        below = inspector.descendants(panePID);
        return !below.isEmpty();
    }));
    // The parent lookup is handed to paneAddress(), which lets a process deeper down be traced up
    // to the pane it runs in.
    auto parents = [&](qint32 pid) { return inspector.parent(pid); };
    EXPECT_EQ(test::runTask(navigator.paneAddress(panePID, parents)), address);
    EXPECT_EQ(test::runTask(navigator.paneAddress(below.last(), parents)), address);
    // The test's own process runs in no pane of this server, so climbing its parents finds no
    // address.
    EXPECT_FALSE(test::runTask(navigator.paneAddress(::getpid(), parents)));

    // A pane moved to another window no longer answers to its old address.
    const QString other =
        test::tmux(navigator, {"new-window", "-d", "-P", "-F", "#{pane_id}", "-t", "=dev:", "sleep 30"})
            .outputText()
            .trimmed();
    // The pane keeps its id but now belongs to the other window, so the window id in the old
    // address no longer fits it. resolve() must compare both ids; matching the pane alone would
    // still succeed.
    ASSERT_EQ(test::tmux(navigator, {"join-pane", "-d", "-s", target->pane, "-t", other}).exitCode, 0);
    EXPECT_FALSE(test::runTask(navigator.resolve(address)));

    test::runTask(navigator.closeView(QStringLiteral("corvane-view-x")));
    EXPECT_NE(test::tmux(navigator, {"has-session", "-t", "=corvane-view-x"}).exitCode, 0);
}

// Opens a real viewer with a ";" at the end of both the session's and the viewer's name, the place
// where tmux would read it as a command separator.
TEST(TmuxNavigator, AViewerShowsTheTargetWhateverItsSessionIsNamed) {
    test::TmuxFolder folder;
    const TmuxNavigator navigator(test::localRunner(), QStringLiteral("/usr/bin/tmux"), folder.socket(), {});
    // tmux reads a final ";" of a word as the end of a command; "\;" gives the name "dev;".
    ASSERT_EQ(
        test::tmux(navigator, {"-f", "/dev/null", "new-session", "-d", "-s", "dev\\;", "sleep 30"}).exitCode,
        0);
    // No backslash is needed here: the ";" is followed by ":" and so is not the word's last
    // character.
    const QString address =
        test::tmux(navigator, {"new-window", "-d", "-P", "-F", "#{session_name}:#{window_id}.#{pane_id}",
                               "-t", "=dev;:", "sleep 30"})
            .outputText()
            .trimmed();
    const auto target = test::runTask(navigator.resolve(address));
    ASSERT_TRUE(target) << address.toStdString();
    ASSERT_EQ(target->session, QStringLiteral("dev;"));

    // The viewer terminal, as the program starts it: the navigator's tmux with the viewer's words.
    const QString name = TmuxNavigator::viewPrefix + QStringLiteral("1;");
    QStringList words = navigator.viewerArguments(*target, name);
    // The list starts with the bare "tmux"; the line below is run by a shell, so the executable's
    // path takes its place.
    words.first() = navigator.tmuxExecutable();
    QString line;
    // Single quotes keep the shell from reading ";" and other signs, and a quote inside a word
    // closes, escapes and reopens: it's becomes 'it'\''s'.
    for (QString word : words)
        line += u'\'' + word.replace(u'\'', QStringLiteral("'\\''")) + QStringLiteral("' ");
    QProcess viewer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // tmux refuses to attach from inside another tmux session, which it recognises by this
    // variable; the tests may themselves be run in one.
    environment.remove(QStringLiteral("TMUX"));
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    viewer.setProcessEnvironment(environment);
    // script gives tmux a terminal to attach to. "-e" passes on the command's exit status, and the
    // transcript goes to /dev/null.
    viewer.start(QStringLiteral("script"), {"-qec", line, "/dev/null"});

    // The view must be grouped with the target's session and show its window and pane, so all four
    // fields are compared as one tab-separated line.
    const QString shown = name + u'\t' + target->session + u'\t' + target->window + u'\t' + target->pane;
    QString sessions;
    EXPECT_TRUE(test::runUntil([&] {
        sessions = test::tmux(navigator, {"list-sessions", "-F",
                                          "#{session_name}\t#{session_group}\t#{window_id}\t#{pane_id}"})
                       .outputText();
        return sessions.split(u'\n').contains(shown);
    })) << sessions.toStdString();

    test::runTask(navigator.closeView(name));
    // Ending the view's session detaches its client, so script ends by itself; the target's
    // session has to outlive it.
    EXPECT_TRUE(viewer.waitForFinished(10000));
    EXPECT_NE(test::tmux(navigator, {"has-session", "-t", "=corvane-view-1\\;"}).exitCode, 0);
    EXPECT_EQ(test::tmux(navigator, {"has-session", "-t", "=dev\\;"}).exitCode, 0);
}

// The target was valid when it was read, but its pane is gone when the viewer starts. The viewer
// must then fail and leave no view session behind.
TEST(TmuxNavigator, AViewerOfAPaneThatWentMakesNoSession) {
    test::TmuxFolder folder;
    const TmuxNavigator navigator(test::localRunner(), QStringLiteral("/usr/bin/tmux"), folder.socket(), {});
    ASSERT_EQ(test::tmux(navigator, {"-f", "/dev/null", "new-session", "-d", "-s", "dev", "sleep 30"}).exitCode, 0);
    const QString address = test::tmux(navigator, {"new-window", "-d", "-P", "-F", "#{session_name}:#{window_id}.#{pane_id}",
                                                   "-t", "=dev:", "sleep 30"})
                                .outputText()
                                .trimmed();
    // Only parsed, not resolved, since the target has to stay usable after its window has gone.
    const auto target = Target::fromAddress(address);
    ASSERT_TRUE(target) << address.toStdString();
    ASSERT_EQ(test::tmux(navigator, {"kill-window", "-t", target->session + u':' + target->window}).exitCode, 0);
    // Its window gone, then its session too.
    for (const bool sessionStays : {true, false}) {
        if (!sessionStays) {
            // This was the last session, so under tmux's defaults its server goes too and the
            // second round starts with none running.
            ASSERT_EQ(test::tmux(navigator, {"kill-session", "-t", "=dev"}).exitCode, 0);
        }
        QStringList words = navigator.viewerArguments(*target, TmuxNavigator::viewPrefix + QStringLiteral("1"));
        words.first() = navigator.tmuxExecutable();
        QString line;
        for (QString word : words) line += u'\'' + word.replace(u'\'', QStringLiteral("'\\''")) + QStringLiteral("' ");
        QProcess viewer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TMUX"));
        environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        viewer.setProcessEnvironment(environment);
        viewer.start(QStringLiteral("script"), {"-qec", line, "/dev/null"});
        EXPECT_TRUE(viewer.waitForFinished(10000)) << sessionStays;
        // script reports tmux's own status because of "-e"; without it the viewer's failure would
        // read as 0.
        EXPECT_NE(viewer.exitCode(), 0) << sessionStays;
        EXPECT_NE(test::tmux(navigator, {"has-session", "-t", "=corvane-view-1"}).exitCode, 0) << sessionStays;
    }
}
