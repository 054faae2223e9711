/*
 * Checks how signs of a session's activity are read, compared and put into words. A
 * LiveSessionRecord maps its register status to a ReportedActivity, whose state and attention
 * reason together tell a blocked session from a finished turn. ExternalSession joins such a record
 * to an instance and a match kind and derives an urgency from status and quiet time;
 * ExternalSessionSurvey uses match and urgency to choose one principal session. Equality and
 * hashing are checked along the way, since the sets and comparisons here rely on them.
 */
#include "CorvaneModel/Providers/ExternalSession.h"
#include "CorvaneModel/Providers/LiveSessionRecord.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Sessions/SessionStatus.h"
#include "CorvaneModel/Sessions/StateSignal.h"
#include "support/TestSupport.h"

#include <QSet>

using namespace corvane;

namespace {
ReportedActivity activity(SessionState state, std::optional<AttentionReason> attention = std::nullopt) {
    return {std::move(state), std::move(attention)};
}

// The pid is fixed because a later test expects 4242 back from process(). Fields not set here keep
// their defaults, so there is no transcript activity or conversation unless a test adds it.
LiveSessionRecord record(std::optional<LiveSessionRecord::Status> status,
                         std::optional<Date> updatedAt = std::nullopt) {
    LiveSessionRecord r;
    r.pid = 4242;
    r.status = status;
    r.updatedAt = updatedAt;
    return r;
}

ExternalSession external(ExternalSession::Match match, LiveSessionRecord r) {
    return {ProviderInstance::local(ProviderID::claudeCode), match, std::move(r),
            ExternalSession::Holder::agent};
}
} // namespace

TEST(ReportedActivity, TellsBlockedWaitingAndFinishedTurns) {
    const auto asked = activity(SessionState::waitingForInput(), AttentionReason::waitingForInput());
    EXPECT_TRUE(asked.isBlocked());
    EXPECT_TRUE(asked.isWaitingForPerson());
    EXPECT_FALSE(asked.isFinishedTurn());

    // The state is the same as above and only the attention reason is gone. That alone turns a
    // blocked session into a finished turn, and either way it waits for the person.
    const auto done = activity(SessionState::waitingForInput());
    EXPECT_FALSE(done.isBlocked());
    EXPECT_TRUE(done.isWaitingForPerson());
    EXPECT_TRUE(done.isFinishedTurn());

    EXPECT_TRUE(activity(SessionState::exited(ExitStatus::exited(1)),
                         AttentionReason::exitedUnexpectedly(ExitStatus::exited(1)))
                    .isBlocked());
    EXPECT_FALSE(activity(SessionState::running()).isWaitingForPerson());
}

TEST(ReportedActivity, LouderPrefersAttentionThenWorkThenTheFirst) {
    // The state is idle, so this wins over running only because attention is compared before
    // state.
    const auto attention = activity(SessionState::idle(), AttentionReason::permissionRequested());
    const auto running = activity(SessionState::running());
    const auto otherRunning = activity(SessionState::running(), std::nullopt);
    const auto idle = activity(SessionState::idle());
    const auto exited = activity(SessionState::exited());

    EXPECT_EQ(ReportedActivity::louder(attention, running), attention);
    EXPECT_EQ(ReportedActivity::louder(idle, running), running);
    EXPECT_EQ(ReportedActivity::louder(running, idle), running);
    EXPECT_EQ(ReportedActivity::louder(idle, exited), idle);
    EXPECT_EQ(ReportedActivity::louder(running, attention), attention);
    EXPECT_EQ(ReportedActivity::louder(idle, attention), attention);
    // Between equals the first wins, whichever object it is.
    const auto second = activity(SessionState::waitingForInput(), AttentionReason::waitingForInput());
    EXPECT_EQ(ReportedActivity::louder(attention, second), attention);
    EXPECT_EQ(ReportedActivity::louder(running, otherRunning), running);
}

