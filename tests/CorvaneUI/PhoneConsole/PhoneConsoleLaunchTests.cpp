// Sessions started from the phone over the real runner, store and tmux: the rows and names replies give
// them, the refusals before a start, the start followed through its reply window, and what is left
// followed or held afterwards.
#include "PhoneConsoleTestSupport.h"

#include <QFile>

namespace corvane::test::phone {
namespace launch_tests {

using namespace std::chrono_literals;

// Each test arranges sessions, projects, computers or a launch program in a PhoneWorld of its own,
// asks the console for a row or a start, and checks the answer along with what is left in the log,
// the stored memberships and the followers. The console answers from the store and the models, so
// index and project have to finish before it is asked. drive carries a start through its reply
// window on the world's clock, and a launch not settled by then goes on as a follower or as the
// waiting launch. Tests about that window first set the answer's start back, because time already
// spent counts against it.
class PhoneLaunches : public ::testing::Test {
protected:
    // Only "app" is made on disk. Any other name given to folder or here stays missing unless the
    // test creates it, and the refusal cases rely on that.
    PhoneLaunches() { QDir(phone.home.path()).mkpath("app"); }

    QString folder(const QString& name = "app") const { return QDir(phone.home.path()).filePath(name); }
    ProjectKey here(const QString& name = "app") const { return ProjectKey(std::nullopt, folder(name)); }

    // Applies a batch with this one session and waits until the store has taken it, so a row asked
    // for next finds it under "claude:" plus the id. The working directory is always "app", which
    // is why the expected labels end in that name.
    void index(const QString& id, Date lastActivity, std::optional<QString> title = std::nullopt,
               SessionAvailability availability = SessionAvailability::ok) {
        DiscoveryBatch batch;
        DiscoveredSession made{SessionKey::session(claudeHere(), ProviderSessionID(id)), ProviderID::claudeCode,
                               ProviderSessionID(id)};
        made.workingDirectory = folder();
        made.lastActivityAt = lastActivity;
        made.providerTitle = std::move(title);
        made.availability = availability;
        batch.sessions.append(made);
        runTask(phone.store->apply(std::move(batch), claudeHere(), {}, std::nullopt));
    }

    // Saves first and reloads the projects model second; the other way round the model would not
    // know the new project when a start looks it up. Callers keep the returned value for its id,
    // which is made afresh on each call.
    UserProject project(const QString& name, QList<ProjectKey> folders, bool archived = false) {
        UserProject made{.id = UserProjectID::make(), .name = name, .createdAt = Date(1)};
        for (const ProjectKey& key : folders)
            made.folders.append(ProjectFolderRule{.folder = key, .includedAt = ProjectFolderRule::includesExisting});
        if (archived) made.archivedAt = Date(2);
        runTask(phone.store->saveUserProject(made));
        runTask(phone.projects->reload());
        return made;
    }

    PhoneWorld phone;
};

TEST_F(PhoneLaunches, RowsNameStoredRunningAndUnknownSessions) {
    const Date now = phone.world.clock->now();
    // Nothing is stored or running under this key, and the row still comes back with a label of
    // its own and the section it was asked for.
    EXPECT_EQ(runTask(phone.console->row(key("claude:gone"), ConsoleSection::recent)),
              (ConsoleRow{ConsoleSection::recent, "A session that isn't listed any more", std::nullopt}));

    struct Case {
        const char* name;
        // Seconds before now; a negative age puts the last activity in the future.
        double age;
        std::optional<QString> title;
        SessionAvailability availability;
        QString label;
        // Without a value the check is only that the detail isn't "now". The exact wording for
        // older sessions is left open here.
        std::optional<QString> detail;
    };
    // The first three cases fix the limit of "now": 59 seconds and a time 30 seconds ahead still
    // count, 60 seconds no longer does. In the last one the backquotes go round the whole label,
    // folder included, and not round the title alone.
    const QList<Case> cases = {
        {"59 s ago", 59, "Fix it", SessionAvailability::ok, "Fix it \u00B7 app", "now"},
        {"in the future", -30, "Fix it", SessionAvailability::ok, "Fix it \u00B7 app", "now"},
        {"60 s ago", 60, "Fix it", SessionAvailability::ok, "Fix it \u00B7 app", std::nullopt},
        {"its folder gone", 600, "Fix it", SessionAvailability::folderMissing, "Fix it \u00B7 app (folder gone)",
         std::nullopt},
        {"a name with Markdown marks", 600, "[a](b)", SessionAvailability::ok, "`[a](b) \u00B7 app`", std::nullopt},
    };
    int indexed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case, s1 to s5, so that no case overwrites the session of another.
        const QString id = QStringLiteral("s%1").arg(++indexed);
        index(id, now.addingSeconds(-c.age), c.title, c.availability);
        const ConsoleRow row = runTask(phone.console->row(key("claude:" + id), std::nullopt));
        EXPECT_EQ(row.label, c.label);
        if (c.detail)
            EXPECT_EQ(row.detail, c.detail);
        else
            EXPECT_NE(row.detail, std::optional<QString>("now"));
    }

