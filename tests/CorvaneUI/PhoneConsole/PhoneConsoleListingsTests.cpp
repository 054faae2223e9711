// Session lists over the real store and runner: the recent list and its order, pages and their age, a
// place's sessions, and a typed number resumed through the real runner in tmux.
#include "PhoneConsoleTestSupport.h"

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "CorvaneUI/Window/Model/MachinesAnswers.h"
#include "support/FixturesDir.h"

#include <QProcess>

namespace corvane::test::phone {
namespace listings_tests {

using namespace std::chrono_literals;
using Item = ConsoleListing::Item;

// Drives the console the way a person on the phone does, by typed text, over a store and runner
// that the tests fill beforehand. A test indexes sessions, sends a command, then compares the
// reply with the listing the console kept, since "more" and typed numbers refer to that listing.
class PhoneListings : public ::testing::Test {
protected:
    // The folder in which claude() places sessions unless told otherwise. It has to exist, because
    // resuming starts a program there.
    PhoneListings() { QDir(phone.home.path()).mkpath("app"); }

    // Sends the text as a typed message and keeps the world moving until the reply is there.
    QString answer(const QString& text) { return QString::fromStdString(drive(phone, phone.console->respond(text)).answer); }
    Date now() const { return phone.world.clock->now(); }
    QString folder(const QString& name = "app") const { return QDir(phone.home.path()).filePath(name); }
    // The age is in seconds before now, so a larger age sorts later in a list. The id serves as
    // the title too, which lets a reply be searched for it.
    Indexed claude(const QString& id, double age, const QString& in = "app") const {
        return Indexed{.id = id, .folder = folder(in), .lastActivity = now().addingSeconds(-age), .title = id};
    }
    // Builds the key from the id alone, with the default machine. A session on another computer
    // therefore needs the key of its own record, as farSession below does.
    static SessionKey keyOf(const QString& id) { return Indexed{.id = id}.key(); }
    // Gives the sessions in the order the console numbers them. Items that are places have no
    // session key and are left out, and without a kept listing the result is empty.
    QList<SessionKey> kept() const {
        QList<SessionKey> keys;
        if (const auto& kept = phone.console->lastListing())
            for (const Item& item : kept->listing.items())
                if (item.sessionKey()) keys.append(*item.sessionKey());
        return keys;
    }
    // The folders are included with their existing sessions, so sessions indexed before this call
    // belong to the project too.
    UserProject project(const QString& name, QList<ProjectKey> folders, bool folds = false) {
        UserProject made{.id = UserProjectID::make(), .name = name, .createdAt = Date(1), .foldsOlderSessions = folds};
        for (const ProjectKey& key : folders)
            made.folders.append(ProjectFolderRule{.folder = key, .includedAt = ProjectFolderRule::includesExisting});
        runTask(phone.store->saveUserProject(made));
        // The projects model is reloaded after the save, so that the console sees the new project
        // in its next reply.
        runTask(phone.projects->reload());
        return made;
    }

