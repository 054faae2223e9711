// A connection to another computer: sessions a previous run left there adopted, what ended while away
// cleared, what is not the system's left alone, and the hosting-tick follower.
#include "RemoteHostingTestSupport.h"

#include <QFileInfo>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// The helpers build session names and launch folders from the id alone, vq-<id> and
// <runtime>/launches/<id>, so a test can look at the other computer's side without asking the
// manager under test.
class RemoteAdoption : public test::remote::RemoteHosting {
protected:
    QString sessionOf(const ExecutionID& id) const { return QStringLiteral("vq-") + id.description(); }
    QString launchFolderOf(const ExecutionID& id) const {
        return runtime() + QStringLiteral("/launches/") + id.description();
    }
    // Dead means that the pane is still there after its program ended. A session that is gone
    // altogether gives the default pair and so counts as not dead.
    bool isDead(const ExecutionID& id) const { return pane(sessionOf(id)).value_or(std::pair{0, false}).second; }

    // A session of the system's name made by hand, with these variables (written encoded), and its folder.
    ExecutionID handMade(const QMap<QString, QString>& variables, const QString& name = {}) {
        // The id names the folder in any case, but the session only when no name is given. With a
        // name of its own the session cannot be traced back to this id.
        const ExecutionID id;
        QStringList arguments{QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                              name.isEmpty() ? sessionOf(id) : name};
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            arguments << QStringLiteral("-e") << it.key() + u'=' + SessionMetadata::encoded(it.value());
        arguments << QStringLiteral("sleep 600");
        int status = -1;
        tmux(arguments, &status);
        EXPECT_EQ(status, 0);
        // The folder gives the sweep something to take, so a test can tell a session left alone
        // from one that merely survived without its folder.
        QDir().mkpath(launchFolderOf(id));
        return id;
    }

    Execution launchShell(const SessionKey& beside) {
        return runTask(hosting->launchShell(folder, beside, ProviderID::claudeCode, ExecutionID()), 90s);
    }
};

TEST_F(RemoteAdoption, ANewManagerAdoptsWhatRunsAndClearsWhatEndedWhileAway) {
    connect();
    const ExecutionID agentID;
    const SessionKey key =
        SessionKey::fromRaw(QStringLiteral("claude:0f0e0d0c-0000-4000-8000-0000000000aa"))->qualifiedBy(machine);
    runTask(hosting->launch(remoteAgent({QStringLiteral("wait")}), ProviderID::claudeCode, agentID, key), 90s);
    const Execution shell = launchShell(key);
    // It waits for a line of input and then exits with 4, so the test decides when it ends by
    // sending Enter.
    const Execution dying = launchAgent({QStringLiteral("read"), QStringLiteral("exit"), QStringLiteral("4")});
    const Execution dyingShell = launchShell(key);
    ASSERT_EQ(shell.role, ExecutionRole::shell);

    // The program quits: its sessions run on there. Two of them end while nobody watches.
    makeRemoteManager();
    // The leading "=" makes tmux match the whole session name and not a prefix, and the trailing
    // ":" makes the target that session's current window, as send-keys needs a pane.
    tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), u'=' + sessionOf(dying.id) + u':', QStringLiteral("Enter")});
    tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), u'=' + sessionOf(dyingShell.id) + u':',
          QStringLiteral("exit 0"), QStringLiteral("Enter")});
    // Both must have ended before the new manager connects, or it would find them running and
    // adopt them.
    ASSERT_TRUE(test::runUntil([&] { return isDead(dying.id) && isDead(dyingShell.id); }, 20s));

    auto heard = std::make_shared<test::launching::Heard>();
    auto listening = test::launching::listen(registry->events(false), heard);
    auto remoteHeard = std::make_shared<RemoteHeard>();
    auto remoteListening = listenRemote(hosting->remoteEvents(), remoteHeard);
    connect();

    ASSERT_TRUE(test::runUntil([&] { return !remoteHeard->of<RemoteHostingEvent::Adopted>().isEmpty(); }));
    const HostedSurvey survey = remoteHeard->of<RemoteHostingEvent::Adopted>().first().survey;
    // The four sessions part ways: the running agent is adopted, the running shell is listed under
    // shells, and the agent that exited with 4 is reported as ended while away. The ended shell is
    // in none of the lists and is only cleared.
    ASSERT_EQ(survey.adopted.size(), 1);
    const Execution adopted = survey.adopted.first().execution;
    EXPECT_EQ(adopted.id, agentID);
    EXPECT_EQ(survey.adopted.first().session, key);
    EXPECT_EQ(adopted.provider, ProviderID::claudeCode);
    EXPECT_EQ(adopted.workingDirectory, folder);
    EXPECT_EQ(adopted.launchedAt, Date::fromUnix(1700000000.0));
    EXPECT_EQ(adopted.host, ExecutionHost::remoteTmux(machine, socket(), sessionOf(agentID)));
    ASSERT_EQ(survey.shells.size(), 1);
    EXPECT_EQ(survey.shells.first().execution.id, shell.id);
    EXPECT_EQ(survey.shells.first().session, key);
    ASSERT_EQ(survey.endedWhileAway.size(), 1);
    EXPECT_EQ(survey.endedWhileAway.first().id, dying.id);
    EXPECT_EQ(survey.endedWhileAway.first().exit, ExitStatus::exited(4));
    EXPECT_EQ(survey.shortfall, std::nullopt);

    EXPECT_TRUE(test::runUntil([&] { return !heard->of<ProcessEvent::Started>().isEmpty(); }));
    // Two sessions were taken over but only one start is announced, the agent's; the shell just
    // gets its terminal.
    ASSERT_EQ(heard->of<ProcessEvent::Started>().size(), 1);
    EXPECT_EQ(heard->of<ProcessEvent::Started>().first().execution.id, agentID);
    EXPECT_NE(registry->entries.at(agentID).terminal, nullptr);
    EXPECT_NE(registry->entries.at(shell.id).terminal, nullptr);
    EXPECT_FALSE(pane(sessionOf(dying.id)).has_value());
    EXPECT_FALSE(pane(sessionOf(dyingShell.id)).has_value());
    EXPECT_FALSE(QFileInfo::exists(launchFolderOf(dying.id)));
    EXPECT_EQ(attachCommand(agentID).has_value(), true);
}

