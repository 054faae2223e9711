// The file panel's operations:
// (1) a folder of 10,000 files, 100 MB in all, dropped (copied) into another folder of this computer through
//     the files controller, against `cp -a` of the same folder in the same run (goal: ratio at most 1.5);
// (2) a folder holding 200 files open in tabs of three windows renamed: the main-thread time from the
//     move's answer to every tab re-pointed (goal: under 16 ms).
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchTiming.h"

#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int fileCount = 10000;
constexpr qint64 fileSize = 10 * 1024;
constexpr int folders = 100;
constexpr int rounds = 3;
constexpr int openFiles = 200;
constexpr int windows = 3;

void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(bytes);
}

struct Tally {
    qint64 files = 0;
    qint64 bytes = 0;
};

Tally tally(const QString& folder) {
    Tally found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++found.files;
        found.bytes += it.fileInfo().size();
    }
    return found;
}

struct Copying {
    double dropped = 0;
    double copied = 0;
    Tally droppedTally;
    Tally copiedTally;
    int arrived = 0;
    int alerts = 0;
};

Copying measureCopying(const QString& base) {
    const QString source = base + QStringLiteral("/tree");
    QByteArray bytes(fileSize, 'x');
    for (int i = 0; i < fileCount; ++i) {
        bytes[0] = char('a' + i % 26);
        writeAll(source + QStringLiteral("/d%1/f%2.bin").arg(i % folders).arg(i), bytes);
    }

    FileServices services(FileSystems(), nullptr);
    WorkspaceFiles files(services);
    files.followRoot(QUrl::fromLocalFile(base));
    Copying result;
    std::vector<double> dropped;
    std::vector<double> copied;
    for (int round = 0; round < rounds; ++round) {
        const QString into = base + QStringLiteral("/dropped");
        QDir().mkpath(into);
        const auto start = Clock::now();
        const QStringList arrived =
            await(files.dropFiles({QUrl::fromLocalFile(source)}, FileLocation{std::nullopt, into}, true));
        dropped.push_back(since(start));
        result.arrived = int(arrived.size());
        result.droppedTally = tally(into + QStringLiteral("/tree"));
        result.alerts += files.alert().has_value();
        QDir(into).removeRecursively();

        const QString copy = base + QStringLiteral("/copied");
        QDir().mkpath(copy);
        const auto started = Clock::now();
        const int status = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), source, copy});
        copied.push_back(since(started));
        if (status != 0) std::fprintf(stderr, "cp -a failed\n");
        result.copiedTally = tally(copy + QStringLiteral("/tree"));
        QDir(copy).removeRecursively();
    }
    result.dropped = median(dropped);
    result.copied = median(copied);
    files.stop();
    QDir(source).removeRecursively();
    return result;
}

struct Renaming {
    double answerToRepointed = 0;
    int repointed = 0;
    int tabs = 0;
};

Renaming measureRenaming(const QString& base) {
    const QString root = base + QStringLiteral("/project");
    const QString folder = root + QStringLiteral("/src");
    for (int i = 0; i < openFiles; ++i)
        writeAll(folder + QStringLiteral("/file%1.txt").arg(i), "line\n");

    FileServices services(FileSystems(), nullptr);
    std::vector<std::unique_ptr<WorkspaceFiles>> shown;
    for (int w = 0; w < windows; ++w) {
        auto files = std::make_unique<WorkspaceFiles>(services);
        files->followRoot(QUrl::fromLocalFile(root));
        for (int i = 0; i < openFiles; ++i)
            files->open(QUrl::fromLocalFile(folder + QStringLiteral("/file%1.txt").arg(i)), std::nullopt,
                        false);
        shown.push_back(std::move(files));
    }
    const auto textTabs = [&] {
        int count = 0;
        for (const auto& files : shown)
            for (const auto& tab : files->tabs())
                count += tab.content.kind() == WorkspaceFiles::EditorContent::Kind::text;
        return count;
    };
    if (!bench::idleUntil([&] { return textTabs() == windows * openFiles; })) std::abort();

    Renaming result;
    result.tabs = textTabs();
    // The rename as the controller makes it, its answer's handling timed alone.
    const auto local = std::make_shared<LocalProjectFileSystem>(services.fileSystems().local);
    const QString renamed = root + QStringLiteral("/source");
    const FileMove move = await(local->moveEntry(folder, renamed));
    const auto start = Clock::now();
    services.entryMoved(move, {std::nullopt, folder}, {std::nullopt, renamed}, local);
    result.answerToRepointed = ms(Clock::now() - start);
    for (const auto& files : shown)
        for (const auto& tab : files->tabs())
            result.repointed += tab.location.path.startsWith(renamed + u'/') &&
                                tab.buffer()->location().path.startsWith(renamed + u'/');
    for (const auto& files : shown)
        files->stop();
    return result;
}

void measure() {
    QTemporaryDir folder;
    const QString base = QDir(folder.path()).canonicalPath();

    const Copying copying = measureCopying(base);
    std::printf(
        "drop (copy) a folder of %d files, %.0f MB, through the files controller: %.3f s (median of %d)\n",
        fileCount, double(fileCount * fileSize) / 1e6, copying.dropped, rounds);
    std::printf("cp -a of the same folder: %.3f s\n", copying.copied);
    std::printf("ratio: %.2f (goal: at most 1.5)\n", copying.dropped / copying.copied);
    expectWork("items arrived", copying.arrived, 1, "items");
    expectWork("drops refused", copying.alerts, 0, "alerts");
    expectWork("files dropped", copying.droppedTally.files, fileCount, "files");
    expectWork("bytes dropped", copying.droppedTally.bytes, fileCount * fileSize, "bytes");
    expectWork("files copied by cp", copying.copiedTally.files, fileCount, "files");

    const Renaming renaming = measureRenaming(base);
    std::printf("rename a folder holding %d files open in tabs of %d windows:\n", openFiles, windows);
    figure("folder rename, from the move's answer to every tab re-pointed", renaming.answerToRepointed, "ms",
           under(16));
    expectWork("open tabs", renaming.tabs, windows * openFiles, "tabs");
    expectWork("tabs re-pointed", renaming.repointed, windows * openFiles, "tabs");
    QCoreApplication::exit(workStatus());
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    // A run that never sees its last line is a broken bench, not a slow one.
    ::alarm(900);
    return bench::runOnLoop(app, [] { measure(); });
}
