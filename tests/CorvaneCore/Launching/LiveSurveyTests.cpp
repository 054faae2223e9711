/*
 * Exercises LaunchGuard::survey, which reads the providers' registers, matches their rows to the
 * launches that own the processes and returns one LiveSurvey. SurveyFixture supplies two fake
 * local agents, a process table and the ownership map, while a test may pass a lookup that fills
 * in conversations the register left out. The tests cover sorting rows, merging activity,
 * computers that do not answer and agents nested in a real process tree. The last one checks the
 * set logic of RunningElsewhere without running a survey.
 */
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Launching/LaunchGuard.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "LaunchingTestSupport.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace corvane::test {
namespace {

using Status = LiveSessionRecord::Status;

LiveSessionRecord surveyRow(qint32 pid, std::optional<QString> session, std::optional<QString> conversation,
                            std::optional<Status> status = std::nullopt) {
    auto record = registerRow(pid, std::move(session), std::move(conversation));
    record.status = status;
    return record;
}

// The registry holds the same provider objects as the claude and codex members, so a test can
// change their registers right up to the survey. The registry is built from the members above it,
// so their order matters.
struct SurveyFixture {
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    std::shared_ptr<RegisterProvider> claude = std::make_shared<RegisterProvider>(ProviderID::claudeCode);
    std::shared_ptr<RegisterProvider> codex = std::make_shared<RegisterProvider>(ProviderID::codex);
    std::shared_ptr<ProviderRegistry> registry =
        std::make_shared<ProviderRegistry>(QList<std::shared_ptr<const SessionProvider>>{claude, codex}, portsWith(table));
    QHash<ProcessRef, ExecutionID> owned;

