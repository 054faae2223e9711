/*
 * Checks what a provider answers when it implements only what it must. The defaults report
 * "nothing" through empty lists, a null pointer or missing optionals, so callers can ask any
 * provider without knowing what it supports. Where a reason is given, it contains the provider's
 * display name.
 */
#include "CorvaneModel/Providers/SessionProvider.h"
#include "support/Coroutines.h"
#include "support/MinimalProvider.h"
#include "support/TestSupport.h"

#include <stdexcept>

using namespace corvane;
using corvane::test::MinimalProvider;

TEST(SessionProvider, DefaultUsageCheckOutcomeIgnoresTheResult) {
    const MinimalProvider codex(ProviderID::codex);
    // The two results differ in code and output, yet the answer is the same, so the default does
    // not read them.
    for (const CommandResult& result :
         {CommandResult{0, "{\"ok\":true}", {}, false, std::nullopt, std::nullopt},
          CommandResult{1, {}, "boom", false, std::nullopt, std::nullopt}})
        EXPECT_EQ(codex.planUsageCheckOutcome(result),
                  PlanUsageCheckOutcome::failed(QStringLiteral("Codex has no usage check")));
}

TEST(SessionProvider, DefaultsAnswerEmptyAtOnce) {
    const MinimalProvider claude(ProviderID::claudeCode);
    // The path names no existing file, and the answer is still an empty list, not an error.
    EXPECT_TRUE(
        claude.queuedPrompts(ProviderSessionID(QStringLiteral("s")), QStringLiteral("/no/such/file.jsonl"))
            .isEmpty());
    EXPECT_TRUE(claude.storageLayout().isEmpty());
    EXPECT_TRUE(claude.quietFolders().isEmpty());
    // This default is a null pointer, so callers must test it before use.
    EXPECT_EQ(claude.storageSlimming(), nullptr);
    EXPECT_EQ(claude.planUsageCheck(QStringLiteral("/tmp")), std::nullopt);
    EXPECT_EQ(claude.sessionReportFromStatusLine("{}", Date(0)), std::nullopt);
    EXPECT_EQ(claude.sessionReport(ProviderSessionID(QStringLiteral("s")), QStringLiteral("/x")),
              std::nullopt);
    // Some defaults are coroutines; runTask gives their result back to this plain test.
    EXPECT_EQ(test::runTask(claude.installationUpdate()), std::nullopt);
    EXPECT_EQ(test::runTask(claude.planUsage()), std::nullopt);

    const LiveSessionSurvey survey = test::runTask(claude.liveSessions());
    // The survey says it is unavailable, which keeps "cannot tell" apart from "nothing is
    // running".
    EXPECT_EQ(survey,
              LiveSessionSurvey::unavailable(QStringLiteral("Claude Code does not report what is running")));
}
