// The conversation preview in a real window (its own Xvfb when DISPLAY is unset). First: a conversation of
// 10,000 turns handed to the preview's lazy list, from the hand-over to the first frame painted at the bottom,
// against a QListView over a QStandardItemModel filled with the same 10,000 texts and scrolled to its bottom,
// from the filling to its first painted frame; each is the best of several rounds, both in the same run, and
// it prints both and their ratio (goal: at most 1.2). Then the current find match moves 100 times, first
// among matches all in view (only the rows whose highlights changed should be painted: at most two a move),
// then among matches one every ten turns, each move scrolling: it prints the rows painted per move. Last, a
// conversation of 2,000 turns marked two ways, find's one-letter query in nearly every word (as many matches as
// find keeps) and a search hit's prompt holding its word 50,000 times: the longest paint of the list (goal: at
// most 16 ms), over its first frame, a scroll through it a page at a time with repaints at each place (as a caret
// blinking in a field over it asks for), and find's current match moved.
//
//   PreviewBench [turns] [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchPaint.h"
#include "BenchTiming.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Workspace/ConversationList.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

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

// Turns that hold the letter "a" five times a chunk: most 4 chunks, every 200th 200, and one 2,000.
QString markedText(int index) {
    const int chunks = index == 1500 ? 2000 : index % 200 == 50 ? 200 : 4;
    QString text;
    text.reserve(chunks * 16);
    for (int chunk = 0; chunk < chunks; ++chunk)
        text += QStringLiteral("data and a plan ");
    return text;
}

// Times every paint event the watched widget gets, from its start to its end.
class PaintTimer : public QApplication {
public:
    using QApplication::QApplication;
    QWidget* watched = nullptr;
    std::chrono::nanoseconds longest{0};
    int paints = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!watched || receiver != watched || event->type() != QEvent::Paint)
            return QApplication::notify(receiver, event);
        const auto start = Clock::now();
        const bool done = QApplication::notify(receiver, event);
        longest = std::max<std::chrono::nanoseconds>(longest, Clock::now() - start);
        ++paints;
        return done;
    }
};

} // namespace

int main(int argc, char** argv) {
    const bench::XDisplay display;
    if (!display) return 2;
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    {
        PaintTimer app(argc, argv);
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

        // 2,000 turns marked two ways: find's one-letter query marks "a" in nearly every word of every turn
        // (as many matches as find keeps), and a search hit's prompt holds the word 50,000 times.
        QList<ConversationTurn> marked;
        for (int i = 0; i < 2000; ++i)
            marked.append({.offsetFromEnd = i,
                           .role = i % 2 ? ConversationTurn::Role::user : ConversationTurn::Role::assistant,
                           .text = markedText(i)});
        QList<ConversationTurn> hit = marked;
        for (ConversationTurn& turn : hit)
            turn.text.replace(u'a', u'o');
        hit[1001].text = QStringLiteral("a ").repeated(50000);
        std::chrono::nanoseconds longest{0};
        qint64 marks = 0;
        int paints = 0;
        int places = 0;
        // Every paint while the list shows from its top to its bottom a page at a time, each place painted
        // twice more as a caret blinking over it asks, then while `moves` runs.
        const auto walk = [&](ConversationList& list, const std::function<void()>& moves) {
            app.longest = {};
            app.paints = 0;
            app.watched = list.viewport();
            QScrollBar& bar = *list.verticalScrollBar();
            for (int value = 0; value <= bar.maximum(); value += bar.pageStep()) {
                bar.setValue(value);
                settle();
                list.viewport()->update();
                settle();
                list.viewport()->repaint();
                ++places;
            }
            moves();
            app.watched = nullptr;
            longest = std::max(longest, app.longest);
            paints += app.paints;
            return ms(app.longest);
        };
        {
            const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:preview-find"));
            SessionFind find([marked](SessionKey) -> QCoro::Task<ConversationTurns> {
                co_return ConversationTurns{.turns = marked, .isComplete = true};
            });
            find.show(key);
            find.setQuery(QStringLiteral("a"));
            while (find.matches().isEmpty())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ConversationList list;
            list.resize(760, 700);
            list.show();
            settle();
            app.watched = list.viewport();
            app.longest = {};
            list.setContent(marked, std::nullopt, key, &find);
            settle();
            const double first = ms(app.longest);
            longest = std::max(longest, app.longest);
            const double found = walk(list, [&] {
                for (int move = 0; move < 50; ++move) {
                    find.showOlder();
                    settle();
                }
            });
            marks += find.matches().size();
            std::printf("find's %lld marks: first frame %.1f ms, longest paint %.1f ms\n",
                        static_cast<long long>(find.matches().size()), first, std::max(first, found));
        }
        {
            const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:preview-hit"));
            const WindowPreview::PreviewMark mark{.session = key, .excerpt = QStringLiteral("a"), .highlights = {{0, 1}}};
            ConversationList list;
            list.resize(760, 700);
            list.show();
            settle();
            app.watched = list.viewport();
            app.longest = {};
            list.setContent(hit, std::nullopt, key, nullptr, mark);
            settle();
            const double first = ms(app.longest);
            longest = std::max(longest, app.longest);
            const std::optional<int> row = list.turnsModel().mark() ? list.turnsModel().row(list.turnsModel().mark()->turn)
                                                                    : std::nullopt;
            const qint64 held = row ? list.turnsModel().turnView(*row).highlights->ranges.size() : 0;
            const double found = walk(list, [] {});
            marks += held;
            std::printf("a hit's prompt of %lld marks: first frame %.1f ms, longest paint %.1f ms\n",
                        static_cast<long long>(held), first, std::max(first, found));
            bench::expectAtLeast("marks in the hit's prompt", held, 50000, "marks");
        }
        std::printf("%lld marks in all, %d paints at %d places\n", static_cast<long long>(marks), paints, places);
        bench::figure("longest paint of 2,000 turns with 50,000 marks", ms(longest), "ms", bench::atMost(16));
        bench::expectAtLeast("paints of the marked conversations", paints, 2 * places, "paints");
    }
    return bench::workStatus();
}
