// Walk: the program's tmux server dies under two agents and the phone console (a SIGSEGV, as tmux 3.3a's
// crash gives), each claim with what shows it:
// - the window's notice says what ended and what ended with it;
// - each ended session's tab says it ended with tmux and offers Resume (its banner in the grab);
// - Resume starts the agent again, in a new server;
// - the phone console is started again in that server.
#include "Walks/support/Walk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Workspace/EndedBanner.h"

#include "support/TestSupport.h"
#include "support/screen/Screenshots.h"

#include <QMainWindow>

#include <csignal>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Kind = PhoneConsole::Status::Kind;

class ServerEnd : public Walk {
protected:
    QString tmux(const QStringList& arguments) { return home().tmux(arguments); }
    QString serverPid() { return home().tmuxServerPid(); }
    QString liveScreen(const QString& folder) { return home().liveScreen(folder); }
    PhoneConsole* phone() const { return app() ? app()->bootstrap().phone() : nullptr; }
    bool consoleIs(Kind kind, std::chrono::milliseconds limit = 60s) {
        return waitFor([&] { return phone() && phone()->status().kind == kind; }, limit);
    }
    QString consoleFolder() const { return app()->bootstrap().services()->configuration().consoleDirectory(); }
    static EndedBanner* banner() {
        for (QWidget* widget : visibleWidgets())
            if (auto* found = qobject_cast<EndedBanner*>(widget)) return found;
        return nullptr;
    }
    // The front tab's banner says the session ended with tmux and offers Resume.
    bool endedWithTmuxInFront() {
        return waitFor(
            [] {
                return banner() && showing(QStringLiteral("The process ended with tmux, which held it."), true) &&
                       button(QStringLiteral("Resume"));
            },
            20s);
    }
};

TEST_F(ServerEnd, TmuxKilledBySegfaultUnderTwoAgentsAndThePhoneConsole) {
    WalkHome& walkHome = makeHome(WalkHome::Agents::both);
    walkHome.placeTranscripts();
    walkHome.environment().set("SCRIPTED_REMOTE_CONTROL", QStringLiteral("1"));
    UserDefaults(UserDefaults::standardPath()).setValue(QStringLiteral("Welcome.Finished"), true);
    writeFile(home().filePath(QStringLiteral("claude/scripted-steps")), "register idle bridge-1\n");
    const QString ledger = home().folder(QStringLiteral("work/ledger"));
    const QString api = home().folder(QStringLiteral("work/orchard-api"));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(consoleIs(Kind::running)) << visibleText().toStdString();
    ASSERT_TRUE(clickListLine(QStringLiteral("ledger")));
    ASSERT_TRUE(resumeByMouse(QStringLiteral("Import the bank files"), ledger));
    ASSERT_TRUE(clickListLine(QStringLiteral("orchard-api")));
    ASSERT_TRUE(resumeByMouse(QStringLiteral("Rate limit the login route"), api));
    ASSERT_TRUE(waitFor([&] { return liveScreen(api).contains(QStringLiteral("Scripted codex")); }, 20s));
    const QString server = serverPid();
    ASSERT_FALSE(server.isEmpty());

    ASSERT_EQ(::kill(server.toInt(), SIGSEGV), 0);

    // The window says what ended, how, and what ended with it (the console is no session of the person's).
    const QString notice = QStringLiteral("tmux, which held your sessions, ended unexpectedly (SIGSEGV). 2 sessions "
                                          "ended with it; their conversations can be resumed.");
    EXPECT_TRUE(waitFor([&] { return showing(notice); }, 20s)) << visibleText().toStdString();
    // Codex's tab, in front, and Claude's each say so and offer Resume.
    EXPECT_TRUE(endedWithTmuxInFront()) << visibleText().toStdString();
    const QImage codexEnded = look(QStringLiteral("codex-ended-with-tmux"));
    person.press(QStringLiteral("alt+1"));
    EXPECT_TRUE(waitFor([&] { return window()->windowTitle().startsWith(QStringLiteral("Import the bank files")); }))
        << window()->windowTitle().toStdString();
    EXPECT_TRUE(endedWithTmuxInFront()) << visibleText().toStdString();
    const QImage claudeEnded = look(QStringLiteral("claude-ended-with-tmux"));
    if (qEnvironmentVariableIntValue("CORVANE_WALK_KEEP_GRABS") == 1)
        std::printf("kept %s\n", qUtf8Printable(keepImages(QStringLiteral("ServerEnd"),
                                                           {{QStringLiteral("codex"), codexEnded},
                                                            {QStringLiteral("claude"), claudeEnded}})));

    // The phone console is started again, in a new server.
    EXPECT_TRUE(consoleIs(Kind::running)) << visibleText().toStdString();
    EXPECT_TRUE(waitFor([&] { return liveScreen(consoleFolder()).contains(QStringLiteral("Scripted console")); },
                        30s));
    const QString next = serverPid();
    EXPECT_FALSE(next.isEmpty());
    EXPECT_NE(next.toStdString(), server.toStdString());

    // The console's own notice comes back with it, above the banner: the button is aimed at once it has.
    EXPECT_TRUE(waitFor([&] { return showing(QStringLiteral("Corvane is now in your Claude app as"), true); }))
        << visibleText().toStdString();

    // Resume brings Claude back in that server.
    ASSERT_TRUE(button(QStringLiteral("Resume")));
    person.click(button(QStringLiteral("Resume")));
    EXPECT_TRUE(waitFor([&] { return liveScreen(ledger).contains(QStringLiteral("resumed a1000000-0000-4000-8000-000000000005")); }, 30s))
        << tmux({QStringLiteral("list-panes"), QStringLiteral("-a")}).toStdString();
    EXPECT_TRUE(waitFor([] { return !banner() && terminal(); }, 20s)) << visibleText().toStdString();
    EXPECT_EQ(serverPid().toStdString(), next.toStdString());
    // The notice is dismissable and stays until then.
    EXPECT_TRUE(showing(notice)) << visibleText().toStdString();
}

} // namespace
} // namespace corvane::test
