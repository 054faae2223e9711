#include "CorvaneModel/Providers/DiscoveryBatch.h"
#include "CorvaneModel/Providers/QueryChunk.h"
#include "support/TestSupport.h"

using namespace corvane;

TEST(QuerySource, KindCodesAsItsRawText) {
    for (QuerySource::Kind kind : {QuerySource::Kind::sharedHistory, QuerySource::Kind::transcript})
        EXPECT_EQ(test::roundTrip(kind), kind);
    EXPECT_EQ(toJson(QuerySource::Kind::sharedHistory), QJsonValue(QStringLiteral("sharedHistory")));
    test::expectDecodingError([] { fromJson<QuerySource::Kind>(coding::parse("\"history\"")); });
    test::expectDecodingError([] { fromJson<QuerySource::Kind>(coding::parse("3")); },
                              DecodingError::Kind::typeMismatch);
}

TEST(QueryChunk, ModeRawTexts) {
    EXPECT_EQ(toRaw(QueryChunk::Mode::replaceAll), QStringLiteral("replaceAll"));
    EXPECT_EQ(fromRaw<QueryChunk::Mode>(QStringLiteral("append")), QueryChunk::Mode::append);
    EXPECT_EQ(fromRaw<QueryChunk::Mode>(QStringLiteral("Append")), std::nullopt);
}

TEST(DiscoveryBatch, OnlyHasMoreToReadChangesAfterConstruction) {
    const ParseHealth health{1, 0, {}, 0, 0, {}};
    DiscoveryBatch batch{.sessions = {},
                         .hasMoreToRead = true,
                         .queryChunks = {},
                         .cursor = IndexCursor{Date(5), std::nullopt},
                         .health = health};
    EXPECT_TRUE(batch.hasMoreToRead);
    EXPECT_EQ(batch.cursor.lastSeenAt, Date(5));
    EXPECT_EQ(batch.health, health);
    batch.hasMoreToRead = false;
    EXPECT_FALSE(batch.hasMoreToRead);
}
