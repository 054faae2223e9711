#include "CorvaneCore/Store/SearchQuery.h"

#include "StoreTestSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class SearchTest : public StoreTest {
protected:
    // A listed session of this computer with one prompt.
    DiscoveredSession indexed(const QString& rawKey, const QString& prompt, Date lastActivity = storeNow,
                              const std::optional<QString>& title = std::nullopt,
                              const std::optional<QString>& conversation = std::nullopt) {
        DiscoveredSession session = discovered(rawKey, lastActivity);
        session.providerTitle = title;
        session.conversationID = conversation;
        session.workingDirectory = QStringLiteral("/src/") + session.key.identifier();
        const SessionKey sessionKey = session.key;
        applyBatch({session},
                   {chunk(QStringLiteral("claude:transcript:") + rawKey, QuerySource::Kind::transcript,
                          QueryChunk::Mode::replaceAll, {{sessionKey, {UserQuery(0, prompt)}}})},
                   {{*session.workingDirectory, ProjectRef{*session.workingDirectory}}});
        return session;
    }

    QList<SearchHit> search(const QString& text, int limit = 10,
                            std::optional<ProjectKey> folder = std::nullopt) {
        return runTask(store->search(text, limit, std::move(folder)));
    }

    static QStringList keysOf(const QList<SearchHit>& hits) {
        QStringList keys;
        for (const SearchHit& hit : hits)
            keys.append(hit.id().rawValue());
        return keys;
    }
};

} // namespace

TEST_F(SearchTest, TextWithoutWordsFindsNothing) {
    indexed(QStringLiteral("claude:a"), QStringLiteral("anything at all"));
    for (const QString& text : {QString(), QStringLiteral("  \n "), QStringLiteral("\"%_*'(")})
        EXPECT_TRUE(search(text).isEmpty()) << qPrintable(text);
}

TEST_F(SearchTest, NamesRankAboveProjectsAndExactNamesAboveThat) {
    indexed(QStringLiteral("claude:exact"), QStringLiteral("zzz"), storeNow, QStringLiteral("Parser Fix"));
    indexed(QStringLiteral("claude:contains"), QStringLiteral("zzz"), storeNow,
            QStringLiteral("the parser fix later"));
    indexed(QStringLiteral("claude:prompt"), QStringLiteral("parser fix in the prompt only"));
    const QList<SearchHit> hits = search(QStringLiteral("parser FIX"));
    ASSERT_EQ(keysOf(hits), (QStringList{"claude:exact", "claude:contains", "claude:prompt"}));
    EXPECT_DOUBLE_EQ(hits[0].rank, 1600);
    EXPECT_DOUBLE_EQ(hits[1].rank, 1100);
    EXPECT_EQ(hits[2].match, SearchHit::Match::queryText);
    // The prompt hit outranks the name-less metadata hit of the same session and shows its snippet.
    EXPECT_EQ(hits[2].snippet, QStringLiteral("parser fix in the prompt only"));
    EXPECT_EQ(hits[2].highlights.size(), 2);
}

TEST_F(SearchTest, ShortWordsScanPromptsNewestFirst) {
    indexed(QStringLiteral("claude:old"), QStringLiteral("go ÜBER the bridge"),
            storeNow.addingSeconds(-86400 * 400));
    indexed(QStringLiteral("claude:new"), QStringLiteral("go über it"), storeNow.addingSeconds(-60));
    const QList<SearchHit> hits = search(QStringLiteral("go über"));
    ASSERT_EQ(keysOf(hits), (QStringList{"claude:new", "claude:old"}));
    EXPECT_DOUBLE_EQ(hits[1].rank, 500);
}

TEST_F(SearchTest, WordsHoldingQuotesPercentAndUnderscoreAreSafe) {
    indexed(QStringLiteral("claude:q"), QStringLiteral("rename 100%_of \"the\" cafés"));
    indexed(QStringLiteral("claude:other"), QStringLiteral("nothing like it"));
    EXPECT_EQ(keysOf(search(QStringLiteral("\"cafes\" 100%_"))), QStringList{"claude:q"});
    EXPECT_EQ(keysOf(search(QStringLiteral("' OR 1=1 --"))), QStringList());
}

TEST_F(SearchTest, UnlistedSessionsAreNeverFound) {
    indexed(QStringLiteral("claude:listed"), QStringLiteral("needle here"));
    DiscoveredSession automated = indexed(QStringLiteral("claude:auto"), QStringLiteral("needle there"));
    automated.origin = SessionOrigin::automated;
    DiscoveredSession missing = indexed(QStringLiteral("claude:missing"), QStringLiteral("needle moved"));
    missing.availability = SessionAvailability::folderMissing;
    applyBatch({automated, missing});
    indexed(QStringLiteral("claude:deleted"), QStringLiteral("needle gone"));
    runTask(store->markTranscriptsDeleted({key(QStringLiteral("claude:deleted"))}));
    EXPECT_EQ(keysOf(search(QStringLiteral("needle"))), QStringList{"claude:listed"});
    exec("INSERT INTO session_user (session_key, project_override) VALUES ('claude:missing', '/elsewhere')");
    EXPECT_EQ(keysOf(search(QStringLiteral("needle"))), (QStringList{"claude:listed", "claude:missing"}));
}

