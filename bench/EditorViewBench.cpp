// The editor view in a real window, against a bare QPlainTextEdit holding the same text in a document of its
// own, in the same run:
// (1) 200 keys typed in the middle of a 100,000-line file, from the key event to the painted frame (goal:
//     median ratio at most 1.2); with the file also shown in a second window at another width (goal: 1.5);
// (2) 100 page-downs and 100 wheel steps, per painted frame (goal: ratio at most 1.2);
// (3) 200 keys in a 250 KB Markdown file with colouring: main-thread time per key, against the same keys
//     in the same text uncoloured (goal: ratio at most 1.5);
// (4) switching between two tabs of 100,000-line files, from the selection to the painted frame, against
//     showing the other page of a QStackedWidget holding two such views (goal: ratio at most 1.5);
// (5) 200 keys typed into the middle of one Markdown line of 20,000 characters ("> - " 5,000 times), coloured,
//     key to painted frame, against the same line as plain text (goal: median ratio at most 1.5).
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchMarkdown.h"
#include "BenchTiming.h"

#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorColouring.h"
#include "CorvaneUI/FileViews/EditorPage.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/EditorView.h"
#include "CorvaneUI/Files/EditorPages.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QWheelEvent>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int lineCount = 100000;
constexpr int typedKeys = 200;
constexpr int scrollSteps = 100;
constexpr int switches = 60;

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Waits in the event loop without spinning, so that the wait itself costs the main thread nothing.
void idleFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray numberedLines(int count) {
    QByteArray text;
    text.reserve(qsizetype(count) * 48);
    for (int i = 1; i <= count; ++i)
        text += "line " + QByteArray::number(i) + " of the text the editor shows here\n";
    return text;
}

std::shared_ptr<EditorBuffer> bufferOf(const QByteArray& bytes, const QString& path) {
    return std::make_shared<EditorBuffer>(EditorBuffer::Opening{
        .location = {std::nullopt, path},
        .resolvedPath = path,
        .key = {std::nullopt, path},
        .fontSize = 12,
        .data = bytes,
        .decoded = TextFile::decode(bytes),
        .writable = true,
    });
}

// The end of the first frame that paints a widget after it was armed: its window has painted every widget due
// and flushed them to the screen.
class FramePainted : public QObject {
public:
    explicit FramePainted(QWidget* widget)
        : m_widget(widget) {
        widget->installEventFilter(this);
        widget->window()->installEventFilter(this);
    }
    void arm() {
        m_armed = true;
        m_seen = false;
        m_done.reset();
    }
    // Runs the event loop until the frame is out; false when it gave up waiting for it.
    bool wait() {
        const auto giveUp = Clock::now() + 5s;
        while (!m_done) {
            // A frame that never comes shows as a figure of seconds, and is not counted.
            if (Clock::now() > giveUp) {
                m_done = Clock::now();
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // Painted outside the window's own pass (a repaint while handling another event).
            if (m_seen && !m_done) m_done = Clock::now();
        }
        return true;
    }
    Clock::time_point when() const { return *m_done; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_armed || m_done) return false;
        if (watched == m_widget && event->type() == QEvent::Paint) m_seen = true;
        if (watched != m_widget->window() || event->type() != QEvent::UpdateRequest) return false;
        // The window paints and flushes while it handles the request: handled here, its end can be timed.
        m_seen = false;
        static_cast<QObject*>(watched)->event(event);
        if (m_seen) m_done = Clock::now();
        return true;
    }

private:
    QWidget* m_widget;
    bool m_armed = false;
    bool m_seen = false;
    std::optional<Clock::time_point> m_done;
};

// Milliseconds from sending `act` to the end of the next frame that paints `painted`.
double toFrame(QWidget* painted, const std::function<void()>& act, int& frames) {
    FramePainted frame(painted);
    frame.arm();
    const auto start = Clock::now();
    act();
    if (frame.wait()) ++frames;
    return ms(frame.when() - start);
}

void sendKey(QWidget* to, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &release);
}

