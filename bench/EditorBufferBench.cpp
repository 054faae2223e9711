// An editor buffer of 100,000 lines in an editor view of a real window:
// (1) 200 characters typed in the middle, each from its key event to the painted frame, against the same
//     keys in a bare QPlainTextEdit holding the same text in a document of its own (goal: median ratio at
//     most 1.2);
// (2) an outside change of one line, from the file written through the program's file watcher, its event and
//     the buffer's wait after it to the buffer reloaded and painted, against reading the file and decoding it
//     alone (goal: the time beyond the buffer's wait at most twice that);
// (3) the longest main-thread stall during those reloads (goal: under 16 ms).
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchPaint.h"
#include "BenchStallWatch.h"
#include "BenchTiming.h"

#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneUI/Editors/BufferStore.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorTextView.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QUuid>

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

    // Opened and watched as the program opens and watches files: its store, folder watcher and latency.
    BufferStore store{FileSystems(LocalProjectFileSystem(
        {.watcher = std::make_shared<SystemFileWatcher>(std::chrono::milliseconds(300))}))};
    const OpenedFile opened = await(store.open(FileLocation{std::nullopt, path}, QUuid::createUuid()));
    const auto* held = std::get_if<std::shared_ptr<EditorBuffer>>(&opened);
    if (!held) std::abort();
    EditorBuffer& buffer = **held;
    EditorTextView editor;
    editor.setBuffer(&buffer);
    show(editor);
    // The folder watch starts on its own turns.
    for (int i = 0; i < 100; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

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
        const QString marker = QStringLiteral("(changed %1)").arg(round);
        const qint64 revision = buffer.textRevision();
        // Past the watcher's latency, so that this change is the first of a quiet period, as a person's
        // occasional outside change is.
        const auto quiet = Clock::now();
        while (Clock::now() - quiet < 400ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        paint.arm();
        // The bench's own write is not the program's stall; the reload comes after the buffer's wait, which
        // the watch ticks through.
        writeAll(path, changed);
        // From the written file, whose events the kernel queued while it was written.
        const auto start = Clock::now();
        stalls.resume();
        const auto deadline = start + 10s;
        while ((buffer.textRevision() == revision || !paint.painted() || paint.when() < start) &&
               Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const bool reloaded = buffer.textRevision() != revision && paint.painted();
        stalls.pause();
        if (reloaded) reloads.push_back(ms(paint.when() - start));
        if (reloaded && buffer.text().contains(marker) && !buffer.isDirty()) ++applied;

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
    const double wait = double(EditorBuffer::heardDelay.count());
    const double reloadRatio = reloads.empty() ? 0 : (median(reloads) - wait) / median(reads);
    const double stall = ms(stalls.longest());

    std::printf("%d lines, %d keys typed in the middle, %d outside changes of one line\n", lineCount,
                keyCount, reloadCount);
    std::printf("(1) key to frame: editor median %.2f ms, bare QPlainTextEdit median %.2f ms: ratio %.2f "
                "(goal: at most 1.20)\n",
                median(typed), median(bareTyped), typedRatio);
    std::printf(
        "(2) outside change written to reloaded frame through the watcher: median %.2f ms, %.0f ms of it the "
        "buffer's wait; read and decode alone: median %.2f ms: ratio of the rest %.2f (goal: at most 2)\n",
        reloads.empty() ? 0.0 : median(reloads), wait, median(reads), reloadRatio);
    std::printf("(3) longest main-thread stall during the reloads: %.1f ms (goal under 16 ms)\n", stall);
    const bool met = printed(typedRatio, 2) <= 1.2 && printed(reloadRatio, 2) <= 2 && printed(stall, 1) < 16;
    QCoreApplication::exit(goalStatus(met));
}

} // namespace

int main(int argc, char** argv) {
    return runOnDisplay(argc, argv, measure);
}
