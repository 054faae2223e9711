// Moving find's current match repaints the rows whose highlights changed, not the whole list.
#include "CorvaneUI/Workspace/ConversationList.h"

#include <QCoro/QCoroTask>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

std::unique_ptr<SessionFind> repaintFind(QList<ConversationTurn> turns) {
    return std::make_unique<SessionFind>([turns](SessionKey) -> QCoro::Task<ConversationTurns> {
        co_return ConversationTurns{.turns = turns, .isComplete = true};
    });
}

// The rows painted until the list has painted nothing for 50 ms: on a busy machine a change's paint can come
// later than a fixed number of turns, and would be counted with the next change's. A row the window system
// has painted twice is one row repainted.
int paintedUntilQuiet(ConversationList& list) {
    QSet<int> painted;
    for (int quiet = 0, turn = 0; quiet < 5 && turn < 200; ++turn) {
        QTest::qWait(10);
        const QSet<int> now = list.takePaintedRows();
        painted += now;
        quiet = now.isEmpty() ? quiet + 1 : 0;
    }
    return int(painted.size());
}

TEST(ConversationFindRepaint, AMoveRepaintsTheOldAndTheNewRowOnly) {
    // Eight short turns that all fit; every second one holds the word, and twice in the newest.
    QList<ConversationTurn> turns;
    for (int i = 0; i < 8; ++i)
        turns.append({.offsetFromEnd = i,
                      .role = i % 2 ? ConversationTurn::Role::user : ConversationTurn::Role::assistant,
                      .text = i == 0  ? QStringLiteral("a needle and a needle")
                              : i % 2 ? QStringLiteral("no match here")
                                      : QStringLiteral("the needle")});
    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:repaint-rows"));
    auto find = repaintFind(turns);
    find->show(key);
    find->setQuery(QStringLiteral("needle"));
    for (int i = 0; i < 200 && find->matches().size() != 5; ++i)
        QTest::qWait(10);
    ASSERT_EQ(find->matches().size(), 5);

    ConversationList list;
    list.resize(500, 600);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.setContent(turns, std::nullopt, key, find.get());
    paintedUntilQuiet(list);
    ASSERT_EQ(list.verticalScrollBar()->maximum(), 0) << "the turns should all fit";

    // Between two matches of one turn, then from one turn to another.
    for (int move = 0; move < 4; ++move) {
        const qint64 before = find->currentMatch()->turn;
        find->showOlder();
        const int painted = paintedUntilQuiet(list);
        EXPECT_GE(painted, 1) << move;
        EXPECT_LE(painted, before == find->currentMatch()->turn ? 1 : 2) << move;
        const auto highlights = list.turnsModel().turnView(*list.turnsModel().row(before)).highlights;
        if (before != find->currentMatch()->turn) {
            EXPECT_FALSE(highlights && highlights->current) << move;
        }
    }
}

TEST(ConversationFindRepaint, AQueryOfManyRowsRepaintsTheRowsShown) {
    // More turns holding the word than the views are told of one by one, most of them scrolled away.
    QList<ConversationTurn> turns;
    for (int i = 0; i < 400; ++i)
        turns.append({.offsetFromEnd = i,
                      .role = i % 2 ? ConversationTurn::Role::user : ConversationTurn::Role::assistant,
                      .text = QStringLiteral("turn %1 holds the needle").arg(i)});
    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:repaint-many"));
    auto find = repaintFind(turns);
    ConversationList list;
    list.resize(500, 600);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    find->show(key);
    for (int i = 0; i < 200 && find->reading() != SessionFind::Reading::read; ++i)
        QTest::qWait(10);
    list.setContent(turns, std::nullopt, key, find.get());
    paintedUntilQuiet(list);
    ASSERT_GT(list.verticalScrollBar()->maximum(), 0) << "the turns should not all fit";

    find->setQuery(QStringLiteral("needle"));
    for (int i = 0; i < 200 && find->matches().size() != turns.size(); ++i)
        QTest::qWait(10);
    ASSERT_EQ(find->matches().size(), turns.size());
    QSet<int> painted;
    for (int quiet = 0, turn = 0; quiet < 5 && turn < 200; ++turn) {
        QTest::qWait(10);
        const QSet<int> now = list.takePaintedRows();
        painted += now;
        quiet = now.isEmpty() ? quiet + 1 : 0;
    }
    // Every row shown now was painted with its highlights, and no row far from the view.
    const int height = list.viewport()->height();
    for (int row = 0; row < list.turnsModel().rowCount(); ++row) {
        const QRect place = list.visualRect(list.turnsModel().index(row));
        if (place.bottom() >= 0 && place.top() < height) EXPECT_TRUE(painted.contains(row)) << row;
    }
    EXPECT_LT(painted.size(), turns.size() / 2);
}

} // namespace
} // namespace corvane