TEST_F(RemoteAdoption, WhatIsNotTheSystemsToAdoptIsLeftRunningWithItsFolder) {
    connect();
    const ExecutionID noProvider = handMade({{QStringLiteral("CORVANE_ROLE"), QStringLiteral("agent")}});
    // Provider names are compared with their case: "Claude" is not "claude".
    const ExecutionID otherCase = handMade({{QStringLiteral("CORVANE_PROVIDER"), QStringLiteral("Claude")}});
    const ExecutionID console = handMade(
        {{QStringLiteral("CORVANE_PROVIDER"), QStringLiteral("claude")}, {QStringLiteral("CORVANE_ROLE"), QStringLiteral("console")}});
    // The provider is a valid one, but no execution id can be read from the name.
    handMade({{QStringLiteral("CORVANE_PROVIDER"), QStringLiteral("claude")}}, QStringLiteral("vq-not-a-uuid"));
    // A folder with no session to go with it, the one thing here that the next connect may remove.
    const ExecutionID stray;
    QDir().mkpath(launchFolderOf(stray));

    // The sessions were made after the first connect, so this one is the first to list them.
    connect();
    EXPECT_TRUE(registry->live(ExecutionRole::agent).isEmpty());
    for (const ExecutionID& id : {noProvider, otherCase, console}) {
        EXPECT_TRUE(pane(sessionOf(id)).has_value());
        EXPECT_TRUE(QFileInfo::exists(launchFolderOf(id)));
    }
    EXPECT_TRUE(pane(QStringLiteral("vq-not-a-uuid")).has_value());
    EXPECT_FALSE(QFileInfo::exists(launchFolderOf(stray))) << "swept";
}

TEST_F(RemoteAdoption, AnIncompleteListingEndsAndSweepsNothing) {
    auto remoteHeard = std::make_shared<RemoteHeard>();
    auto remoteListening = listenRemote(hosting->remoteEvents(), remoteHeard);
    connect();
    const Execution started = launchAgent({QStringLiteral("wait")});
    // Ended without the manager's knowledge, so its registry still holds the execution as live.
    tmux({QStringLiteral("kill-session"), QStringLiteral("-t"), u'=' + sessionOf(started.id)});
    const ExecutionID stray;
    QDir().mkpath(launchFolderOf(stray));

    // The listing lacks the killed session, but as it is marked incomplete its absence proves
    // nothing: the execution must stay live and the stray folder must stay where it is.
    auto made = connection();
    made.listing.isComplete = false;
    made.listing.shortfall = QStringLiteral("tmux there answered in pieces");
    runTask(hosting->machineConnected(made.link, made.listing), 90s);
    EXPECT_TRUE(registry->execution(started.id)->isLive());
    EXPECT_TRUE(QFileInfo::exists(launchFolderOf(stray)));
    EXPECT_FALSE(hosting->machines().value(machine).listedCompletely);
    // One survey from the first connect and one from this: an incomplete listing is still
    // announced, with its shortfall.
    ASSERT_TRUE(test::runUntil([&] { return remoteHeard->of<RemoteHostingEvent::Adopted>().size() == 2; }));
    EXPECT_EQ(remoteHeard->of<RemoteHostingEvent::Adopted>().last().survey.shortfall,
              std::optional<QString>(QStringLiteral("tmux there answered in pieces")));

    // A complete listing without it: it ended, how is not known.
    connect();
    EXPECT_EQ(registry->execution(started.id)->exit, ExitStatus::unknown());
    EXPECT_FALSE(QFileInfo::exists(launchFolderOf(stray)));
}

