// Another computer's files read, saved and moved through its project file system, a private sshd over one master,
// alternating with plain ssh commands over the same master, median of 10 each. A read of a 10 MB file of JSON lines
// (limit 16 MiB) until the reading is whole, against `ssh host cat <file>`: at most 1.5x. A save of 10 MB over an
// existing file until its answer, against `ssh host 'cat > <file>'` fed the same bytes (at most 2x: the save sends
// base64 and checks two digests) and against `ssh host 'base64 -d > <file>'` fed the same base64 (at most 1.5x).
// 100 moves one after another, against 100 `ssh host mv -n -- a b`: at most 1.3x.

#include "CorvaneCore/Concurrency/RunOnWorker.h"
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
#include <QFile>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int rounds = 10;
constexpr int moves = 100;
constexpr qint64 fileSize = 10'000'000;

// JSON lines of about 200 bytes each, `size` bytes in all, varied by `seed`.
QByteArray jsonLines(qint64 size, int seed) {
    QByteArray bytes;
    bytes.reserve(size);
    for (qint64 line = 0; bytes.size() < size; ++line)
        bytes += QByteArray(R"({"type":"assistant","seed":)") + QByteArray::number(seed) + R"(,"line":)" +
                 QByteArray::number(line) +
                 R"(,"message":{"role":"assistant","content":[{"type":"text","text":"a line of a transcript that)"
                 R"( goes on for a while"}]},"uuid":"0123456789abcdef"})" + '\n';
    bytes.truncate(size);
    return bytes;
}

// Seconds one plain ssh command over the master takes; `ok` when it ended well with the expected output size.
double plain(test::LocalSshd& server, const QString& command, const QByteArray& input, qint64 expectedOutput, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    const auto ran = server.runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + server.controlPath(),
                                    QStringLiteral("--"), test::LocalSshd::host(), command},
                                   input, 120s);
    const double took = bench::since(start);
    ok = ran && ran->exitCode == 0 && ran->output.size() == expectedOutput;
    return took;
}

