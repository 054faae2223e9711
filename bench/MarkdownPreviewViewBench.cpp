// The Markdown preview of a 1 MB document in a real window, against cmark-gfm's own parse and HTML rendering
// of the same text in the same run:
// (1) from showing the preview to its first painted frame (goal: ratio at most 5), and to the frame that
//     shows the whole document;
// (2) one key typed in the middle: the main thread's CPU time until the preview is repainted (goal: ratio at
//     most 0.5);
// (3) the longest main-thread stall while 20 keys are typed at 8 a second (goal: under 16 ms);
// (4) a table of 5,000 rows and three columns: the longest main-thread stall from showing its preview until
//     the rows drawn are laid out and the view has paged to its end, then while the person asks three times
//     for more rows and pages on (goal: at most 50 ms).
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchMarkdown.h"
#include "BenchStallWatch.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/MarkdownPreviewText.h"
#include "CorvaneUI/FileViews/MarkdownPreviewTextView.h"
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"

#include <QApplication>
#include <QEventLoop>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextFrame>
#include <QTextTable>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int typedKeys = 20;

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// When the preview's text first paints after it drew more than `drawsBefore` times.
class DrawnFrame : public QObject {
public:
    DrawnFrame(MarkdownPreviewView& view, int drawsBefore)
        : m_view(view)
        , m_drawsBefore(drawsBefore) {
        view.textView().viewport()->installEventFilter(this);
    }
    Clock::time_point wait() {
        idleUntil([&] { return m_painted.has_value(); });
        return *m_painted;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted && m_view.draws() > m_drawsBefore)
            m_painted = Clock::now();
        return false;
    }

private:
    MarkdownPreviewView& m_view;
    int m_drawsBefore;
    std::optional<Clock::time_point> m_painted;
};

constexpr int tableRows = 5000;

QByteArray bigTable() {
    QByteArray text = "# Readings\n\n| Row | Name | Value |\n|---|:---|---:|\n";
    for (int row = 1; row <= tableRows; ++row)
        text += "| " + QByteArray::number(row) + " | reading number " + QByteArray::number(row) + " | " +
                QByteArray::number(row * 37 % 1000) + ".5 |\n";
    return text;
}

// The rows of every table in the document.
int tableRowsIn(QTextFrame* frame) {
    int rows = 0;
    if (auto* table = qobject_cast<QTextTable*>(frame)) rows += table->rows();
    for (QTextFrame* child : frame->childFrames())
        rows += tableRowsIn(child);
    return rows;
}

// (4): the longest stall from showing the table's preview until it is laid out to its end.
double tableStall(QWidget& window, int& rowsShown) {
    const QByteArray bytes = bigTable();
    EditorBuffer buffer(EditorBuffer::Opening{
        .location = {std::nullopt, QStringLiteral("/bench/table.md")},
        .resolvedPath = QStringLiteral("/bench/table.md"),
        .key = {std::nullopt, QStringLiteral("/bench/table.md")},
        .fontSize = 12,
        .data = bytes,
        .decoded = TextFile::decode(bytes),
        .writable = true,
    });
    StallWatch stalls;
    stalls.start();
    auto view = std::make_unique<MarkdownPreviewView>(buffer, MarkdownPreviewView::Inputs{},
                                                      SystemWallClock::shared(), &window);
    view->setGeometry(0, 0, 900, 800);
    view->show();
    MarkdownPreviewTextView& text = view->textView();
    const auto rowsNow = [&] { return tableRowsIn(text.document()->rootFrame()); };
    const int firstRows = MarkdownPreviewText::tableRowsAtOnce + 1;
    QScrollBar* bar = text.verticalScrollBar();
    // Down to the end, a screen at a time, as a person paging through it.
    const auto paged = [&] {
        for (int step = 0; step < 10000 && bar->value() < bar->maximum(); ++step) {
            bar->setValue(bar->value() + text.viewport()->height());
            const auto next = Clock::now() + 2ms;
            idleUntil([&] { return Clock::now() >= next; });
        }
    };
    idleUntil([&] { return view->output() && rowsNow() >= firstRows; }, std::chrono::minutes(2));
    paged();
    for (int more = 1; more <= 3; ++more) {
        text.onLink(MarkdownPreviewText::moreRowsLink(3));
        idleUntil([&] { return rowsNow() >= firstRows + more * MarkdownPreviewText::tableRowsAtOnce; },
                  std::chrono::minutes(1));
        paged();
    }
    const double stall = ms(stalls.stop());
    rowsShown = rowsNow();
    const QTextBlock last = text.document()->lastBlock();
    expectAtLeast("(4) the table laid out to its end", bar->maximum() > 0 && last.layout() &&
                                                               last.layout()->lineCount() > 0
                                                           ? 1
                                                           : 0,
                  1, "ends laid out");
    return stall;
}

