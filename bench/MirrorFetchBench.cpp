// The mirror's fetch against tar over the same master: 1 GiB of transcripts (1,000 JSON-line files made in
// the server's home) fetched whole by fetch scripts of at most 64 MiB each, read by the fetch stream and its
// collector, judged and written as copies. Against "tar czf" piped into "tar xzf" (at most 1.0x: tar
// compresses at gzip's level 6, the fetch at 1), and against "tar cf | gzip -1" (at most 1.2x: the same
// compression, so what the framing, staging and judging cost). Each run's output is framed and written while
// it comes, as the mirror's sync does. Taking turns, the median of 3 each. Last, the
// fetch stream over 256 MiB of recorded fetch output in memory against inflating the same bytes alone (at
// most 1.15x). Every copy is compared with its source, else the bench fails.

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Mirror/FetchScript.h"
#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Mirror/RemoteFetchFeed.h"
#include "CorvaneCore/Mirror/RemoteFetchStream.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/stat.h>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// 1,000 files of 1 MiB against a run limit of 64 MiB make 16 fetch runs: fifteen of 64 files (960
// in all) and a last one of 40.
constexpr int fileCount = 1000;
constexpr qint64 fileSize = qint64(1) << 20;
// Counts the files' plain bytes, not the compressed bytes a run sends. The measurement in memory
// also takes it as the plain size of one recorded output.
constexpr qint64 runLimit = qint64(64) << 20;

// A transcript's lines: JSON records of words from a small vocabulary, as agents write them.
QByteArray transcript(QRandomGenerator& random, qint64 size) {
    static const QList<QByteArray> words{
        "the",    "file",  "function", "returns", "error", "test", "build", "value",  "change",
        "reads",  "line",  "path",     "because", "and",   "a",    "we",    "should", "config",
        "output", "cmake", "struct",   "const",   "when",  "is",   "not"};
    QByteArray bytes;
    bytes.reserve(size + 512);
    while (bytes.size() < size) {
        bytes += "{\"type\":\"assistant\",\"uuid\":\"";
        // The random number keeps records from being exact repeats of one another, while the small
        // vocabulary still compresses well.
        bytes += QByteArray::number(random.generate64(), 16);
        bytes += "\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"";
        // Between 20 and 99 words, as the bound of 80 is exclusive.
        const int count = 20 + int(random.bounded(80));
        for (int i = 0; i < count; ++i) {
            bytes += words[int(random.bounded(words.size()))];
            bytes += ' ';
        }
        bytes += "\"}]},\"timestamp\":\"2026-12-29T21:50:00.000Z\"}\n";
    }
    // The loop overshoots by up to one record. Cutting to size - 1 and adding the newline gives
    // exactly `size` bytes, which the write check in main and the sizes in the fetch requests rely
    // on. The last record is therefore usually cut off in the middle; nothing in the bench parses
    // it.
    bytes.truncate(size - 1);
    bytes += '\n';
    return bytes;
}

