#include "CorvaneModel/Providers/IngestCursor.h"
#include "support/TestSupport.h"

#include <limits>

using namespace corvane;

namespace {
IngestCursor cursor() {
    return IngestCursor{.inode = 7,
                        .size = 600,
                        .modifiedAt = Date(100.25),
                        .byteOffset = 500,
                        .partialLine = QByteArray("{\"par"),
                        .providerState = QByteArray("state")};
}
} // namespace

TEST(IngestCursor, ReparsesOnlyForAnotherInodeOrAShorterFile) {
    struct Case {
        quint64 inode;
        quint64 size;
        bool reparse;
    };
    const Case cases[] = {
        {7, 500, false}, {7, 10'000, false}, {7, 499, true}, {8, 500, true}, {8, 10'000, true}};
    for (const Case& c : cases)
        EXPECT_EQ(cursor().requiresFullReparse(FileMetadata{c.inode, c.size, Date(0)}), c.reparse)
            << c.inode << " " << c.size;
}

TEST(IngestCursor, WithProviderStateChangesOnlyTheState) {
    const IngestCursor stripped = cursor().withProviderState(std::nullopt);
    EXPECT_EQ(stripped.providerState, std::nullopt);
    EXPECT_EQ(stripped.partialLine, cursor().partialLine);
    EXPECT_EQ(stripped.withProviderState(QByteArray("state")), cursor());
}

TEST(IngestCursor, RoundTripsAndRequiresItsFiveKeys) {
    EXPECT_EQ(test::roundTrip(cursor()), cursor());
    const IngestCursor bare = cursor().withProviderState(std::nullopt);
    EXPECT_EQ(toJson(bare).toObject().size(), 5);
    EXPECT_EQ(test::roundTrip(bare), bare);

    // Inode numbers may use all 64 bits.
    IngestCursor big = cursor();
    big.inode = std::numeric_limits<quint64>::max() - 1;
    EXPECT_EQ(test::roundTrip(big), big);
    // 2^64 - 1 written out is beyond 64 bits once parsed; it once read as inode 0.
    test::expectDecodingError([] {
        fromJson<IngestCursor>(coding::parse(
            R"({"inode":18446744073709551615,"size":2,"modifiedAt":3,"byteOffset":4,"partialLine":""})"));
    });

    QJsonObject withoutPartialLine = toJson(cursor()).toObject();
    withoutPartialLine.remove(QStringLiteral("partialLine"));
    test::expectDecodingError([&] { fromJson<IngestCursor>(withoutPartialLine); },
                              DecodingError::Kind::keyNotFound);
    test::expectDecodingError([] { fromJson<IngestCursor>(coding::parse("[1,")); });
    test::expectDecodingError([] {
        fromJson<IngestCursor>(coding::parse(
            R"({"inode":1,"size":2,"modifiedAt":3,"byteOffset":4,"partialLine":"not base64!"})"));
    });
}