QCoro::Task<int> moveBackAndForth(std::shared_ptr<RemoteProjectFileSystem> files, QString a, QString b, int count) {
    int moved = 0;
    for (int i = 0; i < count; ++i) {
        auto moving = i % 2 == 0 ? files->moveEntry(a, b) : files->moveEntry(b, a);
        const FileMove move = co_await std::move(moving);
        moved += !move.to.isEmpty();
    }
    co_return moved;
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
    const auto files = std::make_shared<RemoteProjectFileSystem>(
        MachineID::fromIdentity(QStringLiteral("file io bench")), nullptr, nullptr,
        [] { return std::optional(MachineState::connected()); });
    files->connected(real, report, {});

    const QString readPath = sshd.home() + QStringLiteral("/transcript.jsonl");
    const QString savePath = sshd.home() + QStringLiteral("/saved.jsonl");
    const QString plainPath = sshd.home() + QStringLiteral("/plain.jsonl");
    const QByteArray transcript = jsonLines(fileSize, 0);
    const QByteArray versions[2] = {jsonLines(fileSize, 1), jsonLines(fileSize, 2)};
    const QByteArray versionsBase64[2] = {versions[0].toBase64(), versions[1].toBase64()};
    for (const auto& [path, bytes] : {std::pair{readPath, transcript}, std::pair{savePath, versions[1]}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
    }
    const QString a = sshd.home() + QStringLiteral("/moved-a");
    const QString b = sshd.home() + QStringLiteral("/moved-b");
    QFile(a).open(QIODevice::WriteOnly);
    const QString quotedRead = RemoteQuoting::singleQuoted(readPath);
    const QString quotedPlain = RemoteQuoting::singleQuoted(plainPath);

    std::vector<double> read, cat, saved, catIn, base64In, moved, mv, readScript, readRun, readParse, readParseOnWorker, moveScripts, moveRuns;
    int moveScriptsRun = 0;
    const RemoteFileDialect dialect = *RemoteFileDialect::fromReport(report);
    qint64 readBytes = 0;
    int wholeReads = 0, saves = 0, plainRuns = 0, movesDone = 0, mvsDone = 0;
    for (int round = 0; round < rounds; ++round) {
        bool ok = false;
        auto start = std::chrono::steady_clock::now();
        const auto reading = bench::await(files->read(readPath, 16 << 20));
        read.push_back(bench::since(start));
        if (reading && reading->isWhole) {
            ++wholeReads;
            readBytes += reading->data.size();
        }
        cat.push_back(plain(server, QStringLiteral("cat ") + quotedRead, {}, fileSize, ok));
        plainRuns += ok;
        {
            // Where the read's time goes: its script by plain ssh, over this program's runner, and its answer read.
            const auto request = RemoteFileScripts::read(readPath, 16 << 20, dialect);
            start = std::chrono::steady_clock::now();
            const auto ran = server.runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + server.controlPath(),
                                            QStringLiteral("--"), test::LocalSshd::host(), QStringLiteral("exec /bin/sh -s")},
                                           request.script.data(), 120s);
            readScript.push_back(bench::since(start));
            plainRuns += ran && ran->exitCode == 0 && !ran->output.isEmpty();
            start = std::chrono::steady_clock::now();
            const RemoteRunResult result = bench::await(real->run(request.script, request.timeout, request.outputLimit));
            readRun.push_back(bench::since(start));
            start = std::chrono::steady_clock::now();
            const auto answered = request.answer(result);
            readParse.push_back(bench::since(start));
            readBytes += answered ? answered->data.size() : 0;
            start = std::chrono::steady_clock::now();
            const auto onWorker = bench::await(runOnWorker([request, result] { return request.answer(result); }));
            readParseOnWorker.push_back(bench::since(start));
            readBytes += onWorker ? onWorker->data.size() : 0;
        }

        const QByteArray& next = versions[round % 2];
        start = std::chrono::steady_clock::now();
        const StampedSave save = bench::await(
            files->saveStamped(next, savePath, SaveExpectation::contents(versions[(round + 1) % 2]), false, false));
        saved.push_back(bench::since(start));
        saves += save.outcome == SaveOutcome::saved({});
        catIn.push_back(plain(server, QStringLiteral("cat > ") + quotedPlain, next, 0, ok));
        plainRuns += ok;
        base64In.push_back(plain(server, QStringLiteral("base64 -d > ") + quotedPlain, versionsBase64[round % 2], 0, ok));
        plainRuns += ok;

        start = std::chrono::steady_clock::now();
        movesDone += bench::drive(moveBackAndForth(files, a, b, moves));
        moved.push_back(bench::since(start));
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < moves; ++i) {
            const QString from = RemoteQuoting::singleQuoted(i % 2 == 0 ? a : b);
            const QString to = RemoteQuoting::singleQuoted(i % 2 == 0 ? b : a);
            plain(server, QStringLiteral("mv -n -- ") + from + u' ' + to, {}, 0, ok);
            mvsDone += ok;
        }
        mv.push_back(bench::since(start));
        {
            // Where the moves' time goes: their scripts by plain ssh and over this program's runner.
            const auto scriptOf = [&](int i) {
                return RemoteFileScripts::move(i % 2 == 0 ? a : b, i % 2 == 0 ? b : a, {}, dialect).script;
            };
            start = std::chrono::steady_clock::now();
            for (int i = 0; i < moves; ++i) {
                const auto ran = server.runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + server.controlPath(),
                                                QStringLiteral("--"), test::LocalSshd::host(), QStringLiteral("exec /bin/sh -s")},
                                               scriptOf(i).data(), 120s);
                moveScriptsRun += ran && ran->output.contains("renamed");
            }
            moveScripts.push_back(bench::since(start));
            start = std::chrono::steady_clock::now();
            for (int i = 0; i < moves; ++i) {
                const RemoteRunResult result = bench::await(real->run(scriptOf(i), 20s, 1 << 20));
                moveScriptsRun += result.output.contains("renamed");
            }
            moveRuns.push_back(bench::since(start));
        }
    }

    // The save's script built here, alone, in the streamed form the save sends: its digests, base64 and text.
    std::vector<double> building;
    qint64 built = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto request = RemoteFileScripts::save(versions[0], savePath, SaveExpectation::contents(versions[1]),
                                                     false, false, {}, 8388608, dialect, true);
        built += request.script.data().size() + (request.upload ? request.upload->size() : 0);
        building.push_back(bench::since(start));
    }
    bench::expectAtLeast("save scripts built", built, 5 * versionsBase64[0].size(), "bytes");
    std::printf("building the script of a 10 MB save here: %.3f s\n", bench::median(building));

    bench::expectWork("whole reads of 10 MB", wholeReads, rounds, "reads");
    bench::expectWork("bytes read", readBytes, 3 * rounds * fileSize, "bytes");
    bench::expectWork("saves of 10 MB", saves, rounds, "saves");
    bench::expectWork("moves", movesDone, rounds * moves, "moves");
    bench::expectWork("plain mv commands", mvsDone, rounds * moves, "commands");
    bench::expectWork("move scripts", moveScriptsRun, 2 * rounds * moves, "scripts");
    bench::expectWork("plain ssh commands", plainRuns, rounds * 4, "commands");
    std::printf("medians: read %.3f s, cat %.3f s; save %.3f s, cat > %.3f s, base64 -d > %.3f s; 100 moves %.3f s, "
                "100 mv %.3f s\n",
                bench::median(read), bench::median(cat), bench::median(saved), bench::median(catIn),
                bench::median(base64In), bench::median(moved), bench::median(mv));
    std::printf("the read's script by ssh %.3f s, over the runner %.3f s, its answer read in %.3f s (%.3f s on a "
                "worker)\n",
                bench::median(readScript), bench::median(readRun), bench::median(readParse),
                bench::median(readParseOnWorker));
    std::printf("100 move scripts by ssh %.3f s, over the runner %.3f s\n", bench::median(moveScripts),
                bench::median(moveRuns));
    bench::figure("a 10 MB file read whole, against ssh cat", bench::median(read) / bench::median(cat), "",
                  bench::atMost(1.5));
    bench::figure("10 MB saved over a file, against ssh cat >", bench::median(saved) / bench::median(catIn), "",
                  bench::atMost(2));
    bench::figure("10 MB saved over a file, against ssh base64 -d >", bench::median(saved) / bench::median(base64In), "",
                  bench::atMost(1.5));
    bench::figure("100 moves one after another, against 100 ssh mv -n", bench::median(moved) / bench::median(mv), "",
                  bench::atMost(1.3));
    return bench::workStatus();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return bench::statusOnLoop(application, runBench);
}