// The server's home is a folder on this machine, so a local stat gives the inode that goes into
// the fetch request. Gives 0 when the stat fails.
quint64 inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Runs the local shell pipeline: ssh's command over the master, its output into tar in the folder.
bool tarOver(bench::BenchSshd& sshd, const QString& remote, const QString& into) {
    // Every word is quoted for the local /bin/sh, so a pipe inside `remote` stays part of its word
    // and is not taken as a pipe of the local line.
    QStringList words{sshd.server().sshProgram()};
    words += sshd.transport().channelArguments(remote, false);
    QString line;
    for (const QString& word : words)
        line += RemoteQuoting::singleQuoted(word) + u' ';
    // With /dev/null as its input, ssh can't wait on or swallow the bench's own. The shell's exit
    // code is that of the last command, tar xzf, so callers also compare the copies.
    line += "</dev/null | tar xzf - -C " + RemoteQuoting::singleQuoted(into);
    QProcess shell;
    shell.start("/bin/sh", {"-c", line});
    shell.waitForFinished(600000);
    return shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// Whether every copy holds its source's bytes.
int sameFiles(const QString& sources, const QString& copies, const QStringList& names,
              const std::function<QString(const QString&)>& copyOf) {
    // Returns how many match instead of stopping at the first difference, so that main can add up
    // the rounds and set the total against the expected count. A missing copy makes cmp exit with
    // a code other than 0 and simply isn't counted.
    int same = 0;
    for (const QString& name : names) {
        QProcess cmp;
        cmp.start("cmp", {"-s", sources + u'/' + name, copyOf(name)});
        cmp.waitForFinished(60000);
        same += cmp.exitStatus() == QProcess::NormalExit && cmp.exitCode() == 0;
    }
    (void)copies;
    return same;
}

// Totals over all runs of one whole fetch: each fetchBatch adds its share. The outputs stay empty
// unless the caller asked to keep them.
struct Fetched {
    int files = 0;
    // Seconds until the runs answered, and seconds of reading, judging and writing left after each answer.
    double running = 0;
    double after = 0;
    QList<QByteArray> outputs;
};

// What awaitRun leaves for fetchBatch. Both hold it by shared pointer, since awaitRun is detached
// and neither owns the other. Once `ended` is set, either the result or the failure is there, and
// `endedAt` may be read.
struct Run {
    std::optional<RemoteRunResult> result;
    std::exception_ptr failure;
    bool ended = false;
    std::chrono::steady_clock::time_point endedAt;
};

QCoro::Task<void> awaitRun(std::shared_ptr<SSHCommandRunner> runner, RemoteScript script,
                           std::shared_ptr<RemoteFetchFeed> feed, std::shared_ptr<Run> run) {
    try {
        auto running = runner->runStreaming(script, 600s, runLimit * 2, nullptr, feed);
        run->result = co_await std::move(running);
    } catch (...) {
        // Nobody awaits this detached task, so an exception is stored here for fetchBatch to
        // report.
        run->failure = std::current_exception();
    }
    run->ended = true;
    run->endedAt = std::chrono::steady_clock::now();
    // Closing comes last: fetchBatch waits on the feed, not on this task, and must find the result
    // or failure, `ended` and `endedAt` in place when it goes on.
    feed->close();
}

// One fetch run, its output framed on a worker while it comes and each slice's chunks judged and written
// here, as the mirror's sync does it.
QCoro::Task<void> fetchBatch(std::shared_ptr<SSHCommandRunner> runner, QList<RemoteFetchRequest> batch,
                             QString runtime, QString into, Fetched* fetched, bool keepOutput) {
    // The runner and the batch are held by value, so they last across the suspensions. `fetched`
    // is a bare pointer: the caller has to keep its target alive until this task is finished,
    // which fetchAll does by awaiting it.
    const FetchScript script(batch, runtime, RemoteConnectReport::StatDialect::gnu,
                             RemoteToken::make("CORVANE_FETCH_"));
    // The feed gets the script's own start mark, so both must come from the same FetchScript.
    const auto feed = std::make_shared<RemoteFetchFeed>(script.script.startMark);
    const auto run = std::make_shared<Run>();
    const auto started = std::chrono::steady_clock::now();
    startDetached(awaitRun(runner, script.script, feed, run));
    // Pairs chunks with requests by order alone: the nth chunk of the run answers batch[n], across
    // slices. If the first slice brings 3 chunks, the second starts at batch[3]. A chunk skipped
    // without advancing this would have all later ones judged against the wrong file.
    qsizetype next = 0;
    while (!feed->isDone()) {
        auto arriving = feed->arrival();
        co_await std::move(arriving);
        if (run->failure) break;
        // The next slice is asked for only after this one's chunks are written, so the order holds
        // although the framing runs on a worker. The captured pointer keeps the feed alive there.
        auto slicing = runOnWorker([feed] { return feed->next(); });
        const QList<RemoteFetchChunk> chunks = co_await std::move(slicing);
        for (const RemoteFetchChunk& chunk : chunks) {
            const RemoteFetchRequest& request = batch[next++];
            const RemoteFetchVerdict verdict = request.judge(chunk);
            // Any other verdict writes nothing; the missing copy then lowers the count sameFiles
            // gives.
            if (const auto* keep = std::get_if<RemoteFetchVerdict::Keep>(&verdict.value)) {
                MirrorFiles::write(keep->bytes, into + u'/' + QFileInfo(request.path).fileName(), keep->offset,
                                   true);
                ++fetched->files;
            }
        }
    }
    // The feed can be done, or the loop left, before awaitRun has ended. The times and the result
    // below are valid only after that.
    while (!run->ended) {
        auto ending = feed->arrival();
        co_await std::move(ending);
    }
    const auto done = std::chrono::steady_clock::now();
    fetched->running += std::chrono::duration<double>(run->endedAt - started).count();
    // Work done while output was still arriving is not in this figure. A run that ends at 2.0 s
    // with its last write at 2.3 s adds 2.0 to `running` and 0.3 here.
    fetched->after += std::max(0.0, std::chrono::duration<double>(done - run->endedAt).count());
    // A failure is printed and not passed on: the remaining batches still run, and the shortfall
    // shows in the comparison. The output is read only in the last branch, where the run is known
    // to have a result.
    if (run->failure) {
        try {
            std::rethrow_exception(run->failure);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "a fetch failed: %s\n", error.what());
        }
    } else if (feed->failure()) {
        std::fprintf(stderr, "a fetch failed: %s\n", qPrintable(*feed->failure()));
    } else if (keepOutput) {
        fetched->outputs.append(run->result->output);
    }
}

