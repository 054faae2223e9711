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
