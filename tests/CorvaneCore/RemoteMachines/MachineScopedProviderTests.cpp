/*
 * Checks that MachineScopedProvider puts its machine's identity on the keys a base provider hands
 * out and takes it off again when they come back. Session keys carry it as a suffix
 * ("claude:abc@linux:aaaa:uid:1") and source keys as a prefix ("linux:aaaa:uid:1/claude:history").
 * A RecordingBase under the provider returns scripted values and notes the keys it was asked with,
 * so each test can look at both sides of the translation. The last test covers what the provider
 * declines whatever its base would answer.
 */
#include "CorvaneCore/RemoteMachines/MachineScopedProvider.h"

#include "support/Coroutines.h"
#include "support/MinimalProvider.h"

#include <gtest/gtest.h>

namespace corvane {
namespace scoped_provider_tests {

using test::runTask;

// The machine the provider under test is scoped to. The other one stands for keys that belong
// elsewhere.
const MachineID here = MachineID::fromIdentity(QStringLiteral("linux:aaaa:uid:1"));
const MachineID other = MachineID::fromIdentity(QStringLiteral("linux:bbbb:uid:2"));

SessionKey key(const QString& text) {
    // Reads the optional without a check, so the text must be a valid raw session key.
    return *SessionKey::fromRaw(text);
}
DiscoveredSession session(const QString& text) {
    return DiscoveredSession{.key = key(text), .lastActivityAt = Date()};
}
QString at(const MachineID& machine) {
    return QLatin1Char('@') + machine.rawValue();
}

// Answers what the test scripted and notes what it was asked with; declines nothing by itself.
class RecordingBase final : public test::MinimalProvider {
public:
    RecordingBase()
        : MinimalProvider(ProviderID::claudeCode) {}

    // Mutable because the provider's methods are const and still have to note what they were
    // asked.
    mutable QStringList askedCursorKeys;
    mutable QString askedSourceKey;
    // Begins with a key no test asks for, so a call that never arrived cannot pass for a match.
    mutable SessionKey askedSessionKey = key(QStringLiteral("claude:none"));
    DiscoveryBatch batch;
    QueryChunk chunk;
    std::optional<QuerySource> source;
    IdentityEvidence evidence;

