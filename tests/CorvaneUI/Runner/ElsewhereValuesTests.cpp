#include "CorvaneUI/Runner/ConsoleLiveState.h"
#include "CorvaneUI/Runner/ExternalSessionPrompt.h"
#include "CorvaneUI/Runner/UnansweredMachinePrompt.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace elsewhere_values_tests {

const MachineID studio = *MachineID::fromRaw(QStringLiteral("0123456789ab"));
const MachineID attic = *MachineID::fromRaw(QStringLiteral("ba9876543210"));

SessionSummary summary() {
    return SessionSummary({.key = *SessionKey::fromRaw(QStringLiteral("claude:abc"))});
}

ExternalSessionPrompt promptFor(std::optional<MachineID> machine, std::optional<Date> started,
                                std::optional<quint64> ticks) {
    LiveSessionRecord record{.pid = 41, .processStartedAt = started};
    record.processStartTicks = ticks;
    return {.session = summary(),
            .principal = {.instance = {std::move(machine), ProviderID::claudeCode}, .session = record},
            .actions = {ExternalSessionPrompt::Action::Cancel{}}};
}

LiveConversation conversation(std::optional<QString> sessionID, QString conversationID) {
    LiveConversation c{.instance = {std::nullopt, ProviderID::claudeCode}, .conversationID = conversationID};
    if (sessionID) c.sessionID = ProviderSessionID{*sessionID};
    return c;
}

TEST(ExternalSessionPromptProof, OnlyThePrincipalsOwnProcessWithAKnownStart) {
    const Date start(700'000'000);
    using Stoppable = ExternalSessionPrompt::Action::Stoppable;
    struct Case {
        const char* name;
        ExternalSessionPrompt prompt;
        ProcessRef process;
        std::optional<Stoppable> expected;
    };
    const QList<Case> cases{
        {"local", promptFor(std::nullopt, start, 9), ProcessRef::local(41),
         Stoppable{.process = ProcessRef::local(41), .startedAt = start, .startTicks = 9}},
        {"remote", promptFor(studio, start, std::nullopt), ProcessRef::remote(studio, 41),
         Stoppable{.process = ProcessRef::remote(studio, 41), .startedAt = start}},
        {"local asked, principal elsewhere", promptFor(studio, start, 9), ProcessRef::local(41),
         std::nullopt},
        {"another computer", promptFor(studio, start, 9), ProcessRef::remote(attic, 41), std::nullopt},
        {"another number", promptFor(std::nullopt, start, 9), ProcessRef::local(42), std::nullopt},
        {"no start time", promptFor(std::nullopt, std::nullopt, 9), ProcessRef::local(41), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.prompt.proof(c.process), c.expected) << c.name;
}

TEST(UnansweredMachinePromptActions, AreTryAgainThenCancel) {
    using Action = UnansweredMachinePrompt::Action;
    EXPECT_EQ(UnansweredMachinePrompt::actions(), (QList<Action>{Action::tryAgain, Action::cancel}));
    EXPECT_EQ(UnansweredMachinePrompt::title(Action::tryAgain), QStringLiteral("Try Again"));
    EXPECT_EQ(UnansweredMachinePrompt::title(Action::cancel), QStringLiteral("Cancel"));
}

TEST(ConsoleState, SessionIDIsTheOneDistinctIdItsConversationsCarry) {
    struct Case {
        const char* name;
        QSet<LiveConversation> writing;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {"none", {}, std::nullopt},
        {"one without an id", {conversation(std::nullopt, "c1")}, std::nullopt},
        {"one", {conversation("s1", "c1"), conversation(std::nullopt, "c2")}, "s1"},
        {"one id seen twice", {conversation("s1", "c1"), conversation("s1", "c2")}, "s1"},
        {"two ids", {conversation("s1", "c1"), conversation("s2", "c2")}, std::nullopt},
    };
    for (const auto& c : cases) {
        const ConsoleLiveState state{.writing = c.writing};
        const auto id = state.sessionID();
        EXPECT_EQ(id ? std::optional<QString>(id->rawValue) : std::nullopt, c.expected) << c.name;
    }
    EXPECT_FALSE(ConsoleLiveState{}.hasBridge());
    EXPECT_TRUE(ConsoleLiveState{.bridges = {"b"}}.hasBridge());
}

TEST(ConsoleState, OneStateForEachGivenConsoleAsTheSurveySawIt) {
    const ExecutionID seen = ExecutionID(QUuid::createUuid());
    const ExecutionID quiet = ExecutionID(QUuid::createUuid());
    const ExecutionID other = ExecutionID(QUuid::createUuid());
    LiveSurvey survey;
    survey.own.insert(seen, {conversation("s1", "c1")});
    survey.own.insert(other, {conversation("s2", "c2")});
    survey.registerBridges.insert(seen, {QStringLiteral("bridge")});
    const auto states = ConsoleLiveState::of({seen, quiet}, survey);
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states.value(seen),
              (ConsoleLiveState{.writing = {conversation("s1", "c1")}, .bridges = {"bridge"}}));
    EXPECT_EQ(states.value(quiet), ConsoleLiveState{});
}

} // namespace elsewhere_values_tests
