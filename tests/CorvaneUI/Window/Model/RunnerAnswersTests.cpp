// The runner's answers and the records of running entries, which every window part may ask.

#include "CorvaneUI/Runner/RunningSession.h"
#include "CorvaneUI/Window/Model/RunnerAnswers.h"
#include "CorvaneUI/Window/Model/RunningEntries.h"

#include "support/TestSupport.h"

using namespace corvane;

// Both the runner and the machines model are passed as null pointers, which these functions
// accept, so a window part can ask without checking first.
TEST(RunnerAnswersTest, WithoutARunnerOrComputersEachAnswerIsItsQuietOne) {
    const SessionSummary row(SessionSummary::Fields{.key = *SessionKey::fromRaw("claude:a")});
    EXPECT_FALSE(RunnerAnswers::isRunning(nullptr, row));
    EXPECT_FALSE(RunnerAnswers::activity(nullptr, row));
    EXPECT_EQ(RunnerAnswers::themes(nullptr), nullptr);
    EXPECT_EQ(RunnerAnswers::theme(nullptr, row), TerminalTheme::corvaneLight());
    EXPECT_EQ(RunnerAnswers::liveState(nullptr, row), RunnerAnswers::LiveState{});

    // No computer means no badge at all, while a computer that can't be looked up still gets the
    // unknown badge, so its row is not mistaken for one of this computer.
    EXPECT_FALSE(RunnerAnswers::machineBadge(nullptr, std::nullopt));
    const MachineID other = *MachineID::fromRaw(QStringLiteral("0123456789ab"));
    EXPECT_EQ(RunnerAnswers::machineBadge(nullptr, other), MachineBadge::unknown(other));
}

TEST(RunningEntriesTest, AProvisionalRecordIsNamedForItsAgentAndPlacedInItsFolder) {
    Execution execution;
    execution.provider = ProviderID::claudeCode;
    execution.workingDirectory = QStringLiteral("/w/app");
    const SessionKey key = *SessionKey::fromRaw("claude:a");
    const SessionSummary made = RunningEntries::provisionalSummary(key, execution, Date());
    EXPECT_EQ(made.key(), key);
    EXPECT_EQ(made.workingDirectory(), std::optional<QString>(QStringLiteral("/w/app")));
    // The source marks the name as made up from what is known and not given by a person. The
    // agent's part of it comes from the execution's provider.
    EXPECT_EQ(made.displayNameSource(), SessionSummary::DisplayNameSource::projectAndDate);
    EXPECT_EQ(made.displayName(), QStringLiteral("New Claude Code session"));
}
