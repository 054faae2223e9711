// The phone console in the assembled program: start-up builds and starts it once in the program's tmux server
// with the scripted agent as Claude Code and the built helper beside the program, a later start takes back what
// an earlier one left, and the quit leaves it running or stops it.
#include "Corvane/Quitting/QuitGuard.h"
#include "Corvane/Quitting/QuitQuestion.h"
#include "Corvane/Scenes/Shutdown.h"
#include "Corvane/Startup/Bootstrap.h"
#include "Corvane/Support/StartupHome.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include "CorvaneModel/Wire/ConsoleFallback.h"
#include "CorvaneModel/Wire/ConsoleReply.h"
#include "support/Coroutines.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvane {
namespace bootstrap_console {

using namespace std::chrono_literals;
using test::StartupHome;
using Kind = PhoneConsole::Status::Kind;

// The test framework reports a test's end after it has deleted the fixture, so this drain also
// covers tasks cancelled by a Bootstrap that is a fixture member. A TearDown would run while that
// Bootstrap is still alive.
class DrainAfterEachConsoleTest : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { drainCancelledTasks(std::chrono::milliseconds(2000)); }
};
// The initialiser runs before main, which puts the listener in place before the first test. The
// framework owns the appended listener and deletes it. It applies to each test of the program it
// is linked into, not only to those below.
const bool drainsAfterEachConsoleTest = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DrainAfterEachConsoleTest);
    return true;
}();

QString helperProgram() {
    return QFileInfo(QStringLiteral(CORVANE_PATH)).absolutePath() + QStringLiteral("/corvane-hook");
}