TEST(SessionState, ExitStatusIsPartOfTheValue) {
    // No exit status and a status that is unknown are two different values.
    EXPECT_NE(SessionState::exited(), SessionState::exited(ExitStatus::unknown()));
    EXPECT_EQ(SessionState::exited(ExitStatus::exited(2)).exitStatus(), ExitStatus::exited(2));
    // Four entries go in, but exited() is there twice, so three remain. This needs qHash to agree
    // with equality.
    EXPECT_EQ(QSet<SessionState>({SessionState::exited(), SessionState::exited(ExitStatus::unknown()),
                                  SessionState::exited(), SessionState::idle()})
                  .size(),
              3);
    EXPECT_EQ(AttentionReason::permissionRequested().summary(), QStringLiteral("Needs permission"));
    EXPECT_EQ(AttentionReason::waitingForInput().summary(), QStringLiteral("Needs an answer"));
    EXPECT_EQ(AttentionReason::exitedUnexpectedly(ExitStatus::signalled(9)).summary(),
              QStringLiteral("Exited unexpectedly"));

    const SessionStatus status{*SessionKey::fromRaw(QStringLiteral("claude:a")), SessionState::running(),
                               IdentityConfidence::likely, std::nullopt, Date(1)};
    SessionStatus other = status;
    other.attention = AttentionReason::waitingForInput();
    EXPECT_NE(status, other);
}

TEST(StateSignal, ComparesKindsByCaseAndPayload) {
    using Kind = StateSignal::Kind;
    EXPECT_EQ(Kind::sessionStart(QStringLiteral("resume")).source(), QStringLiteral("resume"));
    EXPECT_EQ(Kind::sessionStart(QStringLiteral("x")).reason(), std::nullopt);
    EXPECT_NE(Kind::sessionStart(QStringLiteral("x")), Kind::sessionEnd(QStringLiteral("x")));
    // An absent payload differs from a present one, even when the present string is null.
    EXPECT_NE(Kind::sessionStart(), Kind::sessionStart(QString()));
    EXPECT_NE(Kind::notification(StateSignal::Notice::other(QStringLiteral("a"))),
              Kind::notification(StateSignal::Notice::other(QStringLiteral("b"))));
    const StateSignal signal{Kind::notification(StateSignal::Notice::idlePrompt()),
                             ProviderSessionID(QStringLiteral("s")), std::nullopt, Date(2)};
    EXPECT_EQ(signal.kind.notice()->kind(), StateSignal::Notice::Kind::idlePrompt);
    EXPECT_EQ(QSet<StateSignal>({signal, signal}).size(), 1);
}

TEST(LiveSessionRecord, MapsTheRegisterStatusToAnActivity) {
    using Status = LiveSessionRecord::Status;
    const auto permission =
        activity(SessionState::waitingForPermission(), AttentionReason::permissionRequested());
    const auto question = activity(SessionState::waitingForInput(), AttentionReason::waitingForInput());
    // A waiting record asks for permission when its text contains that word in any case, as in
    // "tool PERMISSION to run". Other text, or none, counts as a question.
    const struct {
        std::optional<Status> status;
        std::optional<QString> waitingFor;
        std::optional<ReportedActivity> expected;
    } cases[] = {
        {Status::busy, std::nullopt, activity(SessionState::running())},
        {Status::idle, std::nullopt, activity(SessionState::waitingForInput())},
        {Status::waiting, QStringLiteral("tool PERMISSION to run"), permission},
        {Status::waiting, QStringLiteral("Permission"), permission},
        {Status::waiting, QStringLiteral("an answer"), question},
        {Status::waiting, std::nullopt, question},
        {Status::shell, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, activity(SessionState::idle())},
    };
    for (const auto& c : cases) {
        LiveSessionRecord r = record(c.status);
        r.waitingFor = c.waitingFor;
        // Set in every row, yet only the row without a status may return it. The shell row must
        // give nothing instead of falling back to it.
        r.transcriptActivity = activity(SessionState::idle());
        EXPECT_EQ(r.reportedActivity(), c.expected)
            << c.waitingFor.value_or(QStringLiteral("-")).toStdString();
    }
    // Idle in the register means the turn is over, so it becomes waitingForInput without attention
    // and not SessionState::idle().
    EXPECT_TRUE(record(Status::idle).reportedActivity()->isFinishedTurn());
    EXPECT_EQ(record(std::nullopt).reportedActivity(), std::nullopt);

    EXPECT_EQ(fromRaw<Status>(QStringLiteral("waiting")), Status::waiting);
    EXPECT_EQ(fromRaw<Status>(QStringLiteral("Busy")), std::nullopt);
    EXPECT_EQ(toRaw(Status::shell), QStringLiteral("shell"));
}

