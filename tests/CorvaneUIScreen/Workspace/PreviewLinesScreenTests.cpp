// A reply's paragraphs in the preview of a real window: each starts its own line, and find's highlight lies on
// the line that holds the match.
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Workspace/ConversationList.h"
#include "CorvaneUI/Workspace/TurnView.h"
#include "support/screen/Screenshots.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The bands of scan lines of `box` that hold drawn pixels, top to bottom.
QList<QPair<int, int>> inkBands(const QImage& image, const QRect& box, const QColor& background) {
    QList<QPair<int, int>> bands;
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        bool inked = false;
        for (int x = inside.left(); x <= inside.right() && !inked; ++x)
            inked = !sameColor(image.pixelColor(x, y), background, 40);
        if (!inked) continue;
        if (!bands.isEmpty() && bands.last().second == y - 1)
            bands.last().second = y;
        else
            bands.append({y, y});
    }
    return bands;
}

int firstRowHolding(const QImage& image, const QRect& box, const QColor& colour) {
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (sameColor(image.pixelColor(x, y), colour, 12)) return y;
    return -1;
}

} // namespace

TEST(PreviewLinesScreens, AReplyOfThreeParagraphsTakesThreeLinesWithTheMatchOnItsOwn) {
    const QList<ConversationTurn> turns = {
        {.offsetFromEnd = 0,
         .role = ConversationTurn::Role::assistant,
         .text = QStringLiteral("expand controls\n\nAlso fixed\n\n- the linker")}};
    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:preview-lines"));
    SessionFind find([turns](SessionKey) -> QCoro::Task<ConversationTurns> {
        co_return ConversationTurns{.turns = turns, .isComplete = true};
    });
    find.show(key);
    find.setQuery(QStringLiteral("linker"));
    for (int i = 0; i < 300 && find.matches().size() != 1; ++i)
        QTest::qWait(10);
    ASSERT_EQ(find.matches().size(), 1);

    ConversationList list;
    list.resize(560, 300);
    list.setContent(turns, std::nullopt, key, &find);
    list.show();
    const QImage grab = grabWindow(&list);
    ASSERT_FALSE(grab.isNull()) << "the preview was never exposed";
    const QString kept = keepImages("PreviewLines", {{"preview", grab}});
    const qreal ratio = list.devicePixelRatioF();
    const QPoint origin = list.viewport()->mapTo(&list, QPoint(0, 0));
    const QRect row = list.visualRect(list.turnsModel().index(0));
    const QRect inGrab((row.topLeft() + origin) * ratio, row.size() * ratio);
    const QColor background = colorAt(grab, inGrab.topRight() - QPoint(2, -1));

    const QList<QPair<int, int>> bands = inkBands(grab, inGrab, background);
    ASSERT_GE(bands.size(), 3) << kept.toStdString();
    // The match is in the last paragraph: its highlight starts below the first two lines.
    const int highlight = firstRowHolding(grab, inGrab, TurnView::currentMatch());
    ASSERT_GE(highlight, 0) << kept.toStdString();
    EXPECT_GT(highlight, bands[1].second) << kept.toStdString();
}

// A reply of hundreds of lines, taller than the list, with the word "data" on every line and the current match
// deep inside it: the list shows the current match where its word is, in find's colour, and every other match
// of the lines in view at 0.35 of it; a part of the view painted again draws the same.
TEST(PreviewLinesScreens, MarksDeepInALongTurnAreDrawnOnTheirOwnLines) {
    QString text;
    for (int line = 0; line < 400; ++line)
        text += QStringLiteral("line %1 holds data\n").arg(line, 3, 10, QChar(u'0'));
    const QList<ConversationTurn> turns = {
        {.offsetFromEnd = 0, .role = ConversationTurn::Role::assistant, .text = text}};
    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:preview-long"));
    SessionFind find([turns](SessionKey) -> QCoro::Task<ConversationTurns> {
        co_return ConversationTurns{.turns = turns, .isComplete = true};
    });
    find.show(key);
    find.setQuery(QStringLiteral("data"));
    for (int i = 0; i < 300 && find.matches().size() != 400; ++i)
        QTest::qWait(10);
    ASSERT_EQ(find.matches().size(), 400);

    ConversationList list;
    list.resize(560, 300);
    list.setContent(turns, std::nullopt, key, &find);
    list.show();
    // A hundred matches up from where find began: some six thousand characters into the turn.
    for (int step = 0; step < 100; ++step)
        find.showOlder();
    ASSERT_TRUE(find.currentMatch());
    QTest::qWait(int(ConversationList::secondScrollDelay.count()) + 50);
    const QImage grab = grabWindow(&list);
    ASSERT_FALSE(grab.isNull()) << "the preview was never exposed";
    const qreal ratio = list.devicePixelRatioF();
    const QPoint origin = list.viewport()->mapTo(&list, QPoint(0, 0));
    const QRect inGrab(origin * ratio, list.viewport()->size() * ratio);
    const int current = firstRowHolding(grab, inGrab, TurnView::currentMatch());
    const QString kept = keepImages("PreviewLongTurn", {{"preview", grab}});
    ASSERT_GE(current, 0) << "the current match is drawn in view: " << kept.toStdString();
    const QColor background = colorAt(grab, inGrab.topRight() - QPoint(2, -2));
    QColor other = TurnView::otherMatch();
    other = QColor::fromRgbF(other.redF() * other.alphaF() + background.redF() * (1 - other.alphaF()),
                             other.greenF() * other.alphaF() + background.greenF() * (1 - other.alphaF()),
                             other.blueF() * other.alphaF() + background.blueF() * (1 - other.alphaF()));
    int others = 0;
    for (int y = inGrab.top(); y <= inGrab.bottom(); ++y)
        if (firstRowHolding(grab, QRect(inGrab.left(), y, inGrab.width(), 1), other) == y) ++others;
    EXPECT_GT(others, 0) << "the other matches in view are drawn: " << kept.toStdString();
    // Every line ends in its word: the current match's box begins where the others' do.
    const auto leftmost = [&](const QColor& color) {
        for (int x = inGrab.left(); x <= inGrab.right(); ++x)
            for (int y = inGrab.top(); y <= inGrab.bottom(); ++y)
                if (sameColor(grab.pixelColor(x, y), color)) return x;
        return -1;
    };
    EXPECT_NEAR(leftmost(TurnView::currentMatch()), leftmost(other), 1.0 * ratio) << kept.toStdString();

    // A band across the middle painted again, as a field over it asks: the same pixels.
    list.viewport()->repaint(QRect(0, list.viewport()->height() / 2 - 20, list.viewport()->width(), 40));
    const QImage again = grabWindow(&list);
    EXPECT_EQ(again.copy(inGrab), grab.copy(inGrab))
        << keepImages("PreviewLongTurnAgain", {{"before", grab}, {"after", again}}).toStdString();
}