    // A live launch not yet indexed gets its display name and "Running".
    RunningSession live = entry("launch:1");
    live.displayName = "Starting up";
    phone.world.put(live);
    EXPECT_EQ(runTask(phone.console->row(key("launch:1"), std::nullopt)),
              (ConsoleRow{std::nullopt, "Starting up", "Running"}));
}

TEST_F(PhoneLaunches, NamesAndReasonsForOtherComputersProjectsAndErrors) {
    SessionSummary::Fields fields{.key = SessionKey::session(ProviderInstance{otherMachine(), ProviderID::claudeCode},
                                                            ProviderSessionID("r1"))};
    fields.workingDirectory = "/srv/site";
    const SessionSummary far(fields);
    // The machines model has no entry for this computer yet, so a general phrase stands in for its
    // name.
    EXPECT_EQ(phone.console->machineName(far), std::optional<QString>("another computer"));
    EXPECT_EQ(phone.console->folderName(far), "site on another computer");
    // The name is used as soon as the entry exists, even though the computer is off: being named
    // doesn't depend on being connected.
    phone.machines.put({.id = "studio", .name = "mini", .state = MachineState::off()});
    EXPECT_EQ(phone.console->folderName(far), "site on mini");

    // The session's folder is "site", so the project name "Site" is dropped as a repeat despite
    // its capital. The other name stays and is quoted for its Markdown marks. Without a session,
    // as in the next check, there is nothing to compare with and "Site" is kept.
    EXPECT_EQ(PhoneConsole::shown({"Site", "Other [x]"}, far), (QStringList{"`Other [x]`"}));
    EXPECT_EQ(PhoneConsole::shown({"Site"}, std::nullopt), (QStringList{"Site"}));
    // The detail is trimmed and given a capital. One that is blank after trimming can't serve as a
    // reason, so the error's whole user message is taken instead.
    EXPECT_EQ(PhoneConsole::reason(CorvaneError::launchFailed(ProviderID::claudeCode, "  disk full\n")), "Disk full");
    const CorvaneError blank = CorvaneError::launchFailed(ProviderID::claudeCode, " \n");
    EXPECT_EQ(PhoneConsole::reason(blank), blank.userMessage());
}

TEST_F(PhoneLaunches, RefusalsStartNothingAndLogNothing) {
    // The file does exist, so its case shows that a path must be a folder and not merely be there.
    QFile plain(folder("notes.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Its folder is the real "app", which leaves the archiving as the only ground for refusal.
    const UserProject archived = project("Old", {here()}, true);
    const UserProject empty = project("Empty", {});
    const ProjectKey far(otherMachine(), "/srv/site");

    struct Case {
        const char* name;
        // Runs just before its case's start, and what it changes stays for the cases after it. The
        // cases for the other computer build on one another: not shown, then off, then connected,
        // then connected with its folder missing. Their order therefore matters.
        std::function<void()> arrange;
        ConsoleScope scope;
        QString reply;
    };
    const QList<Case> cases = {
        {"a project that is gone", [] {}, ConsoleScope::project(UserProjectID::make()),
         ConsoleReplies::projectGone.toString()},
        {"an archived project", [] {}, ConsoleScope::project(archived.id), ConsoleReplies::projectGone.toString()},
        {"a project without folders", [] {}, ConsoleScope::project(empty.id),
         ConsoleReplies::projectHasNoFolders(u"Empty")},
        // A computer the machines model does not show has no name either.
        {"a computer not shown", [] {}, ConsoleScope::folder(far),
         ConsoleReplies::folderMissing(u"site on another computer")},
        {"a computer not connected",
         [this] { phone.machines.put({.id = "studio", .name = "mini", .state = MachineState::off()}); },
         ConsoleScope::folder(far), ConsoleReplies::machineNotConnected(u"mini")},
        {"a computer not answering", [this] { phone.machines.setState("studio", MachineState::connected()); },
         ConsoleScope::folder(far), ConsoleReplies::notAnswering(u"mini")},
        {"a computer whose folder is missing",
         [this] {
             phone.remoteFolder = [](QString, MachineID) -> QCoro::Task<RemoteFolderAnswer> {
                 co_return RemoteFolderAnswer::missing();
             };
             // The console is made again once the new answer is in place, and the remaining cases
             // run on this one.
             phone.makeConsole();
         },
         ConsoleScope::folder(far), ConsoleReplies::folderMissing(u"site on mini")},
        {"a missing folder", [] {}, ConsoleScope::folder(here("nowhere")), ConsoleReplies::folderMissing(u"nowhere")},
        {"a plain file", [] {}, ConsoleScope::folder(here("notes.txt")), ConsoleReplies::folderMissing(u"notes.txt")},
        {"a missing folder named with a line feed", [] {}, ConsoleScope::folder(here("a\nb")),
         ConsoleReplies::folderMissing(ConsoleReplies::literal(u"a\nb"))},
        {"a missing folder named $(…)", [] {}, ConsoleScope::folder(here("$(touch x)")),
         ConsoleReplies::folderMissing(ConsoleReplies::literal(u"$(touch x)"))},
        {"a missing folder named with backquotes", [] {}, ConsoleScope::folder(here("`id`")),
         ConsoleReplies::folderMissing(ConsoleReplies::literal(u"`id`"))},
        {"a missing folder named [a](b)", [] {}, ConsoleScope::folder(here("[a](b)")),
         ConsoleReplies::folderMissing(u"`[a](b)`")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(drive(phone, phone.console->start(c.scope, std::nullopt)), c.reply);
    }
    EXPECT_EQ(phone.starts, 0);
    EXPECT_TRUE(phone.console->log().isEmpty());
    // Had a shell expanded the folder name $(touch x) while working in the home folder, this file
    // would exist.
    EXPECT_FALSE(QFile::exists(QDir(phone.home.path()).filePath("x")));
}

// Both projects hold the same folder, so a start asked for in First joins Second as well, while
// the reply and the log name only First.
TEST_F(PhoneLaunches, AStartInTheCodeListAtOnceIsToldAndLoggedWithItsMemberships) {
    const UserProject first = project("First", {here()});
    const UserProject second = project("Second", {here()});
    // The capture is initialised before the assignment takes place, so inner is the former
    // function and not this one calling itself. Captures live in the closure rather than in the
    // coroutine's frame, so startSession mustn't be replaced while a start is under way.
    phone.world.launcher.startSession = [this, inner = phone.world.launcher.startSession](
                                            QString at, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
        const SessionLauncher::Launch launch = co_await inner(at, instance);
        // The execution's id is known only after the inner start, and the bridge has to be in the
        // survey before the launch is handed back. That way the console finds it in the code list
        // from the beginning.
        phone.sees(launch.execution.id, {"bridge-1"});
        co_return launch;
    };
    const QString reply = drive(phone, phone.console->start(ConsoleScope::project(first.id), std::nullopt));
    EXPECT_EQ(reply, ConsoleReplies::started(ConsoleReplies::place(u"app", QStringLiteral("First")), std::nullopt));
    ASSERT_EQ(phone.console->log().size(), 1);
    EXPECT_EQ(phone.console->log().first().text, "Started a session in First, in app");

    ASSERT_EQ(phone.store->memberships.size(), 2);
    EXPECT_EQ(phone.store->memberships[0].project, first.id);
    EXPECT_EQ(phone.store->memberships[1].project, second.id);
    // The two times lie one millisecond apart, which gives the memberships a definite order with
    // the project asked for in front. The tolerance allows for rounding in the seconds.
    EXPECT_NEAR(phone.store->memberships[1].at.secondsSince(phone.store->memberships[0].at), 0.001, 1e-6);
    // With no prompt to type and the session already in the list, nothing is left to follow.
    EXPECT_EQ(phone.console->followerCount(), 0);
}

TEST_F(PhoneLaunches, AFailedStartGivesItsReasonAndJoinsNothing) {
    // The project holds the folder, so a start that succeeded would join it. The empty memberships
    // below show that joining waits for success.
    project("First", {here()});
    phone.failStart = true;
    EXPECT_EQ(drive(phone, phone.console->start(here(), std::nullopt, std::nullopt)),
              ConsoleReplies::startFailed(u"app", u"Disk full"));
    EXPECT_TRUE(phone.store->memberships.isEmpty());
    EXPECT_TRUE(phone.console->log().isEmpty());
}

TEST_F(PhoneLaunches, ASessionThatEndsAtOnceIsToldAndLogged) {
    phone.program = "exit 3";
    const QString reply = drive(phone, phone.console->start(here(), std::nullopt, std::nullopt));
    EXPECT_EQ(reply, ConsoleReplies::endedAtStart(u"app"));
    ASSERT_FALSE(phone.console->log().isEmpty());
    EXPECT_EQ(phone.console->log().first().text, "The session in app ended as soon as it started");
}

TEST_F(PhoneLaunches, TheReplyWindowEndsAfterSeventeenSecondsAndLeavesAFollower) {
    // Ten seconds of the answer have gone already: the window closes seven seconds into the follow.
    phone.console->setAnswerStartedAt(phone.world.clock->monotonicNow() - 10s);
    const MonotonicInstant began = phone.world.clock->monotonicNow();
    const QString reply = drive(phone, phone.console->start(here(), std::nullopt, QStringLiteral("hello")));
    const auto took = phone.world.clock->monotonicNow() - began;
    EXPECT_GE(took, 7s);
    // The upper bound matters too: a window counted from the start of the launch instead of the
    // answer would take the full 17 seconds.
    EXPECT_LT(took, 8s);
    EXPECT_EQ(reply, ConsoleReplies::starting(ConsoleReplies::place(u"app", std::nullopt), true, false))
        << reply.toStdString();
    ASSERT_EQ(phone.launched.size(), 1);
    EXPECT_EQ(phone.console->followerCount(), 1);

    // Following again leaves one follower; letting go leaves none, and the session runs on.
    const SessionKey launchKey = SessionKey::launch(phone.launched.first());
    // It has the key of the launch already being followed. Followers are kept by key, so the two
    // calls below replace that follower instead of adding to it.
    PhoneConsole::PhoneLaunch launch{.key = launchKey, .folder = "app", .folderForLog = "app"};
    phone.console->followLater(launch);
    phone.console->followLater(launch);
    phone.world.advance(1s);
    EXPECT_EQ(phone.console->followerCount(), 1);
    phone.console->letGoOfLaunches();
    phone.world.advance(1s);
    EXPECT_EQ(phone.console->followerCount(), 0);
    EXPECT_FALSE(phone.console->waiting());
    EXPECT_TRUE(phone.world.runner->sessionLaunchedAs(launchKey)->isLive);
}

TEST_F(PhoneLaunches, ARelayedWaitingLaunchIsNeverDisplaced) {
    // No session runs behind these two keys; the test is only about which launch holds the single
    // waiting place.
    const PhoneConsole::PhoneLaunch a{.key = key("launch:a"), .folder = "a", .folderForLog = "a"};
    const PhoneConsole::PhoneLaunch b{.key = key("launch:b"), .folder = "b", .folderForLog = "b"};
    const PhoneConsole::WaitingLaunch::Screen text{QStringLiteral("Press any key")};

    EXPECT_TRUE(phone.console->hold(a, text, false));
    // An unrelayed one goes back to a follower.
    EXPECT_TRUE(phone.console->hold(b, text, true));
    EXPECT_EQ(phone.console->waiting()->launch.key, b.key);
    EXPECT_TRUE(phone.console->isFollowing(a.key));
    // Refused although a comes with a relayed screen itself: once b's question has been relayed,
    // an answer from the phone must still find b waiting.
    EXPECT_FALSE(phone.console->hold(a, text, true));
    EXPECT_EQ(phone.console->waiting()->launch.key, b.key);

    // The same launch at another screen is unrelayed again with a new time.
    const MonotonicInstant shownAt = phone.console->waiting()->shownAt;
    phone.world.advance(1s);
    // The rule protects against other launches only. The same launch may replace its own relayed
    // screen, and the new one has to be relayed again.
    EXPECT_TRUE(phone.console->hold(b, PhoneConsole::WaitingLaunch::Screen{QStringLiteral("Other")}, false));
    EXPECT_FALSE(phone.console->waiting()->isRelayed);
    EXPECT_GT(phone.console->waiting()->shownAt, shownAt);

    // Releasing a while b waits changes nothing, since a release counts only for the launch that
    // holds the place. A late release therefore can't clear another launch's question.
    phone.console->release(PhoneConsole::WaitingLaunch{.launch = a}, false);
    EXPECT_TRUE(phone.console->waiting());
    phone.console->letGoOfLaunches();
    EXPECT_FALSE(phone.console->waiting());
}

TEST_F(PhoneLaunches, MayStopALocalLaunchAlwaysAndAFarOneOnlyAtWhatWasShown) {
    const PhoneConsole::PhoneLaunch local{.key = key("launch:a")};
    // A launch on this computer needs no screen to compare with, so passing none is enough.
    EXPECT_TRUE(runTask(phone.console->mayStop(local, std::nullopt)));
    const PhoneConsole::PhoneLaunch far{.key = SessionKey::launch(ExecutionID(), otherMachine())};
    // No screen can be read for it: it is left alone.
    EXPECT_FALSE(runTask(phone.console->mayStop(far, PhoneConsole::WaitingLaunch::Screen{QStringLiteral("x")})));
}

// There is no final check: the test passes when sleeps that come due after the console is gone
// wake without touching it.
TEST_F(PhoneLaunches, TheConsoleCanGoWhileItsFollowersSleep) {
    phone.console->setAnswerStartedAt(phone.world.clock->monotonicNow() - 10s);
    const QString reply = drive(phone, phone.console->start(here(), std::nullopt, QStringLiteral("hello")));
    ASSERT_TRUE(reply.startsWith("Starting")) << reply.toStdString();
    // Adds a waiting launch beside the follower the start left, so that the console goes with both
    // kinds outstanding.
    phone.console->hold(PhoneConsole::PhoneLaunch{.key = key("launch:z")},
                        PhoneConsole::WaitingLaunch::Screen{QStringLiteral("x")}, false);
    phone.console.reset();
    phone.world.advance(2s);
    phone.world.advance(31s);
}

} // namespace launch_tests
} // namespace corvane::test::phone

namespace corvane::test::phone {
namespace question_tests {

using namespace std::chrono_literals;

// Takes one question all the way: the script's menu appears in a real pane, the console holds it
// and puts it in the reply, and the chosen label is turned into key presses there. The result file
// shows that the script itself got the answer.
TEST(PhoneLaunchQuestions, AMenuIsHeldRelayedAndTheAnswerPressedInItsPane) {
    PhoneWorld phone;
    QTemporaryDir work;
    const QString result = QDir(work.path()).filePath("result");
    phone.program = QStringLiteral("bash '%1/startup/menu.sh' choice '%2'")
                        .arg(QString::fromUtf8(test::fixturesDir()), result);
    const QString reply =
        drive(phone, phone.console->start(ProjectKey(std::nullopt, work.path()), std::nullopt, std::nullopt));
    // A copy, because answering clears the console's own waiting launch, while press is given both
    // this and the menu taken from it.
    const auto waiting = phone.console->waiting();
    ASSERT_TRUE(waiting) << reply.toStdString();
    const StartupMenu* menu = waiting->screen.question();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(waiting->isRelayed);
    // Only the first line is looked for, so the check doesn't depend on how the reply lays out the
    // rest.
    EXPECT_TRUE(reply.contains(menu->words.split('\n').first())) << reply.toStdString();

    // A second launch meeting a menu now is not held.
    EXPECT_FALSE(phone.console->hold(PhoneConsole::PhoneLaunch{.key = key("launch:other")},
                                     PhoneConsole::WaitingLaunch::Screen{*menu}, true));

    // The second option. The answer names it by its label, and the console has to find its place
    // in the menu.
    const QString label = menu->options.at(1).label;
    // Twenty seconds are past the 17-second window, so the reply to the press comes without a
    // further wait on the launch.
    phone.console->setAnswerStartedAt(phone.world.clock->monotonicNow() - 20s);
    const QString answered = drive(
        phone, phone.console->press(PhoneConsole::OwnAnswer{PhoneConsole::OwnAnswer::Choose{label}}, *menu, *waiting));
    EXPECT_TRUE(answered.startsWith(ConsoleReplies::answered(label))) << answered.toStdString();
    EXPECT_FALSE(phone.console->waiting());
    ASSERT_FALSE(phone.console->log().isEmpty());
    // The two-argument form of arg fills both places in one pass, so a percent sign in the label
    // can't be taken for a place marker.
    EXPECT_EQ(phone.console->log().first().text, QStringLiteral("Answered '%1' in %2").arg(label, QDir(work.path()).dirName()));
    // The script writes in real time, outside the virtual clock, so the file is waited for and not
    // checked once.
    EXPECT_TRUE(runUntil([&] { return QFile::exists(result); }));
}

} // namespace question_tests
} // namespace corvane::test::phone
