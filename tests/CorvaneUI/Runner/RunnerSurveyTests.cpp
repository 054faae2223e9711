// The live survey on the virtual clock, with the launcher's survey scripted: its loop, its ordering,
// what it writes into the entries, and the turn marks that follow from what the agents report.
#include "RunnerTestSupport.h"

namespace corvane::test::runner {
namespace {

// Surveys that answer only when the test releases them, in any order.
struct HeldSurveys {
    // One sender for each survey begun, in the order they began. Nothing is taken out after a
    // release, so an index keeps pointing at the same survey.
    QList<ChannelSender<LiveSurvey>> waiting;

    // The function holds a pointer to this object, so the object has to outlive each survey that
    // may still begin through it. Each call gets a channel of its own, which is what lets answers
    // come back in a different order than the calls.
    std::function<QCoro::Task<LiveSurvey>()> function() {
        return [this]() -> QCoro::Task<LiveSurvey> {
            auto gate = std::make_shared<Channel<LiveSurvey>>();
            // The sender is stored before the coroutine suspends, so a test can release the survey
            // as soon as the call has returned.
            waiting << gate->sender();
            const auto answer = co_await gate->next();
            // A channel that ends without a value counts as a survey that found nothing.
            co_return answer.value_or(LiveSurvey{});
        };
    }
    // The index counts surveys from 0 in the order they began; that survey must already have
    // begun.
    void release(int index, const LiveSurvey& survey) { waiting[index].send(survey); }
};

// Builds a survey in which the given entry writes these conversations. Without an activity the
// entry gets no key in that map at all, which differs from reporting some idle state.
LiveSurvey writing(const RunningSession& made, QSet<LiveConversation> conversations,
                   std::optional<ReportedActivity> activity = {}) {
    LiveSurvey survey;
    survey.own.insert(made.id(), std::move(conversations));
    if (activity) survey.activity.insert(made.id(), *activity);
    return survey;
}

TEST(RunnerSurvey, TheLoopSurveysAtOnceThenTwoSecondsAfterEachFinishedSurvey) {
    RunnerWorld world;
    HeldSurveys held;
    world.launcher.survey = held.function();
    world.runner->start();
    world.settle();
    EXPECT_EQ(world.launcher.surveys, 1) << "the first survey runs at once";
    // Ten seconds is five times the pause between surveys, so a timer counted from the start of a
    // survey would have fired here.
    world.advance(std::chrono::seconds(10));
    EXPECT_EQ(world.launcher.surveys, 1) << "a survey under way holds the next one back";
    held.release(0, {});
    // The loop has to take the answer before the clock moves, because its two seconds count from
    // that moment: 1900 ms is still too early, and the next 100 ms complete them.
    world.settle();
    world.advance(std::chrono::milliseconds(1900));
    EXPECT_EQ(world.launcher.surveys, 1);
    world.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(world.launcher.surveys, 2);

    // The second survey is still waiting for its answer when the runner stops. Releasing it
    // afterwards shows that a finishing survey does not start the pause for a third.
    world.runner->stop();
    held.release(1, {});
    world.settle();
    world.advance(std::chrono::seconds(10));
    EXPECT_EQ(world.launcher.surveys, 2) << "a stopped runner surveys no more";
}

TEST(RunnerSurvey, OfTwoOverlappingSurveysTheLaterBegunWinsAndALateResultChangesNothing) {
    RunnerWorld world;
    RecordingWatches watches;
    world.runner->setFormatWatch(&watches);
    const RunningSession made = entry("launch:1");
    world.put(made);
    HeldSurveys held;
    world.launcher.survey = held.function();
    // Both surveys begin before either is answered, so index 0 belongs to the earlier and index 1
    // to the later.
    auto earlier = world.runner->refreshSurvey();
    auto later = world.runner->refreshSurvey();
    held.release(1, writing(made, {writes(claudeHere(), "new")}));
    runTask(std::move(later));
    // This answer arrives last but belongs to the survey begun first. If arrival decided, "old"
    // would replace "new".
    held.release(0, writing(made, {writes(claudeHere(), "old")}));
    runTask(std::move(earlier));
    EXPECT_EQ(world.runner->running(made.session)->writing, QSet<LiveConversation>{writes(claudeHere(), "new")});
    EXPECT_EQ(world.launcher.reportRequests.size(), 1) << "no reports for the late result";
    EXPECT_EQ(watches.observed.size(), 1) << "no format check for the late result";
    EXPECT_EQ(world.runner->surveyOrder().begun, 2u);
    // This is the number of the newest survey applied, not a count: one result was taken, and it
    // was that of survey 2.
    EXPECT_EQ(world.runner->surveyOrder().applied, 2u);
}

TEST(RunnerSurvey, AnUnansweredInstanceKeepsItsEntriesAsTheyWere) {
    const ProviderInstance farClaude{otherMachine(), ProviderID::claudeCode};
    struct Case {
        const char* name;
        bool local;
        LiveSurvey survey;
        bool kept;
    };
    LiveSurvey unanswered;
    unanswered.unanswered = {farClaude};
    LiveSurvey partialThere;
    // A partial register is treated differently by where it was read: from another computer it
    // leaves the entry alone and marks the instance unanswered, from this one it is applied.
    partialThere.registers.insert(farClaude, RegisterReading{.coverage = LiveSessionSurvey::Coverage::partial(1, 2)});
    LiveSurvey partialHere;
    partialHere.registers.insert(claudeHere(), RegisterReading{.coverage = LiveSessionSurvey::Coverage::partial(1, 2)});
    const QList<Case> cases{
        {"did not answer", false, unanswered, true},
        {"a partial register of another computer", false, partialThere, true},
        {"a partial register of this computer", true, partialHere, false},
    };
    for (const Case& given : cases) {
        RunnerWorld world;
        // The suffix after the @ places the session on the other computer, so that its instance is
        // the one the surveys above speak of.
        RunningSession made = entry(given.local ? "claude:a" : "claude:a@" + otherMachine().rawValue());
        made.writing = {writes(given.local ? claudeHere() : farClaude, "a")};
        // The entry starts with both a conversation and an activity, and none of the surveys
        // mentions either. Whatever remains afterwards was therefore kept on purpose and not
        // reported again.
        made.activity = ReportedActivity{SessionState::running(), std::nullopt};
        world.put(made);
        world.launcher.survey = [survey = given.survey]() -> QCoro::Task<LiveSurvey> { co_return survey; };
        runTask(world.runner->refreshSurvey());
        const auto after = *world.runner->running(made.session);
        // Kept means that both values are unchanged; the row that expects false is met as soon as
        // one of them differs.
        EXPECT_EQ(after.writing == made.writing && after.activity == made.activity, given.kept) << given.name;
        EXPECT_EQ(world.runner->unansweredInstances().contains(made.instance()), given.kept) << given.name;
    }
}

TEST(RunnerSurvey, AnEntryBeingHungUpKeepsWhatItWritesUntilItHasEnded) {
    RunnerWorld world;
    RunningSession made = entry("claude:a", 100, {writes(claudeHere(), "a")});
    world.put(made);
    runTask(world.runner->stop(made.session, StopMode::hangUp));
    ASSERT_TRUE(world.runner->hangingUp().contains(made.id()));
    runTask(world.runner->refreshSurvey());
    EXPECT_EQ(world.runner->running(made.session)->writing, made.writing);

    // The exit is put on the entry, and the next survey then takes its id out of the set of those
    // being hung up.
    made.execution.exit = ExitStatus::exited(0);
    world.put(made);
    runTask(world.runner->refreshSurvey());
    EXPECT_FALSE(world.runner->hangingUp().contains(made.id()));
}

TEST(RunnerSurvey, OneThreadLookupPerSurveyWrittenOnlyToTheSameExecutionStillWithoutOne) {
    RunnerWorld world;
    const RunningSession first = entry("launch:1");
    const RunningSession second = entry("launch:2");
    world.put(first);
    world.put(second);
    int writingChanged = 0;
    world.runner->onWritingChanged = [&] { ++writingChanged; };
    // While the lookup is under way, the first key gets a new execution.
    world.launcher.threads = [&](const QList<SessionKey>&) {
        // The key stays the same but the execution behind it is another one, so the answer "t1"
        // was found for an execution that is gone and must not be written. "t2" still fits its
        // entry.
        world.put(entry("launch:1"));
        return QHash<SessionKey, QString>{{first.session, "t1"}, {second.session, "t2"}};
    };
    runTask(world.runner->refreshSurvey());
    // The test stops here on failure because the next check reads the first lookup.
    ASSERT_EQ(world.launcher.threadLookups.size(), 1);
    // Compared as sets, since the order of the keys within a lookup does not matter.
    EXPECT_EQ(QSet<SessionKey>(world.launcher.threadLookups[0].cbegin(), world.launcher.threadLookups[0].cend()),
              (QSet<SessionKey>{first.session, second.session}));
    EXPECT_FALSE(world.runner->running(first.session)->conversationID);
    EXPECT_EQ(world.runner->running(second.session)->conversationID, "t2");
    EXPECT_EQ(writingChanged, 1);

    // Writing changes for two entries and a conversation is found: still one call.
    world.launcher.threads = [&](const QList<SessionKey>&) { return QHash<SessionKey, QString>{{first.session, "t1"}}; };
    world.launcher.survey = [&]() -> QCoro::Task<LiveSurvey> {
        LiveSurvey survey;
        // The id is read when the survey runs, from the entry as the runner holds it then.
        survey.own.insert(world.runner->running(second.session)->id(), {writes(claudeHere(), "b")});
        co_return survey;
    };
    // The call from the first survey is dropped, so the count below belongs to the second alone.
    writingChanged = 0;
    runTask(world.runner->refreshSurvey());
    EXPECT_EQ(world.runner->running(first.session)->conversationID, "t1");
    EXPECT_EQ(writingChanged, 1);
}

TEST(RunnerSurvey, AnUnchangedSurveyWritesNothing) {
    RunnerWorld world;
    RecordingWatches watches;
    world.runner->setFormatWatch(&watches);
    world.runner->setPlanUsage(&watches);
    const RunningSession made = entry("claude:a");
    world.put(made);
    // The survey fills conversations, activity, bridges and sessions elsewhere, so a needless
    // write in any of these would show up as a notification.
    LiveSurvey survey = writing(made, {writes(claudeHere(), "a", "conv")}, ReportedActivity{SessionState::idle(), {}});
    survey.registerBridges.insert(made.id(), {"bridge"});
    survey.elsewhere.identities = {writes(claudeHere(), "b")};
    world.launcher.survey = [&]() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey(survey); };
    // The two reports differ in their time alone: Date(1) for the first survey, Date(2) for the
    // second, with the same cost. A newer time by itself does not count as a change.
    double observed = 1;
    world.launcher.reports = [&](const QList<SessionLauncher::ReportRequest>&) {
        return QHash<ExecutionID, SessionReport>{{made.id(), SessionReport{.costUSD = 0.5, .observedAt = Date(observed++)}}};
    };
    runTask(world.runner->refreshSurvey());
    // Counting starts after the first survey, whose writes are expected.
    Notifications notes(*world.runner);
    runTask(world.runner->refreshSurvey());
    EXPECT_EQ(notes.total(), 0) << notes.counts.keys().join(", ").toStdString();
    EXPECT_EQ(world.runner->reports().value(made.id()).observedAt, Date(1)) << "the first report stays";
}

// One row of the table: the reports are fed one per survey, answers counts the calls of onAnswered
// over the whole row, and unread is the mark left at the end.
struct TurnCase {
    const char* name;
    QList<ReportedActivity> reports;
    bool inFront;
    int answers;
    bool unread;
};

ReportedActivity says(SessionState state, std::optional<AttentionReason> attention = {}) {
    return {state, attention};
}

TEST(RunnerTurns, MarksFollowTheReports) {
    const auto permission = AttentionReason::permissionRequested();
    const auto waits = AttentionReason::waitingForInput();
    // An answer needs something before it: running then waiting gives one, a first report that
    // already waits gives none. A wait that carries a reason, as in the fifth row, leaves no
    // unread mark, while a plain wait after running does, unless the tab is in front.
    const QList<TurnCase> cases{
        {"a finished turn out of sight", {says(SessionState::running()), says(SessionState::waitingForInput())}, false, 1, true},
        {"a finished turn in the front tab", {says(SessionState::running()), says(SessionState::waitingForInput())}, true, 1, false},
        {"a first report that waits", {says(SessionState::waitingForInput())}, false, 0, false},
        {"a permission first, then the wait",
         {says(SessionState::waitingForPermission(), permission), says(SessionState::waitingForInput())}, false, 1, true},
        {"an attention twice in a turn answers once",
         {says(SessionState::running()), says(SessionState::waitingForPermission(), permission),
          says(SessionState::waitingForInput(), waits)}, false, 1, false},
        {"idle changes nothing", {says(SessionState::running()), says(SessionState::idle())}, false, 0, false},
        {"a new turn clears the unread mark",
         {says(SessionState::running()), says(SessionState::waitingForInput()), says(SessionState::running())}, false, 1, false},
        {"two finished turns", {says(SessionState::running()), says(SessionState::waitingForInput()),
                                says(SessionState::running()), says(SessionState::waitingForInput())}, false, 2, true},
    };
    for (const TurnCase& given : cases) {
        RunnerWorld world;
        const RunningSession made = entry("claude:a");
        world.put(made);
        int answers = 0;
        world.runner->onAnswered = [&](const RunningSession& answered) {
            EXPECT_EQ(answered.id(), made.id());
            ++answers;
        };
        world.runner->isInFront = [&](const RunningSession&) { return given.inFront; };
        for (const ReportedActivity& report : given.reports) {
            // The function refers to the loop's report, which holds because the survey is run to
            // its end before the next round.
            world.launcher.survey = [&]() -> QCoro::Task<LiveSurvey> { co_return writing(made, {}, report); };
            world.clock->advance(std::chrono::seconds(1));
            runTask(world.runner->refreshSurvey());
        }
        EXPECT_EQ(answers, given.answers) << given.name;
        // The answered time outlasts the unread mark: in the row where a new turn clears the mark,
        // the time is still there.
        EXPECT_EQ(world.runner->answeredAt().contains(made.id()), given.answers > 0) << given.name;
        EXPECT_EQ(world.runner->hasUnreadTurn(listed("claude:a")), given.unread) << given.name;
    }
}

TEST(RunnerTurns, ReadingAndEndingClearTheUnreadMark) {
    RunnerWorld world;
    world.runner->start();
    const RunningSession made = entry("claude:a");
    world.put(made);
    world.runner->isHeld = [](const RunningSession&) { return true; };
    // Running followed by waiting makes one finished turn, the shortest way to an unread mark.
    for (const auto& state : {SessionState::running(), SessionState::waitingForInput()}) {
        world.launcher.survey = [&]() -> QCoro::Task<LiveSurvey> { co_return writing(made, {}, says(state)); };
        runTask(world.runner->refreshSurvey());
    }
    ASSERT_TRUE(world.runner->hasUnreadTurn(listed("claude:a")));
    // Reading another session must leave this one's mark in place.
    world.runner->markRead(listed("claude:other"));
    EXPECT_TRUE(world.runner->hasUnreadTurn(listed("claude:a")));
    world.runner->markRead(listed("claude:a"));
    EXPECT_FALSE(world.runner->hasUnreadTurn(listed("claude:a")));

    // A new turn is opened so that the end of the process has something to clear.
    world.launcher.survey = [&]() -> QCoro::Task<LiveSurvey> { co_return writing(made, {}, says(SessionState::running())); };
    runTask(world.runner->refreshSurvey());
    EXPECT_TRUE(world.runner->isTurnUnderWay(listed("claude:a")));
    world.processes->postEnded(made.execution.ended(ExitStatus::exited(0)));
    // The end reaches the runner some time after it is posted, so the test waits until the entry
    // shows it.
    EXPECT_TRUE(runUntil([&] { return !world.runner->running(made.session)->isLive(); }));
    EXPECT_FALSE(world.runner->isTurnUnderWay(listed("claude:a")));
    EXPECT_TRUE(world.runner->answeredAt().contains(made.id())) << "only forgetting clears the answered time";
}

} // namespace
} // namespace corvane::test::runner
