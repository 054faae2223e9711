// The watch records and lists. First a 64 MiB record stream of 200,000 ticks (mixed "+file", "+agent", "+dir" and
// "-pane" records, 2% of the "+dir" lines not UTF-8) fed in 64 KiB chunks to the parser, each tick applied to a watch
// state and handed to a watcher with 100 subscribers, against splitting the same bytes at line feeds and tabs with
// QByteArray alone; median of 10 each, run in turn; the goal is at most 3x. Then 1,000 changes of a 2,000-folder
// dirs list coalesced into writes over a private sshd's master, against `cat > <runtime>/dirs` of the same final
// bytes over that master; the time per write, median of 10 rounds, is to be at most 1.3x.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Mirror/RemoteFileWatcher.h"
#include "CorvaneCore/Mirror/RemoteWatchRecordParser.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "bench/BenchCheck.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Builds one synthetic record stream, times parser, state and watcher over it in turn with a plain
// split, then times a live list writer against a plain ssh copy. The stream passes share
// makeStream's bytes, and main checks the counts they return, so a pass that skipped work shows up
// beside its time. The list half depends on the event loop: spinUntil turns it while the lists
// write through TimingRunner, which collects the durations. The written file is then read straight
// from the local disk, since the sshd serves this same machine.
constexpr int tickCount = 200000;
constexpr qsizetype streamSize = qsizetype(64) << 20;
constexpr qsizetype chunkSize = qsizetype(64) << 10;

// Being volatile, it forces the split's count to be stored, so the timed work can't be dropped as
// unused.
volatile qsizetype sink;

// Writes a banner, the mark line, then five lines for each tick, closed by "#tick". feedThrough
// and parseOnly build their parsers with the same mark text, so a change to it has to be made in
// all three places.
QByteArray makeStream() {
    const QByteArray mark = "CORVANE_WATCH_bench";
    QByteArray stream = "login banner\n" + mark + '\n';
    stream.reserve(streamSize + 4096);
    // Each tick's share of the size goes to the transcript path, so that the stream comes to 64 MiB.
    const qsizetype perTick = streamSize / tickCount;
    for (int tick = 1; tick <= tickCount; ++tick) {
        const qsizetype start = stream.size();
        // The 100 folders /w/0 to /w/99 are the ones feedThrough subscribes to, so each "+dir"
        // line falls under one subscriber.
        const QByteArray folder = "/w/" + QByteArray::number(tick % 100);
        // Every 50th tick carries the byte 0xff, which can't occur in UTF-8. In the other lines an
        // entry name comes back after 700 ticks, but with the new tick number behind it, so it
        // still differs from its last record. Both matter to main, which expects one event a tick.
        if (tick % 50 == 0)
            stream += "+dir\t" + folder + "/bad\xff" + QByteArray::number(tick) + "\tf 1 2 3.5\n";
        else
            stream += "+dir\t" + folder + "/entry" + QByteArray::number(tick % 700) + "\tf " + QByteArray::number(tick)
                    + " 2 1700000000.25\n";
        stream += "+agent\t" + QByteArray::number(1000 + tick % 300) + " args\tnode /usr/bin/claude --resume "
                + QByteArray::number(tick) + "\n";
        stream += "-pane\t%" + QByteArray::number(tick % 40) + "\n";
        const QByteArray tail = "\t" + QByteArray::number(tick) + " " + QByteArray::number(tick * 7) + " 1700000000\n";
        const QByteArray tickLine = "#tick\t" + QByteArray::number(tick)
                                  + "\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=1\tfiles=1\n";
        // Counts all of the tick except its path: the lines already added, the "+file" tag without
        // the literal's closing zero, the tail and the tick line. perTick is 67108864 / 200000 =
        // 335, so the ticks come to 67,000,000 bytes, about 63.9 MiB, within the reserved size.
        const qsizetype used = stream.size() - start + qsizetype(sizeof("+file\t") - 1) + tail.size() + tickLine.size();
        const qsizetype pathLength = std::max<qsizetype>(perTick - used, 20);
        QByteArray path = "/home/u/.claude/projects/p" + QByteArray::number(tick % 1000) + "/";
        // The 6 is the length of ".jsonl"; the x's fill what the folder part leaves of pathLength.
        // The lower bound of 1 keeps the count positive should the fixed text ever outgrow the
        // tick's share.
        path += QByteArray(std::max<qsizetype>(pathLength - path.size() - 6, 1), 'x') + ".jsonl";
        stream += "+file\t" + path + tail + tickLine;
    }
    return stream;
}

struct Fed {
    qint64 ticks = 0;
    qint64 events = 0;
};

