/*
 * Tests the rules for taking over a conversation held by a run outside the app. takeover::actions
 * turns the principal run, the matching runs, a pane and a proof predicate into an ordered list,
 * which the table compares by its ids. canProveStart tells whether a run's start can be proved at
 * all, and isProvenProcess whether a process found later is the one a Stoppable describes. Helpers
 * that alter a session take it by value, so shared runs stay as they were.
 */
#include "CorvaneUI/Runner/TakeoverRules.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace takeover_rules_tests {

using Action = ExternalSessionPrompt::Action;
using Stoppable = Action::Stoppable;
using Holder = ExternalSession::Holder;
using Match = ExternalSession::Match;

const Date now(800'000'000);
const MachineID studio = *MachineID::fromRaw(QStringLiteral("0123456789ab"));

// By default a Claude Code run on this computer that may be stopped: idle, started 600 s before
// now and last updated 60 s before. busy() and withoutStart() each take away one condition for
// stopping.
ExternalSession outside(qint32 pid, Match match = Match::sameConversation, Holder holder = Holder::agent) {
    LiveSessionRecord record{.pid = pid, .processStartedAt = Date(now.secondsSinceReference() - 600)};
    record.status = LiveSessionRecord::Status::idle;
    record.updatedAt = Date(now.secondsSinceReference() - 60);
    return {.instance = {std::nullopt, ProviderID::claudeCode},
            .match = match,
            .session = record,
            .holder = holder};
}
ExternalSession busy(ExternalSession session) {
    session.session.status = LiveSessionRecord::Status::busy;
    return session;
}
ExternalSession withoutStart(ExternalSession session) {
    session.session.processStartedAt.reset();
    return session;
}
ExternalSession withLink(ExternalSession session) {
    session.session.conversationID = QStringLiteral("01ABCDEF");
    return session;
}
ExternalSession codex(ExternalSession session) {
    session.instance.provider = ProviderID::codex;
    return session;
}

// Reads the start time without asking, so it must not get a session made by withoutStart(). The
// ticks are passed on as they are, set or not.
Stoppable proofOf(const ExternalSession& session) {
    return {.process = session.process(),
            .startedAt = *session.session.processStartedAt,
            .startTicks = session.session.processStartTicks};
}

QStringList ids(const QList<Action>& actions) {
    QStringList list;
    for (const auto& action : actions)
        list.append(action.id());
    return list;
}

// Agrees to any session, so the table shows the other conditions for stopping on their own.
bool provable(const ExternalSession&) {
    return true;
}

// Stopping is offered for the whole set or not at all: with 101 idle but 102 busy or without a
// start time, only cancel is left, not stop:101. A Codex service gets neither here nor stop, even
// with a pane, and resume depends on resumesInCodex. A principal in another part of the thread
// gets second in place of stop, even beside run 102, which could be stopped on its own.
TEST(TakeoverActions, OfferWhatTheOutsideRunsAllow) {
    const ExternalSession a = outside(101);
    const ExternalSession b = outside(102);
    const ExternalSession service = codex(outside(103, Match::sameConversation, Holder::codexService));
    const ExternalSession thread = outside(104, Match::sameThread);
    const QString pane = QStringLiteral("work:@1.%2");
    struct Case {
        const char* name;
        ExternalSession principal;
        QList<ExternalSession> matches;
        std::optional<QString> pane;
        bool resumesInCodex = false;
        // Ids in the order offered. They name what an action works on: here:101:work:@1.%2 is
        // process 101 and its pane, stop:101,102 both processes in the order of the matches.
        QStringList expected;
    };
    const QList<Case> cases{
        {"one agent with its pane", a, {a}, pane, false, {"here:101:work:@1.%2", "stop:101", "cancel"}},
        {"no pane found", a, {a}, std::nullopt, false, {"stop:101", "cancel"}},
        {"two stoppable agents, in order",
         a,
         {a, b},
         pane,
         false,
         {"here:101:work:@1.%2", "stop:101,102", "cancel"}},
        {"one of two is mid-turn", a, {a, busy(b)}, std::nullopt, false, {"cancel"}},
        {"a match without a start time", a, {a, withoutStart(b)}, std::nullopt, false, {"cancel"}},
        {"a web link",
         withLink(a),
         {withLink(a)},
         std::nullopt,
         false,
         {"web:https://claude.ai/code/session_01ABCDEF", "stop:101", "cancel"}},
        {"the service never opens here", service, {service}, pane, true, {"resume", "cancel"}},
        {"the service, agent cannot resume beside it", service, {service}, pane, false, {"cancel"}},
        {"an agent beside the service", a, {a, service}, std::nullopt, true, {"resume", "cancel"}},
        {"another part of the thread",
         thread,
         {thread},
         pane,
         true,
         {"here:104:work:@1.%2", "second", "cancel"}},
        {"thread principal beside a stoppable same conversation",
         thread,
         {thread, b},
         std::nullopt,
         true,
         {"second", "cancel"}},
    };
    for (const auto& c : cases) {
        const auto list = takeover::actions(c.principal, c.matches, now, c.pane, c.resumesInCodex, provable);
        EXPECT_EQ(ids(list), c.expected) << c.name;
        EXPECT_TRUE(list.last().is<Action::Cancel>()) << c.name;
    }
}

