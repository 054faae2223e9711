// Find in a conversation: the scan from each turn's end, and the model over the real transcript reader,
// with a reader double for refusals and for reads that are still under way.
#include "CorvaneUI/Overview/SessionFind.h"

#include "ConversationFixture.h"

namespace corvane::test::conversations {
namespace {

QList<ConversationTurn> turnsOf(const QStringList& newestFirst) {
    QList<ConversationTurn> turns;
    for (qsizetype i = 0; i < newestFirst.size(); ++i)
        turns.append(ConversationTurn{
            .offsetFromEnd = i, .role = ConversationTurn::Role::assistant, .text = newestFirst[i]});
    return turns;
}

QList<SessionFind::Match> found(const QString& query, const QStringList& newestFirst) {
    return SessionFind::scan(query, turnsOf(newestFirst), SessionFind::matchLimit).matches;
}

SessionFind::Match at(qint64 turn, qsizetype start, qsizetype end) {
    return {.turn = turn, .range = {start, end}};
}

TEST(SessionFindScan, MatchesFoldedTextFromEachTurnsEndInReadingOrder) {
    using Matches = QList<SessionFind::Match>;
    struct Case {
        const char* name;
        QString query;
        QStringList turns;
        Matches expected;
    };
    const QList<Case> cases{
        {"letter case", "Build", {"the BUILD broke"}, {at(0, 4, 9)}},
        {"diacritical marks", "cafe", {"un café"}, {at(0, 3, 7)}},
        {"full-width letters", "abc", {"x\uFF41\uFF42\uFF43"}, {at(0, 1, 4)}},
        {"canonically equal forms", "caf\u00E9", {"cafe\u0301!"}, {at(0, 0, 5)}},
        {"the later of two overlapping candidates", "aa", {"aaa"}, {at(0, 1, 3)}},
        {"turns oldest first, each from its first match",
         "ab",
         {"ab ab", "ab"},
         {at(1, 0, 2), at(0, 0, 2), at(0, 3, 5)}},
        {"spaces are matched as typed", "a b", {"a  b a b"}, {at(0, 5, 8)}},
        {"an empty query", "", {"anything"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.query, c.turns), c.expected) << c.name;
}

TEST(SessionFindScan, KeepsTheNewestFiveThousandMatches) {
    const QString text = QString(SessionFind::matchLimit, u'x');
    SessionFind::Scan scan = SessionFind::scan(QStringLiteral("x"), turnsOf({text}), SessionFind::matchLimit);
    EXPECT_EQ(scan.matches.size(), SessionFind::matchLimit);
    EXPECT_FALSE(scan.isTruncated);
    scan =
        SessionFind::scan(QStringLiteral("x"), turnsOf({text, QStringLiteral("x")}), SessionFind::matchLimit);
    EXPECT_EQ(scan.matches.size(), SessionFind::matchLimit);
    EXPECT_TRUE(scan.isTruncated);
    EXPECT_EQ(scan.matches.first(), at(0, 0, 1)) << "the older turn's match was dropped";
}

// A long conversation is scanned in parts on several threads: the parts join into the one thread's answer,
// the newest matches kept, wherever the limit falls among the parts.
TEST(SessionFindScan, InPartsFindsWhatOneThreadFinds) {
    QStringList texts;
    for (int i = 0; i < 6000; ++i)
        texts.append(i % 3 == 0 ? QStringLiteral("a quokka and a QUOKKA %1").arg(i)
                                : QStringLiteral("no match %1").arg(i));
    const QList<ConversationTurn> turns = turnsOf(texts);
    struct Case {
        const char* name;
        QString query;
        qsizetype limit;
    };
    const QList<Case> cases{
        {"every match kept", "quokka", 5000},
        {"the limit falls inside a part", "quokka", 1234},
        {"the limit is every match", "quokka", 4000},
        {"one match past the limit", "quokka", 3999},
        {"a match in each turn", "match", 5000},
        {"no match", "wombat", 5000},
        {"an empty query", "", 5000},
    };
    for (const Case& c : cases) {
        const SessionFind::Scan one = SessionFind::scan(c.query, turns, c.limit);
        const SessionFind::Scan parts = SessionFind::scanInParts(c.query, turns, c.limit);
        EXPECT_EQ(parts.matches, one.matches) << c.name;
        EXPECT_EQ(parts.isTruncated, one.isTruncated) << c.name;
    }
}

class FindModel : public ::testing::Test {
protected:
    FindModel() {
        world.write(conversation, {you("please fix the parser"), agent("The parser is fixed."),
                                   you("and the fixture?"), agent("Fixed the fixture too.")});
        find = std::make_unique<SessionFind>([this](SessionKey key) -> QCoro::Task<ConversationTurns> {
            ++reads;
            if (refusal) std::rethrow_exception(refusal);
            auto reading = world.reader->turns(std::move(key), std::nullopt);
            co_return co_await std::move(reading);
        });
    }

    // Sets the query and waits for its answer.
    void search(const QString& query) {
        find->setQuery(query);
        ASSERT_TRUE(runUntil([&] { return find->answered() == query; })) << query.toStdString();
    }
    void open(const SessionKey& key) {
        find->show(key);
        ASSERT_TRUE(runUntil([&] { return find->reading() != SessionFind::Reading::reading; }));
        settle();
    }
    static void settle() {
        runUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    Conversations world;
    const SessionKey conversation = Conversations::keyOf(1);
    std::unique_ptr<SessionFind> find;
    int reads = 0;
    std::exception_ptr refusal;
};

TEST_F(FindModel, NumbersMatchesFromTheNewestAndStepsBothWaysWrapping) {
    open(conversation);
    EXPECT_EQ(find->reading(), SessionFind::Reading::read);
    EXPECT_EQ(find->turns().size(), 4);
    const quint64 scrolls = find->scrollRequest();
    search(QStringLiteral("fix"));
    ASSERT_EQ(find->matches().size(), 5);
    EXPECT_EQ(find->currentNumber(), 1);
    EXPECT_EQ(find->currentMatch(), at(0, 10, 13)) << "the newest: \"fixture\" in the last reply";
    EXPECT_EQ(find->scrollRequest(), scrolls + 1);
    find->showNewer();
    EXPECT_EQ(find->currentNumber(), 5) << "newer than the newest wraps to the oldest";
    find->showOlder();
    EXPECT_EQ(find->currentNumber(), 1);
    find->showOlder();
    EXPECT_EQ(find->currentNumber(), 2);
    const auto highlights = find->highlights(0);
    ASSERT_TRUE(highlights);
    EXPECT_EQ(highlights->ranges, (QList<TextRange>{{0, 3}, {10, 13}}));
    EXPECT_EQ(highlights->current, (TextRange{0, 3}));
    EXPECT_FALSE(find->highlights(3)->current);
    EXPECT_EQ(reads, 1) << "stepping never reads";

    search(QStringLiteral(""));
    EXPECT_EQ(find->answered(), QString());
    EXPECT_TRUE(find->matches().isEmpty());
    find->showOlder();
    find->showNewer();
    EXPECT_EQ(find->current(), std::nullopt);
}

TEST_F(FindModel, ANarrowerQueryKeepsTheCurrentMatchInPlaceAndAnUnrelatedOneTakesTheNewest) {
    open(conversation);
    search(QStringLiteral("fix"));
    find->showOlder();
    find->showOlder(); // "fixture?" in the second prompt
    ASSERT_EQ(find->currentMatch(), at(1, 8, 11));
    search(QStringLiteral("fixt"));
    EXPECT_EQ(find->currentMatch(), at(1, 8, 12)) << "still matching where it was";
    find->showOlder();
    ASSERT_EQ(find->currentMatch(), at(0, 10, 14)) << "wrapped to the newest";
    find->showNewer();
    search(QStringLiteral("fix"));
    EXPECT_EQ(find->currentMatch(), at(1, 8, 11)) << "a letter taken back keeps the place too";
    search(QStringLiteral("fixe"));
    EXPECT_EQ(find->currentMatch(), at(2, 14, 18)) << "the nearest match before that place: \"fixed\"";
    search(QStringLiteral("parser"));
    EXPECT_EQ(find->currentNumber(), 1) << "an unrelated query takes the newest";
    EXPECT_EQ(find->currentMatch(), at(2, 4, 10));
}

TEST_F(FindModel, RefusedReadsAreNotCopiedOrFailedAndAFailedRereadKeepsWhatIsShown) {
    refusal = std::make_exception_ptr(MirrorError::pending(QStringLiteral("/far/t.jsonl")));
    open(conversation);
    EXPECT_EQ(find->reading(), SessionFind::Reading::notCopied);
    find->hide();
    refusal = std::make_exception_ptr(MirrorError::notMirrored(QStringLiteral("/far/t.jsonl")));
    open(Conversations::keyOf(2));
    EXPECT_EQ(find->reading(), SessionFind::Reading::failed);
    SessionFind without{SessionFind::Read()};
    without.show(conversation);
    EXPECT_TRUE(runUntil([&] { return without.reading() == SessionFind::Reading::failed; }));

    refusal = nullptr;
    open(conversation);
    search(QStringLiteral("parser"));
    const auto shown = find->matches();
    const auto current = find->current();
    refusal = std::make_exception_ptr(std::runtime_error("gone"));
    find->conversationChanged(conversation);
    search(QStringLiteral("parse"));
    EXPECT_EQ(reads, 4) << "the change notice is read at the next query change";
    EXPECT_EQ(find->reading(), SessionFind::Reading::read);
    EXPECT_EQ(find->turns().size(), 4);
    EXPECT_EQ(find->matches().size(), shown.size());
    EXPECT_EQ(find->current(), current);
}

TEST_F(FindModel, OpeningAgainFollowingAndHiding) {
    open(conversation);
    search(QStringLiteral("parser"));
    const quint64 focus = find->focusRequest();
    find->show(conversation);
    settle();
    EXPECT_EQ(find->focusRequest(), focus + 1);
    EXPECT_EQ(reads, 1) << "reopened with nothing changed: only the keyboard";

    find->conversationChanged(conversation);
    find->showOlder();
    settle();
    EXPECT_EQ(reads, 1) << "stepping does not read a change";
    find->show(conversation);
    EXPECT_TRUE(runUntil([&] { return reads == 2; })) << "reopening after a change reads";

    find->follow(conversation, conversation);
    find->follow(Conversations::keyOf(7), Conversations::keyOf(8));
    settle();
    EXPECT_EQ(find->session(), conversation);
    EXPECT_EQ(reads, 2) << "following equal keys or another session does nothing";

    const SessionKey next = Conversations::keyOf(2);
    world.write(next, {you("the parser again")});
    find->follow(conversation, next);
    EXPECT_TRUE(
        runUntil([&] { return find->turns().size() == 1 && find->answered() == QStringLiteral("parser"); }));
    EXPECT_EQ(find->session(), next);
    EXPECT_EQ(find->matches().size(), 1);

    find->hide();
    EXPECT_FALSE(find->isShowing());
    EXPECT_TRUE(find->turns().isEmpty());
    EXPECT_EQ(find->query(), QStringLiteral("parser")) << "the query stays";
    find->show(conversation);
    EXPECT_TRUE(runUntil([&] { return find->matches().size() == 2; })) << "searched as soon as it is read";
}

TEST_F(FindModel, ASeedIsSearchedWithoutARead) {
    find->show(conversation, turnsOf({QStringLiteral("seeded parser")}));
    search(QStringLiteral("parser"));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(find->matches(), (QList<SessionFind::Match>{at(0, 7, 13)}));
}

TEST_F(FindModel, GoesWhileItsReadAndSearchAreSuspended) {
    find = std::make_unique<SessionFind>([this](SessionKey key) -> QCoro::Task<ConversationTurns> {
        const auto clock = world.clock;
        auto pausing = clock->sleep(std::chrono::seconds(1));
        co_await std::move(pausing);
        auto reading = world.reader->turns(std::move(key), std::nullopt);
        co_return co_await std::move(reading);
    });
    find->show(conversation);
    find->setQuery(QStringLiteral("fix"));
    ASSERT_TRUE(runUntil([&] { return world.clock->sleeperCount() > 0; }));
    find.reset();
    world.clock->advance(std::chrono::seconds(1));
    settle();
    settle();
}

} // namespace
} // namespace corvane::test::conversations
