// The buffer store in a real window:
// (1) an 8 MiB text file of 160,000 lines, from `open` to the first painted frame of an editor view, against
//     QPlainTextEdit::setPlainText of the same decoded text and its first paint (goal: ratio at most 1.3;
//     cat's time for the file is printed for scale);
// (2) a 50 MB file opening as a card, against reading its first 8 MiB (goal: ratio at most 2);
// (3) 1,000 open files in 10 folders while a script rewrites 10,000 files there: the longest main-thread
//     stall (goal under 16 ms), the open files the events reloaded, and the disk checks made, as the kernel
//     saw the open files read.
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchFileReads.h"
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
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int textLines = 160000;
constexpr int folderCount = 10;
constexpr int filesPerFolder = 1000;
constexpr int openPerFolder = 100;

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(bytes);
}

// Just under the store's limit: the largest file that opens as text.
QByteArray longText() {
    QByteArray text;
    text.reserve(BufferStore::readLimit);
    const qsizetype line = BufferStore::readLimit / textLines - 1;
    for (int i = 0; i < textLines; ++i) {
        QByteArray row = "line " + QByteArray::number(i) + ": ";
        while (row.size() < line)
            row += "lorem ipsum ";
        row.truncate(line);
        text += row + '\n';
    }
    return text;
}

void settle() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double openedToPainted(BufferStore& store, const QString& path, QWidget& window) {
    const auto start = Clock::now();
    const OpenedFile opened = await(store.open(FileLocation{std::nullopt, path}, QUuid::createUuid()));
    const auto* buffer = std::get_if<std::shared_ptr<EditorBuffer>>(&opened);
    if (!buffer) std::abort();
    auto* editor = new EditorTextView(&window);
    editor->setGeometry(0, 0, 900, 700);
    FirstPaint paint(editor->viewport());
    paint.arm();
    editor->setBuffer(buffer->get());
    editor->show();
    waitForPaint(paint);
    const double took = ms(paint.when() - start);
    expectAtLeast("(1) lines in the editor", editor->document()->blockCount(), textLines, "lines");
    delete editor;
    return took;
}

double plainToPainted(const QString& text, QWidget& window) {
    const auto start = Clock::now();
    auto* bare = new QPlainTextEdit(&window);
    bare->setGeometry(0, 0, 900, 700);
    FirstPaint paint(bare->viewport());
    paint.arm();
    bare->setPlainText(text);
    bare->show();
    waitForPaint(paint);
    const double took = ms(paint.when() - start);
    delete bare;
    return took;
}