// A home where the program can run its console: tmux and the scripted claude on the login path, the helper
// beside the program, and the agent's register entry carrying a remote-control bridge.
class ConsoleHome : public StartupHome {
public:
    ConsoleHome() {
        environment().set("SCRIPTED_REMOTE_CONTROL", QStringLiteral("1"));
        scriptedClaude();
        helperBeside(helperProgram());
        // This is the script for an agent that starts and stays idle. A test that needs another
        // one calls steps again before start-up, because the agent is launched during it.
        steps("register idle bridge-1\n");
    }
    void steps(const QByteArray& text) {
        QDir().mkpath(claudeData());
        test::writeFile(claudeData() + QStringLiteral("/scripted-steps"), text);
    }
    // Writes to the same file that consoleSurroundings names, so it has to be called before the
    // Bootstrap that should see the setting is built.
    void consoleSetting(bool on) {
        UserDefaults defaults(filePath(QStringLiteral("config/defaults.json")));
        defaults.setValue(QStringLiteral("PhoneConsole"), on);
    }
    Bootstrap::Surroundings consoleSurroundings() const {
        // The defaults file lies in the home, so two Bootstraps made from one home share their
        // settings as two runs of the program would.
        Bootstrap::Surroundings s = surroundings();
        s.defaultsPath = filePath(QStringLiteral("config/defaults.json"));
        return s;
    }
    // The program's tmux server's sessions, with the process each pane runs.
    QStringList panePids() const {
        // The socket is named, so a tmux server of the user's own is not counted. tmux fails when
        // no server is running, and that gives an empty list just as a server without panes would;
        // tests that expect no console rely on this. A timeout gives an empty list too.
        QProcess tmux;
        tmux.start(QStringLiteral("tmux"), {QStringLiteral("-S"), tmuxSocket(), QStringLiteral("list-panes"),
                                            QStringLiteral("-a"), QStringLiteral("-F"), QStringLiteral("#{pane_pid}")});
        if (!tmux.waitForFinished(10000) || tmux.exitCode() != 0) return {};
        return QString::fromUtf8(tmux.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
};

// The helper's prompt hook, run as the console's agent runs it; the context it printed.
QString promptHook(const QString& socket, const QString& execution, const QString& token, const QString& prompt) {
    // Gives an empty string when the helper does not start, or when its output is not JSON or
    // lacks one of the keys, so a comparison with an expected answer fails instead of crashing.
    QProcess hook;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_EXECUTION_ID"), execution);
    environment.insert(QStringLiteral("CORVANE_CONSOLE_TOKEN"), token);
    // The rest of the test's own environment is passed on, so a value of this one set there is
    // taken out.
    environment.remove(QStringLiteral("CORVANE_CONSOLE_OPEN"));
    hook.setProcessEnvironment(environment);
    hook.start(helperProgram(), {QStringLiteral("console"), socket});
    if (!hook.waitForStarted()) return {};
    hook.write(QJsonDocument(QJsonObject{{QStringLiteral("prompt"), prompt}}).toJson(QJsonDocument::Compact));
    // Closing the channel gives the helper the end of its input once the prompt is written.
    hook.closeWriteChannel();
    // The console that replies runs in this process, so the wait keeps the event loop turning. A
    // blocking wait for the helper would hold up the reply it is waiting for.
    EXPECT_TRUE(test::runUntil([&] { return hook.state() == QProcess::NotRunning; }, 60s));
    return QJsonDocument::fromJson(hook.readAllStandardOutput())
        .object()
        .value(QStringLiteral("hookSpecificOutput"))
        .toObject()
        .value(QStringLiteral("additionalContext"))
        .toString();
}
// The label is passed with its length and so needs no terminating zero. With an empty text the
// result is just the label and a line break, which one test uses as the beginning that a real
// answer must have.
QString answered(const QString& text) {
    return QString::fromUtf8(ConsoleReply::answerLabel.data(), qsizetype(ConsoleReply::answerLabel.size())) +
           u'\n' + text;
}
QString couldNotAnswer(std::string_view reason) {
    return QString::fromStdString(ConsoleFallback::couldNotAnswer(reason));
}

void startUp(Bootstrap& bootstrap) {
    test::runTask(bootstrap.run(), 60s);
}

// Returns false when the time is up, so the caller can print the status text that it stopped at.
bool statusIs(PhoneConsole& phone, Kind kind, std::chrono::milliseconds within = 40s) {
    return test::runUntil([&] { return phone.status().kind == kind; }, within);
}

TEST(BootstrapConsole, StartsOnceInTheProgramsTmuxAfterTheWindowsAndIsTakenBackLater) {
    ConsoleHome home;
    std::optional<ExecutionID> first;
    {
        // The guard is declared before the bootstrap that is given a pointer to it, so it is
        // destroyed after it.
        QuitGuard guard;
        Bootstrap bootstrap(home.consoleSurroundings());
        bootstrap.setQuitGuard(&guard);
        std::optional<PhoneConsole::Status> atWindows;
        // Takes down the console's status at the moment the windows change. Looking after start-up
        // would be too late, since the console may be running by then.
        QObject::connect(&bootstrap, &Bootstrap::windowsChanged, [&] {
            if (bootstrap.phone()) atWindows = bootstrap.phone()->status();
        });
        // The spy is attached before start-up, because the signal comes during it.
        QSignalSpy made(&bootstrap, &Bootstrap::phoneChanged);
        startUp(bootstrap);
        ASSERT_FALSE(bootstrap.failure());
        PhoneConsole* phone = bootstrap.phone();
        ASSERT_TRUE(phone);
        EXPECT_EQ(made.count(), 1) << "built once";
        EXPECT_EQ(bootstrap.followUpTasks(),
                  (QStringList{QString(Bootstrap::consoleTask), QString(Bootstrap::settleTask),
                               QString(Bootstrap::machinesTask)}));
        ASSERT_TRUE(guard.runner);
        EXPECT_EQ(guard.runner->console.data(), phone) << "the quit guard has the console";
        ASSERT_TRUE(atWindows);
        EXPECT_NE(atWindows->kind, Kind::running) << "the windows do not wait for the console";
        // The addresses are compared, so the window must use the program's one welcome state and
        // not an equal copy.
        EXPECT_EQ(&bootstrap.windows()->model(WindowID::primary()).welcoming().welcomeState(), &bootstrap.welcome());

        ASSERT_TRUE(statusIs(*phone, Kind::running)) << phone->status().text.toStdString();
        EXPECT_EQ(phone->status().text, QStringLiteral("Corvane \u00B7 ") + PhoneConsole::thisMacName());
        ASSERT_TRUE(phone->current());
        first = phone->current()->execution;
        EXPECT_EQ(home.panePids().size(), 1) << "one console in the program's tmux server";
        // Start is once per program.
        test::runTask(phone->start({}));
        EXPECT_EQ(phone->current()->execution, *first);
    }
    // The condition is never true, so this just runs the event loop for 300 ms and lets the ended
    // Bootstrap's remaining events through before the next start.
    test::runUntil([] { return false; }, 300ms);

    // The next start takes the console back rather than launching a second one.
    ASSERT_TRUE(QFile::exists(home.claudeData() + QStringLiteral("/scripted-arguments"))) << "each launch writes it";
    // With the file gone, finding it again later can only mean that an agent was launched.
    QFile::remove(home.claudeData() + QStringLiteral("/scripted-arguments"));
    Bootstrap later(home.consoleSurroundings());
    startUp(later);
    ASSERT_TRUE(later.phone());
    ASSERT_TRUE(test::runUntil([&] { return later.phone()->current().has_value(); }, 30s));
    EXPECT_EQ(later.phone()->current()->execution, *first);
    EXPECT_TRUE(statusIs(*later.phone(), Kind::running)) << later.phone()->status().text.toStdString();
    EXPECT_EQ(home.panePids().size(), 1);
    // This is looked at after the console is running again, when a second launch would already
    // have written the file.
    EXPECT_FALSE(QFile::exists(home.claudeData() + QStringLiteral("/scripted-arguments")))
        << "the agent was not launched again";
}

TEST(BootstrapConsole, TheProgramsConsoleSocketKeepsItsGuard) {
    ConsoleHome home;
    Bootstrap bootstrap(home.consoleSurroundings());
    startUp(bootstrap);
    PhoneConsole* phone = bootstrap.phone();
    ASSERT_TRUE(phone);
    ASSERT_TRUE(statusIs(*phone, Kind::running));
    const QString socket = bootstrap.services()->configuration().consoleSocketURL();
    const QString execution = phone->current()->execution.description();
    const QString token =
        test::runTask(bootstrap.services()->processes()->consoleToken(phone->current()->execution)).value_or(QString());
    ASSERT_EQ(token.size(), 64);
    QString wrong = token;
    // A token that begins with a gets b, and one that begins otherwise gets a. The wrong token
    // therefore always differs, by one character and at the same length, so it cannot be refused
    // for its size.
    wrong[0] = wrong[0] == u'a' ? u'b' : u'a';
    EXPECT_EQ(promptHook(socket, execution, wrong, QStringLiteral("list")),
              answered(couldNotAnswer(ConsoleFallback::Reason::notAccepted)));

    // 1 GiB piped into the prompt hook gets the could-not-answer reply and never reaches the console.
    const int commands = phone->commandsSinceClear();
    QProcess huge;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_EXECUTION_ID"), execution);
    environment.insert(QStringLiteral("CORVANE_CONSOLE_TOKEN"), token);
    huge.setProcessEnvironment(environment);
    // After the script text, sh takes the first argument as $0, here the helper, and the next as
    // $1, the socket. The pipe writes the start of a JSON object, 1073741824 zero bytes turned
    // into x, and the closing quote and brace, so the prompt is well formed and the test never
    // holds it in memory.
    huge.start(QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"),
                QStringLiteral(R"({ printf '{"prompt":"'; head -c 1073741824 /dev/zero | tr '\0' x; printf '"}'; } | "$0" console "$1")"),
                helperProgram(), socket});
    ASSERT_TRUE(test::runUntil([&] { return huge.state() == QProcess::NotRunning; }, 120s));
    const QString context = QJsonDocument::fromJson(huge.readAllStandardOutput())
                                .object()
                                .value(QStringLiteral("hookSpecificOutput"))
                                .toObject()
                                .value(QStringLiteral("additionalContext"))
                                .toString();
    // The helper may give up while reading or find the prompt too long, and either reply will do.
    // An empty context, as from a crash, will not.
    EXPECT_TRUE(context == answered(couldNotAnswer(ConsoleFallback::Reason::unreadablePrompt)) ||
                context == answered(couldNotAnswer(ConsoleFallback::Reason::tooLong)))
        << context.toStdString();
    // An unchanged count shows that the prompt was stopped before the console took it as a
    // command.
    EXPECT_EQ(phone->commandsSinceClear(), commands);

    // The console answers the next message.
    EXPECT_TRUE(promptHook(socket, execution, token, QStringLiteral("list")).startsWith(answered(QString())));
    EXPECT_EQ(phone->commandsSinceClear(), commands + 1);
}

TEST(BootstrapConsole, TheSettingOffStopsAConsoleLeftByAnEarlierRun) {
    ConsoleHome home;
    {
        Bootstrap earlier(home.consoleSurroundings());
        startUp(earlier);
        ASSERT_TRUE(earlier.phone());
        ASSERT_TRUE(statusIs(*earlier.phone(), Kind::running));
    }
    // The first Bootstrap has ended, yet its console is still in tmux. Without this the wait below
    // could pass with nothing there to stop.
    ASSERT_EQ(home.panePids().size(), 1);
    home.consoleSetting(false);
    Bootstrap later(home.consoleSurroundings());
    startUp(later);
    ASSERT_TRUE(later.phone());
    EXPECT_TRUE(test::runUntil([&] { return home.panePids().isEmpty(); }, 30s)) << "the left console was stopped";
    // Off is read only after the pane has gone, so the setting both stops the old process and
    // shows in the status.
    EXPECT_EQ(later.phone()->status().kind, Kind::off);
}

TEST(BootstrapConsole, WithoutTmuxOrWithoutTheHelperTheConsoleSaysWhyAndStartUpGoesOn) {
    {
        SCOPED_TRACE("no tmux");
        ConsoleHome home;
        // The login path is set to git alone and the scripted claude is then put in again, so that
        // tmux is what the console lacks and not its agent.
        home.loginPath({QStringLiteral("git")});
        home.scriptedClaude();
        Bootstrap bootstrap(home.consoleSurroundings());
        startUp(bootstrap);
        ASSERT_TRUE(bootstrap.windows());
        EXPECT_FALSE(bootstrap.failure());
        ASSERT_TRUE(bootstrap.phone());
        ASSERT_TRUE(statusIs(*bootstrap.phone(), Kind::unavailable));
        const QString notice = bootstrap.runner()->hostingNotice().value_or(QString());
        // An empty notice would let the next comparison pass on a sentence that gives no reason.
        ASSERT_FALSE(notice.isEmpty());
        EXPECT_EQ(bootstrap.phone()->status().text,
                  QStringLiteral("Needs Corvane's own tmux, which isn't running: ") + notice);
        EXPECT_FALSE(bootstrap.phone()->current());
    }
    {
        SCOPED_TRACE("no helper");
        ConsoleHome home;
        // The home's constructor put the helper there, so it is removed before start-up looks for
        // it.
        QFile::remove(home.auxiliaryFolder() + QStringLiteral("/corvane-hook"));
        Bootstrap bootstrap(home.consoleSurroundings());
        startUp(bootstrap);
        EXPECT_FALSE(bootstrap.failure());
        ASSERT_TRUE(bootstrap.phone());
        ASSERT_TRUE(statusIs(*bootstrap.phone(), Kind::unavailable));
        EXPECT_EQ(bootstrap.phone()->status().text,
                  QStringLiteral("Corvane's helper is missing from the app, so the console can't reach it."));
        EXPECT_TRUE(home.panePids().isEmpty());
    }
}

TEST(BootstrapConsole, AnIndexerThatCannotStartStillHasTheConsoleRunning) {
    ConsoleHome home;
    auto surrounding = home.consoleSurroundings();
    // The co_return is never reached, but it makes the lambda a coroutine. The error then comes
    // out where start-up awaits the task, as a real indexer's would, and not from the call itself.
    surrounding.startIndexer = [](const CoreServices&) -> QCoro::Task<void> {
        throw CorvaneError::databaseUnavailable(QStringLiteral("the index is locked"));
        co_return;
    };
    Bootstrap bootstrap(surrounding);
    startUp(bootstrap);
    ASSERT_TRUE(bootstrap.failure());
    // After a failed indexer the console is the one follow-up left; the settle and machines tasks
    // seen in a full start are not in the list.
    EXPECT_EQ(bootstrap.followUpTasks(), QStringList{QString(Bootstrap::consoleTask)});
    ASSERT_TRUE(bootstrap.phone());
    EXPECT_TRUE(statusIs(*bootstrap.phone(), Kind::running)) << bootstrap.phone()->status().text.toStdString();
}

TEST(BootstrapConsole, TwoWindowsFollowTheConsoleOnceAChange) {
    ConsoleHome home;
    Bootstrap bootstrap(home.consoleSurroundings());
    startUp(bootstrap);
    ASSERT_TRUE(bootstrap.phone());
    AppModel& primary = bootstrap.windows()->model(WindowID::primary());
    AppModel& second = bootstrap.windows()->model(WindowID{QUuid::createUuid(), std::nullopt});
    // The spies are attached after start-up, when some changes may already have happened. For that
    // reason the counts are compared with each other and with a remembered value, not with fixed
    // numbers.
    QSignalSpy firstChanged(&primary.welcoming(), &WindowWelcome::phoneConsoleChanged);
    QSignalSpy secondChanged(&second.welcoming(), &WindowWelcome::phoneConsoleChanged);
    ASSERT_TRUE(statusIs(*bootstrap.phone(), Kind::running));
    for (AppModel* window : {&primary, &second}) {
        const auto state = window->welcoming().phoneConsole();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->runningName, bootstrap.phone()->nameInCodeList());
        EXPECT_FALSE(state->hasOwnQuestion);
    }
    // Taken once the console is running. Both windows must have heard equally often by then, and
    // the checks below count on from here.
    const qsizetype seen = firstChanged.count();
    EXPECT_EQ(secondChanged.count(), seen);
    // An equal status writes nothing.
    bootstrap.phone()->bindableStatus().setValue(bootstrap.phone()->status());
    EXPECT_EQ(firstChanged.count(), seen);
    // The setting off: the console stops and no window names it any more.
    bootstrap.settings().setPhoneConsole(false);
    EXPECT_TRUE(statusIs(*bootstrap.phone(), Kind::off));
    for (AppModel* window : {&primary, &second}) {
        EXPECT_FALSE(window->welcoming().phoneConsole()->runningName);
        EXPECT_FALSE(window->welcoming().phoneNoticeText());
        EXPECT_FALSE(window->welcoming().showsPhoneNotice());
    }
    // Going from running to off reaches each window as one change, so with a count of 2 before it
    // would be 3 now. A window told about steps in between would count more.
    EXPECT_EQ(firstChanged.count(), seen + 1);
    EXPECT_EQ(secondChanged.count(), seen + 1);
}

