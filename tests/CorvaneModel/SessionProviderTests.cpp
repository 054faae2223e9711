/*
 * Pins what a provider gets when it overrides nothing optional. MinimalProvider fills in the
 * required methods with empty answers or exceptions, and the tests then call the inherited ones
 * through it, so the values compared come from the base class. Synchronous defaults are compared
 * directly, and those that return a task go through runTask first.
 */
#include "CorvaneModel/SessionProvider.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <stdexcept>

using namespace corvane;

namespace {

// A provider that supplies only what every provider must, keeping every default.
class MinimalProvider final : public SessionProvider {
public:
    explicit MinimalProvider(ProviderID id)
        : m_id(id) {}

    ProviderID id() const override { return m_id; }
    QCoro::Task<ProviderAvailability> availability() const override {
        // co_return makes this body a coroutine, so the answer arrives through the task.
        co_return ProviderAvailability::notInstalled();
    }
    QStringList storageRoots() const override { return {}; }
    QCoro::Task<DiscoveryBatch> bootstrap(std::optional<IndexCursor>,
                                          std::shared_ptr<IndexPass>) const override {
        // Nothing in this body makes it a coroutine, so the exception leaves the call itself and
        // not a later await. A default that came to rely on bootstrap would fail its test here.
        throw std::logic_error("not used");
    }
    QCoro::Task<DiscoveryBatch> discover(std::optional<IndexCursor>, QHash<QString, IngestCursor>,
                                         std::shared_ptr<IndexPass>) const override {
        throw std::logic_error("not used");
    }
    QCoro::Task<QueryChunk> readQueries(QuerySource, std::optional<IngestCursor>) const override {
        throw std::logic_error("not used");
    }
    std::optional<QuerySource> querySource(const DiscoveredSession&) const override { return std::nullopt; }
    ConversationTurns turns(const ProviderSessionID&, const QString&, std::optional<qint64>) const override {
        return ConversationTurns::none();
    }
    LaunchSpec launchSpecNewSession(const QString&, const LaunchOptions&) const override {
        throw std::logic_error("not used");
    }
    std::optional<LaunchSpec> launchSpecResuming(const ProviderSessionID&, const QString&,
                                                 const LaunchOptions&) const override {
        return std::nullopt;
    }
    QCoro::Task<IdentityEvidence> identify(Execution) const override { throw std::logic_error("not used"); }
    // The bare co_return is needed to make this a generator; it ends without yielding a signal.
    QCoro::AsyncGenerator<StateSignal> stateSignals(Execution) const override { co_return; }
    std::optional<StateSignal> stateSignalFromHookPayload(const QByteArray&) const override {
        return std::nullopt;
    }

private:
    ProviderID m_id;
};

} // namespace

TEST(SessionProvider, DefaultUsageCheckOutcomeIgnoresTheResult) {
    const MinimalProvider codex(ProviderID::codex);
    // One result carries output and the other an error text. Both must give the same message,
    // which shows that the result plays no part in it.
    for (const CommandResult& result :
         {CommandResult{0, "{\"ok\":true}", {}, false, std::nullopt, std::nullopt},
          CommandResult{1, {}, "boom", false, std::nullopt, std::nullopt}})
        EXPECT_EQ(codex.planUsageCheckOutcome(result),
                  PlanUsageCheckOutcome::failed(QStringLiteral("Codex has no usage check")));
}

TEST(SessionProvider, DefaultsAnswerEmptyAtOnce) {
    const MinimalProvider claude(ProviderID::claudeCode);
    // The path names no file, and the default must still answer with an empty list.
    EXPECT_TRUE(
        claude.queuedPrompts(ProviderSessionID(QStringLiteral("s")), QStringLiteral("/no/such/file.jsonl"))
            .isEmpty());
    EXPECT_TRUE(claude.storageLayout().isEmpty());
    EXPECT_TRUE(claude.quietFolders().isEmpty());
    EXPECT_EQ(claude.storageSlimming(), nullptr);
    EXPECT_EQ(claude.planUsageCheck(QStringLiteral("/tmp")), std::nullopt);
    EXPECT_EQ(claude.sessionReportFromStatusLine("{}", Date(0)), std::nullopt);
    EXPECT_EQ(claude.sessionReport(ProviderSessionID(QStringLiteral("s")), QStringLiteral("/x")),
              std::nullopt);
    EXPECT_EQ(test::runTask(claude.installationUpdate()), std::nullopt);
    EXPECT_EQ(test::runTask(claude.planUsage()), std::nullopt);

    const LiveSessionSurvey survey = test::runTask(claude.liveSessions());
    // The default is an unavailable survey with a reason, not an empty complete one, so a caller
    // can tell "nothing is running" from "no way to know".
    EXPECT_EQ(survey,
              LiveSessionSurvey::unavailable(QStringLiteral("Claude Code does not report what is running")));
}