TEST(LiveSessionRecord, RemoteControlLinkNeedsAConversation) {
    LiveSessionRecord r = record(std::nullopt);
    EXPECT_EQ(r.remoteControlURL(), std::nullopt);
    // An ID that is set but empty counts as no conversation; otherwise the link would end right
    // after "session_".
    r.conversationID = QString();
    EXPECT_EQ(r.remoteControlURL(), std::nullopt);
    r.conversationID = QStringLiteral("01ABcd");
    EXPECT_EQ(r.remoteControlURL(), QUrl(QStringLiteral("https://claude.ai/code/session_01ABcd")));
    // An ID with a space gives no link at all, rather than one with the space escaped.
    r.conversationID = QStringLiteral("a b");
    EXPECT_EQ(r.remoteControlURL(), std::nullopt);
}

TEST(LiveSessionSurvey, CoverageShortfall) {
    using Coverage = LiveSessionSurvey::Coverage;
    EXPECT_TRUE(Coverage::complete().isConclusive());
    EXPECT_EQ(Coverage::complete().shortfall(), std::nullopt);
    // Partial coverage is inconclusive even when it names 0 unreadable entries.
    EXPECT_FALSE(Coverage::partial(0, 5).isConclusive());
    EXPECT_EQ(Coverage::partial(0, 5).shortfall(), QStringLiteral("0 of 5 entries could not be read"));
    EXPECT_EQ(Coverage::partial(12, 340).shortfall(), QStringLiteral("12 of 340 entries could not be read"));
    // A survey of processes counts processes.
    const Coverage processes = Coverage::partial(2, 3, Coverage::Counted::processes);
    EXPECT_EQ(processes.shortfall(), QStringLiteral("2 of 3 processes could not be read"));
    // The numbers are equal and only the counted things differ, so those must be part of equality.
    EXPECT_NE(processes, Coverage::partial(2, 3));
    const LiveSessionSurvey survey = LiveSessionSurvey::unavailable(QStringLiteral("no register"));
    EXPECT_TRUE(survey.records.isEmpty());
    EXPECT_EQ(survey.coverage.shortfall(), QStringLiteral("no register"));
    EXPECT_FALSE(survey.coverage.isConclusive());
}

TEST(ExternalSession, UrgencyFollowsStatusAndQuietTime) {
    using Status = LiveSessionRecord::Status;
    using Urgency = ExternalSession::Urgency;
    const Date now(10000);
    // Idle turns dormant at 900 seconds of quiet, inclusive: 900 gives dormant and 899 gives idle.
    // An idle record with no time at all counts as dormant too, and without a status the urgency
    // is unknown however recent the update.
    const struct {
        std::optional<Status> status;
        std::optional<Date> updatedAt;
        Urgency expected;
    } cases[] = {
        {std::nullopt, now, Urgency::unknown},
        {Status::busy, std::nullopt, Urgency::active},
        {Status::shell, std::nullopt, Urgency::active},
        {Status::waiting, std::nullopt, Urgency::waiting},
        {Status::idle, std::nullopt, Urgency::dormant},
        {Status::idle, now.addingSeconds(-900), Urgency::dormant},
        {Status::idle, now.addingSeconds(-899), Urgency::idle},
        {Status::idle, now.addingSeconds(60), Urgency::idle},
    };
    for (const auto& c : cases)
        EXPECT_EQ(external(ExternalSession::Match::sameThread, record(c.status, c.updatedAt)).urgency(now),
                  c.expected);

    const auto future =
        external(ExternalSession::Match::sameThread, record(Status::idle, now.addingSeconds(60)));
    // Quiet time is not clamped at zero. A record dated 60 seconds ahead gives -60, which is below
    // 900, and so it ranks as idle in the table above.
    EXPECT_EQ(future.quietFor(now), -60.0);
    // The order of the urgencies carries meaning, as principal() prefers the higher one.
    EXPECT_LT(Urgency::waiting, Urgency::active);
}