// The quit, through the quit guard over the assembled program; `terminate` is the test's.
class ConsoleQuit : public ::testing::Test {
public:
    // The guard's terminate is replaced with a counter, so a quit that goes through does not end
    // the test program. The guard is handed over before a test calls startUp, as start-up gives it
    // the runner.
    ConsoleQuit() {
        guard.terminate = [this] { ++terminated; };
        bootstrap.setQuitGuard(&guard);
    }
    // Asks to quit, pressing the button titled `press`; whether the program decided to quit.
    bool quit(bool everything, const QString& press) {
        // Stands in for the dialog: it keeps the title and the body for the test and answers with
        // the position of the wanted button. A title that is not among the buttons gives no
        // choice, so a renamed button shows up as a failed quit.
        guard.ask = [this, press](const QString& title, const QString& body, const QStringList& buttons) {
            asked.append(title + u'\n' + body);
            const qsizetype at = buttons.indexOf(press);
            return at < 0 ? std::nullopt : std::optional<int>(int(at));
        };
        std::optional<bool> answer;
        QObject::connect(&guard, &QuitGuard::answered, [&](bool quitting) { answer = quitting; });
        guard.stopsEverything = everything;
        guard.request(QuitGuard::Source::command);
        // Without an answer in time this fails the test and the function returns false, which
        // counts as not quitting.
        EXPECT_TRUE(test::runUntil([&] { return answer.has_value(); }, 60s));
        return answer.value_or(false);
    }

