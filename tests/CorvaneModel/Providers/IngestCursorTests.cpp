/*
 * Checks the cursor that records how far a file has been read: when the file must be read again
 * from the start, when a listing shows nothing new, and how the cursor is stored. One fixture
 * supplies the base cursor, and the tests vary its device, inode, size or state. Storage is
 * covered from three sides that must agree: toJson with fromJson, the stamp read from stored
 * bytes, and the direct encoder, which has to produce the same bytes as QJsonDocument.
 */
#include "CorvaneModel/Providers/IngestCursor.h"
#include "CorvaneModel/Providers/SourceCursors.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

#include <limits>

using namespace corvane;

namespace {
// Device and fingerprint are not set, so the fixture codes to the five required keys plus the
// provider state.
IngestCursor cursor() {
    return IngestCursor{.inode = 7,
                        .size = 600,
                        .modifiedAt = Date(100.25),
                        .byteOffset = 500,
                        .partialLine = QByteArray("{\"par"),
                        .providerState = QByteArray("state")};
}
} // namespace

TEST(IngestCursor, ReparsesOnlyForAnotherFileOrAShorterOne) {
    // The cursor read 500 of the 600 bytes the file had; a device is compared only where it was kept.
    struct Case {
        std::optional<quint64> recordedDevice;
        quint64 device;
        quint64 inode;
        quint64 size;
        bool reparse;
    };
    // The size is compared with the recorded 600, not with the 500 bytes read: a file of 599 bytes
    // still holds everything that was read but counts as shortened. Growth to 10,000 on the same
    // inode needs no reparse, unless a recorded device differs, as with 3 against 4.
    const Case cases[] = {
        {std::nullopt, 9, 7, 600, false}, {std::nullopt, 9, 7, 10'000, false},
        {std::nullopt, 9, 7, 599, true},  {std::nullopt, 9, 7, 499, true},
        {std::nullopt, 9, 8, 10'000, true}, {3, 3, 7, 600, false},
        {3, 4, 7, 600, true},             {3, 4, 7, 10'000, true},
    };
    for (const Case& c : cases) {
        IngestCursor read = cursor();
        read.device = c.recordedDevice;
        // Date(0) differs from the cursor's time in every row, so the rows expecting false also
        // show that a changed time alone does not force a reparse.
        EXPECT_EQ(read.requiresFullReparse(FileMetadata{c.inode, c.size, Date(0), c.device}), c.reparse)
            << c.device << " " << c.inode << " " << c.size;
    }
}

TEST(IngestCursor, HasReadAListedFileOnlyAtItsSizeAndIdentity) {
    IngestCursor read = cursor();
    // With a device recorded, the identity is compared on both parts, device 3 and inode 7.
    read.device = 3;
    struct Case {
        std::optional<quint64> size;
        std::optional<FileIdentity> identity;
        bool hasRead;
    };
    // Size and identity are judged separately, and a missing one is not compared: the last row has
    // no size and fails on inode 8 alone.
    const Case cases[] = {
        {600, FileIdentity{3, 7}, true},
        {std::nullopt, std::nullopt, true}, // a listing that knows nothing changes nothing
        {601, FileIdentity{3, 7}, false},   // appended within the file time's granularity
        {599, FileIdentity{3, 7}, false},
        {600, FileIdentity{3, 8}, false},   // renamed over, or restored
        {600, FileIdentity{4, 7}, false},
        {std::nullopt, FileIdentity{3, 8}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read.hasRead(c.size, c.identity), c.hasRead) << c.size.value_or(0);
}

TEST(IngestCursor, WithProviderStateChangesOnlyTheState) {
    const IngestCursor stripped = cursor().withProviderState(std::nullopt);
    EXPECT_EQ(stripped.providerState, std::nullopt);
    EXPECT_EQ(stripped.partialLine, cursor().partialLine);
    // Putting the state back gives a cursor equal to the fixture, so no other field was lost on
    // the way.
    EXPECT_EQ(stripped.withProviderState(QByteArray("state")), cursor());
}

TEST(IngestCursor, RoundTripsAndRequiresItsFiveKeys) {
    EXPECT_EQ(test::roundTrip(cursor()), cursor());
    const IngestCursor bare = cursor().withProviderState(std::nullopt);
    // Absent optionals are left out of the object. With state, device and fingerprint all present,
    // as further down, the count is 5 + 3 = 8.
    EXPECT_EQ(toJson(bare).toObject().size(), 5);
    EXPECT_EQ(test::roundTrip(bare), bare);

    // Inode numbers may use all 64 bits.
    IngestCursor big = cursor();
    // As a double this number would round to 2^64, which is outside the type, so the round trip
    // succeeds only if the integer is carried exactly.
    big.inode = std::numeric_limits<quint64>::max() - 1;
    EXPECT_EQ(test::roundTrip(big), big);
    // 2^64 - 1 written out is beyond 64 bits once parsed; it once read as inode 0.
    test::expectDecodingError([] {
        fromJson<IngestCursor>(coding::parse(
            R"({"inode":18446744073709551615,"size":2,"modifiedAt":3,"byteOffset":4,"partialLine":""})"));
    });

    // The file's device and fingerprint travel too; cursors stored without them still read.
    IngestCursor kept = cursor();
    kept.device = std::numeric_limits<quint64>::max();
    kept.fingerprint = IngestCursor::fingerprintOf("{\"a\":1}\n");
    EXPECT_EQ(test::roundTrip(kept), kept);
    EXPECT_EQ(toJson(kept).toObject().size(), 8);
    const IngestCursor old = fromJson<IngestCursor>(coding::parse(
        R"({"inode":1,"size":2,"modifiedAt":3,"byteOffset":2,"partialLine":""})"));
    EXPECT_EQ(old.device, std::nullopt);
    EXPECT_EQ(old.fingerprint, std::nullopt);

    // An empty partialLine is accepted above, but a missing one is an error: the key is required
    // even when there is nothing to keep.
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

// The stamp of a stored cursor is its file and size, read without decoding the rest; any other
// spelling of the same JSON gives the same stamp.
TEST(IngestCursor, StampOfTheStoredBytesIsItsFileAndSize) {
    // Gives the bytes in compact form; the parameter hides the fixture function of the same name
    // inside the lambda.
    const auto compact = [](const IngestCursor& cursor) {
        return QJsonDocument(toJson(cursor).toObject()).toJson(QJsonDocument::Compact);
    };
    IngestCursor withDevice = cursor();
    withDevice.device = 2049;
    withDevice.fingerprint = IngestCursor::fingerprintOf("x");
    IngestCursor huge = cursor();
    huge.inode = std::numeric_limits<quint64>::max() - 1;
    huge.device = std::numeric_limits<quint64>::max();
    struct Case {
        const char* name;
        QByteArray stored;
        // Nullopt here means that no stamp at all is expected, as for the object that has an inode
        // but lacks the other required keys.
        std::optional<quint64> inode;
        std::optional<quint64> device;
    };
    // The older number 9223372036854775808 is exactly 2^63, a power of two that a double holds
    // without loss, so it can be read back as the same integer.
    const Case cases[] = {
        {"compact, without a device", compact(cursor()), 7, std::nullopt},
        {"compact, with a device", compact(withDevice), 7, 2049},
        {"values past 2^63", compact(huge), huge.inode, huge.device},
        {"indented", QJsonDocument(toJson(withDevice).toObject()).toJson(QJsonDocument::Indented), 7, 2049},
        {"an older whole number past 2^63",
         R"({"inode":9223372036854775808,"size":600,"modifiedAt":3,"byteOffset":4,"partialLine":""})",
         quint64(1) << 63, std::nullopt},
        {"not a cursor", R"({"inode":7})", std::nullopt, std::nullopt},
        {"not JSON", "{\"inode\":", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<IngestCursor> stamp = ingestCursorStamp(c.stored);
        // Stops the test on a mismatch, so the code below never dereferences an inode that the row
        // does not have.
        ASSERT_EQ(stamp.has_value(), c.inode.has_value());
        if (!stamp) continue;
        EXPECT_EQ(stamp->inode, *c.inode);
        // Every row that yields a stamp was stored with size 600.
        EXPECT_EQ(stamp->size, 600u);
        EXPECT_EQ(stamp->device, c.device);
    }
}

TEST(IngestCursor, EncodesAsTheCompactTextOfItsObject) {
    // The index compares stored cursors with newly encoded ones, so the two writers must agree byte for
    // byte: every optional present and absent, the integers' extremes, and dates whole, fractional,
    // negative, huge and tiny.
    const quint64 maxUnsigned = std::numeric_limits<quint64>::max();
    // NaN and infinity have no JSON number; QJsonDocument writes null for them, and the direct
    // encoder has to do the same.
    const double dates[] = {0.0,    100.25,  -0.0,   -1.5,   820532385.334347, 9007199254740992.0,
                            1e21,   1e-7,    1e300,  -1e300, 123456789012.0,   0.1 + 0.2,
                            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, and the next two
    // values lie on either side of the signed 64-bit limit.
    const quint64 integers[] = {0, 1, 9007199254740993ull, (1ull << 63) - 1, 1ull << 63, maxUnsigned};
    std::vector<IngestCursor> cursors;
    for (const double date : dates) {
        IngestCursor c = cursor();
        c.modifiedAt = Date(date);
        cursors.push_back(c);
    }
    for (const quint64 value : integers) {
        IngestCursor c = cursor();
        c.inode = value;
        c.size = value;
        c.byteOffset = value;
        c.device = value;
        cursors.push_back(c);
    }
    IngestCursor full = cursor();
    full.device = 65024;
    full.fingerprint = IngestCursor::fingerprintOf("tail of the file");
    // Taking sizeof less one drops the terminator but keeps the leading zero byte, which a length
    // found by strlen would not get past. The quotes, backslash and newline would need escaping if
    // written as plain text.
    static const char binary[] = "\0\xff\"\\\n{\"x\u00e9";
    full.partialLine = QByteArray(binary, sizeof binary - 1);
    cursors.push_back(full);
    IngestCursor bare;
    cursors.push_back(bare);
    for (const IngestCursor& c : cursors) {
        // The expected text is derived from toJson, so a field added there must also be added to
        // encodedCursor, in the place where QJsonDocument puts it.
        const QByteArray expected = QJsonDocument(toJson(c).toObject()).toJson(QJsonDocument::Compact);
        EXPECT_EQ(encodedCursor(c), expected);
    }
}
