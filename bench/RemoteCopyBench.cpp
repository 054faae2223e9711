// A local tree copied into another computer through its project file system, over a private sshd and one master:
// - 1,000 files of mixed sizes (40 MB in all) in 50 folders, from the call to its `FileCopy`, alternating with
//   `tar -C <source> -cf - . | ssh host 'mkdir -p <dest> && tar -C <dest> -xf -'` over the same master, median of 5
//   each: at most 1.6x the tar pipe;
// - a 1 GB tree shaped like a project's (5,000 small files in 250 folders, 100 of some hundred kilobytes, six of
//   about 140 MB), in turn with `rsync -a` and `scp -r` over the same master, median of 3 each: at most 1.2x
//   `rsync -a` (the `scp -r` figure is printed beside it).
// Every copy is checked on the other side (its files and their bytes); one that is not whole fails the bench. The
// calls of the progress callback are printed.

#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/Machines/RemoteChannelKind.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchRemoteRunning.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int rounds = 5;
constexpr int fileCount = 1000;
constexpr int folderCount = 50;

// Ten files of 3 MB, ninety of 100 kB and the rest of about 1.1 kB: 40 MB in all.
qint64 sizeOf(int file) {
    if (file % 100 == 0) return 3'000'000;
    if (file % 10 == 0) return 100'000;
    return 1'111;
}

bool makeTree(const QString& root, qint64& bytes) {
    bytes = 0;
    for (int folder = 1; folder < folderCount; ++folder)
        if (!QDir().mkpath(root + QStringLiteral("/f%1").arg(folder))) return false;
    quint32 state = 12345;
    for (int file = 0; file < fileCount; ++file) {
        QByteArray data(sizeOf(file), Qt::Uninitialized);
        for (char& c : data) {
            state = state * 1664525u + 1013904223u;
            c = char(state >> 24);
        }
        const int folder = file % folderCount;
        const QString path = (folder == 0 ? root : root + QStringLiteral("/f%1").arg(folder)) +
                             QStringLiteral("/file%1.bin").arg(file);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size()) return false;
        bytes += data.size();
    }
    return true;
}

// The project-shaped tree: small files of 200 B to 24 kB, medium ones of 100 kB to 1 MB and a few large ones.
constexpr int largeSmall = 5000;
constexpr int largeMedium = 100;
constexpr int largeLarge = 6;
constexpr int largeFolders = 250;
constexpr int largeRounds = 3;

bool makeLargeTree(const QString& root, int& files, qint64& bytes) {
    files = 0;
    bytes = 0;
    const auto folderOf = [&root](int index) {
        const int folder = index % largeFolders;
        return root + QStringLiteral("/src/m%1/d%2").arg(folder % 17).arg(folder);
    };
    for (int folder = 0; folder < largeFolders; ++folder)
        if (!QDir().mkpath(folderOf(folder))) return false;
    quint64 state = 0x9e3779b97f4a7c15ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const auto write = [&](const QString& path, qint64 size) {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) return false;
        QByteArray data(std::min<qint64>(size, 8 << 20), '\0');
        for (qint64 left = size; left > 0;) {
            const qint64 piece = std::min<qint64>(left, data.size());
            auto* words = reinterpret_cast<quint64*>(data.data());
            for (qint64 at = 0; at < piece / 8; ++at) words[at] = next();
            if (out.write(data.constData(), piece) != piece) return false;
            left -= piece;
        }
        bytes += size;
        ++files;
        return true;
    };
    for (int file = 0; file < largeSmall; ++file) {
        const qint64 size = 200 + qint64(next() % 24000);
        if (!write(folderOf(file) + QStringLiteral("/s%1.txt").arg(file), size)) return false;
    }
    for (int file = 0; file < largeMedium; ++file)
        if (!write(folderOf(file * 7) + QStringLiteral("/r%1.bin").arg(file), 100'000 + qint64(next() % 900'000)))
            return false;
    for (int file = 0; file < largeLarge; ++file)
        if (!write(root + QStringLiteral("/large%1.bin").arg(file), 140'000'000 + qint64(next() % 1'000'000))) return false;
    return true;
}