    PhoneWorld phone;
};

TEST_F(PhoneListings, PagesOfTenAndTheirAge) {
    // Even an empty list is kept, so "more" answers that nothing is left and not that the list is
    // too old.
    EXPECT_EQ(answer("list"), ConsoleReplies::list({}, 1, false));
    EXPECT_EQ(answer("more"), ConsoleReplies::nothingMore.toString());

    // The ages run from 1030 to 1041 s, which is 17 min 10 s to 17 min 21 s, so at least 39 s
    // remain before a row would show another minute.
    QList<Indexed> twelve;
    // Ages far from a minute's turn, so that the rows' relative times hold while the clock moves.
    for (int i = 0; i < 12; ++i) twelve.append(claude(QStringLiteral("s%1").arg(i), 1030 + i));
    phone.index(twelve);
    const QString first = answer("list");
    EXPECT_TRUE(first.contains("\n10. s9")) << first.toStdString();
    EXPECT_FALSE(first.contains("11. ")) << first.toStdString();
    // A copy, taken before "more" pages on, because the loop below rebuilds listings from its
    // items and sections.
    const PhoneConsole::LastListing all = *phone.console->lastListing();
    const QString second = answer("more");
    // The range starts at 0 and leaves out its end: {10, 12} gives the items at 10 and 11, which
    // the person sees as numbers 11 and 12.
    const QList<ConsoleRow> rest = runTask(phone.console->rows({10, 12}, all));
    EXPECT_EQ(second, ConsoleReplies::list(rest, 11, false));
    EXPECT_TRUE(second.contains("11. s10")) << second.toStdString();
    EXPECT_EQ(answer("more"), ConsoleReplies::nothingMore.toString());

    struct Case {
        const char* name;
        double age;
        bool pagesOn;
    };
    // Both limits are tried on either side. A listing still pages at 1799 s but not at 1800 s, and
    // a clock set back is tolerated up to 60 s, with the listing then dated in the future.
    for (const Case& c : {Case{"1799 s old", 1799, true}, Case{"1800 s old", 1800, false},
                          Case{"the clock 60 s behind", -60, true}, Case{"the clock 61 s behind", -61, false}}) {
        SCOPED_TRACE(c.name);
        // A listing put in place like this stands after its first page, so a "more" that is
        // accepted gives rows 11 and 12 once again.
        phone.console->setLastListing(PhoneConsole::LastListing{
            .listing = ConsoleListing(all.listing.items(), now().addingSeconds(-c.age)),
            .sections = all.sections,
            .order = 1});
        const QString reply = answer("more");
        // A listing that is too old isn't paged. The reply carries a fresh first page instead, so
        // the numbers the person sees next are current.
        EXPECT_EQ(reply, c.pagesOn ? second : ConsoleReplies::listingIsOld(first));
    }
}

TEST_F(PhoneListings, TitlesAlikeInALongHeadStillReadApart) {
    // The titles share this whole head and differ in the last word alone, so rows that merely cut
    // off the end would all read the same.
    const QString head = QStringLiteral("Review the pull request for the billing service's nightly export ");
    QList<Indexed> alike;
    for (const QString& end :
         {QStringLiteral("retries"), QStringLiteral("timeouts"), QStringLiteral("logging")}) {
        Indexed made = claude(end, 1030 + alike.size());
        made.title = head + end;
        alike.append(made);
    }
    phone.index(alike);
    // Both kinds of reply are tried, as the list and the search each have to keep the rows apart.
    for (const QString& command : {QStringLiteral("list"), QStringLiteral("search billing")}) {
        const QString reply = answer(command);
        QSet<QString> lines;
        for (const QString& word :
             {QStringLiteral("retries"), QStringLiteral("timeouts"), QStringLiteral("logging")}) {
            QString line;
            // Finds the row that still shows the word. The line stays empty when the word was
            // shortened away, which the next check reports with the whole reply.
            for (const QString& each : reply.split(u'\n'))
                if (each.contains(word)) line = each;
            EXPECT_FALSE(line.isEmpty())
                << command.toStdString() << ": no row keeps \"" << word.toStdString() << "\":\n"
                << reply.toStdString();
            lines.insert(line);
        }
        // A set drops duplicates, so three entries mean that the three words stand on three
        // different lines.
        EXPECT_EQ(lines.size(), 3) << reply.toStdString();
    }
}

TEST_F(PhoneListings, TheRecentListOrdersRunningThenPinnedThenTheRest) {
    // The ages are chosen against the expected order: "pinned" is the oldest but comes before
    // "newer", and "archived" is newer than both but must not appear.
    phone.index({claude("pinned", 5000), claude("newer", 100), claude("archived", 50), claude("stored-running", 10)});
    runTask(phone.store->setPinned(true, keyOf("pinned")));
    runTask(phone.store->setArchived(true, keyOf("archived")));
    // The stored session also runs, with a launch at 50. It sorts by that launch, so it comes last
    // among the running ones although it was active 10 s ago.
    phone.world.put(entry(keyOf("stored-running").rawValue(), 50));
    for (const auto& [name, launchedAt] : {std::pair{"launch:a", 100.0}, {"launch:b", 200.0}, {"launch:c", 300.0},
                                           {"launch:d", 400.0}})
        phone.world.put(entry(name, launchedAt));
    // The open sessions show c, then a; the others follow by their launch, latest first.
    phone.openSessions.append({listed("launch:c"), listed("launch:a")});

    QList<SessionKey> running;
    for (const ConsoleRunningSession& session : phone.console->orderedRunning()) running.append(session.key);
    // First c and a, in the order of the open sessions, then those not open by launch: d at 400, b
    // at 200 and the stored one at 50.
    const QList<SessionKey> expected{key("launch:c"), key("launch:a"), key("launch:d"), key("launch:b"),
                                     keyOf("stored-running")};
    EXPECT_EQ(running, expected);
    answer("list");
    // A running session isn't repeated further down: "stored-running" stands among the first five
    // and not again among the stored ones.
    EXPECT_EQ(kept(), expected + QList<SessionKey>({keyOf("pinned"), keyOf("newer")}));
    const auto& sections = phone.console->lastListing()->sections;
    EXPECT_EQ(sections.count(ConsoleSection::running), 5);
    EXPECT_EQ(sections.count(ConsoleSection::recent), 2);
}

TEST_F(PhoneListings, FoldingLeavesTheEarlierTierOutOfTheRecentList) {
    // One session a day for the last eight days, and one a month ago: seven working days count as recent.
    QList<Indexed> sessions;
    // The extra minute puts each session just inside its day's distance: day-0 is 60 s old and
    // day-7 is seven days and 60 s old.
    for (int day = 0; day < 8; ++day) {
        Indexed made = claude(QStringLiteral("day-%1").arg(day), day * 86400.0 + 60);
        // The prompt's time is what makes the day a working day, so it is set to the same moment
        // as the last activity.
        made.prompts = {{"work", made.lastActivity}};
        sessions.append(made);
    }
    Indexed old = claude("month-old", 30 * 86400.0);
    old.prompts = {{"work", old.lastActivity}};
    sessions.append(old);
    phone.index(sessions);

    phone.settings->setFoldsEarlierSessions(true);
    answer("list");
    // day-0 to day-6 fill the seven working days. day-7 is the eighth and falls into the earlier
    // tier along with the month-old session.
    EXPECT_EQ(kept().size(), 7);
    EXPECT_FALSE(kept().contains(keyOf("day-7")));
    EXPECT_FALSE(kept().contains(keyOf("month-old")));

    phone.settings->setFoldsEarlierSessions(false);
    answer("list");
    // Without folding, the eight daily sessions and the month-old one are all listed.
    EXPECT_EQ(kept().size(), 9);
}

TEST_F(PhoneListings, APlacesSessionsFoldAndLeaveOutComputersNoLongerShown) {
    // Recently active, on another computer and in a folder of the project, so nothing but the
    // computer's absence can keep it out of the first listing.
    Indexed farSession = claude("far", 100, "app");
    farSession.machine = otherMachine();
    farSession.folder = "/srv/app";
    phone.index({claude("old-1", 40 * 86400.0), claude("old-2", 41 * 86400.0), farSession,
                 claude("elsewhere", 50, "other")});
    // Its prompts fall on eight different days, enough to fill the seven working days from outside
    // the project. That pushes the project's own sessions, 40 and 41 days old, into the earlier
    // tier.
    phone.index({Indexed{.id = "recent-elsewhere",
                         .folder = folder("other"),
                         .lastActivity = now(),
                         .prompts = {{"a", now()}, {"b", now().addingSeconds(-86400)},
                                     {"c", now().addingSeconds(-2 * 86400)}, {"d", now().addingSeconds(-3 * 86400)},
                                     {"e", now().addingSeconds(-4 * 86400)}, {"f", now().addingSeconds(-5 * 86400)},
                                     {"g", now().addingSeconds(-6 * 86400)}, {"h", now().addingSeconds(-7 * 86400)}}}});
    // The project spans a folder here and one on the other computer, and it folds its older
    // sessions.
    const UserProject acme =
        project("Acme", {ProjectKey(std::nullopt, folder("app")), ProjectKey(otherMachine(), "/srv/app")}, true);
    phone.settings->setFoldsEarlierSessions(true);
    const ConsolePlace place{ConsoleScope::project(acme.id), "Acme", std::nullopt};

    const QString reply = runTask(phone.console->listSessions(place));
    EXPECT_EQ(kept(), (QList<SessionKey>{keyOf("old-1"), keyOf("old-2")}));
    // Everything listed is earlier here, so there is nothing to set it apart from and the heading
    // is left out.
    EXPECT_FALSE(reply.contains(title(ConsoleSection::earlier))) << reply.toStdString();

    // The computer is known again, though switched off. Being shown is enough for its sessions to
    // be listed, without a connection.
    phone.machines.put({.id = "studio", .name = "mini", .state = MachineState::off()});
    runTask(phone.console->listSessions(place));
    EXPECT_EQ(kept(), (QList<SessionKey>{farSession.key(), keyOf("old-1"), keyOf("old-2")}));
    // Now one recent session stands before the two older ones, so the sections differ and the
    // older ones are marked as earlier.
    EXPECT_EQ(phone.console->lastListing()->sections,
              (QList<std::optional<ConsoleSection>>{std::nullopt, ConsoleSection::earlier, ConsoleSection::earlier}));

    const UserProjectID gone = UserProjectID::make();
    // Cleared first, so that the last check proves that asking for a missing project keeps no
    // listing.
    phone.console->setLastListing(std::nullopt);
    EXPECT_EQ(runTask(phone.console->listSessions(ConsolePlace{ConsoleScope::project(gone), "Gone", std::nullopt})),
              ConsoleReplies::projectGone.toString());
    EXPECT_FALSE(phone.console->lastListing());
}

TEST_F(PhoneListings, AGivenSearchPagesThePromptIsTakenOnceAndAGonePlaceStillHasItsRow) {
    QList<Indexed> sessions;
    QList<SessionSummary> found;
    for (int i = 0; i < 12; ++i) sessions.append(claude(QStringLiteral("hit-%1").arg(i), 100 + i));
    phone.index(sessions);
    // The found sessions are read back from the store, as the search below takes finished
    // summaries and not just a query.
    for (const Indexed& made : sessions) found.append(*runTask(phone.store->session(made.key())));

    const QString first = runTask(phone.console->search("fix [it]", found));
    EXPECT_TRUE(first.startsWith("Sessions matching")) << first.toStdString();
    // The query contains square brackets, which Markdown could read as part of a link, so it is
    // shown as code.
    EXPECT_TRUE(first.contains("`fix [it]`")) << first.toStdString();
    EXPECT_EQ(phone.console->lastListing()->kind,
              PhoneConsole::LastListing::Kind{PhoneConsole::LastListing::Kind::Search{"fix [it]"}});
    // The search replaced the kept listing, so "more" pages through its hits: with ten shown,
    // number 11 is hit-10.
    const QString next = answer("more");
    EXPECT_TRUE(next.contains("\n11. hit-10")) << next.toStdString();

    const ConsoleScope there = ConsoleScope::folder(ProjectKey(std::nullopt, folder("there")));
    const ConsoleScope gone = ConsoleScope::folder(ProjectKey(std::nullopt, folder("gone")));
    // Both places are numbered items, but just the first has an entry in places and details. The
    // second stands for a place that went away after the list was shown.
    const PhoneConsole::LastListing places{
        .listing = ConsoleListing({Item::startIn(there), Item::startIn(gone)}, now()),
        .sections = {std::nullopt, std::nullopt},
        .kind = {PhoneConsole::LastListing::Kind::StartPlaces{}},
        .places = {{there, ConsolePlace{there, "there*", std::nullopt}}},
        .prompt = "tidy up",
        .details = {{there, "2 days ago"}},
        .order = 1};
    phone.console->setLastListing(places);
    // The missing place keeps a row with a plain text. Dropping it would move the numbers of the
    // rows after it, and a typed number would then pick something else.
    EXPECT_EQ(runTask(phone.console->rows({0, 2}, places)),
              (QList<ConsoleRow>{{std::nullopt, "`there*`", "2 days ago"},
                                 {std::nullopt, "A place that isn't there any more", std::nullopt}}));
    // Taking the prompt also removes it from the listing, so a second pick can't send the same
    // text again.
    EXPECT_EQ(phone.console->takeListingPrompt(), std::optional<QString>("tidy up"));
    EXPECT_EQ(phone.console->takeListingPrompt(), std::nullopt);
}

TEST_F(PhoneListings, ASearchsRowsAreTheSessionRowsOfTheList) {
    phone.index({claude("teamwork", 100)});
    project("Team", {ProjectKey(std::nullopt, folder())});
    const QString found = answer("search teamwork");
    const PhoneConsole::LastListing kept = *phone.console->lastListing();
    // Builds the expected reply from the kept listing's own rows, so the search can't format its
    // rows differently from other lists.
    EXPECT_EQ(found, ConsoleReplies::search(u"teamwork", runTask(phone.console->rows({0, 1}, kept)), 1, false));
    // The project's name has to be in the row as well, or the comparison above could hold with
    // both sides lacking it.
    EXPECT_TRUE(found.contains("\u00B7 Team")) << found.toStdString();
}

TEST_F(PhoneListings, PickingAnswersNumbersOutsideTheListAndOldLists) {
    // Without a kept listing a number can't mean a row, so it is answered like one from an old
    // list, here along with an empty fresh list.
    EXPECT_EQ(answer("1"), ConsoleReplies::listingIsOld(ConsoleReplies::list({}, 1, false)));
    QList<Indexed> many;
    for (int i = 0; i < 25; ++i) many.append(claude(QStringLiteral("s%1").arg(i), 100 + i));
    phone.index(many);
    answer("list");
    // The limit is what has been shown and not what exists: 25 sessions are indexed, but 11 is
    // refused while ten rows are on the phone.
    EXPECT_EQ(answer("11"), ConsoleReplies::noSuchNumber(11, 10));
    answer("more");
    // Row 11 is a stored session whose folder is gone now.
    Indexed lost = many[10];
    lost.availability = SessionAvailability::folderMissing;
    // Indexed after the list was shown. The pick has to read the session's present state, as the
    // kept listing knows nothing of the missing folder.
    phone.index({lost});
    EXPECT_EQ(answer("11"), ConsoleReplies::folderGone(u"s10"));
    EXPECT_EQ(phone.resumes, 0);
}

TEST_F(PhoneListings, ResumingThroughTheRealRunner) {
    phone.index({claude("stored", 100), claude("lost", 100), claude("gone-transcript", 100)});
    Indexed lost = claude("lost", 100);
    lost.availability = SessionAvailability::folderMissing;
    Indexed deleted = claude("gone-transcript", 100);
    deleted.availability = SessionAvailability::transcriptDeleted;
    phone.index({lost, deleted});

    // A live launch is answered without the store.
    phone.world.put(entry("launch:live"));
    const auto live = phone.world.runner->sessionLaunchedAs(key("launch:live"));
    ASSERT_TRUE(live && live->isLive);
    // The reply must be the one alreadyRunning gives for the same session, so both ways to it say
    // the same.
    EXPECT_EQ(runTask(phone.console->resume(key("launch:live"))), runTask(phone.console->alreadyRunning(*live)));
    EXPECT_EQ(runTask(phone.console->resume(keyOf("nowhere"))), ConsoleReplies::sessionGone.toString());
    EXPECT_EQ(runTask(phone.console->resume(keyOf("lost"))), ConsoleReplies::folderGone(u"lost"));
    const QString blocked = runTask(phone.console->resume(keyOf("gone-transcript")));
    EXPECT_TRUE(blocked.startsWith("'gone-transcript' can't be resumed. ")) << blocked.toStdString();
    // None of the refusals above may have gone as far as starting a resume.
    EXPECT_EQ(phone.resumes, 0);

    // Launched: the log line, then the follow's reply once its bridge is up.
    const QString reply = drive(phone, [](PhoneWorld& world) -> QCoro::Task<QString> {
        auto resuming = world.console->resume(Indexed{.id = "stored"}.key());
        co_return co_await std::move(resuming);
    }(phone), 400, [&] {
        // Runs while the reply is awaited. As soon as something was launched, the survey shows a
        // bridge for it, which is what the second half of the reply waits for.
        if (!phone.launched.isEmpty()) {
            phone.sees(phone.launched.last(), {"bridge-1"});
            runTask(phone.world.runner->refreshSurvey());
        }
        return true;
    });
    EXPECT_EQ(phone.resumes, 1);
    EXPECT_TRUE(reply.startsWith("Resumed 'stored' (app). It's")) << reply.toStdString();
    // Has to stop the test when it fails, since reading the last entry of an empty log is not
    // allowed.
    ASSERT_FALSE(phone.console->log().isEmpty());
    EXPECT_EQ(phone.console->log().last().text, "Resumed stored (app)");
    phone.console->letGoOfLaunches();
}

// The runner's answers that only an ordering gives (a copy that started and went meanwhile), given by the port.
class GivenResumes final : public ForwardingConsoleSessions {
public:
    using ForwardingConsoleSessions::ForwardingConsoleSessions;
    // While this is empty, calls go through to the real sessions. Setting it replaces the answer
    // for the calls that follow.
    std::optional<ConsoleResumeOutcome> outcome;
    // Not a coroutine itself: it hands on the task of the base class or that of given(), so the
    // forwarded call gets no further wrapper.
    QCoro::Task<ConsoleResumeOutcome> resumeIfClear(SessionSummary summary) override {
        if (!outcome) return ForwardingConsoleSessions::resumeIfClear(std::move(summary));
        return given(*outcome);
    }

private:
    // Takes the outcome by value, so the coroutine's frame has its own copy and a later change of
    // the member can't alter an answer already on its way.
    static QCoro::Task<ConsoleResumeOutcome> given(ConsoleResumeOutcome outcome) { co_return outcome; }
};

TEST_F(PhoneListings, EachResumeOutcomeIsSaid) {
    phone.index({claude("stored", 100)});
    const SessionSummary stored = *runTask(phone.store->session(keyOf("stored")));
    GivenResumes given{*phone.world.runner};
    // Set before makeConsole, so that the console made there talks to this port and not to the
    // runner directly.
    phone.sessions = &given;
    phone.makeConsole();

    // No outcome is given yet, so this goes through the real runner and fails in the start itself.
    // It counts as one resume but leaves no log line.
    phone.failStart = true;
    EXPECT_EQ(runTask(phone.console->resume(keyOf("stored"))), ConsoleReplies::resumeFailed(u"stored", u"Disk full"));
    EXPECT_EQ(phone.resumes, 1);
    EXPECT_TRUE(phone.console->log().isEmpty());

    using Outcome = ConsoleResumeOutcome;
    struct Case {
        const char* name;
        Outcome outcome;
        QString reply;
    };
    // In the first case the key belongs to no session the runner knows, so there is no name to
    // give and the reply without one is expected.
    const QList<Case> cases = {
        {"already running, unknown to the runner", Outcome{Outcome::AlreadyRunning{key("launch:nowhere")}},
         ConsoleReplies::alreadyRunningUnnamed.toString()},
        {"blocked", Outcome{Outcome::Blocked{"Transcript deleted · can't resume"}},
         ConsoleReplies::cannotResume(u"stored", u"Transcript deleted · can't resume")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        given.outcome = c.outcome;
        EXPECT_EQ(runTask(phone.console->resume(keyOf("stored"))), c.reply);
    }
    // None of these outcomes started a session, so the log must not claim one was resumed.
    EXPECT_TRUE(phone.console->log().isEmpty());
    // The port is a local of this test and is destroyed before the fixture's members, so the
    // console that uses it has to go first.
    phone.console.reset();
}

// The runner asks the real launcher what runs outside the program, as the program wires them: Claude Code's
// register here (the scripted agent, started by the test and not by the program, enters itself there under
// the stored conversation) and another computer the machines model shows connected whose mirror, asked to read
// it again, does not answer.
TEST_F(PhoneListings, ResumingWhatRunsOutsideTheProgramOrWhereTheComputerDoesNotAnswer) {
    // Serves as the stored session's id and as the argument of --resume below, which is how the
    // outside process is matched with the stored conversation.
    const QString outsideID = "0b7e4a52-3333-4c3b-9d8e-0000000000c1";
    Indexed outside = claude(outsideID, 100);
    outside.title = "stored";
    Indexed far = claude("0b7e4a52-3333-4c3b-9d8e-0000000000c2", 100);
    far.title = "far";
    far.machine = otherMachine();
    far.folder = "/srv/app";
    phone.index({outside, far});
    phone.machines.put({.id = "studio", .name = "mini [2]", .home = "/srv"});
    // Built over the machines model, so the runner finds the other computer under the name and
    // state put there on the line before.
    const auto machines = std::make_shared<RunnerMachines>(phone.machines.model);
    phone.world.runner->setMachines(machines);

    QTemporaryDir agentHome;
    const QString config = QDir(agentHome.path()).filePath("claude-data");
    ASSERT_TRUE(QDir().mkpath(config));
    const QString agent = QDir(agentHome.path()).filePath("claude");
    // The link gives the scripted agent the file name "claude" in a folder of this test's own.
    ASSERT_TRUE(QFile::link(QString::fromUtf8(test::fixturesDir()) + "/agents/scripted", agent));
    QFile steps(QDir(config).filePath("scripted-steps"));
    ASSERT_TRUE(steps.open(QIODevice::WriteOnly));
    // The agent is to enter itself in the register as idle, and then stay until it is told to
    // quit.
    steps.write("register idle\n");
    steps.close();

    const auto files = std::make_shared<SystemFileSystem>();
    const auto inspector = std::make_shared<SystemProcessInspector>();
    // The provider is pointed at the same configuration folder as the process started below. With
    // different folders it would look into a register that the agent doesn't write to.
    ProviderContext context{.environment = {{"CLAUDE_CONFIG_DIR", config}},
                            .homeDirectory = agentHome.path(),
                            .fileSystem = files,
                            .processInspector = inspector,
                            .clock = phone.world.clock};
    const auto claudeCode = std::make_shared<ClaudeCodeProvider>(context);
    const auto registry = SessionLauncher::localRegistry({{ProviderID::claudeCode, claudeCode}}, files, inspector);
    // The co_return after the throw is unreachable but makes this a coroutine. The error is
    // therefore kept in the task and thrown where the task is awaited, as a failing connection's
    // would be, and not at the call.
    const auto silent = []() -> QCoro::Task<> {
        throw RemoteError::unreachable({});
        co_return;
    };
    // The other computer shares the local files and inspector, so the refusing refresh is what
    // sets it apart.
    registry->add(ProviderInstance{otherMachine(), ProviderID::claudeCode}, claudeCode,
                  ProviderRegistry::MachinePorts{.fileSystem = files,
                                                 .processInspector = inspector,
                                                 .link = ProviderRegistry::MachineLink{.refresh = silent}});
    auto launcher = std::make_unique<SessionLauncher>(SessionLauncher::Services{
        .registry = registry,
        .processes = phone.world.processes.get(),
        .requestPass = [](const SessionKey&) {},
        .store = phone.store,
        .fileSystem = files,
        .clock = phone.world.clock,
        .inspector = inspector,
        .commandRunner = std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200))});
    // The calls are made from a reference to the launcher, which is a local here, so they must not
    // stay set beyond its life.
    phone.world.runner->setOutsideCalls(SessionRunner::outsideCalls(*launcher));

