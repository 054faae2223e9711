// The small questions about held entries and listed sessions, as tables over hand-made entries.
#include "RunnerTestSupport.h"

namespace corvane::test::runner {
namespace {

// A key for the other computer is the local key followed by "@" and that machine's raw value, so
// "claude:a" becomes "claude:a@" plus the machine. Pass the bare local form: a key that already
// names a machine would get a second suffix.
QString farKey(const QString& local) {
    return local + u'@' + otherMachine().rawValue();
}

// Changes only the host, on its own copy. The session key stays as given, so a case on the other
// computer must also build its entry with farKey, or the key and the host would name different
// machines.
RunningSession on(RunningSession made, ExecutionHost host) {
    made.execution.host = std::move(host);
    return made;
}

// Leaving out the third argument gives an activity with no attention reason, even for a waiting
// state. The blocked count test depends on that difference.
RunningSession reporting(RunningSession made, SessionState state, std::optional<AttentionReason> attention = {}) {
    made.activity = ReportedActivity{state, attention};
    return made;
}

// The two answers are checked separately because neither follows from the other. A direct session
// on a disconnected computer can be stopped although its state is unknown, while a remote view
// without proof cannot be stopped although its state is known.
TEST(RunnerQueries, StoppingAndUnknownStateFollowTheHostAndTheComputer) {
    struct Case {
        const char* name;
        RunningSession made;
        bool connected;
        bool unanswered;
        bool proof;
        bool canStop;
        bool stateUnknown;
    };
    // The exit status is what makes this entry ended. Its key is a local one, like that of the
    // "held here" case, so the exit alone has to turn canStop from true to false.
    RunningSession gone = entry("claude:e");
    gone.execution.exit = ExitStatus::exited(0);
    // The four flags after the entry and its name are, in order, two inputs (connected,
    // unanswered), then proof, then the two expected answers. With tmux on the other computer,
    // canStop goes from true to false when only the connection is taken away.
    const QList<Case> cases{
        {"an ended entry", gone, true, false, false, false, false},
        {"held here", entry("claude:a"), false, false, false, true, false},
        {"direct on a computer not connected", on(entry(farKey("claude:a")), ExecutionHost::remoteDirect(otherMachine())),
         false, false, false, true, true},
        {"held on a connected computer", on(entry(farKey("claude:a")), ExecutionHost::remoteTmux(otherMachine(), "s", "x")),
         true, false, false, true, false},
        {"held on a computer not connected", on(entry(farKey("claude:a")), ExecutionHost::remoteTmux(otherMachine(), "s", "x")),
         false, false, false, false, true},
        {"held on a connected computer that did not answer",
         on(entry(farKey("claude:a")), ExecutionHost::remoteTmux(otherMachine(), "s", "x")), true, true, false, true, true},
        {"a remote view without proof", on(entry(farKey("claude:a")), ExecutionHost::remoteForeignTmux(otherMachine(), "%1")),
         true, false, false, false, false},
        {"a remote view with proof", on(entry(farKey("claude:a")), ExecutionHost::remoteForeignTmux(otherMachine(), "%1")),
         true, false, true, true, false},
    };
    // Each case gets a fresh world, so a connection, survey or proof from one row cannot change
    // the answer for the next.
    for (const Case& given : cases) {
        RunnerWorld world;
        auto machines = std::make_shared<KnownMachines>();
        if (given.connected) machines->connected.insert(otherMachine());
        world.runner->setMachines(machines);
        // The scripted survey has to be in place before refreshSurvey asks for it, and runTask
        // finishes the refresh before the questions below. The computer is then connected yet
        // listed as unanswered, which leaves its session stoppable but its state unknown.
        if (given.unanswered) {
            world.launcher.survey = []() -> QCoro::Task<LiveSurvey> {
                co_return LiveSurvey{.unanswered = {ProviderInstance{otherMachine(), ProviderID::claudeCode}}};
            };
            runTask(world.runner->refreshSurvey());
        }
        // The proof is filed under the entry's execution id, not its session key, and is noted
        // before the entry is put in. Only the last case has one, and it differs from the case
        // before it in nothing else.
        if (given.proof) world.runner->noteViewProof(given.made.id(), {ProcessRef::remote(otherMachine(), 7), Date(1), 9});
        world.put(given.made);
        EXPECT_EQ(world.runner->canStop(given.made), given.canStop) << given.name;
        EXPECT_EQ(world.runner->isStateUnknown(given.made), given.stateUnknown) << given.name;
    }
}

// The table fixes how writings decide the target. Those of another instance are ignored; with none
// left, an identified entry restarts itself and a provisional one starts new; a single one wins.
// With two, the entry's own key must be among them: "claude:s2" writing s1 and s2 gives
// "claude:s2", but "claude:s3" writing the same two gives no target.
TEST(RunnerQueries, RestartTargets) {
    const ProviderInstance farClaude{otherMachine(), ProviderID::claudeCode};
    struct Case {
        const char* name;
        RunningSession made;
        std::optional<QString> target; // "new" for a new session
    };
    const QList<Case> cases{
        {"provisional writing nothing", entry("launch:1"), "new"},
        {"identified writing nothing", entry("claude:a"), "claude:a"},
        {"provisional writing one", entry("launch:1", 1, {writes(claudeHere(), "s1")}), "claude:s1"},
        {"on another computer writing one", entry(farKey("launch:1"), 1, {writes(farClaude, "s1")}), farKey("claude:s1")},
        {"another instance's writing is passed over", entry("launch:1", 1, {writes(farClaude, "s1")}), "new"},
        {"provisional writing two is ambiguous",
         entry("launch:1", 1, {writes(claudeHere(), "s1"), writes(claudeHere(), "s2")}), std::nullopt},
        {"identified among the two it writes",
         entry("claude:s2", 1, {writes(claudeHere(), "s1"), writes(claudeHere(), "s2")}), "claude:s2"},
        {"identified but writing two others",
         entry("claude:s3", 1, {writes(claudeHere(), "s1"), writes(claudeHere(), "s2")}), std::nullopt},
    };
    for (const Case& given : cases) {
        RunnerWorld world;
        world.put(given.made);
        const auto target = world.runner->restartTarget(given.made.session);
        // Flattens the result so that one comparison covers three outcomes: empty for no target,
        // the conversation's key, or "new" for the other alternative of the variant. No key in the
        // table is the bare word "new", so the two kinds cannot be confused.
        std::optional<QString> seen;
        if (target) {
            if (const auto* conversation = std::get_if<SessionRunner::RestartTarget::Conversation>(&target->value))
                seen = conversation->session.rawValue();
            else
                seen = QStringLiteral("new");
        }
        EXPECT_EQ(seen, given.target) << given.name;
    }
    // Nothing is put into this world, so the key belongs to no entry. The answer must be no
    // target, not a new session.
    RunnerWorld world;
    EXPECT_FALSE(world.runner->restartTarget(key("claude:unknown")));
}

// A local session needs no connection, so "held here" is restartable with connected set to false.
// The two direct cases differ only in the connection, and the tmux view is refused even though it
// is local.
TEST(RunnerQueries, RestartableKeysAreTheApplicationsOwnStoppableConnectedWriters) {
    struct Case {
        const char* name;
        RunningSession made;
        bool connected;
        bool restartable;
    };
    const QList<Case> cases{
        {"held here", entry("claude:a"), false, true},
        {"a view of the person's tmux", on(entry("claude:a"), ExecutionHost::foreignTmux("%1")), false, false},
        {"direct on a computer not connected", on(entry(farKey("claude:a")), ExecutionHost::remoteDirect(otherMachine())),
         false, false},
        {"direct on a connected computer", on(entry(farKey("claude:a")), ExecutionHost::remoteDirect(otherMachine())),
         true, true},
    };
    for (const Case& given : cases) {
        RunnerWorld world;
        auto machines = std::make_shared<KnownMachines>();
        if (given.connected) machines->connected.insert(otherMachine());
        world.runner->setMachines(machines);
        world.put(given.made);
        // The row is built from the entry's own key so that the runner can match the two. Only the
        // presence of a result is compared; which key comes back is not checked here.
        const auto found = world.runner->restartableKey(listed(given.made.session.rawValue()));
        EXPECT_EQ(found.has_value(), given.restartable) << given.name;
    }
}

// Four entries go in and three of them carry the permission reason, but the count must be 1. The
// far entry and the ended one drop out, which leaves "claude:blocked"; "claude:waits" has no
// attention reason.
TEST(RunnerQueries, BlockedAndWaitingCountOnlyLiveReachableEntries) {
    RunnerWorld world;
    const auto permission = AttentionReason::permissionRequested();
    world.put(reporting(entry("claude:blocked"), SessionState::waitingForPermission(), permission));
    world.put(reporting(entry("claude:waits"), SessionState::waitingForInput()));
    world.put(reporting(entry(farKey("claude:far")), SessionState::waitingForPermission(), permission));
    RunningSession over = reporting(entry("claude:over"), SessionState::waitingForPermission(), permission);
    over.execution.exit = ExitStatus::exited(0);
    world.put(over);
    EXPECT_EQ(world.runner->blockedCount(), 1);
    EXPECT_TRUE(world.runner->hasSessionWaitingForPerson());

    // In the first world the blocked entry might be enough to make the waiting question true. Here
    // the entry waiting for input is alone, so it has to give that answer by itself while the
    // blocked count stays at 0.
    RunnerWorld quiet;
    quiet.put(reporting(entry("claude:waits"), SessionState::waitingForInput()));
    EXPECT_EQ(quiet.runner->blockedCount(), 0) << "waiting for input without attention is not blocked";
    EXPECT_TRUE(quiet.runner->hasSessionWaitingForPerson());
}

// Entries go in as 300, 100, 50, 200, so neither insertion order nor its reverse gives the
// expected list. The expected order is 100, 200, 300.
TEST(RunnerQueries, LiveSessionsAreTheLiveEntriesEarliestFirst) {
    RunnerWorld world;
    EXPECT_TRUE(world.runner->liveSessions().isEmpty());
    world.put(entry("claude:c", 300));
    world.put(entry("claude:a", 100));
    // At 50 this is the earliest entry, so it would head the list if ended entries were let
    // through. It ends by a signal, which must count as ended just as an exit code does.
    RunningSession over = entry("claude:z", 50);
    over.execution.exit = ExitStatus::signalled(SIGKILL);
    world.put(over);
    world.put(entry("claude:b", 200));
    QStringList order;
    for (const RunningSession& live : world.runner->liveSessions()) order << live.session.rawValue();
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas in the list would otherwise split it into several macro arguments.
    EXPECT_EQ(order, (QStringList{"claude:a", "claude:b", "claude:c"}));
}

// An empty reason means the row can be resumed. That is also the answer while availability is not
// known yet, here or there, so a missing entry in the hash must not be treated like notInstalled.
TEST(RunnerQueries, ResumeBlockedReasonsInTheirOrder) {
    const ProviderInstance farClaude{otherMachine(), ProviderID::claudeCode};
    const auto withResume = ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume);
    const auto withoutResume = ProviderAvailability::installed("/bin/codex", "1.0", {});
    struct Case {
        const char* name;
        SessionSummary row;
        bool modelPresent;
        bool connected;
        QHash<ProviderInstance, ProviderAvailability> availability;
        std::optional<QString> reason;
    };
    // This row has two grounds for refusal at once, a deleted transcript and a computer that is
    // not connected. The first case expects the connection's message, which pins the order of the
    // checks.
    const SessionSummary deletedFar = listed(farKey("claude:a"), std::nullopt,
                                             {.key = key("claude:a"), .availability = SessionAvailability::transcriptDeleted});
    const QList<Case> cases{
        {"a disconnected computer comes first", deletedFar, true, false, {}, "Big Box is unreachable"},
        {"the model gone", listed(farKey("claude:a")), false, false, {}, "another computer is not connected"},
        {"transcript deleted", listed("claude:a", std::nullopt, {.key = key("claude:a"), .availability = SessionAvailability::transcriptDeleted}),
         true, true, {{claudeHere(), withResume}}, "Transcript deleted · can't resume"},
        {"never reached its first turn", listed("launch:1"), true, true, {{claudeHere(), withResume}},
         "Claude Code never reached its first turn, so there is nothing to resume"},
        {"cannot resume", listed("codex:a"), true, true, {{ProviderInstance::local(ProviderID::codex), withoutResume}},
         "The installed Codex cannot resume sessions"},
        {"resumable", listed("claude:a"), true, true, {{claudeHere(), withResume}}, std::nullopt},
        {"unusable", listed("claude:a"), true, true, {{claudeHere(), ProviderAvailability::unusable("It is broken.")}},
         "It is broken."},
        {"not installed here", listed("claude:a"), true, true, {{claudeHere(), ProviderAvailability::notInstalled()}},
         "Claude Code was not found; if it is installed, set where in Settings › Agents"},
        {"not installed there", listed(farKey("claude:a")), true, true, {{farClaude, ProviderAvailability::notInstalled()}},
         "Claude Code was not found. If it is installed, set where in Settings › Remote Computers › Big Box."},
        {"not known yet here", listed("claude:a"), true, true, {}, std::nullopt},
        {"not known yet there", listed(farKey("claude:a")), true, true, {}, std::nullopt},
    };
    for (const Case& given : cases) {
        RunnerWorld world;
        auto machines = std::make_shared<KnownMachines>();
        // The name is known whether or not the computer is connected, so the unreachable message
        // can say "Big Box".
        machines->names.insert(otherMachine(), QStringLiteral("Big Box"));
        if (given.connected) machines->connected.insert(otherMachine());
        // Without this call the runner has no machines to ask for a name, which is why the "model
        // gone" case expects the wording that says only "another computer".
        if (given.modelPresent) world.runner->setMachines(machines);
        world.runner->setAvailability(given.availability);
        EXPECT_EQ(world.runner->resumeBlockedReason(given.row), given.reason) << given.name;
    }
}

// The survey reports both a and b as running elsewhere, and the runner then gets an entry for a.
// The entry must win for its own row, while b keeps both its row's answer and the overall answer
// true.
TEST(RunnerQueries, ARowThatRunsHereIsNeverRunningElsewhere) {
    RunnerWorld world;
    world.launcher.survey = []() -> QCoro::Task<LiveSurvey> {
        LiveSurvey survey;
        survey.elsewhere.identities = {writes(claudeHere(), "a"), writes(claudeHere(), "b")};
        co_return survey;
    };
    runTask(world.runner->refreshSurvey());
    world.put(entry("claude:a"));
    EXPECT_FALSE(world.runner->isRunningElsewhere(listed("claude:a")));
    EXPECT_TRUE(world.runner->isRunningElsewhere(listed("claude:b")));
    EXPECT_TRUE(world.runner->hasRunningElsewhere());
}

TEST(RunnerQueries, NotesTakeTheListingsFactsOntoTheEntryUnderTheRowsOwnKey) {
    RunnerWorld world;
    world.put(entry("claude:a"));
    // This entry is keyed by its launch but writes conversation b, so a row listed as "claude:b"
    // reaches it through what it writes, not through its key.
    world.put(entry("launch:w", 100, {writes(claudeHere(), "b")}));
    const UserProjectID mine = UserProjectID::make();

    world.runner->note(QString(), key("claude:a"));
    EXPECT_EQ(world.runner->running(key("claude:a"))->displayName, "claude:a") << "an empty name changes nothing";

    // The project path ends in a slash on purpose. The entry is expected to hold the key for
    // "/work/app", so the path is normalised on the way in.
    const SessionSummary own = listed("claude:a", "conv",
                                      {.key = key("claude:a"), .project = ProjectRef{.path = "/work/app/"},
                                       .userProjects = {mine}});
    world.runner->note(SessionSummary(own).renamed("Fix it"));
    const auto noted = *world.runner->running(key("claude:a"));
    EXPECT_EQ(noted.displayName, "Fix it");
    EXPECT_EQ(noted.conversationID, "conv");
    EXPECT_EQ(noted.project, ProjectKey::local("/work/app"));
    EXPECT_EQ(noted.userProjects, QList<UserProjectID>{mine});
    EXPECT_TRUE(noted.userProjectsConfirmed);

    // Written by an entry under another key: only its user projects follow the listing.
    world.runner->note(listed("claude:b", "other", {.key = key("claude:b"), .project = ProjectRef{.path = "/x"},
                                                     .userProjects = {mine}}));
    const auto writer = *world.runner->running(key("launch:w"));
    // The row carried a conversation id and a project too. These three checks show that they and
    // the name stay off an entry whose key is not the row's own.
    EXPECT_EQ(writer.displayName, "launch:w");
    EXPECT_FALSE(writer.conversationID);
    EXPECT_FALSE(writer.project);
    EXPECT_EQ(writer.userProjects, QList<UserProjectID>{mine});

    // Confirmed once, an empty list now clears them; unconfirmed, it does not.
    world.runner->note(listed("claude:b"));
    EXPECT_TRUE(world.runner->running(key("launch:w"))->userProjects.isEmpty());
    world.put(entry("claude:c"));
    // The projects are set on the entry directly, without going through note, so no listing has
    // confirmed them. That is the only thing that separates this entry from the one just cleared.
    RunningSession unconfirmed = entry("claude:d");
    unconfirmed.userProjects = {mine};
    world.put(unconfirmed);
    world.runner->note(listed("claude:d"));
    EXPECT_EQ(world.runner->running(key("claude:d"))->userProjects, QList<UserProjectID>{mine});
}

// A new session stays under its launch's key after its first prompt gave the listed row a key and a name:
// the quit question names it as the list, the tab and the title do, not by the name it started with.
TEST(RunnerQueries, TheQuitQuestionNamesALaunchAsItsListedSession) {
    RunnerWorld world;
    RunningSession launch = entry("launch:w", 100, {writes(claudeHere(), "b")});
    launch.displayName = QStringLiteral("New Codex session");
    world.put(launch);
    // The size is asserted, not merely expected, because first() on an empty list is invalid and
    // the test has to stop before reaching it.
    ASSERT_EQ(world.runner->quitSessions().size(), 1);
    EXPECT_EQ(world.runner->quitSessions().first().name, "New Codex session");

    // The row is "claude:b" while the entry is "launch:w"; the writing of b joins them. Since such
    // a note leaves the entry's displayName alone, as the notes test shows, the quit question
    // cannot take its name from that field.
    world.runner->note(listed("claude:b").renamed("Write the parser's tests"));
    ASSERT_EQ(world.runner->quitSessions().size(), 1);
    EXPECT_EQ(world.runner->quitSessions().first().name, "Write the parser's tests");
    const std::optional<QuitPrompt> prompt = world.runner->quitPrompt();
    ASSERT_TRUE(prompt);
    // The body opens with a bullet, the name and a line break, so the session's line comes before
    // any other text. The next check makes sure the starting name is not left anywhere in it.
    EXPECT_TRUE(prompt->body.startsWith(QStringLiteral("\u2022 Write the parser's tests\n"))) << prompt->body.toStdString();
    EXPECT_FALSE(prompt->body.contains(QStringLiteral("New Codex session")));
}

// Covers an ended entry, a key with no entry and a live entry. Typing to either of the first two
// must return false, and asking for a view of an unknown key must give none.
TEST(RunnerQueries, TerminalsAndTypingOnlyForTheEntriesThatHaveThem) {
    RunnerWorld world;
    RunningSession over = entry("claude:a");
    over.execution.exit = ExitStatus::exited(0);
    world.put(over);
    EXPECT_FALSE(world.runner->hasTerminal(key("claude:a")));
    EXPECT_FALSE(world.runner->type("hello", key("claude:a")));
    EXPECT_FALSE(world.runner->type("hello", key("claude:none")));
    EXPECT_FALSE(world.runner->terminalView(key("claude:none")));
    EXPECT_EQ(world.runner->attachCommand(key("claude:a")), std::nullopt) << "an ended entry";
    world.put(entry("claude:b"));
    // The expected command is read from the host of the entry the runner holds, so the test does
    // not depend on how the command is written.
    EXPECT_EQ(world.runner->attachCommand(key("claude:b")), world.runner->running(key("claude:b"))->execution.host.attachCommand());
    // This question takes an execution id, not a session key, so it concerns one particular run.
    // The live entry's run may go on; the one with an exit status may not.
    EXPECT_TRUE(world.runner->mayStillRun(world.runner->running(key("claude:b"))->id()));
    EXPECT_FALSE(world.runner->mayStillRun(over.id()));
}

} // namespace
} // namespace corvane::test::runner
