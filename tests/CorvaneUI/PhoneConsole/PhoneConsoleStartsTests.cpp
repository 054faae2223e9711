// What a start from the phone checks and says: a folder look that outlasts its reader, another computer's
// folder, a plain screen held only once it has stood still, and the texts of resumed sessions.
#include "PhoneConsoleTestSupport.h"

#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"

#include <future>

namespace corvane::test::phone {
namespace starts_tests {

using namespace std::chrono_literals;

// Each test gets its own PhoneWorld and an app folder inside that world's home, so launches, logs
// and held screens never carry over from one test to the next.
class PhoneStarts : public ::testing::Test {
protected:
    // The member phone is built before this body runs, so its home is already there to make the
    // folder in.
    PhoneStarts() { QDir(phone.home.path()).mkpath("app"); }
    // No machine in the key means a folder on this computer. The remote test below gives
    // otherMachine() in that place.
    ProjectKey here() const { return ProjectKey(std::nullopt, QDir(phone.home.path()).filePath("app")); }

    PhoneWorld phone;
};

TEST_F(PhoneStarts, ALocalLookPastTheReadersDeadlineStartsNothing) {
    // The reader's queue is held by a read that waits on the test.
    auto hold = std::make_shared<std::promise<void>>();
    // A shared_future can be copied into the reading lambda, which a plain future can't.
    std::shared_future<void> held = hold->get_future().share();
    auto blocking = phone.localFolders.read<int>([held] {
        held.wait();
        return 0;
    });
    // The whole start is driven while the read is still blocked, so this reply can only come from
    // the deadline. The folder does exist, which is why the text must say it did not answer.
    const QString reply = drive(phone, phone.console->start(here(), std::nullopt, std::nullopt), 4000);
    // Releases the blocked read only once the reply is in hand. Set any earlier, the look could
    // finish in time and the test would no longer reach the deadline.
    hold->set_value();
    EXPECT_EQ(reply, ConsoleReplies::folderDidNotAnswer(u"app"));
    EXPECT_EQ(phone.starts, 0);
    EXPECT_TRUE(phone.console->log().isEmpty());
}

TEST_F(PhoneStarts, AnotherComputersFolderIsAskedOfItAndStartedThere) {
    const ProjectKey far(otherMachine(), "/srv/site");
    phone.machines.put({.id = "studio", .name = "mini"});
    QList<std::pair<QString, MachineID>> asked;
    // The closure below reads this variable at each call, so reassigning it later changes what the
    // other computer answers without making a new console.
    RemoteFolderAnswer answer = RemoteFolderAnswer::unknown("no answer");
    // The coroutine takes its arguments by value, so they live in its own frame. What it captures
    // is by reference, so asked and answer must outlive every look.
    phone.remoteFolder = [&](QString path, MachineID machine) -> QCoro::Task<RemoteFolderAnswer> {
        asked.append({path, machine});
        co_return answer;
    };
    phone.makeConsole();
    QList<ProviderInstance> instances;
    // The capture copies the launcher's original function before the assignment replaces it, so
    // inner is the original and not this wrapper calling itself. The wrapper drops the remote path
    // and passes the local temporary folder instead, as /srv/site need not exist here. The
    // instance goes through unchanged and is what the test checks.
    phone.world.launcher.startSession = [&, inner = phone.world.launcher.startSession](
                                            QString, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
        instances.append(instance);
        co_return co_await inner(QDir::tempPath(), instance);
    };

    // An unknown answer ends the start with the computer's name, mini, and not its id, studio.
    EXPECT_EQ(drive(phone, phone.console->start(far, std::nullopt, std::nullopt)),
              ConsoleReplies::notAnswering(u"mini"));
    answer = RemoteFolderAnswer::exists("/srv/site");
    const QString reply = drive(phone, phone.console->start(far, std::nullopt, std::nullopt));
    EXPECT_TRUE(reply.startsWith("Starting")) << reply.toStdString();
    // Two starts make two looks: the first, unknown answer is not kept and reused for the second.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], (std::pair<QString, MachineID>("/srv/site", otherMachine())));
    // One launch over both starts also proves that the unanswered look launched nothing.
    ASSERT_EQ(instances.size(), 1);
    EXPECT_EQ(instances[0], (ProviderInstance{otherMachine(), ProviderID::claudeCode}));
    EXPECT_EQ(phone.console->log().first().text, "Started a session in site on mini");
    phone.console->letGoOfLaunches();
}

TEST_F(PhoneStarts, APlainScreenIsHeldOnlyOnceItHasStoodStillForTenSeconds) {
    // A pane left blank for the whole window is a program still drawing: nothing is held.
    QString reply = drive(phone, phone.console->start(here(), std::nullopt, std::nullopt));
    // Nothing is held and the reply is the plain starting text, so a blank screen is not passed on
    // as something to answer.
    EXPECT_FALSE(phone.console->waiting());
    EXPECT_EQ(reply, ConsoleReplies::starting(ConsoleReplies::place(u"app", std::nullopt), false, false));
    phone.console->letGoOfLaunches();

    // Emptied between the two starts, so that the second does not carry the first one's starting
    // instant.
    phone.console->setAnswerStartedAt(std::nullopt);
    // Draws once and then stays silent. The sleep keeps the pane's program alive, so the text
    // stands still without the session ending.
    phone.program = QStringLiteral("printf 'Choose a theme, then press Enter'; exec sleep 1000");
    // Time is taken from the world's clock, not the wall clock, so the bounds below hold however
    // slow the machine is.
    const MonotonicInstant began = phone.world.clock->monotonicNow();
    reply = drive(phone, phone.console->start(here(), std::nullopt, std::nullopt));
    const auto took = phone.world.clock->monotonicNow() - began;
    ASSERT_TRUE(phone.console->waiting()) << reply.toStdString();
    ASSERT_TRUE(phone.console->waiting()->screen.text());
    EXPECT_TRUE(phone.console->waiting()->screen.text()->contains("Choose a theme"));
    EXPECT_TRUE(phone.console->waiting()->isRelayed);
    // Ten seconds is the stillness asked for. The seven above it leave room for the launch, the
    // drawing and the looks at the pane: text first seen at 2s would be held from about 12s.
    EXPECT_GE(took, 10s);
    EXPECT_LT(took, 17s);
    EXPECT_EQ(reply, ConsoleReplies::waitingAtTheMac(phone.console->waiting()->launch.path,
                                                     *phone.console->waiting()->screen.text()));
    phone.console->letGoOfLaunches();
}

TEST_F(PhoneStarts, ASecondLaunchAtAMenuWhileAQuestionIsShownIsNotHeldNorSaidUnseen) {
    // This launch is never really started. It is put straight into the console's waiting place, to
    // be the question already shown when the real one arrives.
    const PhoneConsole::PhoneLaunch shown{.key = key("launch:a"), .folder = "a", .folderForLog = "a"};
    StartupMenu menu{.words = "Trust it?"};
    menu.options = {{.label = "1. Yes", .isCursor = true}, {.label = "2. No"}};
    ASSERT_TRUE(phone.console->hold(shown, PhoneConsole::WaitingLaunch::Screen{menu}, true));

    QTemporaryDir work;
    // Giving both paths to one arg call fills them in a single pass, so a percent sign in the
    // first path can't be taken for the second marker.
    phone.program = QStringLiteral("bash '%1/startup/menu.sh' choice '%2/result'")
                        .arg(QString::fromUtf8(test::fixturesDir()), work.path());
    const QString reply =
        drive(phone, phone.console->start(ProjectKey(std::nullopt, work.path()), std::nullopt, std::nullopt));
    // The waiting place holds one launch, and the later menu must not push out the question the
    // person is already looking at.
    EXPECT_EQ(phone.console->waiting()->launch.key, shown.key);
    // The temporary folder's name is random, so it goes through literal as the console's own text
    // does. The reply is the same plain one a blank pane gets above.
    EXPECT_EQ(reply, ConsoleReplies::starting(ConsoleReplies::place(ConsoleReplies::literal(work.path().section('/', -1)),
                                                                    std::nullopt),
                                              false, false));
    EXPECT_EQ(phone.console->followerCount(), 1);
    phone.console->letGoOfLaunches();
}

TEST_F(PhoneStarts, ResumedSessionsAreNamedByWhatTheCodeListKnowsOfThem) {
    // Only conv-1 gets a kept name. The brackets in it make the expected texts depend on literal,
    // so a reply that skipped it would differ.
    runTask(phone.store->recordRemoteControlName("Kept [x]", "conv-1", std::nullopt, Date(5), true));
    const SessionSummary claude = listed("claude:s1", QStringLiteral("conv-1"));
    const QString title = ConsoleReplies::literal(claude.displayName());
    const QString folder = ConsoleReplies::literal(phone.console->folderName(claude));
    const QString kept = ConsoleReplies::literal(u"Kept [x]");
    // Rows differ only in bridges, the entry being rejoined and the runner's name; every other
    // field is fixed, so a differing reply comes from one of those three.
    const auto running = [](QSet<QString> bridges, std::optional<QString> rejoining,
                            std::optional<QString> name = std::nullopt) {
        return ConsoleRunningSession(key("launch:1"), std::move(name), "Starting", std::nullopt, Date(1),
                                     std::move(bridges), std::move(rejoining), true, true);
    };

    struct Back {
        const char* name;
        ConsoleRunningSession session;
        QString reply;
    };
    // The replies once a session is back. A single bridge settles the entry: conv-1 finds its kept
    // name, while bridge-9 has none and counts as a new entry. With two bridges neither can be
    // picked, so the text falls back to the session's own name. A name from the runner serves even
    // though bridge-9 has none kept.
    const QList<Back> back = {
        {"its one bridge has a kept name", running({"conv-1"}, std::nullopt),
         ConsoleReplies::resumed(title, folder, kept)},
        {"named by the runner", running({"bridge-9"}, std::nullopt, QStringLiteral("Fix it")),
         ConsoleReplies::resumed(title, folder, u"Fix it")},
        {"one new bridge", running({"bridge-9"}, std::nullopt), ConsoleReplies::resumedInNewEntry(title, folder)},
        {"two bridges", running({"bridge-8", "bridge-9"}, std::nullopt),
         ConsoleReplies::resumedUnderItsName(title, folder)},
        {"rejoining an entry without a kept name", running({}, QStringLiteral("conv-2")),
         ConsoleReplies::resumedUnderItsName(title, folder)},
    };
    for (const Back& c : back) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTask(phone.console->resumedReply(c.session, claude)), c.reply);
    }

