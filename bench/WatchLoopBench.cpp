// The watch loop on another computer, one channel over a private sshd's master, watching 2,000 transcripts in
// 100 project folders, 40 watched folders of 50 entries, 20 watched files and 3 fake agents:
// - the CPU time of a quiet tick there (user and system time of the loop's process group, read from /proc, over
//   50 quiet ticks at a 0.1 s pace), against one find of the 60 watched paths plus one find of the process
//   table, the looks no tick can avoid, run 50 times by a shell over the same master and read the same way;
//   three rounds, run in turn; the goal is a median of at most 3x;
// - a full-listing tick, from its start (the new pace it reports first) to its "#tick" parsed here, against
//   `find <root> -printf '%i %s %T@ %p\n'` over the same master; ten rounds, run in turn; the goal is a median of
//   at most 1.5x.
// Every tick measured is checked: the first lists every transcript, watched folder and file and the three
// agents, a quiet one changes nothing, a full one reports the pace that started it.

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Mirror/RemoteWatchLists.h"
#include "CorvaneCore/Mirror/WatchChannel.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <signal.h>
#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int projectCount = 100;
constexpr int transcriptsPerProject = 20;
constexpr int watchedFolderCount = 40;
constexpr int entriesPerFolder = 50;
constexpr int watchedFileCount = 20;
constexpr int quietTicks = 50;
constexpr int quietRounds = 3;
constexpr int fullRounds = 10;
constexpr quint64 paceSince = 7;

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The fields of a /proc stat line after the command's closing parenthesis: state, parent, group, …
QList<QByteArray> statFields(const QByteArray& line) {
    const qsizetype close = line.lastIndexOf(") ");
    return close < 0 ? QList<QByteArray>() : line.mid(close + 2).trimmed().split(' ');
}

// User and system time of the process and of the children it reaped, in seconds.
double cpuOf(const QList<QByteArray>& fields) {
    if (fields.size() < 15) return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble() + fields[13].toDouble() + fields[14].toDouble();
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// The CPU time a process group has used so far: every member's own and its reaped children's.
double groupCpu(qint64 group) {
    double total = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.front() < u'0' || entry.front() > u'9') continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const auto fields = statFields(stat.readAll());
        if (fields.size() > 2 && fields[2].toLongLong() == group) total += cpuOf(fields);
    }
    return total;
}

qint64 groupOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const auto fields = statFields(stat.readAll());
    return fields.size() > 2 ? fields[2].toLongLong() : 0;
}

// Plain ssh over the master, the command given as a person would type it, or a script on its input.
struct PlainSsh {
    const test::LocalSshd& sshd;

    void start(QProcess& process, const QString& command) const {
        process.start(sshd.sshProgram(), {"-o", "ControlMaster=no", "-o", "ControlPath=" + sshd.controlPath(), "-o",
                                          "ProxyCommand=/usr/bin/false", "-o", "BatchMode=yes", "-T", "--",
                                          test::LocalSshd::host(), command});
    }
    QByteArray run(const QString& command, const QByteArray& input = {}) const {
        QProcess process;
        start(process, command);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(120000);
        return process.readAllStandardOutput();
    }
};

struct Fixture {
    QTemporaryDir root;
    QString home = root.path() + QStringLiteral("/home");
    QString runtime = root.path() + QStringLiteral("/run");
    QStringList folders;
    QStringList files;
    std::vector<std::unique_ptr<QProcess>> agents;

    bool make() {
        bool ok = QDir().mkpath(runtime) && QDir().mkpath(home + "/.claude/sessions");
        for (int project = 0; project < projectCount; ++project)
            for (int index = 0; index < transcriptsPerProject; ++index)
                ok &= writeFile(QStringLiteral("%1/.claude/projects/-p-%2/s-%3.jsonl").arg(home).arg(project).arg(index),
                                "{\"type\":\"user\"}\n");
        for (int folder = 0; folder < watchedFolderCount; ++folder) {
            folders << QStringLiteral("%1/work/src/folder-%2").arg(root.path()).arg(folder);
            for (int entry = 0; entry < entriesPerFolder; ++entry)
                ok &= writeFile(QStringLiteral("%1/entry-%2.c").arg(folders.last()).arg(entry), "int x;\n");
        }
        for (int file = 0; file < watchedFileCount; ++file) {
            files << QStringLiteral("%1/work/open/file-%2.txt").arg(root.path()).arg(file);
            ok &= writeFile(files.last(), "text\n");
        }
        return ok;
    }

