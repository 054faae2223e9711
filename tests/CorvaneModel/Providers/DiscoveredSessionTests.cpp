/*
 * Pins the stored spellings of two session enums, the folder a session reports, how a missing
 * folder is marked, and the JSON form of the index cursor. The session tests start from one
 * fixture with both directories set and then clear or change single fields, so a difference can
 * come only from the field touched. The coding checks go from value to JSON and back, and expect a
 * decoding error, not a default, when the input is bad.
 */
#include "CorvaneModel/Providers/DiscoveredSession.h"
#include "CorvaneModel/Providers/IndexCursor.h"
#include "support/TestSupport.h"

using namespace corvane;

namespace {
// Everything except availability is fixed, so two calls with the same argument compare equal and a
// test can build its expected value by changing one field of a second call.
DiscoveredSession session(SessionAvailability availability = SessionAvailability::ok) {
    const ProviderSessionID id(QStringLiteral("abc"));
    return DiscoveredSession{.key = SessionKey::session(ProviderID::claudeCode, id),
                             .provider = ProviderID::claudeCode,
                             .providerSessionID = id,
                             .workingDirectory = QStringLiteral("/w"),
                             .projectDirectory = QStringLiteral("/p"),
                             .transcriptPath = QStringLiteral("/t.jsonl"),
                             .providerTitle = std::nullopt,
                             .gitBranch = QStringLiteral("main"),
                             .createdAt = Date(1),
                             .lastActivityAt = Date(2),
                             .origin = SessionOrigin::interactive,
                             .availability = availability,
                             .conversationID = std::nullopt};
}
} // namespace

TEST(SessionOrigin, RawTextsAreExact) {
    EXPECT_EQ(fromRaw<SessionAvailability>(QStringLiteral("folder_missing")),
              SessionAvailability::folderMissing);
    // The stored text is snake case and case-sensitive: neither the enumerator's own spelling nor
    // a different letter case is matched.
    EXPECT_EQ(fromRaw<SessionAvailability>(QStringLiteral("folderMissing")), std::nullopt);
    EXPECT_EQ(fromRaw<SessionAvailability>(QStringLiteral("OK")), std::nullopt);
    EXPECT_EQ(toRaw(SessionAvailability::transcriptDeleted), QStringLiteral("transcript_deleted"));

    EXPECT_EQ(fromJson<SessionOrigin>(coding::parse("\"automated\"")), SessionOrigin::automated);
    // Where fromRaw answers unknown text with nullopt, fromJson turns it into a decoding error.
    test::expectDecodingError([] { fromJson<SessionOrigin>(coding::parse("\"Automated\"")); });
    test::expectDecodingError([] { fromJson<SessionAvailability>(coding::parse("\"gone\"")); });
    for (SessionOrigin o : {SessionOrigin::interactive, SessionOrigin::automated, SessionOrigin::unknown})
        EXPECT_EQ(test::roundTrip(o), o);
    for (SessionAvailability a : {SessionAvailability::ok, SessionAvailability::transcriptDeleted,
                                  SessionAvailability::folderMissing})
        EXPECT_EQ(test::roundTrip(a), a);
}

TEST(DiscoveredSession, ProjectFolderPrefersTheProjectDirectory) {
    DiscoveredSession s = session();
    EXPECT_EQ(s.projectFolder(), QStringLiteral("/p"));
    // With "/p" gone the answer falls back to the working directory "/w"; with both gone there is
    // no folder at all.
    s.projectDirectory.reset();
    EXPECT_EQ(s.projectFolder(), QStringLiteral("/w"));
    s.workingDirectory.reset();
    EXPECT_EQ(s.projectFolder(), std::nullopt);
    EXPECT_EQ(s.id(), s.key);
}

TEST(DiscoveredSession, FolderMissingNeverHidesADeletedTranscript) {
    const DiscoveredSession missing = session().withFolderMissing();
    EXPECT_EQ(missing.availability, SessionAvailability::folderMissing);
    DiscoveredSession expected = session();
    expected.availability = SessionAvailability::folderMissing;
    // Comparing whole records shows that only availability was changed.
    EXPECT_EQ(missing, expected);
    EXPECT_EQ(session(SessionAvailability::transcriptDeleted).withFolderMissing(),
              session(SessionAvailability::transcriptDeleted));
    EXPECT_EQ(missing.withFolderMissing(), missing);
}

TEST(IndexCursor, CodesWithOptionalProviderState) {
    const IndexCursor bare{Date(12.5), std::nullopt};
    // An absent state leaves its key out and is not written as null.
    EXPECT_EQ(toJson(bare).toObject().keys(), QStringList{"lastSeenAt"});
    EXPECT_EQ(test::roundTrip(bare), bare);

    // An empty state is not the same as no state, and the difference has to survive coding.
    const IndexCursor empty{Date(1), QByteArray()};
    EXPECT_EQ(test::roundTrip(empty), empty);
    EXPECT_NE(empty, (IndexCursor{Date(1), std::nullopt}));
    // The length is passed because the data starts with a zero byte, where a constructor without
    // it would stop.
    const IndexCursor full{Date(1), QByteArray("\x00\xff state", 8)};
    EXPECT_EQ(test::roundTrip(full), full);

    EXPECT_EQ(fromJson<IndexCursor>(coding::parse(R"({"lastSeenAt": 3, "providerState": null})")),
              (IndexCursor{Date(3), std::nullopt}));
    test::expectDecodingError([] { fromJson<IndexCursor>(coding::parse(R"({"providerState": ""})")); },
                              DecodingError::Kind::keyNotFound);
    test::expectDecodingError(
        [] { fromJson<IndexCursor>(coding::parse(R"({"lastSeenAt": 3, "providerState": "@@"})")); });
    test::expectDecodingError([] { fromJson<IndexCursor>(coding::parse("{\"lastSeenAt\": 3,")); });
}
