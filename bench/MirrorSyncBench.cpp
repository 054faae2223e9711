// A mirror at work over one master. First, its first sync of 1 GiB of transcripts (1,000 JSON-line files in
// the server's home), from `connected` until the first sync is done, against "ssh host tar czf - -C root ." into
// "tar xzf -" in an empty folder (at most 1.3x); taking turns, the median of 3, every copy compared with its
// source or the bench fails. Then 100 transcripts each grown by 1 KiB between two ticks: from the moment the
// tick that lists them reaches the mirror (its last bytes read from the watch channel) until every copy holds
// its line, against one "ssh host" command printing the last 1,088 bytes of each (at most 1.5x), the median of
// 9, every copy compared or the bench fails; beside it, the fetch script of the same ranges alone and a script
// running "true" over the same master, to show where the time goes. Then the compaction of a 256 MiB Claude
// transcript copy (slimming only) against reading it and writing the slimmer's lines with no mirror around them
// (at most 1.3x), both on a thread at the lowest CPU and I/O priority, where the mirror runs its jobs.
// With the word "appends", only the appends are measured.

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Mirror/FetchScript.h"
#include "CorvaneCore/Mirror/Mirror.h"
#include "CorvaneCore/Mirror/MirrorCompaction.h"
#include "CorvaneCore/Mirror/MirrorTable.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneProviders/Reading/ClaudeTranscriptSlimming.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"
#include "tests/support/ForwardingRemoteRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int fileCount = 1000;
constexpr qint64 fileSize = qint64(1) << 20;

QByteArray transcript(QRandomGenerator& random, qint64 size, bool bulky) {
    static const QList<QByteArray> words{"the",  "file",  "function", "returns", "error", "test",   "build",
                                         "value", "change", "reads",   "line",    "path",  "because", "and",
                                         "a",     "we",    "should",   "config",  "output", "cmake", "struct"};
    QByteArray bytes;
    bytes.reserve(size + 4096);
    int n = 0;
    while (bytes.size() < size) {
        QByteArray text;
        const int count = 20 + int(random.bounded(80));
        for (int i = 0; i < count; ++i) text += words[int(random.bounded(words.size()))] + ' ';
        if (bulky && ++n % 4 == 0) {
            // A tool result the slimmer empties.
            bytes += "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\","
                     "\"tool_use_id\":\"t\",\"content\":\"" +
                     text.repeated(20) + "\"}]},\"toolUseResult\":{\"stdout\":\"" + text.repeated(10) + "\"}}\n";
        } else {
            bytes += "{\"type\":\"assistant\",\"uuid\":\"" + QByteArray::number(random.generate64(), 16) +
                     "\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"" + text +
                     "\"}]},\"timestamp\":\"2026-12-29T21:50:00.000Z\"}\n";
        }
    }
    return bytes;
}