    LiveSurvey survey(LaunchGuard::ThreadOf threadOf = {}) {
        // Built anew for each survey, so no guard state carries over between two calls.
        const LaunchGuard guard(registry, std::make_shared<SystemWallClock>(), LaunchGuard::defaultStopGrace,
                                std::move(threadOf));
        const auto owners = owned;
        return runTask(guard.survey([owners](const ProcessRef& process) -> std::optional<ExecutionID> {
            const auto found = owners.constFind(process);
            // A process missing from the map has no owner, which sends its row to elsewhere
            // instead of own.
            return found == owners.cend() ? std::nullopt : std::optional(*found);
        }));
    }
};

TEST(LiveSurvey, NothingRegisteredGivesAnEmptySurvey) {
    const LaunchGuard guard(std::make_shared<ProviderRegistry>(QList<std::shared_ptr<const SessionProvider>>{},
                                                               portsWith(std::make_shared<FakeProcessTable>())),
                            std::make_shared<SystemWallClock>(), LaunchGuard::defaultStopGrace, {});
    // The owner function is empty here, which works because there are no rows to ask it about.
    EXPECT_EQ(runTask(guard.survey({})), LiveSurvey{});
}

TEST(LiveSurvey, SortsRowsIntoOwnAndElsewhereAndMergesActivity) {
    SurveyFixture f;
    const ExecutionID first(QUuid::createUuid()), second(QUuid::createUuid());
    // Processes 10 and 11 share one launch, so their rows must merge. Process 30 is owned too, but
    // it is listed as "codex app-server", and its thread is expected elsewhere, not under the
    // second launch.
    f.owned = {{ProcessRef::local(10), first}, {ProcessRef::local(11), first}, {ProcessRef::local(12), second},
               {ProcessRef::local(30), second}};
    auto idle = surveyRow(10, "s10", "bridge-10", Status::idle);
    idle.cliVersion = "2.0";
    idle.name = "Chosen";
    idle.isNameUserChosen = true;
    auto running = surveyRow(11, "s11", std::nullopt, Status::busy);
    running.cliVersion = "2.1";
    // This row has no session and no status that was understood, so the second launch gets no
    // activity. Its name is empty and set by a hook, so it must not show up among the chosen
    // names.
    auto silent = surveyRow(12, std::nullopt, "bridge-12");
    silent.unrecognizedStatus = "pondering";
    silent.name = "";
    silent.isNameSetByHook = true;
    auto outside = surveyRow(20, "s20", std::nullopt, Status::waiting);
    f.claude->register_ = {{idle, running, silent, outside}, LiveSessionSurvey::Coverage::partial(1, 5)};
    f.table->add({.pid = 30, .arguments = QStringList{"codex", "app-server"}});
    f.codex->register_.records = {surveyRow(30, std::nullopt, "thread-30")};

    const auto survey = f.survey([](SessionKey key) -> QCoro::Task<std::optional<QString>> {
        // A failing lookup costs only that row's conversation: s20 is still reported elsewhere,
        // with none. For s11 the lookup supplies "thread-11".
        if (key.identifier() == u"s20") throw std::runtime_error("store failed");
        co_return key.identifier() == u"s11" ? std::optional<QString>("thread-11") : std::nullopt;
    });

    const auto claude = ProviderInstance::local(ProviderID::claudeCode);
    const auto codex = ProviderInstance::local(ProviderID::codex);
    const LiveConversation s10{claude, ProviderSessionID("s10"), "bridge-10"};
    const LiveConversation s11{claude, ProviderSessionID("s11"), "thread-11"};
    EXPECT_EQ(survey.own.value(first), (QSet<LiveConversation>{s10, s11}));
    EXPECT_EQ(survey.own.value(second), (QSet<LiveConversation>{{claude, std::nullopt, "bridge-12"}}));
    EXPECT_EQ(survey.elsewhere.identities,
              (QSet<LiveConversation>{{claude, ProviderSessionID("s20"), std::nullopt}, {codex, std::nullopt, "thread-30"}}));
    EXPECT_TRUE(survey.elsewhere.unknown.isEmpty());
    // Process 10 is idle and process 11 busy; the busy one decides the state of the launch.
    EXPECT_EQ(survey.activity.value(first).state, SessionState::running());
    EXPECT_FALSE(survey.activity.contains(second));
    // One version is kept per launch: of "2.0" and "2.1" it is "2.1". The second launch is
    // unidentified because its only Claude row names no session. Process 20 has no owner, so it
    // appears in none of these fields.
    const RegisterReading claudeReading{
        .coverage = LiveSessionSurvey::Coverage::partial(1, 5),
        .unrecognizedStatuses = {{second, "pondering"}},
        .versions = {{first, "2.1"}},
        .unidentified = {second},
        .unstated = {},
    };
    EXPECT_EQ(survey.registers.value(claude), claudeReading);
    EXPECT_EQ(survey.registers.value(codex), RegisterReading{});
    // "thread-11" is absent because it came from the lookup. Only conversations the register
    // itself stated count as bridges, and the same holds for the entries below.
    EXPECT_EQ(survey.registerBridges,
              (QHash<ExecutionID, QSet<QString>>{{first, {"bridge-10"}}, {second, {"bridge-12"}}}));
    const RemoteControlEntry bridge10{std::nullopt, "bridge-10"};
    // Rows running elsewhere count here as well, hence "thread-30".
    EXPECT_EQ(survey.entries, (QSet<RemoteControlEntry>{bridge10, {std::nullopt, "bridge-12"}, {std::nullopt, "thread-30"}}));
    EXPECT_EQ(survey.chosenNames, (QHash<RemoteControlEntry, QString>{{bridge10, "Chosen"}}));
    EXPECT_TRUE(survey.unanswered.isEmpty());
}

TEST(LiveSurvey, ActivityPrefersAttentionThenRunningThenTheFirstSeen) {
    struct Case {
        Status earlier;
        Status later;
        SessionState::Kind expected;
    };
    const QList<Case> cases{
        {Status::idle, Status::busy, SessionState::Kind::running},
        {Status::busy, Status::idle, SessionState::Kind::running},
        {Status::waiting, Status::busy, SessionState::Kind::waitingForInput},
        {Status::idle, Status::waiting, SessionState::Kind::waitingForInput},
        {Status::busy, Status::busy, SessionState::Kind::running},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case, so that no rows or owners leak into the next.
        SurveyFixture f;
        const ExecutionID execution(QUuid::createUuid());
        f.owned = {{ProcessRef::local(1), execution}, {ProcessRef::local(2), execution}};
        auto later = surveyRow(2, "b", std::nullopt, c.later);
        f.claude->register_.records = {surveyRow(1, "a", std::nullopt, c.earlier), later};
        const auto activity = f.survey().activity.value(execution);
        EXPECT_EQ(activity.state.kind(), c.expected);
        // Attention is set exactly when one of the two rows waits. In the third case the later
        // busy row must not clear it.
        EXPECT_EQ(activity.attention.has_value(), c.earlier == Status::waiting || c.later == Status::waiting);
    }
}

TEST(LiveSurvey, OtherComputersThatDoNotAnswerAreUnanswered) {
    SurveyFixture f;
    const auto silentMachine = otherMachine();
    const auto brokenMachine = *MachineID::fromRaw("ba9876543210");
    const auto fadingMachine = *MachineID::fromRaw("aaaaaaaaaaaa");
    // The parts of one other computer, with its own process table, so that each can fall silent
    // separately.
    struct Remote {
        std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
        std::shared_ptr<RegisterProvider> provider = std::make_shared<RegisterProvider>(ProviderID::claudeCode);
    };
    Remote silent, broken, fading;
    // Does not answer from the start, so its register must never be asked.
    silent.table->answerInTurn({false});
    // This computer answers but its register does not. It counts as unanswered and still keeps a
    // reading that holds the reason.
    broken.provider->register_ = LiveSessionSurvey::unavailable("register gone");
    // Answers at first and then falls silent. The rows its register gave, s5 with its chosen name,
    // must then leave no trace in the survey.
    fading.table->answerInTurn({true, false});
    auto named = surveyRow(5, "s5", "bridge-5");
    named.name = "Fading";
    named.isNameUserChosen = true;
    fading.provider->register_.records = {named};
    f.registry->add({silentMachine, ProviderID::claudeCode}, silent.provider, portsWith(silent.table));
    f.registry->add({brokenMachine, ProviderID::claudeCode}, broken.provider, portsWith(broken.table));
    f.registry->add({fadingMachine, ProviderID::claudeCode}, fading.provider, portsWith(fading.table));
    f.table->answerInTurn({false}); // this computer's instances are asked whatever its inspector says

    const auto survey = f.survey();
    const ProviderInstance silentInstance{silentMachine, ProviderID::claudeCode};
    const ProviderInstance brokenInstance{brokenMachine, ProviderID::claudeCode};
    const ProviderInstance fadingInstance{fadingMachine, ProviderID::claudeCode};
    EXPECT_EQ(survey.unanswered, (QSet<ProviderInstance>{silentInstance, brokenInstance, fadingInstance}));
    // Zero shows the silent computer was ruled out before its register was read.
    EXPECT_EQ(*silent.provider->asked, 0);
    EXPECT_EQ(*f.claude->asked, 1);
    EXPECT_EQ(survey.registers.value(brokenInstance).coverage, LiveSessionSurvey::Coverage::unavailable("register gone"));
    EXPECT_FALSE(survey.registers.contains(silentInstance));
    EXPECT_FALSE(survey.registers.contains(fadingInstance));
    EXPECT_TRUE(survey.entries.isEmpty());
    EXPECT_TRUE(survey.chosenNames.isEmpty());
    EXPECT_TRUE(survey.elsewhere.identities.isEmpty());
    EXPECT_EQ(survey.registers.size(), 3); // this computer's two and the broken one
}

// A fake agent that starts another, which starts a third: a real process tree.
struct AgentTree {
    // Declared before the process, so it is destroyed after it and the script's folder outlasts
    // the running agent.
    QTemporaryDir folder;
    QProcess top;
    QList<qint32> pids; // top, child, grandchild