TEST_F(RemoteAdoption, OfTwoOverlappingConnectsOnlyTheLaterFollowsTheTicks) {
    const auto first = connection();
    const auto second = connection();
    // Created before the second connect but awaited after it, so the earlier one finishing last
    // must not put its own follower in the later one's place.
    auto earlier = hosting->machineConnected(first.link, first.listing);
    runTask(hosting->machineConnected(second.link, second.listing), 90s);
    runTask(std::move(earlier), 90s);
    EXPECT_EQ(currentConnection(), 2);
    mirror->cast.send(HostingTick{});
    // A second follower left behind would hand each tick on twice.
    EXPECT_EQ(mirror->cast.subscriberCount(), 1);
    // The follower hands the ticks on: the first one of the connection answers.
    auto remoteHeard = std::make_shared<RemoteHeard>();
    auto remoteListening = listenRemote(hosting->remoteEvents(), remoteHeard);
    mirror->cast.send(HostingTick{});
    EXPECT_TRUE(test::runUntil([&] { return hosting->machines().value(machine).answeredThisConnection; }));
}

TEST(RemoteListing, CompletenessAndShortfall) {
    const MachineID machine = *MachineID::fromRaw(QStringLiteral("0123456789ab"));
    // What makes a session ours here is its name, "vq-" followed by an execution id; "work" has
    // neither.
    const RemoteHostedSession ours{.session = QStringLiteral("vq-") + ExecutionID().description(), .pid = 10};
    const RemoteHostedSession theirs{.session = QStringLiteral("work"), .pid = 11};
    RemoteHostLink withTmux{.machine = machine, .tmux = RemoteHeldTmux{.executable = QStringLiteral("/usr/bin/tmux")}};
    RemoteHostLink withoutTmux{.machine = machine};
    struct Case {
        const char* name;
        RemoteHostedListing listing;
        // Points at one of the two links above, which outlive the table.
        const RemoteHostLink* link;
        bool complete;
        std::optional<QString> shortfall;
    };
    // Having no tmux at all outweighs isComplete = false, and its text is not passed on as a
    // shortfall. An incomplete listing without a reason gets a general sentence instead. A listing
    // marked complete is turned down only when the link has no tmux and one of our sessions is
    // listed: "work" alone passes, "work" with ours does not.
    const QList<Case> cases{
        {"no tmux at all", {.isComplete = false, .shortfall = QStringLiteral("tmux is not there"), .hasNoTmux = true},
         &withoutTmux, true, std::nullopt},
        {"incomplete", {.isComplete = false, .shortfall = QStringLiteral("cut")}, &withTmux, false, QStringLiteral("cut")},
        {"incomplete without a reason", {.isComplete = false}, &withTmux, false,
         QStringLiteral("Corvane's sessions there could not be listed")},
        {"complete with tmux", {.isComplete = true, .sessions = {ours}}, &withTmux, true, std::nullopt},
        {"complete without tmux, none of ours", {.isComplete = true, .sessions = {theirs}}, &withoutTmux, true,
         std::nullopt},
        {"complete without tmux, ours listed", {.isComplete = true, .sessions = {theirs, ours}}, &withoutTmux, false,
         QStringLiteral("tmux there failed its round trip, and holds sessions of Corvane's it cannot adopt")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The two answers have to agree: in each row a shortfall is given exactly when the listing
        // does not count as complete.
        EXPECT_EQ(RemoteProcesses::listsCompletely(row.listing, *row.link), row.complete);
        EXPECT_EQ(RemoteProcesses::shortfall(row.listing, *row.link), row.shortfall);
    }
}

} // namespace
} // namespace corvane