void sendWheel(QWidget* viewport) {
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
}

void putCaretAt(QPlainTextEdit& text, int position) {
    QTextCursor cursor(text.document());
    cursor.setPosition(position);
    text.setTextCursor(cursor);
    text.centerCursor();
}

void putCaretInMiddle(QPlainTextEdit& text) {
    putCaretAt(text, text.document()->characterCount() / 2);
}

// Median milliseconds per key typed into the view at `position` (the middle by default), key to painted
// frame. Each run's keys go into a line no earlier run typed into: a line grown by earlier keys wraps and
// lays out longer, which would time the line's length rather than the view.
double typing(QPlainTextEdit& text, int& frames, std::optional<int> position = std::nullopt) {
    if (position)
        putCaretAt(text, *position);
    else
        putCaretInMiddle(text);
    idleFor(50ms);
    std::vector<double> each;
    for (int i = 0; i < typedKeys; ++i)
        each.push_back(toFrame(
            text.viewport(), [&] { sendKey(&text, Qt::Key_X, QStringLiteral("x")); }, frames));
    return median(each);
}

// Median milliseconds per page-down and per wheel step.
double scrolling(QPlainTextEdit& text, int& frames) {
    QTextCursor cursor(text.document());
    text.setTextCursor(cursor);
    idleFor(50ms);
    std::vector<double> each;
    for (int i = 0; i < scrollSteps; ++i)
        each.push_back(toFrame(
            text.viewport(), [&] { sendKey(&text, Qt::Key_PageDown); }, frames));
    for (int i = 0; i < scrollSteps; ++i)
        each.push_back(toFrame(
            text.viewport(), [&] { sendWheel(text.viewport()); }, frames));
    return median(each);
}