void measure() {
    const QByteArray bytes = document(1 << 20);
    qsizetype htmlBytes = 0;
    const double reference = timeBest(5,
                                      [&] {
                                          char* html = renderedHtml(bytes);
                                          htmlBytes = qsizetype(std::strlen(html));
                                          std::free(html);
                                      }) *
                             1e3;
    expectAtLeast("cmark-gfm parse and HTML rendering", htmlBytes, bytes.size() / 2, "bytes of HTML");

    EditorBuffer buffer(EditorBuffer::Opening{
        .location = {std::nullopt, QStringLiteral("/bench/notes.md")},
        .resolvedPath = QStringLiteral("/bench/notes.md"),
        .key = {std::nullopt, QStringLiteral("/bench/notes.md")},
        .fontSize = 12,
        .data = bytes,
        .decoded = TextFile::decode(bytes),
        .writable = true,
    });

    QWidget window;
    window.resize(900, 800);
    window.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // (1) Shown to the first painted frame.
    const auto shown = Clock::now();
    auto view = std::make_unique<MarkdownPreviewView>(buffer, MarkdownPreviewView::Inputs{},
                                                      SystemWallClock::shared(), &window);
    view->setGeometry(0, 0, 900, 800);
    // A long document's first screens come first, the whole of it next.
    DrawnFrame first(*view, 0);
    DrawnFrame whole(*view, 1);
    view->show();
    const double firstFrame = ms(first.wait() - shown);
    expectAtLeast("(1) top-level blocks in the first frame", view->output()->blockStarts.size(),
                  MarkdownPreviewView::headBlocks, "blocks");
    const double wholeFrame = ms(whole.wait() - shown);
    expectAtLeast("(1) blocks drawn", view->textView().document()->blockCount(), 1000, "blocks");

    // The text is laid out in steps after its first frame: the key's figure starts once they are done,
    // and the CPU time the waiting itself costs is taken off it.
    double idlePerMs = 0;
    for (int window = 0; window < 100; ++window) {
        const double before = threadCpuMs();
        const auto until = Clock::now() + 100ms;
        idleUntil([&] { return Clock::now() >= until; });
        idlePerMs = (threadCpuMs() - before) / 100.0;
        if (idlePerMs < 0.02) break;
    }

    // (2) One key in the middle, until the preview shows it.
    const qint64 middle = buffer.length() / 2;
    const int drawsBefore = view->draws();
    DrawnFrame keyed(*view, drawsBefore);
    const auto typed = Clock::now();
    const double cpuBefore = threadCpuMs();
    buffer.replace(EditorRange{middle, 0}, QStringLiteral("x"), QStringLiteral("Typing"), true);
    const double wall = ms(keyed.wait() - typed);
    const double keyCpu = std::max(0.0, threadCpuMs() - cpuBefore - idlePerMs * wall);
    expectAtLeast("(2) preview redrawn after the key", view->draws() - drawsBefore, 1, "draws");

    // (3) Twenty keys at eight a second, then the render after the pause.
    StallWatch stalls;
    stalls.start();
    const int drawsBeforeTyping = view->draws();
    DrawnFrame afterTyping(*view, drawsBeforeTyping);
    for (int i = 0; i < typedKeys; ++i) {
        buffer.replace(EditorRange{middle + i, 0}, QStringLiteral("y"), QStringLiteral("Typing"), true);
        const auto next = Clock::now() + 125ms;
        idleUntil([&] { return Clock::now() >= next; });
    }
    afterTyping.wait();
    const double stall = ms(stalls.stop());
    expectAtLeast("(3) preview redrawn after the typing", view->draws() - drawsBeforeTyping, 1, "draws");

    const double firstRatio = firstFrame / reference;
    const double keyRatio = keyCpu / reference;
    std::printf("%.2f MB of Markdown, %d blocks shown\n", bytes.size() / 1e6,
                view->textView().document()->blockCount());
    std::printf("cmark-gfm parse and HTML rendering: %.2f ms\n", reference);
    std::printf("(1) shown to first painted frame: %.2f ms: ratio %.2f (goal: at most 5)\n", firstFrame,
                firstRatio);
    std::printf("    shown to the whole document painted: %.2f ms: ratio %.2f\n", wholeFrame,
                wholeFrame / reference);
    std::printf("(2) one key, main-thread CPU until repainted: %.2f ms (%.0f ms wall): ratio %.2f "
                "(goal: at most 0.5)\n",
                keyCpu, wall, keyRatio);
    std::printf("(3) longest main-thread stall, %d keys at 8 a second: %.1f ms (goal under 16 ms)\n",
                typedKeys, stall);
    view.reset();

    int rowsShown = 0;
    const double tableStallMs = tableStall(window, rowsShown);
    expectAtLeast("(4) table rows drawn after three asks for more", rowsShown,
                  1 + 4 * MarkdownPreviewText::tableRowsAtOnce, "rows");
    std::printf("(4) a table of %d rows, %d drawn at last: longest main-thread stall: %.1f ms "
                "(goal: at most 50 ms)\n",
                tableRows, rowsShown, tableStallMs);
    const bool met = printed(firstRatio, 2) <= 5 && printed(keyRatio, 2) <= 0.5 && printed(stall, 1) < 16 &&
                     printed(tableStallMs, 1) <= 50;
    QCoreApplication::exit(goalStatus(met));
}

} // namespace

int main(int argc, char** argv) {
    return runOnDisplay(argc, argv, measure);
}