// One whole fetch of every file into `into`, as the mirror's sync does it.
Fetched fetchAll(const std::shared_ptr<SSHCommandRunner>& runner, const QString& root, const QString& runtime,
                 const QStringList& names, const QString& into, bool keepOutputs) {
    Fetched fetched;
    QList<RemoteFetchRequest> batch;
    qint64 batchBytes = 0;
    // Waits for the run to finish before the batch is cleared, so runs follow one another and
    // never overlap.
    const auto flush = [&] {
        if (batch.isEmpty()) return;
        bench::await(fetchBatch(runner, batch, runtime, into, &fetched, keepOutputs));
        batch.clear();
        batchBytes = 0;
    };
    for (const QString& name : names) {
        const QString path = root + u'/' + name;
        // Checked before the file is added: 64 files fill the limit exactly and stay together, and
        // the 65th would make 65 MiB, so it starts a new batch.
        if (batchBytes + fileSize > runLimit) flush();
        batch.append(RemoteFetchRequest::whole(path, fileSize, inodeOf(path), fileSize));
        batchBytes += fileSize;
    }
    // Sends the last, partly filled batch, here 40 files.
    flush();
    return fetched;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        // Without a server, no files out of 1,000 are recorded as the work done, so the returned
        // status accounts for the missing measurement.
        bench::expectWork("fetch", 0, fileCount, "files");
        return bench::workStatus();
    }
    const QString root = sshd.home() + "/transcripts";
    const QString runtime = sshd.home() + "/.cache/corvane/0123456789ab";
    QDir().mkpath(root);
    QDir().mkpath(runtime);
    QStringList names;
    // The fixed seed makes the same transcripts each time, so figures from different runs of the
    // bench compare the same data.
    QRandomGenerator random(86);
    for (int i = 0; i < fileCount; ++i) {
        names << QStringLiteral("session-%1.jsonl").arg(i, 4, 10, QChar(u'0'));
        QFile file(root + u'/' + names.last());
        if (!file.open(QIODevice::WriteOnly) || file.write(transcript(random, fileSize)) != fileSize) {
            std::fprintf(stderr, "the transcripts could not be written\n");
            return 1;
        }
    }
    auto runner =
        std::make_shared<SSHCommandRunner>(sshd.transport(), std::make_shared<SystemCommandRunner>(500ms));
    // Quoted for the remote shell; tarOver quotes the whole command once more for the local one.
    const QString quotedRoot = RemoteQuoting::singleQuoted(root);

    std::vector<double> fetchTimes, tarTimes, fastTarTimes;
    int fetchedSame = 0, tarSame = 0, fastTarSame = 0;
    QList<QByteArray> recorded;
    for (int round = 0; round < 3; ++round) {
        {
            // Each way of copying gets an empty folder of its own, so no earlier copy can pass for
            // a new one. The folder's removal at the end of the block, like the comparison, is
            // outside the timed part.
            QTemporaryDir into(QDir::tempPath() + "/vq-fetch-XXXXXX");
            Fetched fetched;
            fetchTimes.push_back(bench::seconds(
                [&] { fetched = fetchAll(runner, root, runtime, names, into.path(), round == 0); }));
            // Only the first round keeps its outputs, which the measurement in memory needs; the
            // other rounds don't hold them.
            if (round == 0) recorded = fetched.outputs;
            std::printf("round %d: the runs took %.2f s; reading, judging and writing left after their answers %.2f s\n",
                        round + 1, fetched.running, fetched.after);
            fetchedSame += sameFiles(root, into.path(), names,
                                     [&](const QString& name) { return into.path() + u'/' + name; });
        }
        {
            QTemporaryDir into(QDir::tempPath() + "/vq-tar-XXXXXX");
            bool ran = false;
            tarTimes.push_back(bench::seconds(
                [&] { ran = tarOver(sshd, "tar czf - -C " + quotedRoot + " .", into.path()); }));
            // A failed pipeline adds nothing, which leaves the total short of the 3,000 copies
            // expected over three rounds.
            if (ran)
                tarSame += sameFiles(root, into.path(), names,
                                     [&](const QString& name) { return into.path() + u'/' + name; });
        }
        {
            QTemporaryDir into(QDir::tempPath() + "/vq-tar1-XXXXXX");
            bool ran = false;
            fastTarTimes.push_back(bench::seconds(
                [&] { ran = tarOver(sshd, "tar cf - -C " + quotedRoot + " . | gzip -1", into.path()); }));
            if (ran)
                fastTarSame += sameFiles(root, into.path(), names,
                                         [&](const QString& name) { return into.path() + u'/' + name; });
        }
    }
    bench::expectWork("fetch", fetchedSame, 3 * fileCount, "files copied exactly");
    bench::expectWork("tar czf", tarSame, 3 * fileCount, "files copied exactly");
    bench::expectWork("tar cf | gzip -1", fastTarSame, 3 * fileCount, "files copied exactly");
    const double fetch = bench::median(fetchTimes);
    const double tar = bench::median(tarTimes);
    const double fastTar = bench::median(fastTarTimes);
    std::printf("1 GiB fetched in %.2f s; tar czf %.2f s; tar cf | gzip -1 %.2f s\n", fetch, tar, fastTar);
    // Below 1 the fetch is the faster: 8 s against 10 s gives 0.80x.
    bench::figure("fetch against tar czf", fetch / tar, "x", bench::atMost(1.0));
    bench::figure("fetch against tar cf | gzip -1", fetch / fastTar, "x", bench::atMost(1.2));

    // 256 MiB of the recorded output: the fetch stream against inflating alone.
    QList<QByteArray> pieces;
    qint64 plainBytes = 0;
    for (const QByteArray& output : recorded) {
        // Each output counts as 64 MiB of plain file bytes, whatever its compressed size, so four
        // are taken. The smaller sixteenth run, to which that size doesn't apply, isn't reached.
        if (plainBytes >= (qint64(256) << 20)) break;
        pieces.append(output);
        plainBytes += runLimit;
    }
    std::vector<double> streamTimes, inflateTimes;
    qint64 streamed = 0, inflated = 0;
    for (int round = 0; round < 3; ++round) {
        streamTimes.push_back(bench::seconds([&] {
            for (const QByteArray& output : pieces) {
                // Stream and collector are new for each output, as each is a complete stream of
                // one run. The output is read as starting behind the start mark; the plain
                // decoder, too, takes it from its first byte.
                RemoteFetchStream stream = RemoteFetchStream::afterStartMark({});
                RemoteFetchCollector collector;
                try {
                    // Both measurements cut the output into the same 64 KiB slices, so the cost of
                    // slicing is on both sides of the ratio.
                    for (qsizetype at = 0; at < output.size(); at += 65536)
                        for (const RemoteFetchChunk& chunk :
                             collector.add(stream.feed(output.mid(at, 65536))))
                            streamed += chunk.data.size();
                    stream.finish();
                } catch (const std::exception& error) {
                    // The output's remaining bytes go uncounted, so the exact check on `streamed`
                    // shows the failure.
                    std::fprintf(stderr, "the recorded stream failed: %s\n", error.what());
                }
            }
        }));
        inflateTimes.push_back(bench::seconds([&] {
            for (const QByteArray& output : pieces) {
                GzipStreamDecoder decoder;
                for (qsizetype at = 0; at < output.size(); at += 65536)
                    inflated += decoder.decode(output.mid(at, 65536)).size();
            }
        }));
    }
    // Three rounds over four outputs of 64 MiB make 768 MiB of file data, matched exactly.
    // Inflating also yields the framing around the files, so its count only has a lower bound.
    bench::expectWork("fetch stream", streamed, 3 * qint64(pieces.size()) * runLimit, "bytes of files");
    bench::expectAtLeast("inflate", inflated, 3 * qint64(pieces.size()) * runLimit, "bytes");
    const double streamTime = bench::median(streamTimes);
    const double inflateTime = bench::median(inflateTimes);
    std::printf("%lld MiB of fetch output: stream %.3f s, inflate alone %.3f s\n",
                static_cast<long long>(pieces.size() * (runLimit >> 20)), streamTime, inflateTime);
    bench::figure("fetch stream against inflating alone", streamTime / inflateTime, "x", bench::atMost(1.15));
    QDir(root).removeRecursively();
    return bench::workStatus();
}
