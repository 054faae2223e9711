// What an overview card says of a conversation: the latest prompt on one line and the end of the reply.
#include "CorvaneUI/Overview/OverviewExcerpt.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The offset counts back from the newest turn, so lists that are newest first start at 0 and go
// up.
ConversationTurn turn(qint64 offset, ConversationTurn::Role role, const QString& text, double at) {
    return ConversationTurn{.offsetFromEnd = offset, .role = role, .text = text, .timestamp = Date(at)};
}

constexpr auto user = ConversationTurn::Role::user;
constexpr auto assistant = ConversationTurn::Role::assistant;

TEST(OverviewExcerpt, ThePromptIsTheNewestUserTurnAndTheReplyOnlyANewestAgentTurn) {
    struct Case {
        const char* name;
        QList<ConversationTurn> turns; // newest first
        OverviewExcerpt expected;
    };
    // In the first row the agent's "done" is older than the prompt, so it answers something else
    // and no reply is expected. In the second only "d", the newest of the four, is kept, and the
    // missing user turn leaves the prompt unset.
    const QList<Case> cases{
        {"a prompt not answered yet",
         {turn(0, user, "fix\n the  build", 30), turn(1, assistant, "done", 20)},
         {.prompt = "fix the build", .promptAt = Date(30)}},
        {"four replies in a row",
         {turn(0, assistant, "d", 4), turn(1, assistant, "c", 3), turn(2, assistant, "b", 2),
          turn(3, assistant, "a", 1)},
         {.reply = "d", .replyAt = Date(4)}},
        {"a prompt and its reply",
         {turn(0, assistant, "  all green\n", 12), turn(1, user, "run the tests", 10)},
         {.prompt = "run the tests", .promptAt = Date(10), .reply = "all green", .replyAt = Date(12)}},
        {"a blank prompt keeps its time only", {turn(0, user, " \n\t", 5)}, {.promptAt = Date(5)}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        const OverviewExcerpt excerpt = OverviewExcerpt::of(ConversationTurns{.turns = c.turns});
        EXPECT_EQ(excerpt, c.expected) << c.name;
    }
    EXPECT_TRUE(OverviewExcerpt::of(ConversationTurns::none()).isEmpty());
    // With a prompt at 1 and a reply at 2 the answer is 2; without a reply it falls back to the
    // prompt's time.
    EXPECT_EQ((OverviewExcerpt{.promptAt = Date(1), .replyAt = Date(2)}.saidAt()), Date(2));
    EXPECT_EQ((OverviewExcerpt{.promptAt = Date(1)}.saidAt()), Date(1));
}

TEST(OverviewExcerpt, OneLineCollapsesWhitespaceAndCutsBeyondFiveHundredCharactersAPersonSees) {
    // The em space U+2003 counts as whitespace too, and both ends are trimmed.
    EXPECT_EQ(OverviewExcerpt::oneLine(QStringLiteral("  a \t b\n\n c\u2003d  ")), QStringLiteral("a b c d"));
    const QString five = QString(500, u'x');
    EXPECT_EQ(OverviewExcerpt::oneLine(five), five);
    // The ellipsis counts towards the limit: 501 characters become 499 and the ellipsis, 500 in
    // all.
    const QString cut = OverviewExcerpt::oneLine(QString(501, u'x'));
    EXPECT_EQ(cut, QString(499, u'x') + QStringLiteral("…"));
    // An accented letter written as two code units is one character.
    QString accented;
    // Makes 1,000 code units but 500 visible characters, which must pass uncut. One more "e" makes
    // 501, and the cut keeps 499 accented letters, or 998 code units, before the ellipsis.
    for (int i = 0; i < 500; ++i)
        accented += QStringLiteral("e\u0301");
    EXPECT_EQ(OverviewExcerpt::oneLine(accented), accented);
    EXPECT_EQ(OverviewExcerpt::oneLine(accented + QStringLiteral("e")),
              accented.left(998) + QStringLiteral("…"));
}

TEST(OverviewExcerpt, TailKeepsWholeLastLinesThenTheEndOfTheOneThatDidNotFit) {
    const QString words =
        QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu");
    struct Case {
        const char* name;
        QString text;
        // Covers the ellipsis and line breaks as well. The last row fills it exactly: 1 for the
        // ellipsis, 54 letters, 2 line breaks and 3 for "end" make 60.
        qsizetype limit;
        QString expected;
    };
    // In the second row, 59 places remain beside the ellipsis; they begin at the space before
    // "gamma", so the text starts at a whole word. In the third, the 40 letters and a line break
    // leave 19, too few for a piece of the line above. In the fourth, 45 less 5 leaves 40, still
    // too few, so the blank line goes as well.
    const QList<Case> cases{
        {"within the limit, trimmed", QStringLiteral("\n  short  \n"), 60, QStringLiteral("short")},
        {"one long line: its end from after a space", words, 60,
         QStringLiteral("…gamma delta epsilon zeta eta theta iota kappa lambda mu nu")},
        {"too little room: the line is left out", QString(30, u'a') + u'\n' + QString(40, u'b'), 60,
         QString(40, u'b')},
        {"blank lines on top go", QString(100, u'x') + QStringLiteral("\n\nend"), 45, QStringLiteral("end")},
        {"a cut line keeps the blank lines below it", QString(100, u'x') + QStringLiteral("\n\nend"), 60,
         QStringLiteral("…") + QString(54, u'x') + QStringLiteral("\n\nend")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverviewExcerpt::tail(c.text, c.limit), c.expected) << c.name;
    // The cut text has 58 characters, 59 with its ellipsis.
    EXPECT_LE(OverviewExcerpt::tail(words, 60).size(), 60);
}

} // namespace
} // namespace corvane