    // The lists as the mirror writes them, by their own script.
    bool writeLists() const {
        QStringList dirs;
        for (const QString& folder : folders) dirs << "1 " + folder;
        const RemoteScript script = RemoteWatchLists::script(
            runtime, {{RemoteWatchLists::List::dirs, 1, dirs}, {RemoteWatchLists::List::files, 1, files}});
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {"-s"});
        shell.write(script.data());
        shell.closeWriteChannel();
        return shell.waitForFinished(60000) && shell.exitCode() == 0 && QFile::exists(runtime + "/dirs") &&
               QFile::exists(runtime + "/files");
    }

    // Copies of sleep an agent scan takes for agents: claude, codex, and node titled "claude".
    void startAgents() {
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        const struct {
            const char* program;
            const char* title;
        } kinds[] = {{"/opt/claude/bin/claude", nullptr}, {"/opt/codex/bin/codex", nullptr}, {"/opt/js/bin/node", "claude"}};
        for (const auto& kind : kinds) {
            const QString program = root.path() + QString::fromLatin1(kind.program);
            QDir().mkpath(QFileInfo(program).path());
            QFile::copy(QStringLiteral("/bin/sleep"), program);
            QFile::setPermissions(program, QFile::permissions(QStringLiteral("/bin/sleep")));
            auto process = std::make_unique<QProcess>();
            process->setWorkingDirectory(root.path());
            if (kind.title)
                process->start(bash, {"-c", "exec -a \"$0\" \"$@\"", QString::fromLatin1(kind.title), program, "10000"});
            else
                process->start(program, {"10000"});
            process->waitForStarted();
            agents.push_back(std::move(process));
        }
    }
    ~Fixture() {
        for (auto& agent : agents) {
            ::kill(pid_t(agent->processId()), SIGKILL);
            agent->waitForFinished();
        }
    }
};

struct Results {
    // The first tick's census.
    int transcripts = 0;
    int baselines = 0;
    int watchedFiles = 0;
    int agents = 0;
    // Per round, CPU seconds of a quiet tick and of one reference pass.
    std::vector<double> quietCpu;
    std::vector<double> referenceCpu;
    int quietRoundsDone = 0;
    int referenceRoundsDone = 0;
    std::vector<double> fullTimes;
    std::vector<double> findTimes;
    int fullDone = 0;
    int findsDone = 0;
};

// One pass of what a quiet tick cannot avoid, 50 times, and the shell's own CPU time and its children's after.
QString referenceScript(const Fixture& fixture) {
    QStringList paths;
    for (const QString& path : fixture.folders + fixture.files) paths << RemoteQuoting::singleQuoted(path);
    return QStringLiteral("u=$(id -u)\ni=0\nwhile [ $i -lt %1 ]; do\n"
                          "  find -H %2 -maxdepth 0 -printf '%p\\t%y %i %s %T@\\n' >/dev/null 2>&1\n"
                          "  find /proc/[0-9]*/exe -maxdepth 0 \\( -user \"$u\" -printf '%h %U %l\\n' \\) -o -printf "
                          "'%h %U\\n' >/dev/null 2>&1\n"
                          "  i=$((i + 1))\ndone\ncat /proc/$$/stat\n")
        .arg(quietTicks)
        .arg(paths.join(u' '));
}