    AgentTree() {
        const auto program = folder.filePath("nesting-agent");
        // The first argument is the number of levels still to start, the second the path prefix
        // for the marks. Each level writes its process ID to a ".part" file and renames it, so a
        // mark that exists is complete. At 0, exec turns the shell into sleep under the same
        // process ID, so the mark stays right.
        writeFile(program, "#!/bin/sh\necho $$ > \"$2.$1.part\" && mv \"$2.$1.part\" \"$2.$1\"\n"
                           "if [ \"$1\" -gt 0 ]; then \"$0\" $(($1 - 1)) \"$2\"; else exec sleep 600; fi\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        const auto marks = folder.filePath("pid");
        top.start(program, {"2", marks});
        // The deepest level writes its mark last, after both levels above it, so waiting for ".0"
        // is enough for all three.
        runUntil([&] { return QFile::exists(marks + ".0"); });
        for (const auto* depth : {"2", "1", "0"}) {
            QFile mark(marks + '.' + depth);
            mark.open(QIODevice::ReadOnly);
            // Missing or unreadable text converts to 0 and is left out. The list is then shorter
            // than three, which the test checks before indexing it.
            if (const auto pid = mark.readAll().trimmed().toInt(); pid > 1) pids.append(pid);
        }
    }
    ~AgentTree() {
        // All three must be killed by ID, since killing the top alone would leave its descendants
        // running.
        for (const auto pid : pids) ::kill(pid, SIGKILL); // each above 1: never a group
        top.waitForFinished();
    }
};

TEST(LiveSurvey, NestedAgentsOfOneLaunchCountOnlyForRemoteControlEntries) {
    AgentTree tree;
    ASSERT_EQ(tree.pids.size(), 3);
    const auto [top, child, grandchild] = std::tuple(tree.pids[0], tree.pids[1], tree.pids[2]);
    auto inspector = std::make_shared<SystemProcessInspector>();
    // The rest of the test depends on real parent links, so one is confirmed first.
    ASSERT_EQ(inspector->parent(grandchild), child);

    const ExecutionID launch(QUuid::createUuid()), alone(QUuid::createUuid());
    using Row = LaunchGuard::RegisterRows::Row;
    const auto claude = ProviderInstance::local(ProviderID::claudeCode);
    auto row = [&](qint32 pid, std::optional<ExecutionID> execution) {
        return Row{surveyRow(pid, std::nullopt, std::nullopt), LiveConversation{claude, std::nullopt, std::nullopt},
                   execution};
    };
    // The grandchild descends from the top, which claims the same launch; the top descends from nothing
    // that claims it; the child alone claims its execution.
    const QList<LaunchGuard::RegisterRows> readings{
        {claude, LiveSessionSurvey::Coverage::complete(), inspector, {row(top, launch), row(child, alone)}},
        {ProviderInstance::local(ProviderID::codex), LiveSessionSurvey::Coverage::complete(), inspector,
         {row(grandchild, launch)}},
    };
    // Rows of both providers are judged together: the grandchild is in the Codex reading, its
    // ancestor in the Claude one. The child between them claims another execution, which does not
    // break the chain.
    EXPECT_EQ(LaunchGuard::ranBySessions(readings), (QSet<ProcessRef>{ProcessRef::local(grandchild)}));

    SurveyFixture f;
    // The real inspector replaces the fake table, which knows nothing of these processes or their
    // parents.
    f.registry = std::make_shared<ProviderRegistry>(QList<std::shared_ptr<const SessionProvider>>{f.claude},
                                                    portsWith(inspector));
    f.owned = {{ProcessRef::local(top), launch}, {ProcessRef::local(grandchild), launch}};
    // The nested row waits and has a version, while the outer one is busy and has none. If it were
    // counted, the launch would show as waiting for input and "9" would appear among the versions.
    auto nested = surveyRow(grandchild, "inner", "bridge-inner", Status::waiting);
    nested.name = "Inner";
    nested.isNameUserChosen = true;
    nested.cliVersion = "9";
    f.claude->register_.records = {surveyRow(top, "outer", "bridge-outer", Status::busy), nested};
    const auto survey = f.survey();
    EXPECT_EQ(survey.own.value(launch), (QSet<LiveConversation>{{claude, ProviderSessionID("outer"), "bridge-outer"}}));
    EXPECT_EQ(survey.activity.value(launch).state, SessionState::running());
    EXPECT_EQ(survey.registerBridges.value(launch), QSet<QString>{"bridge-outer"});
    EXPECT_TRUE(survey.registers.value(claude).versions.isEmpty());
    const RemoteControlEntry inner{std::nullopt, "bridge-inner"};
    // The nested agent is still a remote control entry with its chosen name, though it adds
    // nothing to the launch itself.
    EXPECT_TRUE(survey.entries.contains(inner));
    EXPECT_EQ(survey.chosenNames.value(inner), "Inner");
    EXPECT_TRUE(survey.elsewhere.identities.isEmpty());
}

TEST(RunningElsewhere, ContainsIsUnknownAndCarrying) {
    const auto machine = otherMachine();
    const ProviderInstance remote{machine, ProviderID::claudeCode};
    const auto local = ProviderInstance::local(ProviderID::claudeCode);
    const LiveConversation remoteSeen{remote, ProviderSessionID("r1"), std::nullopt};
    const LiveConversation remoteThread{remote, std::nullopt, "thread-r"};
    const LiveConversation localSeen{local, ProviderSessionID("l1"), "thread-l"};
    const RunningElsewhere before{.identities = {remoteSeen, localSeen}, .unknown = {remoteThread}};
    const RunningElsewhere now{.identities = {localSeen}, .unknown = {}};

    // With no silent instance nothing is carried, so what is no longer seen is simply gone.
    EXPECT_EQ(now.carrying(before, {}).unknown, QSet<LiveConversation>{});
    // For the silent instance, both what was seen before and what was already unknown become
    // unknown, so the doubt lasts through several silent rounds. The local conversation is not
    // carried, as its instance answered.
    const auto carried = now.carrying(before, {remote});
    EXPECT_EQ(carried.identities, now.identities);
    EXPECT_EQ(carried.unknown, (QSet<LiveConversation>{remoteSeen, remoteThread}));

    const auto launchKey = "launch:" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@" + machine.rawValue();
    EXPECT_TRUE(carried.isUnknown(listedSession("claude:r1@" + machine.rawValue())));
    EXPECT_FALSE(carried.isUnknown(listedSession("claude:r1"))); // another instance
    // A launch key does not name the agent's session "r1", so only the conversation can match it,
    // and the next line without one finds nothing.
    EXPECT_TRUE(carried.isUnknown(listedSession(launchKey, "thread-r")));
    EXPECT_FALSE(carried.isUnknown(listedSession(launchKey)));
    EXPECT_FALSE(carried.isUnknown(listedSession("claude:l1"))); // seen now, so not unknown
    EXPECT_FALSE(now.isUnknown(listedSession("claude:r1@" + machine.rawValue())));

    EXPECT_TRUE(now.contains(listedSession("claude:l1")));
    // The session differs, but the shared conversation "thread-l" is enough. The next line has the
    // right identifier under another provider, which is not.
    EXPECT_TRUE(now.contains(listedSession("claude:other", "thread-l")));
    EXPECT_FALSE(now.contains(listedSession("codex:l1")));
    // What is unknown is not counted as running: contains looks only at the identities seen now.
    EXPECT_FALSE(carried.contains(listedSession("claude:r1@" + machine.rawValue())));

    EXPECT_TRUE(localSeen.isWriting(listedSession("claude:l1")));
    // Writing requires the session itself to match; matches, below, also accepts a shared
    // conversation.
    EXPECT_FALSE(localSeen.isWriting(listedSession("claude:other", "thread-l")));
    EXPECT_TRUE(localSeen.matches(listedSession("claude:other", "thread-l")));
    EXPECT_EQ(remoteSeen.sessionKey(), SessionKey::fromRaw("claude:r1@" + machine.rawValue()));
    // Without a session ID there is nothing to build a key from, so the result is empty.
    EXPECT_FALSE(remoteThread.sessionKey());
}

} // namespace
} // namespace corvane::test