bool tarOver(bench::BenchSshd& sshd, const QString& remote, const QString& into) {
    QStringList words{sshd.server().sshProgram()};
    words += sshd.transport().channelArguments(remote, false);
    QString line;
    for (const QString& word : words) line += RemoteQuoting::singleQuoted(word) + u' ';
    line += "</dev/null | tar xzf - -C " + RemoteQuoting::singleQuoted(into);
    QProcess shell;
    shell.start("/bin/sh", {"-c", line});
    shell.waitForFinished(600000);
    return shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

bool same(const QString& a, const QString& b) {
    QProcess cmp;
    cmp.start("cmp", {"-s", a, b});
    cmp.waitForFinished(60000);
    return cmp.exitStatus() == QProcess::NormalExit && cmp.exitCode() == 0;
}

// Runs the event loop until the condition holds or the limit passes.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count()) return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop until the condition holds after an event, or the limit passes; the condition is asked
// again only after the table changed, so that asking takes nothing from the mirror on the same thread.
bool spinUntilChanged(const MirrorTable& table, const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(20);
    std::optional<quint64> asked;
    while (true) {
        if (const quint64 changes = table.changes(); asked != changes) {
            asked = changes;
            if (condition()) return true;
        }
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The session's runner, noting when each piece of a channel's output is handed to its reader: the mirror
// reads its ticks from the watch channel, and the piece that completes a tick is where its wait begins.
class StampingRunner final : public test::ForwardingRemoteRunner {
public:
    using ForwardingRemoteRunner::ForwardingRemoteRunner;

    // When the last piece of channel output was handed over, on the steady clock.
    std::chrono::steady_clock::time_point lastPiece() const { return *m_last; }

    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override {
        auto opening = inner()->open(script);
        std::shared_ptr<RemoteChannel> channel = co_await std::move(opening);
        co_return std::make_shared<Channel>(std::move(channel), m_last);
    }

private:
    using Stamp = std::shared_ptr<std::chrono::steady_clock::time_point>;
    class Channel final : public RemoteChannel {
    public:
        Channel(std::shared_ptr<RemoteChannel> inner, Stamp last)
            : m_inner(std::move(inner))
            , m_last(std::move(last)) {}
        QCoro::AsyncGenerator<QByteArray> output() override { return stamped(m_inner, m_last); }
        QCoro::Task<void> close() override { return m_inner->close(); }

    private:
        static QCoro::AsyncGenerator<QByteArray> stamped(std::shared_ptr<RemoteChannel> inner, Stamp last) {
            auto output = inner->output();
            for (auto it = co_await output.begin(); it != output.end(); co_await ++it) {
                *last = std::chrono::steady_clock::now();
                co_yield *it;
            }
        }
        std::shared_ptr<RemoteChannel> m_inner;
        Stamp m_last;
    };

    Stamp m_last = std::make_shared<std::chrono::steady_clock::time_point>();
};

MirrorSession sessionFor(bench::BenchSshd& sshd, std::shared_ptr<RemoteRunning> runner, const QString& claude,
                         const QString& runtime) {
    MirrorSession session;
    session.remote = std::move(runner);
    session.report.system = RemoteConnectReport::Linux{};
    session.report.userland = RemoteConnectReport::Userland::gnu;
    session.report.stat = RemoteConnectReport::StatDialect::gnu;
    session.report.awkPath = QStandardPaths::findExecutable("mawk");
    session.report.runtimeFolder = runtime;
    session.report.runtimeState = RemoteConnectReport::RuntimeReady{};
    session.roots = {{ProviderID::claudeCode, claude,
                      {StoragePattern("projects", 2, "*.jsonl", StoragePattern::Kind::appendOnly)}}};
    (void)sshd;
    return session;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool onlyAppends = app.arguments().contains(QStringLiteral("appends"));
    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        bench::expectWork("first sync", 0, fileCount, "files");
        return bench::workStatus();
    }
    const QString claude = sshd.home() + "/.claude";
    const QString projects = claude + "/projects";
    const QString runtime = sshd.home() + "/.cache/corvane/0123456789ab";
    QDir().mkpath(runtime);
    QStringList paths;
    QRandomGenerator random(94);
    for (int i = 0; i < fileCount && !onlyAppends; ++i) {
        const QString folder = projects + QStringLiteral("/-home-p%1").arg(i % 20);
        QDir().mkpath(folder);
        paths << folder + QStringLiteral("/%1.jsonl").arg(i, 8, 10, QChar(u'0'));
        QFile file(paths.last());
        if (!file.open(QIODevice::WriteOnly) || file.write(transcript(random, fileSize, false)) < fileSize) {
            std::fprintf(stderr, "the transcripts could not be written\n");
            return 1;
        }
    }
    auto runner = std::make_shared<SSHCommandRunner>(sshd.transport(), std::make_shared<SystemCommandRunner>(500ms));
    Mirror::Tuning tuning = Mirror::Tuning::standard();
    tuning.compacts = false;

    std::vector<double> syncTimes, tarTimes;
    int syncSame = 0, tarSame = 0;
    for (int round = 0; round < 3 && !onlyAppends; ++round) {
        {
            QTemporaryDir local(QDir::tempPath() + "/vq-mirror-XXXXXX");
            auto mirror = std::make_shared<Mirror>(MachineID::fromIdentity("bench"), local.path(), tuning,
                                                   Mirror::Slimmers{}, std::make_shared<SystemCommandRunner>(500ms));
            const auto done = [&] {
                return mirror->table()->read(
                    [](const MirrorState& state, const MirrorLayout&) { return state.isFirstSyncDone; });
            };
            bool finished = false;
            syncTimes.push_back(bench::seconds([&] {
                bench::await(mirror->connected(sessionFor(sshd, runner, claude, runtime)));
                finished = spinUntil(done, 600s);
            }));
            if (finished)
                for (const QString& path : paths) syncSame += same(path, mirror->table()->copyPath(path));
            bench::await(mirror->disconnected());
        }
        {
            QTemporaryDir into(QDir::tempPath() + "/vq-tar-XXXXXX");
            bool ran = false;
            tarTimes.push_back(bench::seconds(
                [&] { ran = tarOver(sshd, "tar czf - -C " + RemoteQuoting::singleQuoted(projects) + " .", into.path()); }));
            if (ran)
                for (const QString& path : paths) tarSame += same(path, into.path() + path.mid(projects.size()));
        }
    }
    if (!onlyAppends) {
        bench::expectWork("first sync", syncSame, 3 * fileCount, "files copied exactly");
        bench::expectWork("tar czf", tarSame, 3 * fileCount, "files copied exactly");
        const double sync = bench::median(syncTimes);
        const double tar = bench::median(tarTimes);
        std::printf("1 GiB: first sync %.2f s; ssh tar czf | tar xzf %.2f s\n", sync, tar);
        bench::figure("first sync against ssh tar czf | tar xzf", sync / tar, "x", bench::atMost(1.3));
    }
    QDir(projects).removeRecursively();

    // 100 transcripts grown by 1 KiB each between two ticks.
    constexpr int grownCount = 100;
    constexpr int appendRounds = 9;
    QStringList grown;
    for (int i = 0; i < grownCount; ++i) {
        const QString folder = projects + QStringLiteral("/-home-g%1").arg(i % 10);
        QDir().mkpath(folder);
        grown << folder + QStringLiteral("/%1.jsonl").arg(i, 8, 10, QChar(u'0'));
        QFile file(grown.last());
        if (!file.open(QIODevice::WriteOnly) || file.write(transcript(random, 256 << 10, false)) < (256 << 10)) {
            std::fprintf(stderr, "the transcripts could not be written\n");
            return 1;
        }
    }
    std::vector<double> appendTimes, tailTimes, scriptTimes, emptyTimes;
    FetchScript::Coding coding = FetchScript::Coding::gzip;
    qint64 scripted = 0;
    int appendSame = 0;
    qint64 tailed = 0;
    {
        QTemporaryDir local(QDir::tempPath() + "/vq-mirror-XXXXXX");
        Mirror::Tuning quick = tuning;
        quick.slowTick = 1s;
        auto mirror = std::make_shared<Mirror>(MachineID::fromIdentity("bench-append"), local.path(), quick,
                                               Mirror::Slimmers{}, std::make_shared<SystemCommandRunner>(500ms));
        const auto stamping = std::make_shared<StampingRunner>(runner);
        bench::await(mirror->connected(sessionFor(sshd, stamping, claude, runtime)));
        const bool synced = spinUntil(
            [&] {
                return mirror->table()->read(
                    [](const MirrorState& state, const MirrorLayout&) { return state.isFirstSyncDone; });
            },
            600s);
        // How many of the files are listed at `size` or more, and how many copies hold that much.
        const auto count = [&](const QList<qint64>& sizes, bool copies) {
            return mirror->table()->read([&](const MirrorState& state, const MirrorLayout&) {
                int n = 0;
                for (int i = 0; i < grownCount; ++i) {
                    const auto entry = state.files.constFind(grown[i]);
                    if (entry == state.files.cend()) continue;
                    if (copies ? entry->copy && entry->copy->bytes >= sizes[i]
                               : entry->listed && entry->listed->size >= sizes[i])
                        ++n;
                }
                return n;
            });
        };
        // The fetch script alone is sent as the mirror sends it, uncompressed where the link it measured is fast.
        const auto link = mirror->linkRate();
        const double within = std::chrono::duration<double>(quick.plainFetchWithin).count();
        coding = link && double(grownCount * 1088) <= *link * within ? FetchScript::Coding::plainWhenSmall
                                                                     : FetchScript::Coding::gzip;
        QString tail = "tail -q -c 1088";
        for (const QString& path : grown) tail += u' ' + RemoteQuoting::singleQuoted(path);
        for (int round = 0; round < appendRounds && synced; ++round) {
            QList<qint64> sizes;
            const QByteArray line = "{\"type\":\"user\",\"round\":" + QByteArray::number(round) + ",\"pad\":\"" +
                                    QByteArray(1024 - 40, 'x') + "\"}\n";
            for (const QString& path : grown) {
                QFile file(path);
                if (!file.open(QIODevice::Append)) return 1;
                file.write(line);
                sizes << file.size();
            }
            // The clock starts when the tick that lists them all reaches the mirror: the mirror plans and starts
            // its fetch while it takes the tick in, before this loop can look, so the last piece the watch
            // channel handed over before the listing shows is where the wait began. It stops after the event
            // that gave the last copy its line.
            const MirrorTable& table = *mirror->table();
            if (!spinUntilChanged(table, [&] { return count(sizes, false) == grownCount; }, 60s)) break;
            const auto listed = stamping->lastPiece();
            const bool caughtUp = spinUntilChanged(table, [&] { return count(sizes, true) == grownCount; }, 60s);
            appendTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - listed).count());
            if (caughtUp)
                for (const QString& path : grown) appendSame += same(path, mirror->table()->copyPath(path));

            QProcess ssh;
            QStringList words = sshd.transport().channelArguments(tail, false);
            tailTimes.push_back(bench::seconds([&] {
                ssh.start(sshd.server().sshProgram(), words);
                ssh.closeWriteChannel();
                ssh.waitForFinished(60000);
            }));
            tailed += ssh.readAllStandardOutput().size();

            // Where the time goes: the fetch script of the same 100 ranges alone, and a script doing nothing,
            // over the same master.
            QList<RemoteFetchRequest> requests;
            for (int i = 0; i < grownCount; ++i) {
                struct stat status {};
                ::stat(QFile::encodeName(grown[i]).constData(), &status);
                requests << RemoteFetchRequest{grown[i], sizes[i] - 1088, 1088, quint64(status.st_ino), std::nullopt};
            }
            const FetchScript script(requests, runtime, RemoteConnectReport::StatDialect::gnu,
                                     RemoteToken::make("CORVANE_FETCH_"), coding);
            scriptTimes.push_back(bench::seconds([&] {
                try {
                    scripted += bench::await(runner->run(script.script, 60s, 16 << 20)).output.size();
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "the fetch script failed: %s\n", error.what());
                }
            }));
            emptyTimes.push_back(bench::seconds([&] {
                try {
                    bench::await(runner->run(RemoteScript{RemoteToken::make("CORVANE_"), "true"}, 60s, 4096));
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "the empty script failed: %s\n", error.what());
                }
            }));
        }
        bench::await(mirror->disconnected());
    }
    bench::expectWork("appends", appendSame, appendRounds * grownCount, "copies holding their line");
    bench::expectWork("ssh tail", tailed, appendRounds * grownCount * 1088, "bytes printed");
    const double append = appendTimes.empty() ? 0 : bench::median(appendTimes);
    const double tailTime = tailTimes.empty() ? 1 : bench::median(tailTimes);
    std::printf("100 appends of 1 KiB: after the tick %.3f s; ssh tail -c 1088 %.3f s\n", append, tailTime);
    bench::figure("appends after their tick against ssh tail -c", append / tailTime, "x", bench::atMost(1.5));
    bench::expectAtLeast("fetch script alone", scripted, appendRounds * 20, "bytes");
    std::printf("of which: the fetch script of the 100 ranges alone (%s) %.3f s, a script running \"true\" %.3f s\n",
                coding == FetchScript::Coding::gzip ? "gzip" : "uncompressed",
                scriptTimes.empty() ? 0 : bench::median(scriptTimes), emptyTimes.empty() ? 0 : bench::median(emptyTimes));
    QDir(projects).removeRecursively();
    if (onlyAppends) return bench::workStatus();

    // Compaction of one 256 MiB copy, slimming only, against the slimmer's own loop.
    const auto slimming = std::make_shared<ClaudeTranscriptSlimming>();
    QTemporaryDir work(QDir::tempPath() + "/vq-compact-XXXXXX");
    const QString copy = work.path() + "/copy.jsonl";
    {
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        QRandomGenerator bulky(2);
        while (file.size() < (qint64(256) << 20)) file.write(transcript(bulky, 16 << 20, true));
    }
    struct stat status {};
    ::stat(QFile::encodeName(copy).constData(), &status);
    MirrorState::Copy record;
    record.bytes = status.st_size;
    record.localInode = status.st_ino;
    record.modified = 1700000000;
    std::vector<double> compactTimes, plainTimes;
    qint64 compacted = 0, plain = 0;
    for (int round = 0; round < 3; ++round) {
        QDir(work.path() + "/scratch").removeRecursively();
        QDir().mkpath(work.path() + "/scratch");
        MirrorCompaction::Job job{"/r/copy.jsonl", record, std::nullopt, copy, work.path() + "/scratch", slimming, 65536};
        std::atomic<bool> cancelled{false};
        compactTimes.push_back(bench::seconds([&] {
            // On a thread of its own, as the mirror runs it: the job lowers its thread's priority.
            std::thread worker([&] {
                const auto result = MirrorCompaction::run(job, {}, cancelled);
                if (const auto* outcome = std::get_if<MirrorCompaction::Outcome>(&result);
                    outcome && outcome->replacement)
                    compacted += outcome->length;
            });
            worker.join();
        }));
        plainTimes.push_back(bench::seconds([&] {
            // At the priority a compaction job runs at, so that the figure is the engine's and not the scheduler's.
            std::thread worker([&] {
            (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
            (void)::syscall(SYS_ioprio_set, 1, static_cast<int>(::syscall(SYS_gettid)), 3 << 13);
            QFile input(copy);
            QFile output(work.path() + "/plain.jsonl");
            if (!input.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly)) return;
            QByteArray carry;
            QByteArray out;
            while (!input.atEnd()) {
                QByteArray buffer = carry + input.read(4 << 20);
                qsizetype start = 0;
                for (qsizetype feed = buffer.indexOf('\n'); feed >= 0; feed = buffer.indexOf('\n', start)) {
                    if (const auto kept = slimming->slimmed(buffer.mid(start, feed - start))) {
                        out += *kept;
                        out += '\n';
                    }
                    start = feed + 1;
                    if (out.size() > (1 << 20)) {
                        output.write(out);
                        out.clear();
                    }
                }
                carry = buffer.mid(start);
            }
            out += carry;
            output.write(out);
            plain += output.size();
            });
            worker.join();
        }));
    }
    bench::expectWork("compaction", compacted, plain, "bytes slimmed");
    const double compactTime = bench::median(compactTimes);
    const double plainTime = bench::median(plainTimes);
    std::printf("256 MiB copy: compaction %.2f s, the slimmer alone %.2f s\n", compactTime, plainTime);
    bench::figure("compaction against the slimmer alone", compactTime / plainTime, "x", bench::atMost(1.3));
    return bench::workStatus();
}