// Parser, state and watcher over the whole stream, the subscribers' events taken as the ticks go.
Fed feedThrough(const QByteArray& stream) {
    // The shared clock isn't this pointer's to delete, hence the deleter that does nothing.
    auto clock = std::shared_ptr<WallClock>(&SystemWallClock::shared(), [](WallClock*) {});
    auto lists = RemoteWatchLists::make({.clock = clock});
    auto watcher = RemoteFileWatcher::make(lists, clock);
    std::vector<QCoro::AsyncGenerator<ProjectFileEvent>> streams;
    for (int index = 0; index < 100; ++index) streams.push_back(watcher->eventsUnder({"/w/" + QString::number(index)}));
    RemoteWatchRecordParser parser("CORVANE_WATCH_bench");
    RemoteWatchState state;
    Fed fed;
    const auto at = std::chrono::steady_clock::now();
    for (qsizetype offset = 0; offset < stream.size(); offset += chunkSize) {
        // Chunks end anywhere, even inside a line, so one feed may complete no tick or many. The
        // last chunk is cut to the bytes that remain, since sliced must stay within the view.
        const auto ticks = parser.feed(QByteArrayView(stream).sliced(offset, std::min(chunkSize, stream.size() - offset)));
        for (const RemoteWatchTick& tick : ticks) {
            const RemoteWatchUpdate update = state.apply(tick, at);
            // Counts both the changed entries and the unframed ones; main's check of one event a
            // tick needs the two together. An update without a watched part adds nothing.
            if (update.watched) fed.events += update.watched->changedEntries.size() + update.watched->unframed.size();
            watcher->receive(update);
            ++fed.ticks;
        }
    }
    // The queued events go with the streams; their delivery is the consumers' own time.
    streams.clear();
    QCoreApplication::processEvents();
    return fed;
}

// The parser alone, and with the state: where the time of a pass goes.
qint64 parseOnly(const QByteArray& stream, bool applying) {
    RemoteWatchRecordParser parser("CORVANE_WATCH_bench");
    RemoteWatchState state;
    qint64 ticks = 0;
    const auto at = std::chrono::steady_clock::now();
    for (qsizetype offset = 0; offset < stream.size(); offset += chunkSize) {
        for (const RemoteWatchTick& tick :
             parser.feed(QByteArrayView(stream).sliced(offset, std::min(chunkSize, stream.size() - offset)))) {
            if (applying) state.apply(tick, at);
            ++ticks;
        }
    }
    return ticks;
}

// The yardstick: it finds each line feed and splits the line at tabs, copying the fields but
// reading none of them. A tick's five lines give 3 + 3 + 2 + 3 + 8 = 19 fields. Text after the
// last line feed would not be counted, but the stream ends with one.
qsizetype splitAlone(const QByteArray& stream) {
    qsizetype fields = 0;
    qsizetype position = 0;
    for (;;) {
        const qsizetype lineFeed = stream.indexOf('\n', position);
        if (lineFeed < 0) break;
        fields += stream.sliced(position, lineFeed - position).split('\t').size();
        position = lineFeed + 1;
    }
    return fields;
}

// Runs the event loop until the condition holds or the limit passes.
template <class Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The nested loop lets pending ssh and coroutine work go on. The 2 ms timer ends it even
        // when nothing else happens, so the condition and the deadline are looked at again.
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Times every run it passes on.
class TimingRunner final : public RemoteRunning {
public:
    explicit TimingRunner(std::shared_ptr<RemoteRunning> inner)
        : m_inner(std::move(inner)) {}
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        const auto start = std::chrono::steady_clock::now();
        // The time is noted only once the inner run has finished, so it covers the whole round
        // trip. The script is held by reference across this wait and must outlive the task.
        auto result = co_await m_inner->run(script, timeout, outputLimit);
        times.push_back(bench::since(start));
        co_return result;
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override {
        return m_inner->open(script);
    }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_inner->channelBudget(); }

    // In seconds, one for each finished run whatever its script. main clears it after the first
    // write so that only the rounds count.
    std::vector<double> times;

private:
    std::shared_ptr<RemoteRunning> m_inner;
};

// Sends the bytes through the master that already stands at the control path. If that can't be
// used, the proxy command fails at once, so a fresh connection can never slip into the timing. The
// path goes between single quotes and must not contain one.
QByteArray catOver(const test::LocalSshd& sshd, const QString& path, const QByteArray& bytes) {
    QProcess ssh;
    ssh.start(sshd.sshProgram(), {"-o", "ControlMaster=no", "-o", "ControlPath=" + sshd.controlPath(), "-o",
                                  "ProxyCommand=/usr/bin/false", "-o", "BatchMode=yes", "-T", "--",
                                  test::LocalSshd::host(), "cat > '" + path + "'"});
    ssh.write(bytes);
    // Closing the channel gives cat its end of input; without it cat would wait for more until the
    // 30 s limit.
    ssh.closeWriteChannel();
    ssh.waitForFinished(30000);
    return ssh.readAllStandardError();
}