struct Editor {
    Editor(const std::shared_ptr<EditorBuffer>& buffer, int width) {
        window.resize(width, 800);
        EditorView::Inputs inputs;
        inputs.buffer = buffer;
        inputs.tab = QUuid::createUuid();
        inputs.pages = &pages;
        view = new EditorView(inputs, &window);
        view->setGeometry(0, 0, width, 800);
        window.show();
        idleFor(100ms);
    }
    ~Editor() {
        delete view;
        pages.dropAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EditorTextView& text() const { return *view->textView(); }

    EditorPages pages;
    QWidget window;
    EditorView* view = nullptr;
};

struct Bare {
    explicit Bare(const QByteArray& bytes) {
        window.resize(900, 800);
        text = new QPlainTextEdit(&window);
        text->setGeometry(0, 0, 900, 800);
        text->setPlainText(QString::fromUtf8(bytes));
        window.show();
        idleFor(100ms);
    }
    QWidget window;
    QPlainTextEdit* text = nullptr;
};

// Main-thread milliseconds per key over typing and the colouring that follows each key. Both texts wait alike
// after each key, long enough for the colouring, without polling: waiting costs the main thread nothing.
double colouredTyping(const std::shared_ptr<EditorBuffer>& buffer, int& keys) {
    Editor editor(buffer, 900);
    const auto caughtUp = [&] {
        if (!buffer->isMarkdown()) return true;
        const EditorColouring* colouring = editor.view->page()->colouring();
        return buffer->spansRevision() == buffer->textRevision() &&
               colouring->colouredRevision() == buffer->spansRevision();
    };
    idleUntil(caughtUp);
    putCaretInMiddle(editor.text());
    idleFor(50ms);
    int frames = 0;
    double total = 0;
    for (int i = 0; i < typedKeys; ++i) {
        const double before = threadCpuMs();
        toFrame(
            editor.text().viewport(), [&] { sendKey(&editor.text(), Qt::Key_X, QStringLiteral("x")); },
            frames);
        // Past the buffer's pause before it parses again and the parse itself, then, should the parse take
        // longer, until the colours are current: the colouring hears of new spans on the queue, this after
        // it. A key whose colours never came ends the run short, which the count of keys reports.
        idleFor(EditorBuffer::highlightPause + 40ms);
        // New spans whose colouring is still queued.
        if (!caughtUp()) QCoreApplication::sendPostedEvents();
        if (!caughtUp()) {
            QEventLoop loop;
            QObject::connect(
                buffer.get(), &EditorBuffer::spansRevisionChanged, &loop,
                [&] {
                    if (caughtUp()) loop.quit();
                },
                Qt::QueuedConnection);
            QTimer::singleShot(10s, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (!caughtUp()) break;
        // The frame the new colours draw.
        idleFor(20ms);
        total += threadCpuMs() - before;
        ++keys;
    }
    return total / typedKeys;
}

void measure() {
    const QByteArray lines = numberedLines(lineCount);
    int frames = 0;

    // (1) Typing.
    double bareTyping = 0;
    double bareScrolling = 0;
    {
        Bare bare(lines);
        bareTyping = typing(*bare.text, frames);
        bareScrolling = scrolling(*bare.text, frames);
    }
    expectWork("(1, 2) bare frames", frames, typedKeys + 2 * scrollSteps, "frames");
    frames = 0;
    double editorTyping = 0;
    double editorScrolling = 0;
    double twoWindowTyping = 0;
    {
        const auto buffer = bufferOf(lines, QStringLiteral("/bench/lines.txt"));
        Editor editor(buffer, 900);
        editorTyping = typing(editor.text(), frames);
        expectWork("(1) typed", buffer->length() - lines.size(), typedKeys, "characters");
        editorScrolling = scrolling(editor.text(), frames);
        Editor second(buffer, 500);
        second.window.move(editor.window.x() + 950, editor.window.y());
        idleFor(100ms);
        // A quarter of the way in: the middle line holds the keys typed above.
        twoWindowTyping = typing(editor.text(), frames, lines.size() / 4);
        expectWork("(1) typed with two windows", buffer->length() - lines.size(), 2 * typedKeys,
                   "characters");
    }
    expectWork("(1, 2) editor frames", frames, 2 * typedKeys + 2 * scrollSteps, "frames");

    // (3) Colouring.
    const QByteArray markdown = document(250 * 1024);
    int colouredKeys = 0;
    const double coloured =
        colouredTyping(bufferOf(markdown, QStringLiteral("/bench/notes.md")), colouredKeys);
    const double plain = colouredTyping(bufferOf(markdown, QStringLiteral("/bench/notes.txt")), colouredKeys);
    expectWork("(3) keys", colouredKeys, 2 * typedKeys, "keys");

    // (4) Switching tabs.
    frames = 0;
    std::vector<double> stacked;
    {
        QWidget window;
        window.resize(900, 800);
        auto* stack = new QStackedWidget(&window);
        stack->setGeometry(0, 0, 900, 800);
        QPlainTextEdit* views[2];
        for (auto*& view : views) {
            view = new QPlainTextEdit;
            view->setPlainText(QString::fromUtf8(lines));
            stack->addWidget(view);
        }
        window.show();
        idleFor(100ms);
        for (int i = 0; i < switches; ++i) {
            const int next = (i + 1) % 2;
            stacked.push_back(toFrame(
                views[next]->viewport(), [&] { stack->setCurrentIndex(next); }, frames));
        }
    }
    std::vector<double> switched;
    {
        const std::shared_ptr<EditorBuffer> buffers[2] = {bufferOf(lines, QStringLiteral("/bench/a.txt")),
                                                          bufferOf(lines, QStringLiteral("/bench/b.txt"))};
        Editor editor(buffers[0], 900);
        const QUuid tabs[2] = {*editor.view->tab(), QUuid::createUuid()};
        const auto inputs = [&](int index) {
            EditorView::Inputs made;
            made.buffer = buffers[index];
            made.tab = tabs[index];
            made.pages = &editor.pages;
            return made;
        };
        editor.view->setInputs(inputs(1));
        idleFor(100ms);
        editor.view->setInputs(inputs(0));
        idleFor(100ms);
        for (int i = 0; i < switches; ++i) {
            const int next = (i + 1) % 2;
            EditorPage* page =
                std::dynamic_pointer_cast<EditorPage>(editor.pages.page(tabs[next], *buffers[next])).get();
            if (!page) break;
            switched.push_back(toFrame(
                page->textView()->viewport(), [&] { editor.view->setInputs(inputs(next)); }, frames));
        }
    }
    expectWork("(4) switches", frames, 2 * switches, "frames");

    // (5) One long coloured line, and the same line uncoloured.
    QByteArray longLine;
    for (int i = 0; i < 5000; ++i)
        longLine += "> - ";
    longLine += '\n';
    int longFrames = 0;
    const auto longTyping = [&](const QString& path) {
        const std::shared_ptr<EditorBuffer> buffer = bufferOf(longLine, path);
        Editor editor(buffer, 900);
        // The text as read is revision 0: the coloured line has its stretches once its colouring is current.
        const bool coloured = idleUntil([&] {
            if (!buffer->isMarkdown()) return true;
            const EditorColouring* colouring = editor.view->page()->colouring();
            return buffer->spansRevision() == buffer->textRevision() &&
                   colouring->colouredRevision() == buffer->spansRevision() &&
                   !editor.text().colouring().isEmpty();
        });
        if (buffer->isMarkdown())
            expectAtLeast("(5) stretches on the coloured line", coloured ? editor.text().colouring().size() : 0,
                          5000, "stretches");
        return typing(editor.text(), longFrames, int(longLine.size() / 2));
    };
    const double longColoured = longTyping(QStringLiteral("/bench/long.md"));
    const double longPlain = longTyping(QStringLiteral("/bench/long.txt"));
    expectWork("(5) long-line frames", longFrames, 2 * typedKeys, "frames");

    const double typingRatio = editorTyping / bareTyping;
    const double twoRatio = twoWindowTyping / bareTyping;
    const double scrollRatio = editorScrolling / bareScrolling;
    const double colourRatio = coloured / plain;
    const double switchRatio = median(switched) / median(stacked);
    std::printf("%d lines (%.1f MB); Markdown %.0f KB\n", lineCount, lines.size() / 1e6,
                markdown.size() / 1e3);
    std::printf("(1) key to frame: bare %.2f ms, editor %.2f ms: ratio %.2f (goal: at most 1.2)\n",
                bareTyping, editorTyping, typingRatio);
    std::printf("(1) with a second window at another width: %.2f ms: ratio %.2f (goal: at most 1.5)\n",
                twoWindowTyping, twoRatio);
    std::printf(
        "(2) page-down and wheel per frame: bare %.2f ms, editor %.2f ms: ratio %.2f (goal: at most 1.2)\n",
        bareScrolling, editorScrolling, scrollRatio);
    std::printf(
        "(3) main-thread time per key: coloured %.2f ms, uncoloured %.2f ms: ratio %.2f (goal: at most "
        "1.5)\n",
        coloured, plain, colourRatio);
    std::printf("(4) tab switch to frame: stacked %.2f ms, editor %.2f ms: ratio %.2f (goal: at most 1.5)\n",
                median(stacked), median(switched), switchRatio);
    const double longRatio = longColoured / longPlain;
    std::printf("(5) key to frame on a 20,000-character line: coloured %.2f ms, uncoloured %.2f ms: ratio %.2f "
                "(goal: at most 1.5)\n",
                longColoured, longPlain, longRatio);
    const bool met = printed(typingRatio, 2) <= 1.2 && printed(twoRatio, 2) <= 1.5 &&
                     printed(scrollRatio, 2) <= 1.2 && printed(colourRatio, 2) <= 1.5 &&
                     printed(switchRatio, 2) <= 1.5 && printed(longRatio, 2) <= 1.5;
    QCoreApplication::exit(goalStatus(met));
}

} // namespace

int main(int argc, char** argv) {
    return runOnDisplay(argc, argv, measure);
}