TEST_F(SearchTest, AThreadGivesOneHitShownByItsNewestUnarchivedSegment) {
    indexed(QStringLiteral("claude:t1"), QStringLiteral("thread needle one"), storeNow.addingSeconds(-300),
            {}, QStringLiteral("conv"));
    indexed(QStringLiteral("claude:t2"), QStringLiteral("thread needle needle"), storeNow.addingSeconds(-200),
            {}, QStringLiteral("conv"));
    indexed(QStringLiteral("claude:t3"), QStringLiteral("no match"), storeNow.addingSeconds(-100), {},
            QStringLiteral("conv"));
    QList<SearchHit> hits = search(QStringLiteral("needle"));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].id().rawValue(), QStringLiteral("claude:t3"));
    EXPECT_TRUE(hits[0].snippet->contains(QStringLiteral("needle")));

    exec("INSERT INTO session_user (session_key, archived) VALUES ('claude:t3', 1)");
    hits = search(QStringLiteral("needle"));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].id().rawValue(), QStringLiteral("claude:t2"));
}

TEST_F(SearchTest, FolderNarrowsToSessionsCountingUnderIt) {
    indexed(QStringLiteral("claude:in"), QStringLiteral("shared words"));
    indexed(QStringLiteral("claude:out"), QStringLiteral("shared words"));
    EXPECT_EQ(keysOf(search(QStringLiteral("shared"), 10, ProjectKey::local(QStringLiteral("/src/in")))),
              QStringList{"claude:in"});
    exec("INSERT INTO session_user (session_key, project_override) VALUES ('claude:out', '/src/in')");
    EXPECT_EQ(search(QStringLiteral("shared"), 10, ProjectKey::local(QStringLiteral("/src/in"))).size(), 2);
}

TEST_F(SearchTest, MachineNameFindsItsSessions) {
    exec("INSERT INTO machines (id, identity, name, destination, icon, added_at) "
         "VALUES ('0123456789ab', 'id', 'Büro Box', 'box', 'desktop', 0)");
    const ProviderInstance remote{MachineID::fromRaw(QStringLiteral("0123456789ab")), ProviderID::claudeCode};
    DiscoveredSession there = discovered(QStringLiteral("claude:r1@0123456789ab"));
    const SessionKey thereKey = there.key;
    DiscoveryBatch batch;
    batch.sessions = {there};
    QueryChunk prompts =
        chunk(QStringLiteral("0123456789ab/claude:history"), QuerySource::Kind::sharedHistory,
              QueryChunk::Mode::append, {{thereKey, {UserQuery(0, QStringLiteral("deploy it"))}}});
    batch.queryChunks = {prompts};
    runTask(store->apply(batch, remote, {}, std::nullopt));
    indexed(QStringLiteral("claude:here"), QStringLiteral("deploy it too"));

    QList<SearchHit> hits = search(QStringLiteral("buro"));
    ASSERT_EQ(keysOf(hits), QStringList{"claude:r1@0123456789ab"});
    EXPECT_DOUBLE_EQ(hits[0].rank, 800);
    EXPECT_EQ(keysOf(search(QStringLiteral("bür deploy"))).first(), QStringLiteral("claude:r1@0123456789ab"));
}

TEST(SearchSnippet, WindowAroundTheFirstMatch) {
    const QString shortText = QStringLiteral("a short Prompt");
    auto [text, highlights] = SearchQuery::snippet(shortText, {QStringLiteral("prompt")}, 160);
    EXPECT_EQ(text, shortText);
    ASSERT_EQ(highlights.size(), 1);
    EXPECT_EQ(highlights[0], (TextRange{8, 14}));

    QString longText;
    for (int i = 0; i < 700; ++i)
        longText.append(QChar(u'a' + i % 26));
    longText.replace(500, 6, QStringLiteral("NEEDLE"));
    auto [excerpt, marks] = SearchQuery::snippet(longText, {QStringLiteral("needle")}, 160);
    EXPECT_EQ(excerpt, QChar(0x2026) + longText.mid(447, 160) + QChar(0x2026));
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0], (TextRange{54, 60}));

    auto [early, _] = SearchQuery::snippet(longText.mid(0, 10) + QStringLiteral("needle") + longText,
                                           {QStringLiteral("needle")}, 160);
    EXPECT_FALSE(early.startsWith(QChar(0x2026)));
    EXPECT_TRUE(early.endsWith(QChar(0x2026)));
}