    QCoro::Task<DiscoveryBatch> discover(std::optional<IndexCursor>, SourceCursors cursors,
                                         std::shared_ptr<IndexPass>) const override {
        askedCursorKeys = cursors.stamps().keys();
        // The keys come out of a hash in no fixed order. Sorting them makes the list comparable.
        askedCursorKeys.sort();
        co_return batch;
    }
    QCoro::Task<QueryChunk> readQueries(QuerySource asked, std::optional<IngestCursor>) const override {
        askedSourceKey = asked.key;
        co_return chunk;
    }
    std::optional<QuerySource> querySource(const DiscoveredSession& session) const override {
        askedSessionKey = session.key;
        return source;
    }
    QCoro::Task<IdentityEvidence> identify(Execution) const override { co_return evidence; }
    // This and the usage check below give real answers, so an empty result from the scoped
    // provider shows that it declined by itself and did not pass the call on.
    QStringList quietFolders() const override { return {QStringLiteral("cache")}; }
    std::optional<Command> planUsageCheck(const QString&) const override { return Command{}; }
};

struct Fixture {
    // Declared before the provider, which is built from it. The test keeps this pointer to script
    // the base after the provider exists.
    std::shared_ptr<RecordingBase> base = std::make_shared<RecordingBase>();
    MachineScopedProvider provider{here, base};
};

TEST(MachineScopedProvider, QualifiesEveryKeyItHandsOutAndStripsThoseComingBack) {
    Fixture fixture;
    const DiscoveredSession plain = session(QStringLiteral("claude:abc"));
    // Already carries the other machine's suffix, to see whether it is replaced or a second one is
    // added.
    const DiscoveredSession elsewhere = session(QStringLiteral("claude:def") + at(other));
    QueryChunk chunk;
    chunk.source.key = QStringLiteral("claude:history");
    chunk.queries.insert(key(QStringLiteral("claude:abc")), {UserQuery(1, QStringLiteral("hi"))});
    fixture.base->batch.sessions = {plain, elsewhere};
    fixture.base->batch.queryChunks = {chunk};

    // One cursor of this machine, one of another and one without a prefix. The base must see the
    // first alone, as "claude:history".
    SourceCursors cursors(
        QHash<QString, IngestCursor>{{here.rawValue() + QStringLiteral("/claude:history"), {}},
                                     {other.rawValue() + QStringLiteral("/claude:x"), {}},
                                     {QStringLiteral("claude:bare"), {}}});
    const DiscoveryBatch batch = runTask(fixture.provider.discover(std::nullopt, cursors, nullptr));
    EXPECT_EQ(fixture.base->askedCursorKeys, QStringList{QStringLiteral("claude:history")})
        << "only this computer's sources reach the base, without their prefix";
    ASSERT_EQ(batch.sessions.size(), 2);
    EXPECT_EQ(batch.sessions[0].key.rawValue(), QStringLiteral("claude:abc") + at(here));
    // "claude:def@linux:bbbb:uid:2" becomes "claude:def@linux:aaaa:uid:1": the old suffix goes
    // before the new one is put on.
    EXPECT_EQ(batch.sessions[1].key.rawValue(), QStringLiteral("claude:def") + at(here)) << "re-qualified";
    ASSERT_EQ(batch.queryChunks.size(), 1);
    EXPECT_EQ(batch.queryChunks[0].source.key, here.rawValue() + QStringLiteral("/claude:history"));
    EXPECT_TRUE(batch.queryChunks[0].queries.contains(key(QStringLiteral("claude:abc") + at(here))));

    // With no cursor of this machine the base is still asked, but with an empty set. Nothing
    // foreign is handed down in its place.
    SourceCursors foreign(QHash<QString, IngestCursor>{{other.rawValue() + QStringLiteral("/claude:x"), {}},
                                                       {QStringLiteral("claude:bare"), {}}});
    runTask(fixture.provider.discover(std::nullopt, foreign, nullptr));
    EXPECT_TRUE(fixture.base->askedCursorKeys.isEmpty());
}

TEST(MachineScopedProvider, ASessionsPromptSourceRoundTripsToTheBasesOwnKey) {
    Fixture fixture;
    // Written the way the base knows it, without a machine in the key.
    fixture.base->source = QuerySource{QStringLiteral("claude:history"), ProviderID::claudeCode,
                                       QuerySource::Kind::sharedHistory, QStringLiteral("/h")};
    const DiscoveredSession qualified = session(QStringLiteral("claude:abc") + at(here));
    const auto source = fixture.provider.querySource(qualified);
    // The suffix was taken off before the base was asked, so it looks up its own key.
    EXPECT_EQ(fixture.base->askedSessionKey.rawValue(), QStringLiteral("claude:abc"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->key, here.rawValue() + QStringLiteral("/claude:history"));
    // The key alone is rewritten here; the location stays the base's.
    EXPECT_EQ(source->url, QStringLiteral("/h"));

    fixture.base->chunk.source = *fixture.base->source;
    // The second half of the trip: the qualified key goes in, the base is asked for
    // "claude:history", and the chunk comes back under the qualified key again.
    const QueryChunk read = runTask(fixture.provider.readQueries(*source, std::nullopt));
    EXPECT_EQ(fixture.base->askedSourceKey, QStringLiteral("claude:history"));
    EXPECT_EQ(read.source.key, source->key);

    QuerySource bare = *fixture.base->source;
    const QueryChunk unprefixed = runTask(fixture.provider.readQueries(bare, std::nullopt));
    EXPECT_EQ(fixture.base->askedSourceKey, QStringLiteral("claude:history")) << "passed unchanged";
    EXPECT_EQ(unprefixed.source.key, source->key) << "and still comes back prefixed";

    // A base without a source for the session stays without one, and no key is made up for it.
    fixture.base->source.reset();
    EXPECT_FALSE(fixture.provider.querySource(qualified));
}

TEST(MachineScopedProvider, TwoBaseListsThatMeetInOneKeyKeepOneWhole) {
    Fixture fixture;
    QueryChunk chunk;
    const UserQuery first(1, QStringLiteral("first"));
    const UserQuery second(2, QStringLiteral("second"));
    chunk.queries.insert(key(QStringLiteral("claude:abc")), {first});
    // Both keys turn into "claude:abc" at this machine, so two lists compete for one entry.
    chunk.queries.insert(key(QStringLiteral("claude:abc") + at(other)), {second, second});
    const QueryChunk qualified = fixture.provider.qualified(chunk);
    ASSERT_EQ(qualified.queries.size(), 1);
    const QList<UserQuery> kept = qualified.queries.value(key(QStringLiteral("claude:abc") + at(here)));
    // Which list wins depends on the order of the hash, so both are accepted. A mix of the two,
    // with three queries, is not, and the repeated query must not be folded into one.
    EXPECT_TRUE(kept == QList<UserQuery>{first} || kept == (QList<UserQuery>{second, second}));
}

TEST(MachineScopedProvider, DeclinesWhatOnlyThisComputerDoesAndQualifiesEvidence) {
    Fixture fixture;
    EXPECT_FALSE(runTask(fixture.provider.planUsage()));
    EXPECT_FALSE(runTask(fixture.provider.installationUpdate()));
    EXPECT_FALSE(fixture.provider.planUsageCheck(QStringLiteral("/")));
    EXPECT_FALSE(fixture.provider.consoleLaunchSpec(QStringLiteral("/"), {}));
    EXPECT_FALSE(fixture.provider.sessionReportFromStatusLine("{}", Date()));
    EXPECT_TRUE(fixture.provider.quietFolders().isEmpty());

    fixture.base->evidence.session = key(QStringLiteral("claude:abc"));
    EXPECT_EQ(runTask(fixture.provider.identify({})).session->rawValue(),
              QStringLiteral("claude:abc") + at(here));
    // Evidence that names no session passes through without one.
    fixture.base->evidence.session.reset();
    EXPECT_FALSE(runTask(fixture.provider.identify({})).session);
}

} // namespace scoped_provider_tests
} // namespace corvane
