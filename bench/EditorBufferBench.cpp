// An editor buffer of 100,000 lines in an editor view of a real window:
// (1) 200 characters typed in the middle, each from its key event to the painted frame, against the same
//     keys in a bare QPlainTextEdit holding the same text in a document of its own (goal: median ratio at
//     most 1.2);
// (2) an outside change of one line, from the check the file event starts to the buffer reloaded and
//     painted, against reading the file and decoding it alone (goal: ratio at most 2);
// (3) the longest main-thread stall during those reloads (goal: under 16 ms).
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchPaint.h"
#include "BenchStallWatch.h"
#include "BenchTiming.h"

#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorTextView.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using bench::StallWatch;

constexpr int lineCount = 100000;
constexpr int keyCount = 200;
constexpr int reloadCount = 7;

QByteArray fileText(int changed) {
    QByteArray text;
    text.reserve(lineCount * 48);
    for (int i = 1; i <= lineCount; ++i) {
        text += "line " + QByteArray::number(i) + ": the quick brown fox jumps over the dog";
        if (i == lineCount / 2 + 7) text += " (changed " + QByteArray::number(changed) + ")";
        text += '\n';
    }
    return text;
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(bytes);
}

void placeCaretInTheMiddle(QPlainTextEdit& view) {
    QTextCursor cursor(view.document()->findBlockByNumber(lineCount / 2));
    view.setTextCursor(cursor);
    view.centerCursor();
}

// Each key from its event to the frame it painted, in milliseconds.
std::vector<double> typeKeys(QPlainTextEdit& view, int& painted) {
    std::vector<double> times;
    FirstPaint paint(view.viewport());
    for (int i = 0; i < keyCount; ++i) {
        const QString letter(QChar(u'a' + i % 26));
        paint.arm();
        const auto start = Clock::now();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, letter);
        QCoreApplication::sendEvent(&view, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, letter);
        QCoreApplication::sendEvent(&view, &up);
        waitForPaint(paint);
        times.push_back(ms(paint.when() - start));
        ++painted;
    }
    return times;
}

void show(QWidget& window) {
    window.resize(900, 700);
    window.show();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void measure() {
    QTemporaryDir folder;
    const QString path = folder.filePath("long.txt");
    const QByteArray original = fileText(0);
    writeAll(path, original);

    EditorBuffer buffer(EditorBuffer::Opening{
        .location = {std::nullopt, path},
        .resolvedPath = path,
        .key = {std::nullopt, path},
        .fontSize = 12,
        .data = original,
        .decoded = TextFile::decode(original),
        .writable = true,
    });
    EditorTextView editor;
    editor.setBuffer(&buffer);
    show(editor);

    QPlainTextEdit bare;
    bare.setPlainText(TextFile::decode(original).text);
    show(bare);

    placeCaretInTheMiddle(editor);
    placeCaretInTheMiddle(bare);
    int painted = 0;
    int barePainted = 0;
    const std::vector<double> typed = typeKeys(editor, painted);
    const std::vector<double> bareTyped = typeKeys(bare, barePainted);
    expectWork("(1) keys painted in the editor", painted, keyCount, "keys");
    expectWork("(1) keys painted in the bare view", barePainted, keyCount, "keys");
    const double typedRatio = median(typed) / median(bareTyped);

    // The person's typing stays unsaved: outside changes then give conflicts, not reloads.
    buffer.replaceAll(TextFile::decode(original).text, QStringLiteral("Revert"), false);
    const bool clean = !buffer.isDirty();

    StallWatch stalls;
    std::vector<double> reloads;
    std::vector<double> reads;
    int applied = 0;
    int decodedAlone = 0;
    FirstPaint paint(editor.viewport());
    for (int round = 1; round <= reloadCount; ++round) {
        const QByteArray changed = fileText(round);
        writeAll(path, changed);
        const QString marker = QStringLiteral("(changed %1)").arg(round);
        const qint64 revision = buffer.textRevision();

        // The watch ticks for a while first, so that a stall at once after the start is seen.
        stalls.resume();
        const auto ticking = Clock::now();
        while (Clock::now() - ticking < 20ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        paint.arm();
        const auto start = Clock::now();
        auto checking = buffer.checkDisk();
        while (buffer.textRevision() == revision || !paint.painted() || paint.when() < start)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        reloads.push_back(ms(Clock::now() - start));
        stalls.pause();
        if (buffer.text().contains(marker) && !buffer.isDirty()) ++applied;

        TextFile decoded;
        reads.push_back(seconds([&] {
                            QFile file(path);
                            if (!file.open(QIODevice::ReadOnly)) std::abort();
                            decoded = TextFile::decode(file.readAll());
                        }) *
                        1000);
        // Against the saved text, not a copy of the document's: megabytes more to allocate each round
        // would change what both timings find in the allocator.
        if (decoded.text.contains(marker) && decoded.text == buffer.savedText()) ++decodedAlone;
    }
    expectWork("(2) reloads applied", applied, reloadCount, "reloads");
    expectWork("(2) changed files read and decoded alone, as the buffer holds them", decodedAlone,
               reloadCount, "files");
    expectWork("(2) buffer clean before the reloads", clean ? 1 : 0, 1, "buffers");
    const double reloadRatio = median(reloads) / median(reads);
    const double stall = ms(stalls.longest());

    std::printf("%d lines, %d keys typed in the middle, %d outside changes of one line\n", lineCount,
                keyCount, reloadCount);
    std::printf("(1) key to frame: editor median %.2f ms, bare QPlainTextEdit median %.2f ms: ratio %.2f "
                "(goal: at most 1.20)\n",
                median(typed), median(bareTyped), typedRatio);
    std::printf(
        "(2) outside change to reloaded frame: median %.2f ms; read and decode alone: median %.2f ms: "
        "ratio %.2f (goal: at most 2)\n",
        median(reloads), median(reads), reloadRatio);
    std::printf("(3) longest main-thread stall during the reloads: %.1f ms (goal under 16 ms)\n", stall);
    const bool met = typedRatio <= 1.2 && reloadRatio <= 2 && stall < 16;
    QCoreApplication::exit(goalStatus(met));
}

} // namespace

int main(int argc, char** argv) {
    return runOnDisplay(argc, argv, measure);
}
