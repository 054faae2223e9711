// The preview's find highlight moved in a real window: only two rows are repainted, and what is on screen
// afterwards shows the current match on the new row and none left on the old one.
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

// True as soon as one pixel in the box comes within 12 of the colour. The box is first cut to the
// image, so no pixel outside it is read; a box wholly outside leaves the loops empty and gives
// false.
bool moveScreenHolds(const QImage& image, const QRect& box, const QColor& colour) {
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (sameColor(image.pixelColor(x, y), colour, 12)) return true;
    return false;
}

} // namespace

TEST(PreviewFindMoveScreens, TheCurrentMatchLeavesNoHighlightOnItsOldRow) {
    // Newest first: the word in the newest and the third newest turn, a turn without it between.
    QList<ConversationTurn> turns;
    for (int i = 0; i < 6; ++i)
        turns.append({.offsetFromEnd = i,
                      .role = i % 2 ? ConversationTurn::Role::user : ConversationTurn::Role::assistant,
                      .text = i == 0 || i == 2 ? QStringLiteral("the linker fails again")
                                               : QStringLiteral("nothing to see")});
    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:find-move"));
    SessionFind find([turns](SessionKey) -> QCoro::Task<ConversationTurns> {
        co_return ConversationTurns{.turns = turns, .isComplete = true};
    });
    find.show(key);
    find.setQuery(QStringLiteral("linker"));
    // The search runs in a coroutine, so the event loop has to turn: at most 300 rounds of 10 ms,
    // about three seconds.
    for (int i = 0; i < 300 && find.matches().size() != 2; ++i)
        QTest::qWait(10);
    ASSERT_EQ(find.matches().size(), 2);

    ConversationList list;
    list.resize(560, 400);
    list.setContent(turns, std::nullopt, key, &find);
    list.show();
    ASSERT_FALSE(grabWindow(&list).isNull()) << "the preview was never exposed";
    ConversationTurnsModel& model = list.turnsModel();
    const qint64 first = find.currentMatch()->turn;
    // The result is dropped on purpose: it holds the rows painted on first showing, which must not
    // count towards the move below.
    list.takePaintedRows();

    find.showOlder();
    const qint64 second = find.currentMatch()->turn;
    ASSERT_NE(first, second);
    QTest::qWait(50);
    const QImage grab = grabWindow(&list);
    const QString kept = keepImages("PreviewFindMove", {{"preview", grab}});
    // One row loses the highlight and one gains it. A third would mean that rows the move does not
    // touch were painted too.
    EXPECT_LE(list.takePaintedRows().size(), 2) << kept.toStdString();
    const qreal ratio = list.devicePixelRatioF();
    const QPoint origin = list.viewport()->mapTo(&list, QPoint(0, 0));
    // Takes a turn's row from viewport to list coordinates, then to the grab's device pixels. With
    // a ratio of 2 and an origin of (1, 1), a row starting at y 30 starts at 62 in the image.
    const auto inGrab = [&](qint64 turn) {
        const QRect row = list.visualRect(model.index(*model.row(turn)));
        return QRect((row.topLeft() + origin) * ratio, row.size() * ratio);
    };
    EXPECT_TRUE(moveScreenHolds(grab, inGrab(second), TurnView::currentMatch())) << kept.toStdString();
    EXPECT_FALSE(moveScreenHolds(grab, inGrab(first), TurnView::currentMatch())) << kept.toStdString();
}