    // The order matters: the bootstrap is built from the home, so the home comes first, and the
    // guard is destroyed only after the bootstrap that was given it.
    ConsoleHome home;
    QuitGuard guard;
    Bootstrap bootstrap{home.consoleSurroundings()};
    QStringList asked;
    int terminated = 0;
};

TEST_F(ConsoleQuit, APlainQuitLeavesTheConsoleRunningAndStartsNothingMore) {
    startUp(bootstrap);
    PhoneConsole* phone = bootstrap.phone();
    ASSERT_TRUE(phone);
    ASSERT_TRUE(statusIs(*phone, Kind::running));
    const QStringList before = home.panePids();
    ASSERT_EQ(before.size(), 1);
    // The socket, the execution and the token are fetched while the console is still served, so
    // that a request can be made with them after the quit.
    const QString socket = bootstrap.services()->configuration().consoleSocketURL();
    const ExecutionID execution = phone->current()->execution;
    const QString token = test::runTask(bootstrap.services()->processes()->consoleToken(execution)).value_or(QString());
    EXPECT_TRUE(quit(false, QStringLiteral("Quit")));
    EXPECT_EQ(terminated, 1);
    ASSERT_EQ(asked.size(), 1) << "the quit says that the console stays";
    EXPECT_TRUE(asked.first().startsWith(QuitQuestion::consoleTitle)) << asked.first().toStdString();
    // The token is the right one, so the refusal comes from the quit and not from a bad token.
    EXPECT_EQ(promptHook(socket, execution.description(), token, QStringLiteral("list")),
              answered(couldNotAnswer(ConsoleFallback::Reason::notAccepted)))
        << "its requests are refused";
    // Its work stopped: the setting switched off and on again launches nothing, and the listener refuses it.
    bootstrap.settings().setPhoneConsole(false);
    bootstrap.settings().setPhoneConsole(true);
    // Half a second of events gives an unwanted launch time to show as another pane.
    test::runUntil([] { return false; }, 500ms);
    EXPECT_EQ(home.panePids(), before) << "its process stays in tmux; nothing new was launched";
    // The folder under /proc exists as long as the process does, so this looks at the agent itself
    // and not just at tmux's list.
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/proc/") + before.first()));
}

