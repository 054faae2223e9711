// The conversation preview in a real window (its own Xvfb when DISPLAY is unset). First: a conversation of
// 10,000 turns handed to the preview's lazy list, from the hand-over to the first frame painted at the bottom,
// against a QListView over a QStandardItemModel filled with the same 10,000 texts and scrolled to its bottom,
// from the filling to its first painted frame; each is the best of several rounds, both in the same run, and
// it prints both and their ratio (goal: at most 1.2). Then the current find match moves 100 times, first
// among matches all in view (only the rows whose highlights changed should be painted: at most two a move),
// then among matches one every ten turns, each move scrolling: it prints the rows painted per move.
//
//   PreviewBench [turns] [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchPaint.h"
#include "BenchTiming.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Workspace/ConversationList.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace corvane;
using bench::FirstPaint;
using bench::ms;
using bench::settle;
using bench::waitForPaint;
using Clock = std::chrono::steady_clock;

namespace {

QString turnText(int index) {
    QString text = QStringLiteral("Turn %1: ").arg(index);
    for (int word = 0; word < 12 + index % 30; ++word)
        text += QStringLiteral("words ");
    if (index % 10 == 3) text += QStringLiteral("needle ");
    // The newest turns, all in view at the bottom, hold a word ten times each.
    if (index < 6)
        for (int pin = 0; pin < 10; ++pin)
            text += QStringLiteral("pin ");
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const bench::XDisplay display;
    if (!display) return 2;
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    {
        QApplication app(argc, argv);
        QList<ConversationTurn> turns;
        QStringList texts;
        for (int i = 0; i < count; ++i) {
            const auto role = i % 2 ? ConversationTurn::Role::user : ConversationTurn::Role::assistant;
            turns.append({.offsetFromEnd = i, .role = role, .text = turnText(i), .segment = 1 + i / 2500});
            texts.prepend(turns.last().text);
        }

        Clock::duration bestPreview = Clock::duration::max();
        Clock::duration bestPlain = Clock::duration::max();
        bool previewAtBottom = true;
        qint64 plainRows = 0;
        for (int round = 0; round < rounds; ++round) {
            {
                ConversationList list;
                list.resize(760, 700);
                list.show();
                settle();
                FirstPaint paint(list.viewport());
                paint.arm();
                const auto start = Clock::now();
                list.setContent(turns, std::nullopt,
                                *SessionKey::fromRaw(QStringLiteral("claude:preview-%1").arg(round)), nullptr);
                waitForPaint(paint);
                bestPreview = std::min(bestPreview, paint.when() - start);
                settle();
                previewAtBottom = previewAtBottom &&
                                  list.verticalScrollBar()->value() == list.verticalScrollBar()->maximum();
            }
            {
                QListView plain;
                plain.setWordWrap(true);
                plain.setUniformItemSizes(false);
                plain.resize(760, 700);
                plain.show();
                settle();
                FirstPaint paint(plain.viewport());
                paint.arm();
                const auto start = Clock::now();
                QStandardItemModel model;
                for (const QString& text : std::as_const(texts))
                    model.appendRow(new QStandardItem(text));
                plain.setModel(&model);
                plain.scrollToBottom();
                waitForPaint(paint);
                bestPlain = std::min(bestPlain, paint.when() - start);
                plainRows += model.rowCount();
                settle();
            }
        }
        std::printf("preview of %d turns, hand-over to the first frame at the bottom: %.1f ms (at the bottom: %s)\n",
                    count, ms(bestPreview), previewAtBottom ? "yes" : "NO");
        std::printf("plain QListView over a QStandardItemModel of the same texts: %.1f ms\n", ms(bestPlain));
        std::printf("ratio: %.2f (goal: at most 1.2)\n", ms(bestPreview) / ms(bestPlain));
        bench::expectWork("preview of the turns", previewAtBottom ? 1 : 0, 1, "previews shown at their bottom");
        bench::expectWork("plain QListView", plainRows, qint64(rounds) * count, "rows");

        // Find moves its current match 100 times: among matches all in view, then among matches that scroll.
        for (const QString& word : {QStringLiteral("pin"), QStringLiteral("needle")}) {
            const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:preview-") + word);
            SessionFind find([turns](SessionKey) -> QCoro::Task<ConversationTurns> {
                co_return ConversationTurns{.turns = turns, .isComplete = true};
            });
            find.show(key);
            find.setQuery(word);
            while (find.matches().isEmpty())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ConversationList list;
            list.resize(760, 700);
            list.show();
            list.setContent(turns, std::nullopt, key, &find);
            settle();
            list.takePaintedRows();
            int scrolls = 0;
            QObject::connect(list.verticalScrollBar(), &QScrollBar::valueChanged, &list, [&] { ++scrolls; });
            int painted = 0;
            int most = 0;
            const int moves = 100;
            for (int move = 0; move < moves; ++move) {
                find.showOlder();
                settle();
                const int rows = int(list.takePaintedRows().size());
                painted += rows;
                most = std::max(most, rows);
            }
            std::printf("%d moves among %lld matches %s: %.1f rows painted per move (most %d), %d scrolls\n",
                        moves, static_cast<long long>(find.matches().size()),
                        word == u"pin" ? "in six turns all in view" : "one every ten turns",
                        double(painted) / moves, most, scrolls);
            bench::expectAtLeast(qPrintable(QStringLiteral("moves among matches of \"%1\"").arg(word)), painted,
                                 moves, "rows painted (one a move at least)");
        }
    }
    return bench::workStatus();
}