void measure() {
    QTemporaryDir folder;
    QWidget window;
    window.resize(900, 700);
    window.show();
    settle();
    // Watched as the program watches: its folder watcher and latency.
    BufferStore store{FileSystems(LocalProjectFileSystem(
        {.watcher = std::make_shared<SystemFileWatcher>(std::chrono::milliseconds(300))}))};

    // (1)
    const QString textPath = folder.filePath("long.txt");
    const QByteArray text = longText();
    writeAll(textPath, text);
    const double cat = seconds([&] {
                           QProcess process;
                           process.setStandardOutputFile(QProcess::nullDevice());
                           process.start(QStringLiteral("cat"), {textPath});
                           process.waitForFinished();
                       }) *
                       1e3;
    const QString decoded = TextFile::decode(text).text;
    std::vector<double> opened;
    std::vector<double> plain;
    for (int round = 0; round < 3; ++round) {
        // A fresh store each time: a second open of a held file reads nothing.
        BufferStore fresh{FileSystems()};
        opened.push_back(openedToPainted(fresh, textPath, window));
        plain.push_back(plainToPainted(decoded, window));
        settle();
    }
    const double textRatio = median(opened) / median(plain);

    // (2)
    const QString bigPath = folder.filePath("big.bin");
    {
        QByteArray chunk(1 << 20, 'x');
        QFile file(bigPath);
        if (!file.open(QIODevice::WriteOnly)) std::abort();
        for (int i = 0; i < 50; ++i)
            file.write(chunk);
    }
    std::vector<double> cards;
    std::vector<double> reads;
    for (int round = 0; round < 5; ++round) {
        BufferStore fresh{FileSystems()};
        const auto start = Clock::now();
        const OpenedFile card = await(fresh.open(FileLocation{std::nullopt, bigPath}, QUuid::createUuid()));
        cards.push_back(ms(Clock::now() - start));
        expectAtLeast("(2) opened as a card", std::holds_alternative<FileCard>(card) ? 1 : 0, 1, "cards");
        reads.push_back(seconds([&] {
                            QFile file(bigPath);
                            if (!file.open(QIODevice::ReadOnly)) std::abort();
                            if (file.read(BufferStore::readLimit).size() != BufferStore::readLimit)
                                std::abort();
                        }) *
                        1e3);
    }
    const double cardRatio = median(cards) / median(reads);

    // (3)
    QList<std::shared_ptr<EditorBuffer>> held;
    QHash<const EditorBuffer*, int> changes;
    const QUuid holder = QUuid::createUuid();
    for (int f = 0; f < folderCount; ++f) {
        const QString sub = folder.filePath(QStringLiteral("f%1").arg(f));
        QDir().mkpath(sub);
        for (int i = 0; i < filesPerFolder; ++i)
            writeAll(sub + QStringLiteral("/n%1.txt").arg(i), "first\n");
        for (int i = 0; i < openPerFolder; ++i) {
            const OpenedFile file = await(
                store.open(FileLocation{std::nullopt, sub + QStringLiteral("/n%1.txt").arg(i)}, holder));
            const auto* buffer = std::get_if<std::shared_ptr<EditorBuffer>>(&file);
            if (!buffer) std::abort();
            held.append(*buffer);
            const EditorBuffer* key = buffer->get();
            QObject::connect(buffer->get(), &EditorBuffer::textRevisionChanged, &window,
                             [&changes, key] { ++changes[key]; });
        }
    }
    // The folder watches start on their own turns.
    for (int i = 0; i < 100; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    QStringList subfolders;
    for (int f = 0; f < folderCount; ++f)
        subfolders.append(folder.filePath(QStringLiteral("f%1").arg(f)));
    FileReads checks(subfolders, IN_CLOSE_NOWRITE);
    StallWatch stalls;
    stalls.start();
    QProcess script;
    script.setWorkingDirectory(folder.path());
    script.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("for f in f0 f1 f2 f3 f4 f5 f6 f7 f8 f9; do i=0; while [ $i -lt %1 ]; do "
                                 "echo second > $f/n$i.txt; i=$((i+1)); done; done")
                      .arg(filesPerFolder)},
                 QIODevice::NotOpen);
    script.waitForStarted();
    // On a loaded machine the script itself may take minutes: the reloads are judged once it has written
    // every file, not when a fixed time is up.
    const auto scriptDeadline = Clock::now() + 300s;
    while (script.state() != QProcess::NotRunning && Clock::now() < scriptDeadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        checks.take();
    }
    const bool written = script.state() == QProcess::NotRunning && script.exitStatus() == QProcess::NormalExit &&
                         script.exitCode() == 0;
    const auto deadline = Clock::now() + 30s;
    while (changes.size() < held.size() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        checks.take();
    }
    // Late checks are still work of this run.
    const auto after = Clock::now() + 1s;
    while (Clock::now() < after) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        checks.take();
    }
    const double stall = ms(stalls.stop());
    if (script.state() != QProcess::NotRunning) {
        script.kill();
        script.waitForFinished();
    }
    int reloaded = 0;
    int most = 0;
    int checked = 0;
    int checksMade = 0;
    int mostChecks = 0;
    const QHash<QString, int>& readsSeen = checks.take();
    for (const auto& buffer : std::as_const(held)) {
        if (buffer->text() == QStringLiteral("second\n")) ++reloaded;
        most = std::max(most, changes.value(buffer.get()));
        const int read = readsSeen.value(buffer->resolvedLocation().path);
        if (read > 0) ++checked;
        checksMade += read;
        mostChecks = std::max(mostChecks, read);
    }
    expectWork("(3) files the script rewrote", written ? folderCount * filesPerFolder : 0,
               folderCount * filesPerFolder, "files");
    expectAtLeast("(3) open files reloaded", reloaded, int(held.size()), "files");
    expectAtLeast("(3) open files checked on disk", checks.overflowed() ? 0 : checked, int(held.size()), "files");

    std::printf(
        "(1) 8 MiB text of %d lines: open to first frame %.1f ms; setPlainText to first frame %.1f ms: "
        "ratio %.2f (goal: at most 1.3); cat %.1f ms\n",
        textLines, median(opened), median(plain), textRatio, cat);
    std::printf("(2) 50 MB file as a card: %.2f ms; reading its first 8 MiB %.2f ms: ratio %.2f "
                "(goal: at most 2)\n",
                median(cards), median(reads), cardRatio);
    std::printf("(3) %lld open files in %d folders, %d files rewritten: %d reloaded, at most %d text changes "
                "a file; %d disk checks of %d open files, at most %d a file; longest main-thread stall %.1f ms "
                "(goal under 16 ms)\n",
                static_cast<long long>(held.size()), folderCount, folderCount * filesPerFolder, reloaded,
                most, checksMade, checked, mostChecks, stall);
    const bool met = printed(textRatio, 2) <= 1.3 && printed(cardRatio, 2) <= 2 && printed(stall, 1) < 16;
    held.clear();
    QCoreApplication::exit(goalStatus(met));
}

} // namespace

int main(int argc, char** argv) {
    return runOnDisplay(argc, argv, measure);
}
