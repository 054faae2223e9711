/*
 * Checks the stored texts of query sources and chunk modes, and the defaults of a discovery batch.
 * Enumerations travel as their exact raw text, and anything else is refused. Batches and chunks
 * cannot be compared with ==, which is checked while compiling.
 */
#include "CorvaneModel/Providers/DiscoveryBatch.h"
#include "CorvaneModel/Providers/QueryChunk.h"
#include "support/TestSupport.h"

#include <concepts>

using namespace corvane;

TEST(QuerySource, KindCodesAsItsRawText) {
    for (QuerySource::Kind kind : {QuerySource::Kind::sharedHistory, QuerySource::Kind::transcript})
        EXPECT_EQ(test::roundTrip(kind), kind);
    EXPECT_EQ(toJson(QuerySource::Kind::sharedHistory), QJsonValue(QStringLiteral("sharedHistory")));
    // A string that names no kind and a value that is no string both fail, but the number has to
    // be reported as a type mismatch.
    test::expectDecodingError([] { fromJson<QuerySource::Kind>(coding::parse("\"history\"")); });
    test::expectDecodingError([] { fromJson<QuerySource::Kind>(coding::parse("3")); },
                              DecodingError::Kind::typeMismatch);
}

TEST(QueryChunk, ModeRawTexts) {
    EXPECT_EQ(toRaw(QueryChunk::Mode::replaceAll), QStringLiteral("replaceAll"));
    EXPECT_EQ(fromRaw<QueryChunk::Mode>(QStringLiteral("append")), QueryChunk::Mode::append);
    // Matching respects case, so a capital letter gives no mode.
    EXPECT_EQ(fromRaw<QueryChunk::Mode>(QStringLiteral("Append")), std::nullopt);
}

TEST(DiscoveryBatch, HasNoEqualityAndClaimsNoBacklogUnlessTold) {
    // Giving either type an equality operator stops the build here.
    static_assert(!std::equality_comparable<DiscoveryBatch>);
    static_assert(!std::equality_comparable<QueryChunk>);
    // The indexer records a backlog after a batch that says it has more to read; one that leaves the
    // flag out must not.
    const DiscoveryBatch batch{.cursor = IndexCursor{Date(5), std::nullopt}};
    EXPECT_FALSE(batch.hasMoreToRead);
    EXPECT_TRUE(batch.sessions.isEmpty() && batch.queryChunks.isEmpty());
}