    struct Coming {
        const char* name;
        // Empty while the session has not been seen running; the summary alone then decides the
        // reply.
        std::optional<ConsoleRunningSession> session;
        SessionSummary summary;
        QString reply;
    };
    // The replies while a session is still coming back. The Codex row carries the same conv-1 as
    // the Claude one, yet must not borrow its kept name.
    const QList<Coming> coming = {
        {"rejoining an entry with a kept name", running({}, QStringLiteral("conv-1")), claude,
         ConsoleReplies::resuming(kept)},
        {"rejoining one without", running({}, QStringLiteral("conv-2")), claude,
         ConsoleReplies::resumingUnderItsName.toString()},
        {"not seen yet, its conversation kept", std::nullopt, claude, ConsoleReplies::resuming(kept)},
        {"not seen yet, a Codex session", std::nullopt, listed("codex:s2", QStringLiteral("conv-1")),
         ConsoleReplies::resumingInNewEntry.toString()},
        {"named by the runner", running({}, std::nullopt, QStringLiteral("Fix it")), claude,
         ConsoleReplies::resuming(u"Fix it")},
        {"nothing known", running({}, std::nullopt), claude, ConsoleReplies::resumingInNewEntry.toString()},
    };
    for (const Coming& c : coming) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTask(phone.console->resuming(c.session, c.summary)), c.reply);
    }
}

} // namespace starts_tests
} // namespace corvane::test::phone