// The files below a folder and their bytes.
std::pair<int, qint64> filesUnder(const QString& root) {
    int files = 0;
    qint64 bytes = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        bytes += it.nextFileInfo().size();
        ++files;
    }
    return {files, bytes};
}

int runBench() {
    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        return 1;
    }
    test::LocalSshd& server = sshd.server();
    const auto real = std::make_shared<SSHCommandRunner>(sshd.transport(), std::make_shared<SystemCommandRunner>(500ms));
    const RemoteConnectReport report = bench::connectReport(*real, QStringLiteral("0123456789ab"));
    QTemporaryDir support;
    QTemporaryDir local;
    if (!support.isValid() || !local.isValid()) return 1;
    const auto files = std::make_shared<RemoteProjectFileSystem>(
        MachineID::fromIdentity(QStringLiteral("remote copy bench")), nullptr,
        std::make_shared<MachineFiles>(support.path()), [] { return std::optional(MachineState::connected()); });
    files->connected(real->leasing(RemoteChannelKind::file), report, {});

    const QString source = local.path() + QStringLiteral("/tree");
    qint64 treeBytes = 0;
    if (!makeTree(source, treeBytes)) {
        std::fprintf(stderr, "the tree could not be made\n");
        return 1;
    }
    std::printf("load (1, 5, 15 min) before: %s\n", bench::detail::loadAverages().c_str());

    std::vector<double> copied, piped;
    int copies = 0, pipes = 0;
    long long progressCalls = 0;
    qint64 largestChunk = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString target = sshd.home() + QStringLiteral("/copy%1").arg(round);
        qint64 last = 0;
        const auto noted = [&](FileCopyProgress step) {
            ++progressCalls;
            largestChunk = std::max(largestChunk, step.done - last);
            last = step.done;
        };
        auto start = std::chrono::steady_clock::now();
        const FileCopy made = bench::await(files->copyIn(source, target, false, noted));
        copied.push_back(bench::since(start));
        if (made.to == target && filesUnder(target) == std::pair{fileCount, treeBytes}) ++copies;

        const QString dest = sshd.home() + QStringLiteral("/tar%1").arg(round);
        QProcess pipe;
        start = std::chrono::steady_clock::now();
        pipe.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("tar -C \"$1\" -cf - . | \"$2\" -o ControlPath=\"$3\" -- \"$4\" \"$5\""),
                    QStringLiteral("pipe"), source, server.sshProgram(), server.controlPath(), test::LocalSshd::host(),
                    QStringLiteral("mkdir -p ") + RemoteQuoting::singleQuoted(dest) + QStringLiteral(" && tar -C ") +
                        RemoteQuoting::singleQuoted(dest) + QStringLiteral(" -xf -")});
        pipe.waitForFinished(300000);
        piped.push_back(bench::since(start));
        if (pipe.exitStatus() == QProcess::NormalExit && pipe.exitCode() == 0 &&
            filesUnder(dest) == std::pair{fileCount, treeBytes})
            ++pipes;
    }
    std::printf("load (1, 5, 15 min) after: %s\n", bench::detail::loadAverages().c_str());

    bench::expectWork("copies that arrived whole", copies, rounds, "copies");
    bench::expectWork("tar pipes that arrived whole", pipes, rounds, "pipes");
    bench::expectAtLeast("progress calls", progressCalls, rounds, "calls");
    std::printf("medians: copyIn %.3f s, tar pipe %.3f s; largest step %lld bytes; %lld progress calls in %d copies\n",
                bench::median(copied), bench::median(piped), static_cast<long long>(largestChunk), progressCalls,
                rounds);
    bench::figure("1,000 files (40 MB, 50 folders) copied in, against a tar pipe over ssh",
                  bench::median(copied) / bench::median(piped), "", bench::atMost(1.6));

    // The 1 GB tree, beside rsync -a and scp -r over the same master.
    const QString largeSource = local.path() + QStringLiteral("/large");
    int largeFiles = 0;
    qint64 largeBytes = 0;
    if (!makeLargeTree(largeSource, largeFiles, largeBytes)) {
        std::fprintf(stderr, "the 1 GB tree could not be made\n");
        return 1;
    }
    const auto whole = [&](const QString& dest) { return filesUnder(dest) == std::pair{largeFiles, largeBytes}; };
    const QString sshWithMaster = server.sshProgram() + QStringLiteral(" -o ControlPath=") + server.controlPath();
    const auto runTool = [&](const QString& program, const QStringList& arguments) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.start(program, arguments);
        tool.waitForFinished(600000);
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    };
    std::printf("load (1, 5, 15 min) before the 1 GB tree (%d files, %lld bytes): %s\n", largeFiles,
                static_cast<long long>(largeBytes), bench::detail::loadAverages().c_str());
    std::vector<double> largeCopied, synced, scped;
    int largeCopies = 0, syncs = 0, scps = 0;
    for (int round = 0; round < largeRounds; ++round) {
        const QString target = sshd.home() + QStringLiteral("/large-copy%1").arg(round);
        auto start = std::chrono::steady_clock::now();
        const FileCopy made = bench::await(files->copyIn(largeSource, target, false, [&](FileCopyProgress) { ++progressCalls; }));
        largeCopied.push_back(bench::since(start));
        if (made.to == target && whole(target)) ++largeCopies;
        QDir(target).removeRecursively();

        const QString synced_ = sshd.home() + QStringLiteral("/large-rsync%1").arg(round);
        start = std::chrono::steady_clock::now();
        const bool syncedOk = runTool(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("-e"), sshWithMaster,
                                                                largeSource + u'/', test::LocalSshd::host() + u':' + synced_ + u'/'});
        synced.push_back(bench::since(start));
        if (syncedOk && whole(synced_)) ++syncs;
        QDir(synced_).removeRecursively();

        // The legacy protocol: the test server offers no SFTP subsystem.
        const QString scpDest = sshd.home() + QStringLiteral("/large-scp%1").arg(round);
        start = std::chrono::steady_clock::now();
        const bool scpOk = runTool(QStringLiteral("scp"), {QStringLiteral("-O"), QStringLiteral("-q"), QStringLiteral("-r"),
                                                           QStringLiteral("-S"), server.sshProgram(), QStringLiteral("-o"),
                                                           QStringLiteral("ControlPath=") + server.controlPath(), largeSource,
                                                           test::LocalSshd::host() + u':' + scpDest});
        scped.push_back(bench::since(start));
        if (scpOk && whole(scpDest)) ++scps;
        QDir(scpDest).removeRecursively();
        std::printf("round %d: copyIn %.2f s, rsync -a %.2f s, scp -r %.2f s; load %s\n", round + 1, largeCopied.back(),
                    synced.back(), scped.back(), bench::detail::loadAverages().c_str());
        std::fflush(stdout);
    }
    std::printf("load (1, 5, 15 min) after the 1 GB tree: %s\n", bench::detail::loadAverages().c_str());
    bench::expectWork("1 GB copies that arrived whole", largeCopies, largeRounds, "copies");
    bench::expectWork("1 GB rsync runs that arrived whole", syncs, largeRounds, "runs");
    bench::expectWork("1 GB scp runs that arrived whole", scps, largeRounds, "runs");
    std::printf("medians: copyIn %.2f s, rsync -a %.2f s, scp -r %.2f s (copyIn %.2fx scp -r)\n", bench::median(largeCopied),
                bench::median(synced), bench::median(scped), bench::median(largeCopied) / bench::median(scped));
    bench::figure("a 1 GB project tree copied in, against rsync -a over ssh",
                  bench::median(largeCopied) / bench::median(synced), "", bench::atMost(1.2));
    return bench::workStatus();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return bench::statusOnLoop(application, runBench);
}