TEST_F(ConsoleQuit, APlainQuitThatStopsTheConsoleLeavesNoConsoleProcess) {
    startUp(bootstrap);
    PhoneConsole* phone = bootstrap.phone();
    ASSERT_TRUE(phone);
    ASSERT_TRUE(statusIs(*phone, Kind::running));
    const QStringList pids = home.panePids();
    ASSERT_EQ(pids.size(), 1);
    EXPECT_TRUE(quit(false, QStringLiteral("Stop It and Quit")));
    EXPECT_EQ(terminated, 1);
    // There is no wait here: by the time the quit is answered the process must already be gone,
    // since the real program would end at this point.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/") + pids.first())) << "ended before the program";
    EXPECT_TRUE(home.panePids().isEmpty());
}

TEST_F(ConsoleQuit, APlainQuitWhileARestartIsDueLaunchesNothingMore) {
    // The console's agent ends at once, so a restart is scheduled five seconds on.
    home.steps("end 1\n");
    // The script is replaced before this call, because the agent reads it when start-up launches
    // it.
    startUp(bootstrap);
    PhoneConsole* phone = bootstrap.phone();
    ASSERT_TRUE(phone);
    ASSERT_TRUE(statusIs(*phone, Kind::restarting)) << phone->status().text.toStdString();
    const QString launched = home.claudeData() + QStringLiteral("/scripted-arguments");
    // Removing it has to succeed, which shows that the first launch did write it. If it is there
    // again later, the restart took place.
    ASSERT_TRUE(QFile::remove(launched));
    EXPECT_TRUE(quit(false, QStringLiteral("Quit")));
    // Past the restart's time: nothing was launched.
    test::runUntil([&] { return QFile::exists(launched); }, 8s);
    // The wait of eight seconds outlasts the five until the restart, and it ends early if the file
    // appears.
    EXPECT_FALSE(QFile::exists(launched));
    EXPECT_TRUE(home.panePids().isEmpty());
}

TEST_F(ConsoleQuit, StoppingEverythingNamesTheConsoleAndLeavesNoConsoleProcess) {
    startUp(bootstrap);
    PhoneConsole* phone = bootstrap.phone();
    ASSERT_TRUE(phone);
    ASSERT_TRUE(statusIs(*phone, Kind::running));
    const QStringList pids = home.panePids();
    ASSERT_EQ(pids.size(), 1);
    // The button exists only in the question about stopping everything, so a true result also
    // shows that this question was the one asked.
    EXPECT_TRUE(quit(true, QStringLiteral("Stop Everything and Quit")));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().contains(QStringLiteral("\u2022 Corvane's console in the Claude app")))
        << asked.first().toStdString();
    EXPECT_TRUE(asked.first().contains(QStringLiteral("The console comes back the next time Corvane opens.")));
    // Here the end of the process is waited for, up to 30 seconds, whereas the quit that stops
    // only the console is held to having ended it before its answer.
    EXPECT_TRUE(test::runUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/") + pids.first()); }, 30s))
        << "the console's process ended";
}

} // namespace bootstrap_console
} // namespace corvane
