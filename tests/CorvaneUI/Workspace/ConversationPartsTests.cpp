/*
 * Checks the small pieces a conversation view is built from: the order of turns and where segments
 * begin, text style, the divider's label, and the arithmetic that turns a match's position into a
 * point within its turn. Each is called directly with fixed values, without showing a view.
 */
#include "CorvaneUI/Workspace/MatchAnchor.h"
#include "CorvaneUI/Workspace/OldestFirstTurns.h"
#include "CorvaneUI/Workspace/SegmentDivider.h"
#include "CorvaneUI/Workspace/TurnStyle.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

namespace corvane {
namespace {

ConversationTurn turnAt(qint64 offsetFromEnd, qint64 segment) {
    return {.offsetFromEnd = offsetFromEnd, .role = ConversationTurn::Role::user, .text = {}, .segment = segment};
}

TEST(OldestFirstTurns, ReadsNewestFirstTurnsOldestFirstAndMarksWhereASegmentBegins) {
    // Newest first: offsets 0, 1, 2 with segments 5, 4, 4; oldest first that is segments 4, 4, 5.
    const OldestFirstTurns turns({turnAt(0, 5), turnAt(1, 4), turnAt(2, 4)});
    ASSERT_EQ(turns.size(), 3);
    struct Expected {
        qint64 offset;
        bool beginsSegment;
    };
    // Offset 2 comes first and has no turn before it; offset 1 shares segment 4 with it; offset 0
    // moves to segment 5 and so begins one.
    const Expected expected[] = {{2, false}, {1, false}, {0, true}};
    for (qsizetype i = 0; i < turns.size(); ++i) {
        EXPECT_EQ(turns.at(i).index, i);
        EXPECT_EQ(turns.at(i).id(), expected[i].offset);
        EXPECT_EQ(turns.at(i).beginsSegment, expected[i].beginsSegment) << i;
    }
    // The oldest shown turn never begins one, whatever came before it unshown.
    EXPECT_FALSE(OldestFirstTurns({turnAt(7, 9)}).at(0).beginsSegment);
    EXPECT_TRUE(OldestFirstTurns({}).isEmpty());
}

TEST(TurnStyle, TakesTheTerminalsFontAndColoursOrNothing) {
    // Without a terminal appearance the style equals a default-constructed one.
    EXPECT_EQ(TurnStyle::of(std::nullopt), TurnStyle{});
    const TerminalAppearance dark{.background = Qt::black, .foreground = QColor(200, 200, 200), .font = QFont()};
    const TurnStyle style = TurnStyle::of(dark);
    EXPECT_EQ(style.foreground, QColor(200, 200, 200));
    EXPECT_EQ(style.emphasisedForeground, dark.emphasisedForeground());
    EXPECT_NE(style.emphasisedForeground, style.foreground);
    EXPECT_NE(style, TurnStyle::of(TerminalAppearance{.background = Qt::white, .foreground = Qt::black, .font = {}}));
}

TEST(SegmentDivider, SaysWhenTheNewTranscriptBeganIfItKnows) {
    const Calendar utc(QTimeZone::utc());
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(SegmentDivider::label(std::nullopt, utc, english), QStringLiteral("Continued in a new session"));
    const Date started = Date::fromQDateTime(QDateTime(QDate(2026, 12, 17), QTime(21, 5), QTimeZone::utc()));
    const QString label = SegmentDivider::label(started, utc, english);
    // The comparison stops at the minutes, so whatever the locale writes after them is left open.
    EXPECT_TRUE(label.startsWith(QStringLiteral("Continued in a new session · Dec 17, 2026, 9:05"))) << label.toStdString();
}

TEST(MatchAnchor, CountsDisplayRowsLineByLineInCharactersAPersonSees) {
    struct Case {
        QString text;
        qsizetype columns, rows;
    };
    // Each line takes at least one row and is wrapped by itself: eleven characters in ten columns
    // need two rows, and the empty line in the fourth case makes three.
    const Case cases[] = {
        {QString(), 10, 1},
        {QStringLiteral("abc"), 10, 1},
        {QStringLiteral("abcdefghijk"), 10, 2},
        {QStringLiteral("a\n\nb"), 10, 3},
        {QStringLiteral("abc"), 0, 3}, // columns below 1 count as 1
        // Ten flags of two code points each fill one row of ten.
        {QString::fromUtf8("🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷"), 10, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchAnchor::rows(c.text, c.columns), c.rows) << c.text.toStdString();
}

TEST(MatchAnchor, PointsAtTheMiddleOfTheRowWhereTheMatchStarts) {
    EXPECT_DOUBLE_EQ(MatchAnchor::fraction(2, QStringLiteral("one row"), 80), 0.5);
    // Ten rows of ten characters; a match on the fourth row.
    QString text;
    // The last line gets no newline, which keeps the text at ten rows instead of adding an empty
    // eleventh.
    for (int row = 0; row < 10; ++row) text += QStringLiteral("0123456789") + (row < 9 ? QStringLiteral("\n") : QString());
    // A line is eleven characters with its newline, so offset 37 falls in row 3 counted from zero,
    // and its middle is 3.5 / 10 = 0.35.
    EXPECT_DOUBLE_EQ(MatchAnchor::fraction(3 * 11 + 4, text, 10), 0.35);
    EXPECT_DOUBLE_EQ(MatchAnchor::fraction(0, text, 10), 0.05);
    // An offset past the end counts as the last row: 9.5 / 10.
    EXPECT_DOUBLE_EQ(MatchAnchor::fraction(text.size() + 40, text, 10), 0.95);
}

TEST(MatchAnchor, ColumnsComeFromTheRoomAtTheListsWidth) {
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const double m = QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
    // A width of zero gives the same columns as a very wide list, whose room stops growing at 706.
    // The conversion drops the fraction, so only whole columns count.
    EXPECT_EQ(MatchAnchor::columns(0, font), qsizetype(706 / m));
    EXPECT_EQ(MatchAnchor::columns(2000, font), qsizetype(706 / m));
    // 54 of the 400 is not available to text. At a width of 50 that leaves no room, and the result
    // is held at one column.
    EXPECT_EQ(MatchAnchor::columns(400, font), qsizetype(346 / m));
    EXPECT_EQ(MatchAnchor::columns(50, font), 1);
}

} // namespace
} // namespace corvane