TEST(ExternalSession, ProcessLivesOnTheInstanceMachine) {
    auto session = external(ExternalSession::Match::sameConversation, record(std::nullopt));
    EXPECT_EQ(session.process(), ProcessRef::local(4242));
    EXPECT_TRUE(session.wouldShareOneTranscript());
    const MachineID m = *MachineID::fromRaw(QStringLiteral("0123456789ab"));
    // Only the instance changes and the pid stays 4242, so process() must take the machine from
    // the instance.
    session.instance = ProviderInstance{m, ProviderID::codex};
    EXPECT_EQ(session.process(), ProcessRef::remote(m, 4242));
    EXPECT_EQ(session.provider(), ProviderID::codex);
}

TEST(ExternalSessionSurvey, ClearInconclusiveAndPrincipal) {
    using Coverage = LiveSessionSurvey::Coverage;
    using Match = ExternalSession::Match;
    using Status = LiveSessionRecord::Status;
    const Date now(5000);

    EXPECT_TRUE((ExternalSessionSurvey{{}, Coverage::complete(), now, std::nullopt}).isClear());
    // Coverage is complete and the list is empty, but the failure text keeps the survey from being
    // clear. It isn't inconclusive either, so a caller that asks only these two questions must
    // allow for both being false.
    const ExternalSessionSurvey noAnswer{{}, Coverage::complete(), now, QStringLiteral("timed out")};
    EXPECT_FALSE(noAnswer.isClear());
    EXPECT_FALSE(noAnswer.isInconclusive());
    EXPECT_TRUE((ExternalSessionSurvey{{}, Coverage::partial(0, 1), now, std::nullopt}).isInconclusive());
    EXPECT_EQ(noAnswer.principal(now), std::nullopt);

    const auto activeThread = external(Match::sameThread, record(Status::busy));
    const auto dormantConversation = external(Match::sameConversation, record(Status::idle));
    const ExternalSessionSurvey mixed{
        {activeThread, dormantConversation}, Coverage::partial(1, 2), now, std::nullopt};
    // Once a session has been found, partial coverage no longer makes the survey inconclusive.
    EXPECT_FALSE(mixed.isClear());
    EXPECT_FALSE(mixed.isInconclusive());
    // The match kind is compared before urgency: the same conversation wins although dormant,
    // against a busy session of the same thread that comes first in the list.
    EXPECT_EQ(mixed.principal(now), dormantConversation);

    auto firstWaiting = external(Match::sameThread, record(Status::waiting));
    auto secondWaiting = firstWaiting;
    // Without a pid of its own this copy would equal firstWaiting, and the comparison below
    // couldn't tell which one was returned.
    secondWaiting.session.pid = 7;
    auto louder = external(Match::sameThread, record(Status::busy));
    louder.session.pid = 8;
    EXPECT_EQ(
        (ExternalSessionSurvey{{firstWaiting, secondWaiting}, Coverage::complete(), now, {}}).principal(now),
        firstWaiting);
    // The active session stands last and still wins, because active ranks above waiting; position
    // only settles ties.
    EXPECT_EQ((ExternalSessionSurvey{{firstWaiting, secondWaiting, louder}, Coverage::complete(), now, {}})
                  .principal(now),
              louder);
    // A thread match never replaces a match of the very conversation, however urgent.
    EXPECT_EQ(
        (ExternalSessionSurvey{{dormantConversation, louder}, Coverage::complete(), now, {}}).principal(now),
        dormantConversation);
}
