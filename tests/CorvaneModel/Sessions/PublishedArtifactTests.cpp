/*
 * Checks how a list of artifacts is cut to one per URL and put in order, and which links count as
 * artifact pages. newestFirst does both jobs of the first part: among entries with one URL it
 * keeps a published one over an only opened one, then the later date, then the earlier position,
 * and it sorts what remains. The link test stands apart and shares no data with these.
 */
#include "CorvaneModel/Sessions/PublishedArtifact.h"
#include "support/TestSupport.h"

using namespace corvane;

namespace {
SessionArtifact artifact(const char* url, std::optional<double> date, bool onlyOpened = false,
                         const char* title = "t") {
    return {QUrl(QString::fromUtf8(url)), QString::fromUtf8(title),
            date ? std::optional<Date>(Date(*date)) : std::nullopt, onlyOpened};
}
QStringList urls(const QList<SessionArtifact>& artifacts) {
    QStringList out;
    for (const SessionArtifact& a : artifacts)
        out.append(a.url.toString());
    return out;
}
} // namespace

TEST(SessionArtifact, PublishedBeatsOnlyOpenedWhateverTheDates) {
    const auto published = artifact("https://claude.ai/p/1", std::nullopt, false);
    const auto opened = artifact("https://claude.ai/p/1", 500, true);
    // Both input orders are tried so that position can't explain the result: the undated published
    // entry beats the opened one dated 500.
    EXPECT_EQ(SessionArtifact::newestFirst({published, opened}), QList<SessionArtifact>{published});
    EXPECT_EQ(SessionArtifact::newestFirst({opened, published}), QList<SessionArtifact>{published});
}

TEST(SessionArtifact, LaterDateWinsAndEqualDatesKeepTheFirst) {
    const auto early = artifact("https://claude.ai/p/1", 10, false, "early");
    const auto late = artifact("https://claude.ai/p/1", 20, false, "late");
    EXPECT_EQ(SessionArtifact::newestFirst({early, late}), QList<SessionArtifact>{late});
    EXPECT_EQ(SessionArtifact::newestFirst({late, early}), QList<SessionArtifact>{late});

    const auto first = artifact("https://claude.ai/p/1", 10, false, "first");
    const auto second = artifact("https://claude.ai/p/1", 10, false, "second");
    // Only the titles differ, so the title tells which of the two was kept.
    EXPECT_EQ(SessionArtifact::newestFirst({first, second}).value(0).title, QStringLiteral("first"));
}

TEST(SessionArtifact, OrdersLatestFirstThenUndatedByURL) {
    const QList<SessionArtifact> input{
        artifact("https://claude.ai/z", std::nullopt), artifact("https://claude.ai/b", 10),
        artifact("https://claude.ai/a", std::nullopt), artifact("https://claude.ai/c", 20)};
    // Dated entries come first, 20 before 10; the undated a and z follow in URL order, not in
    // input order.
    EXPECT_EQ(urls(SessionArtifact::newestFirst(input)),
              (QStringList{"https://claude.ai/c", "https://claude.ai/b", "https://claude.ai/a",
                           "https://claude.ai/z"}));
    EXPECT_TRUE(SessionArtifact::newestFirst({}).isEmpty());
}

TEST(SessionArtifact, IsNewerIsStrict) {
    const auto a = artifact("https://claude.ai/a", 10);
    EXPECT_FALSE(a.isNewer(a));
    const auto b = artifact("https://claude.ai/b", 10);
    // With equal dates exactly one of the two must be newer. Were both false, the order of a and b
    // could depend on the input.
    EXPECT_NE(a.isNewer(b), b.isNewer(a));
}

TEST(SessionArtifact, CompanionsTravelWithTheirArtifacts) {
    const QList<std::pair<SessionArtifact, int>> input{
        {artifact("https://claude.ai/a", 10, true), 1},
        {artifact("https://claude.ai/b", 30), 2},
        {artifact("https://claude.ai/a", 5, false), 3},
    };
    const auto out = SessionArtifact::newestFirst(input);
    // ASSERT stops the test here, since the indexing below needs two elements.
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].second, 2);
    // Both entries for /a compete: published at 5 beats opened at 10, so companion 3 survives and
    // 1 goes.
    EXPECT_EQ(out[1].second, 3);
}

TEST(ArtifactLink, RecognisesOnlyPlainHttpsPagesOfTheVendorHost) {
    struct Case {
        const char* text;
        bool isPage;
    };
    // Scheme and host ignore case, but a port is refused even when it is the https default, as are
    // user names and subdomains.
    const Case cases[] = {
        {"https://claude.ai/public/artifacts/123", true},
        {"HTTPS://Claude.AI/x?y#z", true},
        {"http://claude.ai/x", false},
        {"https://claude.ai:443/x", false},
        {"https://user@claude.ai/x", false},
        {"https://www.claude.ai/x", false},
        {"https://example.com/x", false},
        {"", false},
        {"not a url at all", false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ArtifactLink::page(text).has_value(), c.isPage) << c.text;
        EXPECT_EQ(ArtifactLink::isClaudePage(QUrl(text)), c.isPage) << c.text;
    }
}