// The same run without a pane gets stop:101 when the predicate agrees, so the predicate alone
// takes the stop away.
TEST(TakeoverActions, AProcessThatCannotBeProvedIsNotOffered) {
    const ExternalSession a = outside(101);
    const auto list =
        takeover::actions(a, {a}, now, std::nullopt, false, [](const ExternalSession&) { return false; });
    EXPECT_EQ(ids(list), QStringList{"cancel"});
}

TEST(TakeoverActions, StopAndResumeCarriesEachProof) {
    ExternalSession a = outside(101);
    // Only this run has ticks, so the comparison below covers one proof with ticks and one with
    // the date alone.
    a.session.processStartTicks = 4242;
    const ExternalSession b = outside(102);
    const auto list = takeover::actions(a, {a, b}, now, std::nullopt, false, provable);
    ASSERT_TRUE(list.first().is<Action::StopAndResume>());
    EXPECT_EQ(list.first().as<Action::StopAndResume>()->processes,
              (QList<Stoppable>{proofOf(a), proofOf(b)}));
    EXPECT_EQ(list.first().title(), QStringLiteral("Stop Them and Resume Here…"));
    EXPECT_TRUE(list.first().isConsequential());
}

TEST(TakeoverActions, ActionTitlesAndIdentities) {
    // A process on another computer appears in the ids as number@machine, here 7@0123456789ab, a
    // local one as the number alone. Equal numbers on two computers thus stay apart.
    const ProcessRef remote = ProcessRef::remote(studio, 7);
    const Stoppable proof{.process = remote, .startedAt = now};
    struct Case {
        Action action;
        QString id;
        QString title;
        bool consequential;
    };
    const QList<Case> cases{
        {Action::OpenHere{.tmuxTarget = "s:@1.%1", .process = remote}, "here:7@0123456789ab:s:@1.%1",
         "Open Here", false},
        {Action::OpenOnWeb{.url = QUrl("https://claude.ai/code/session_x")},
         "web:https://claude.ai/code/session_x", "Open on claude.ai", false},
        {Action::StopAndResume{.processes = {proof}}, "stop:7@0123456789ab", "Stop It and Resume Here…",
         true},
        {Action::ResumeAfterCodex{}, "resume", "Resume Here", false},
        {Action::StartSecondAgent{}, "second", "Start a Second Agent…", true},
        {Action::Cancel{}, "cancel", "Cancel", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.action.id(), c.id);
        EXPECT_EQ(c.action.title(), c.title) << c.id.toStdString();
        EXPECT_EQ(c.action.isConsequential(), c.consequential) << c.id.toStdString();
    }
}