namespace corvane::test::phone {
namespace scripted_agent_tests {

using namespace std::chrono_literals;

// The scripted claude, taking the steps written into its data folder: a start-up menu answered from the
// phone, then a plain screen held once it stands still, then its register entry, then its end.
TEST(PhoneScriptedAgent, TakesItsStepsFromMenuToEnd) {
    PhoneWorld phone;
    // The clock stands still while the panes are read and typed into.
    WatchedSessions watched{*phone.world.runner, phone.world.clock};
    // Set before makeConsole, so that the console is built on the watched sessions.
    phone.sessions = &watched;
    phone.makeConsole();
    const auto idle = [&] { return watched.isIdle(); };
    QTemporaryDir work;
    const QString config = QDir(work.path()).filePath("config");
    QDir().mkpath(config);
    const QString agent = QDir(work.path()).filePath("claude");
    ASSERT_TRUE(QFile::link(QString::fromUtf8(test::fixturesDir()) + "/agents/scripted", agent));
    QFile steps(QDir(config).filePath("scripted-steps"));
    ASSERT_TRUE(steps.open(QIODevice::WriteOnly));
    // One step a line, taken in order. Each screen step waits for an Enter, and the last line sets
    // the exit status, 3, that is checked at the end.
    steps.write("menu choice\nscreen Choose a theme, then press Enter\nregister busy bridge-7\nscreen Working\nend 3\n");
    // Closing flushes the steps to disk before the agent is launched to read them.
    steps.close();
    QDir(work.path()).mkpath("app");
    // With exec the agent takes over the shell's process, so the pid the world knows for the
    // launch is the one the agent registers.
    phone.program = QStringLiteral("CLAUDE_CONFIG_DIR='%1' exec '%2'").arg(config, agent);
    const ProjectKey folder(std::nullopt, QDir(work.path()).filePath("app"));

    bool drawn = false;
    // Until the menu is drawn the condition stays false, however idle the sessions are, so
    // simulated time can't run out before the real process has drawn. Once seen, the menu is not
    // looked for again.
    const QString asked = drive(phone, phone.console->start(folder, std::nullopt, std::nullopt), 400, [&] {
        if (!drawn) drawn = newestShowsAMenu(phone);
        return drawn && watched.isIdle();
    });
    const auto waiting = phone.console->waiting();
    ASSERT_TRUE(waiting && waiting->screen.question()) << asked.toStdString();

    const QString label = "2. Yes, and don't ask again";
    const QString answered = drive(phone, phone.console->press(PhoneConsole::OwnAnswer{PhoneConsole::OwnAnswer::Choose{label}},
                                                               *waiting->screen.question(), *waiting),
                                   400, idle);
    QFile result(QDir(config).filePath("scripted-menu-result"));
    ASSERT_TRUE(runUntil([&] { return result.exists(); })) << answered.toStdString();
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll().trimmed(), "chose: " + label.toUtf8());
    // One press gives both halves of the reply: the choice made, then the next screen the agent
    // stops at.
    EXPECT_TRUE(answered.startsWith(ConsoleReplies::answered(label))) << answered.toStdString();
    EXPECT_TRUE(answered.contains("Choose a theme, then press Enter")) << answered.toStdString();
    ASSERT_TRUE(phone.console->waiting() && phone.console->waiting()->screen.text());

