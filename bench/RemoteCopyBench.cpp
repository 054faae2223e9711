// A local tree copied into another computer through its project file system: a private sshd over one master,
// alternating with a plain tar pipe over the same master, median of 5 each. 1,000 files of mixed sizes (40 MB in
// all) in 50 folders, from the call to its `FileCopy`, against
// `tar -C <source> -cf - . | ssh host 'mkdir -p <dest> && tar -C <dest> -xf -'`: at most 1.6x. The largest chunk
// a copy carried and the calls of its progress callback are printed.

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
    std::printf("medians: copyIn %.3f s, tar pipe %.3f s; largest chunk %lld bytes; %lld progress calls in %d copies\n",
                bench::median(copied), bench::median(piped), static_cast<long long>(largestChunk), progressCalls,
                rounds);
    bench::figure("1,000 files (40 MB, 50 folders) copied in, against a tar pipe over ssh",
                  bench::median(copied) / bench::median(piped), "", bench::atMost(1.6));
    return bench::workStatus();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return bench::statusOnLoop(application, runBench);
}