// A run on this computer passes with or without ticks. Elsewhere the system decides: linux and an
// unknown system need ticks, darwin needs them absent. The session's own pidDomain goes before the
// computer's system: linux without ticks fails although the system given is darwin, whose rule
// accepts a run without ticks.
TEST(TakeoverProofs, StartsAreProvedByWhatTheSystemRecords) {
    const auto on = [](std::optional<MachineID> machine, std::optional<quint64> ticks,
                       std::optional<QString> domain) {
        ExternalSession session = outside(9);
        session.instance.machine = std::move(machine);
        session.session.processStartTicks = ticks;
        session.session.pidDomain = std::move(domain);
        return session;
    };
    struct Case {
        const char* name;
        ExternalSession session;
        std::optional<QString> system;
        bool expected;
    };
    const QList<Case> cases{
        {"this computer with ticks", on(std::nullopt, 77, std::nullopt), std::nullopt, true},
        {"this computer without ticks", on(std::nullopt, std::nullopt, std::nullopt), std::nullopt, true},
        {"darwin by its domain, without ticks", on(studio, std::nullopt, "darwin"), std::nullopt, true},
        {"darwin by its domain, with ticks", on(studio, 77, "darwin"), std::nullopt, false},
        {"darwin by the computer's facts, with ticks", on(studio, 77, std::nullopt), "darwin", false},
        {"linux with ticks", on(studio, 77, "linux"), std::nullopt, true},
        {"linux without ticks", on(studio, std::nullopt, "linux"), "darwin", false},
        {"unknown system with ticks", on(studio, 77, std::nullopt), std::nullopt, true},
        {"unknown system without ticks", on(studio, std::nullopt, std::nullopt), std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(takeover::canProveStart(c.session, c.system), c.expected) << c.name;
}

// Machine and process number have to agree first. If both sides have ticks, these alone decide:
// 500 against 500 holds with dates 30 s apart, 501 against 500 fails with equal dates. Otherwise
// the dates must be close: 1.5 s either way passes, 2.5 s does not, and a missing date fails.
TEST(TakeoverProofs, ASurvivorIsTheProvenProcessOnlyWithinTwoSeconds) {
    const double start = now.secondsSinceReference() - 600;
    const Stoppable proof{.process = ProcessRef::remote(studio, 9), .startedAt = Date(start)};
    // The offset is in seconds from the proof's start, negative for earlier. Passing nullopt
    // removes the start time that outside() sets, which is not the same as an offset of 0.
    const auto match = [&](std::optional<MachineID> machine, qint32 pid, std::optional<double> offset,
                           std::optional<quint64> ticks = std::nullopt) {
        ExternalSession session = outside(pid);
        session.instance.machine = std::move(machine);
        session.session.processStartedAt =
            offset ? std::optional<Date>(Date(start + *offset)) : std::optional<Date>();
        session.session.processStartTicks = ticks;
        return session;
    };
    // A copy, as proof itself has to stay without ticks for the case where only one side has them.
    Stoppable ticked = proof;
    ticked.startTicks = 500;
    struct Case {
        const char* name;
        ExternalSession match;
        Stoppable proof;
        bool expected;
    };
    const QList<Case> cases{
        {"1.5 s away", match(studio, 9, 1.5), proof, true},
        {"1.5 s before", match(studio, 9, -1.5), proof, true},
        {"2.5 s away", match(studio, 9, 2.5), proof, false},
        {"no start time", match(studio, 9, std::nullopt), proof, false},
        {"another number", match(studio, 10, 0.0), proof, false},
        {"this computer", match(std::nullopt, 9, 0.0), proof, false},
        {"equal ticks beat a distant date", match(studio, 9, 30.0, 500), ticked, true},
        {"other ticks beat a near date", match(studio, 9, 0.0, 501), ticked, false},
        {"ticks on one side only fall back to the date", match(studio, 9, 1.0, 501), proof, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(takeover::isProvenProcess(c.match, c.proof), c.expected) << c.name;
}

} // namespace takeover_rules_tests