// A file that can't be opened reads as empty, which settled takes as not yet written.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    const QByteArray stream = makeStream();
    std::vector<double> fedTimes;
    std::vector<double> splitTimes;
    int fedDone = 0;
    int splitDone = 0;
    const int streamRounds = 10;
    // The two passes alternate, so a slow spell of the machine weighs on both.
    for (int round = 0; round < streamRounds; ++round) {
        Fed fed;
        fedTimes.push_back(bench::seconds([&] { fed = feedThrough(stream); }));
        fedDone += fed.ticks == tickCount && fed.events == tickCount;
        qsizetype fields = 0;
        splitTimes.push_back(bench::seconds([&] { fields = splitAlone(stream); }));
        sink = fields;
        // A full split gives 19 fields a tick, 3,800,002 with the two opening lines, well above
        // this bound of 800,000.
        splitDone += fields > 4 * tickCount;
    }
    bench::expectWork("stream fed", fedDone, streamRounds, "passes of 200,000 ticks and as many events");
    bench::expectWork("stream split", splitDone, streamRounds, "passes");
    const double fedTime = bench::median(fedTimes);
    const double splitTime = bench::median(splitTimes);
    std::printf("%.1f MiB stream: parsed, applied and watched %.0f ms, split with QByteArray alone %.0f ms\n",
                stream.size() / 1048576.0, fedTime * 1e3, splitTime * 1e3);
    qint64 parsedTicks = 0;
    qint64 appliedTicks = 0;
    const double parseTime = bench::seconds([&] { parsedTicks = parseOnly(stream, false); });
    const double applyTime = bench::seconds([&] { appliedTicks = parseOnly(stream, true); });
    bench::expectWork("parser alone", parsedTicks + appliedTicks, 2 * tickCount, "ticks");
    std::printf("of which the parser alone %.0f ms, the parser and the state %.0f ms\n", parseTime * 1e3, applyTime * 1e3);
    bench::figure("watch stream against splitting it", fedTime / splitTime, "x", bench::atMost(3));

    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        bench::expectWork("list writes", 0, 10, "rounds over ssh");
        return bench::workStatus();
    }
    QTemporaryDir root;
    const QString runtime = root.path() + "/runtime";
    QDir().mkpath(runtime);
    auto ssh = std::make_shared<SSHCommandRunner>(
        sshd.transport(),
        std::make_shared<SystemCommandRunner>(500ms));
    auto timing = std::make_shared<TimingRunner>(ssh);
    auto lists = RemoteWatchLists::make();
    QStringList folders;
    for (int index = 0; index < 2000; ++index)
        folders << QStringLiteral("/home/u/projects/some-project/src/folder-%1").arg(index, 4, 10, QChar('0'));
    lists->retainFolders(folders);
    lists->connected(timing, runtime, true);
    // True once the file's first line is the generation last reported as written. The line feed
    // belongs to the comparison: generation 1 must not match a file that starts with "12".
    const auto settled = [&] {
        const auto written = lists->generations(RemoteWatchLists::List::dirs).written;
        return written && readAll(runtime + "/dirs").startsWith(QByteArray::number(*written) + '\n');
    };
    spinUntil(settled, 30s);
    // The first write of the whole list is not part of the rounds.
    timing->times.clear();

    std::vector<double> catTimes;
    int roundsDone = 0;
    int catsDone = 0;
    for (int round = 0; round < 10; ++round) {
        const auto before = lists->generations(RemoteWatchLists::List::dirs).written.value_or(0);
        // 1,000 changes: 500 folders leave the list and come back.
        for (int index = 0; index < 500; ++index) {
            // Each round takes the next 500 folders, round 1 those from 500 to 999, and round 4
            // starts again at 0. The event loop doesn't run between these changes, only in the
            // wait below.
            const QStringList one{folders[(round * 500 + index) % folders.size()]};
            lists->releaseFolders(one);
            lists->retainFolders(one);
        }
        // settled alone would hold at once on the last round's file, so a newer generation is
        // asked for too. An empty optional compares less than any number and keeps the wait going.
        spinUntil([&] { return lists->generations(RemoteWatchLists::List::dirs).written > before && settled(); }, 30s);
        const QByteArray final = readAll(runtime + "/dirs");
        // One line feed ends the generation line and one each of the 2,000 folders.
        roundsDone += final.count('\n') == 2001;
        // With the old copy gone, a cat that fails can't pass the comparison below on leftover
        // bytes.
        QFile::remove(root.path() + "/copy");
        catTimes.push_back(bench::seconds([&] { catOver(sshd.server(), root.path() + "/copy", final); }));
        catsDone += readAll(root.path() + "/copy") == final;
    }
    bench::expectWork("list writes", roundsDone, 10, "rounds whose 2,000 folders were written");
    bench::expectWork("cat over the master", catsDone, 10, "copies");
    const double writeTime = timing->times.empty() ? 0 : bench::median(timing->times);
    const double catTime = bench::median(catTimes);
    std::printf("1,000 changes a round came to %zu writes in 10 rounds: %.1f ms a write, cat of the same bytes %.1f ms\n",
                timing->times.size(), writeTime * 1e3, catTime * 1e3);
    bench::figure("list write against cat over the master", writeTime / catTime, "x", bench::atMost(1.3));
    lists.reset();
    return bench::workStatus();
}