    QProcess running;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CLAUDE_CONFIG_DIR", config);
    running.setProcessEnvironment(environment);
    running.setWorkingDirectory(folder());
    running.start(agent, {"--resume", outsideID});
    ASSERT_TRUE(running.waitForStarted());
    const QString entry = QDir(config).filePath(QStringLiteral("sessions/%1.json").arg(running.processId()));
    // A started process hasn't necessarily registered yet, so the test waits for the entry, which
    // is named by the process id.
    ASSERT_TRUE(runUntil([&] { return QFile::exists(entry); }, 20s));

    EXPECT_EQ(runTask(phone.console->resume(outside.key())), ConsoleReplies::runningOutsideCorvane(u"stored"));
    // The name contains square brackets and is therefore shown as code.
    EXPECT_EQ(runTask(phone.console->resume(far.key())), ConsoleReplies::notAnswering(u"`mini [2]`"));
    // A refused resume must not start a second copy of a conversation that runs elsewhere, or may
    // do so.
    EXPECT_EQ(phone.resumes, 0);
    EXPECT_TRUE(phone.console->log().isEmpty());

    // Once it has ended, taking its entry with it, the conversation is resumed here.
    running.write("quit\n");
    ASSERT_TRUE(runUntil([&] { return running.state() == QProcess::NotRunning; }, 20s));
    EXPECT_FALSE(QFile::exists(entry));
    // The same key that was refused above is now resumed, so the refusal came from the register
    // entry and nothing of it was remembered.
    const QString resumed = drive(phone, phone.console->resume(outside.key()), 400, [&] {
        if (!phone.launched.isEmpty()) {
            phone.sees(phone.launched.last(), {"bridge-1"});
            runTask(phone.world.runner->refreshSurvey());
        }
        return true;
    });
    EXPECT_EQ(phone.resumes, 1);
    EXPECT_TRUE(resumed.startsWith("Resumed 'stored' (app).")) << resumed.toStdString();
    phone.console->letGoOfLaunches();
    // Taken out before the launcher is destroyed at the end of this test, as the fixture's runner
    // lives longer than it does.
    phone.world.runner->setOutsideCalls({});
}

TEST_F(PhoneListings, AlreadyRunningSaysWhereItIsInTheCodeList) {
    // The name is kept for the bridge "conv-1", so the first case can find it with no name from
    // the runner.
    runTask(phone.store->recordRemoteControlName("Kept", "conv-1", std::nullopt, Date(5), true));
    // Leaves open just the four values that decide the reply: the bridges, an entry being
    // rejoined, whether the session is the program's own, and its name.
    const auto running = [](QSet<QString> bridges, std::optional<QString> rejoining, bool own,
                            std::optional<QString> name = std::nullopt) {
        return ConsoleRunningSession(key("launch:1"), std::move(name), "x", std::nullopt, Date(1), std::move(bridges),
                                     std::move(rejoining), true, own);
    };
    struct Case {
        const char* name;
        ConsoleRunningSession session;
        QString reply;
    };
    // A name gives the best reply, whether kept for the bridge or known to the runner. Without
    // one, the program's own session is said to be missing from the list, but not while it is
    // rejoining an entry, since that entry may well be there. For a session that isn't its own,
    // the reply makes no such claim either.
    const QList<Case> cases = {
        {"its bridge has a kept name", running({"conv-1"}, std::nullopt, true), ConsoleReplies::alreadyRunning(u"Kept")},
        {"named by the runner", running({}, std::nullopt, true, "Fix [it]"), ConsoleReplies::alreadyRunning(u"`Fix [it]`")},
        {"own, nowhere in the list", running({}, std::nullopt, true), ConsoleReplies::alreadyRunningNotInCodeList.toString()},
        {"not own", running({}, std::nullopt, false), ConsoleReplies::alreadyRunningUnnamed.toString()},
        {"rejoining an entry", running({}, "conv-2", true), ConsoleReplies::alreadyRunningUnnamed.toString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTask(phone.console->alreadyRunning(c.session)), c.reply);
    }
}

} // namespace listings_tests
} // namespace corvane::test::phone
