// The line diff of two 200,000-line texts that differ in one line, against GNU diff of the same two files
// in the same run. Prints the diff's time as the compare view runs it (the editor's buffer already holds
// its text; the file on disk is read, decoded and compared with it) and the comparison alone, each
// against diff's, and the ratio (the goal is at most 2).

#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneModel/Files/LineDiff.h"
#include "bench/BenchCheck.h"
#include "bench/BenchRandom.h"
#include "bench/BenchTiming.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace corvane;
using corvane::bench::timeBest;

namespace {

using bench::Random;

// Source-like lines of varied length.
QByteArray sourceText(int lines) {
    static const char* const words[] = {"return", "value", "if",  "(",           ")",   "{", "}",
                                        "auto",   "const", "int", "std::string", "=",   "+", "result",
                                        "index",  "count", ";",   "//",          "note"};
    Random random;
    QByteArray text;
    text.reserve(lines * 40);
    for (int line = 0; line < lines; ++line) {
        text += QByteArray(random.below(4) * 4, ' ');
        const int length = random.below(10);
        for (int word = 0; word < length; ++word) {
            text += words[random.below(std::size(words))];
            text += ' ';
        }
        text += QByteArray::number(line);
        text += '\n';
    }
    return text;
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

QByteArray read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) std::exit(1);
    return file.readAll();
}

volatile qsizetype sink;

} // namespace

int main() {
    constexpr int lineCount = 200000;
    const QByteArray oldBytes = sourceText(lineCount);
    QByteArray newBytes = oldBytes;
    newBytes.insert(newBytes.indexOf(" " + QByteArray::number(lineCount / 2) + "\n"), " changed");

    QTemporaryDir dir;
    const QString oldPath = dir.filePath("old.txt");
    const QString newPath = dir.filePath("new.txt");
    write(oldPath, oldBytes);
    write(newPath, newBytes);

    QProcess probe;
    probe.start("diff", {oldPath, newPath});
    if (!probe.waitForFinished() || probe.exitCode() != 1) {
        std::fprintf(stderr, "GNU diff did not run or found no difference\n");
        return 1;
    }

    // Each timed comparison counts the one hunk it must find.
    int diffs = 0;
    int fileHunks = 0;
    int textHunks = 0;
    const auto runDiff = [&] {
        QProcess diff;
        diff.start("diff", {oldPath, newPath});
        diff.waitForFinished();
        sink = diff.readAllStandardOutput().size();
        diffs += diff.exitCode() == 1 && sink > 0;
    };
    const QString oldText = QString::fromUtf8(oldBytes);
    const QString newText = QString::fromUtf8(newBytes);
    // The buffer holds the edited text; the file on disk is the old one.
    const auto compareFiles = [&] {
        const TextFile onDisk = TextFile::decode(read(oldPath));
        const LineDiff::Result result = LineDiff::compare(onDisk.text, newText, 3);
        sink = std::get<LineDiff::Hunks>(result).hunks.size();
        fileHunks += int(sink);
    };
    const auto compareTexts = [&] {
        const LineDiff::Result result = LineDiff::compare(oldText, newText, 3);
        sink = std::get<LineDiff::Hunks>(result).hunks.size();
        textHunks += int(sink);
    };

    const double diffTime = timeBest(9, runDiff);
    const double filesTime = timeBest(9, compareFiles);
    const double textsTime = timeBest(9, compareTexts);
    bench::expectWork("GNU diff (process)", diffs, 9, "differences found");
    bench::expectWork("read and decode the disk's, compare", fileHunks, 9, "hunks found");
    bench::expectWork("compare decoded texts alone", textHunks, 9, "hunks found");
    std::printf("%d lines, %.1f MB per text, one line changed\n", lineCount, oldBytes.size() / 1e6);
    std::printf("  %-36s %8.2f ms\n", "GNU diff (process)", diffTime * 1e3);
    std::printf("  %-36s %8.2f ms   %5.2fx diff\n", "read and decode the disk's, compare", filesTime * 1e3,
                filesTime / diffTime);
    std::printf("  %-36s %8.2f ms   %5.2fx diff\n", "compare decoded texts alone", textsTime * 1e3,
                textsTime / diffTime);
    const double ratio = filesTime / diffTime;
    std::printf("ratio %.2fx (goal: at most 2x)%s\n", ratio, ratio <= 2 ? "" : "   ABOVE GOAL");
    return bench::workStatus();
}