QCoro::Task<Results> measure(std::shared_ptr<RemoteChannel> channel, const WatchChannelScript& script,
                             const Fixture& fixture, const PlainSsh& ssh) {
    Results results;
    auto parser = WatchChannel::parser(script);
    const QString reference = referenceScript(fixture);
    const QString find = QStringLiteral("find %1 -printf '%i %s %T@ %p\\n'")
                             .arg(RemoteQuoting::singleQuoted(fixture.home + "/.claude"));
    const auto started = std::chrono::steady_clock::now();

    qint64 group = 0;
    RemoteWatchLoop loopRecord;
    bool first = true;
    // The last sample, taken as a tick arrived after a real gap (the loop asleep): a delta counts only between two.
    std::optional<double> lastCpu;
    auto lastArrival = std::chrono::steady_clock::now();
    double quietSum = 0;
    int quietCount = 0;
    int quietRound = 0;
    // The full rounds: the pace asked for, the arrival of the "#pace" that starts its tick.
    int fullRound = 0;
    std::optional<quint64> asked;
    std::optional<std::chrono::steady_clock::time_point> paceArrived;
    std::unique_ptr<QProcess> pacing;
    QByteArray carried;

    auto output = channel->output();
    for (auto it = co_await output.begin(); it != output.end(); co_await ++it) {
        const QByteArray chunk = *it;
        const auto arrived = std::chrono::steady_clock::now();
        if (asked && !paceArrived && (carried + chunk).contains("#pace\t" + QByteArray::number(*asked) + '\t'))
            paceArrived = arrived;
        carried = chunk.right(32);
        const QList<RemoteWatchTick> ticks = parser.feed(chunk);
        if (ticks.isEmpty()) continue;
        if (bench::since(started) > 600) {
            std::fprintf(stderr, "the loop did not give the ticks asked within 10 minutes\n");
            break;
        }
        if (first) {
            first = false;
            const RemoteWatchTick& tick = ticks.first();
            if (tick.loop) {
                loopRecord = *tick.loop;
                group = groupOf(tick.loop->pid);
            }
            for (const RemoteWatchChange& change : tick.changes) {
                if (!change.asSet()) continue;
                results.transcripts += change.section() == RemoteWatchSection::file;
                results.watchedFiles += change.section() == RemoteWatchSection::files;
                if (change.section() == RemoteWatchSection::agent && change.key().endsWith(u" proc"))
                    for (const auto& agent : fixture.agents)
                        results.agents += change.key() == QString::number(agent->processId()) + QStringLiteral(" proc");
            }
            if (tick.watched) results.baselines = int(tick.watched->baselines.size());
            if (!group) {
                std::fprintf(stderr, "the first tick named no loop process\n");
                break;
            }
        }

        const bool gap = arrived - lastArrival > 60ms;
        lastArrival = arrived;
        if (quietRound < quietRounds) {
            const double cpu = groupCpu(group);
            const RemoteWatchTick& tick = ticks.last();
            const bool quiet = ticks.size() == 1 && !tick.isFull && tick.isComplete && tick.changes.isEmpty() &&
                               !tick.pace;
            if (gap && lastCpu && quiet && tick.number > 2) {
                quietSum += cpu - *lastCpu;
                ++quietCount;
            }
            lastCpu = gap && ticks.size() == 1 ? std::optional<double>(cpu) : std::nullopt;
            if (quietCount < quietTicks) continue;
            results.quietCpu.push_back(quietSum / quietCount);
            ++results.quietRoundsDone;
            quietSum = 0;
            quietCount = 0;
            lastCpu.reset();
            // The reference in between, while the loop goes on; its ticks are passed over.
            const auto fields = statFields(ssh.run(RemoteScript::entryCommand, reference.toUtf8()));
            if (fields.size() >= 15) {
                results.referenceCpu.push_back(cpuOf(fields) / quietTicks);
                ++results.referenceRoundsDone;
            }
            ++quietRound;
            continue;
        }

        // A full tick that a new pace starts at once, and the find over the master, in turn.
        if (asked) {
            for (const RemoteWatchTick& tick : ticks) {
                if (!tick.pace || tick.pace->generation != *asked) continue;
                if (paceArrived && tick.isFull && tick.isComplete && *paceArrived < arrived) {
                    results.fullTimes.push_back(std::chrono::duration<double>(arrived - *paceArrived).count());
                    ++results.fullDone;
                }
                pacing->waitForFinished(60000);
                if (!pacing->readAllStandardOutput().contains("written\n")) --results.fullDone;
                asked.reset();
                paceArrived.reset();
                ++fullRound;
            }
            if (asked) continue;
        }
        auto timeFind = [&] {
            QByteArray listed;
            results.findTimes.push_back(bench::seconds([&] { listed = ssh.run(find); }));
            results.findsDone += listed.count('\n') >= projectCount * transcriptsPerProject;
        };
        // Even rounds time the tick first, odd rounds the find.
        if (fullRound > 0 && (fullRound - 1) % 2 == 0) timeFind();
        if (fullRound == fullRounds) break;
        if (fullRound % 2 == 1) timeFind();
        // Two paces in turn, so that each is new and its tick full.
        asked = paceSince + 1 + quint64(fullRound);
        pacing = std::make_unique<QProcess>();
        ssh.start(*pacing, RemoteScript::entryCommand);
        pacing->write(WatchChannel::paceScript(fixture.runtime, *asked,
                                               WatchChannel::Seconds(fullRound % 2 == 0 ? 0.15 : 0.1), loopRecord)
                          .data());
        pacing->closeWriteChannel();
    }
    co_return results;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        bench::expectWork("watch loop over ssh", 0, 1, "channels");
        return bench::workStatus();
    }
    Fixture fixture;
    if (!fixture.make() || !fixture.writeLists()) {
        std::fprintf(stderr, "the fixture could not be written\n");
        return 2;
    }
    fixture.startAgents();

    MirrorSession session;
    session.report.system = RemoteConnectReport::Linux{};
    session.report.userland = RemoteConnectReport::Userland::gnu;
    session.report.stat = RemoteConnectReport::StatDialect::gnu;
    session.report.awkPath = QStandardPaths::findExecutable(QStringLiteral("mawk"));
    session.report.runtimeFolder = fixture.runtime;
    session.report.runtimeState = RemoteConnectReport::RuntimeReady{};
    session.roots = {{ProviderID::claudeCode, fixture.home + "/.claude",
                      {StoragePattern("projects", 2, "*.jsonl", StoragePattern::Kind::appendOnly),
                       StoragePattern("sessions", 1, "[0-9]*.json", StoragePattern::Kind::small)}}};
    const WatchChannelScript script(WatchChannel::parameters(session, WatchChannel::Seconds(0.1), 1, paceSince), false,
                                    RemoteToken::make(QStringLiteral("CORVANE_WATCH_")));

    auto runner = std::make_shared<SSHCommandRunner>(sshd.transport(), std::make_shared<SystemCommandRunner>(500ms));
    std::shared_ptr<RemoteChannel> channel;
    try {
        channel = bench::await(runner->open(script.script));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the channel did not open: %s\n", error.what());
    }
    if (!channel) {
        bench::expectWork("watch loop over ssh", 0, 1, "channels");
        return bench::workStatus();
    }
    const PlainSsh ssh{sshd.server()};
    const Results results = bench::await(measure(channel, script, fixture, ssh));
    bench::await(channel->close());

    bool ok = bench::expectWork("the first tick", results.transcripts, projectCount * transcriptsPerProject, "transcripts");
    ok &= bench::expectWork("the first tick", results.baselines, watchedFolderCount, "watched folders");
    ok &= bench::expectWork("the first tick", results.watchedFiles, watchedFileCount, "watched files");
    ok &= bench::expectWork("the first tick", results.agents, 3, "agents");
    ok &= bench::expectWork("quiet ticks", results.quietRoundsDone, quietRounds, "rounds of 50");
    ok &= bench::expectWork("unavoidable looks", results.referenceRoundsDone, quietRounds, "rounds of 50");
    ok &= bench::expectWork("full ticks", results.fullDone, fullRounds, "ticks started by a new pace");
    ok &= bench::expectWork("find over the master", results.findsDone, fullRounds, "whole listings");
    if (!ok) return bench::workStatus();

    std::vector<double> quietRatios;
    for (int round = 0; round < quietRounds; ++round)
        quietRatios.push_back(results.quietCpu[round] / results.referenceCpu[round]);
    std::printf("a quiet tick's CPU time there %.1f ms, the two finds %.1f ms (medians of %d rounds of %d)\n",
                bench::median(results.quietCpu) * 1e3, bench::median(results.referenceCpu) * 1e3, quietRounds, quietTicks);
    bench::figure("quiet tick's CPU time against the looks it cannot avoid", bench::median(quietRatios), "",
                  bench::atMost(3));
    std::vector<double> fullRatios;
    for (int round = 0; round < fullRounds; ++round) fullRatios.push_back(results.fullTimes[round] / results.findTimes[round]);
    std::printf("a full-listing tick %.1f ms from its start to its record here, find over the master %.1f ms "
                "(medians of %d)\n",
                bench::median(results.fullTimes) * 1e3, bench::median(results.findTimes) * 1e3, fullRounds);
    bench::figure("full-listing tick against find over the master", bench::median(fullRatios), "", bench::atMost(1.5));
    return bench::workStatus();
}