    const SessionKey key = waiting->launch.key;
    // This Enter goes straight to the pane and not through the console. It moves the agent from
    // the theme screen to its register step.
    ASSERT_TRUE(runTask(phone.world.runner->press({TerminalKey::enter}, key)));
    const QDir sessions(QDir(config).filePath("sessions"));
    QString entry;
    // The file can be there before its content is, so an empty read counts as not yet and is tried
    // again.
    EXPECT_TRUE(runUntil([&] {
        const QStringList found = sessions.entryList({"*.json"}, QDir::Files);
        if (found.isEmpty()) return false;
        QFile file(sessions.filePath(found.first()));
        entry = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return !entry.isEmpty();
    }));
    EXPECT_TRUE(entry.contains(R"("status":"busy")")) << entry.toStdString();
    EXPECT_TRUE(entry.contains(R"("bridgeSessionId":"bridge-7")")) << entry.toStdString();
    // The provider's own survey of the register proves the entry to be the running agent's.
    ProviderContext context;
    context.environment.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), config);
    context.homeDirectory = work.path();
    // The real file system and process inspector are used, since the entry and the process behind
    // it are real; only the clock is the world's.
    context.fileSystem = std::make_shared<SystemFileSystem>();
    context.processInspector = std::make_shared<SystemProcessInspector>();
    context.clock = phone.world.clock;
    const ClaudeCodeProvider provider(context);
    const LiveSessionSurvey live = runTask(provider.liveSessions());
    ASSERT_EQ(live.records.size(), 1);
    const LiveSessionRecord& record = live.records.first();
    EXPECT_EQ(record.status, LiveSessionRecord::Status::busy);
    EXPECT_EQ(record.conversationID, QStringLiteral("bridge-7"));
    const auto running = phone.world.processes->execution(phone.launched.first());
    ASSERT_TRUE(running && running->pid);
    EXPECT_EQ(record.pid, running->pid->number());

    // Then it ends with its status, taking its entry with it.
    ASSERT_TRUE(runTask(phone.world.runner->press({TerminalKey::enter}, key)));
    EXPECT_TRUE(runUntil([&] { return !phone.world.runner->sessionLaunchedAs(key)->isLive; }));
    const auto ended = phone.world.processes->execution(phone.launched.first());
    ASSERT_TRUE(ended && ended->exit);
    EXPECT_EQ(ended->exit->code(), 3);
    EXPECT_TRUE(sessions.entryList({"*.json"}, QDir::Files).isEmpty());
    // Locals go in reverse order, so watched would be destroyed before phone. The console is
    // dropped first, or it would outlive the sessions it was built on.
    phone.console.reset();
}

} // namespace scripted_agent_tests
} // namespace corvane::test::phone
