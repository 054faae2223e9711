// Another computer's transcripts as a person waits for them, over the tests' private sshd.
//
// First, a prompt typed there: a user line appended to a Claude transcript while its agent runs there, until a
// search here finds it, through the whole road as the program wires it (the machines service, its mirror at the
// standard pace, the installed adapters over the mirror, the indexer and the SQLite store). 50 appends, each
// after a random pause so that they fall anywhere in the watch channel's tick; p50 and p95 against 2 s.
//
// Then 2,000 real-shaped transcripts (about 500 MB: Claude projects and Codex sessions, most of them small, a few
// large) mirrored from scratch, from `connected` until the first sync is done, against `rsync -a` of the same two
// folders over the same master; taking turns, the median of 3, at most 1.5x. Every copy is compared with its
// source, or the bench fails.

#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Mirror/Mirror.h"
#include "CorvaneCore/Mirror/MirrorTable.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneProviders/InstalledProviders.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchMachineParts.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"
#include "tests/support/ComputerIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <sys/stat.h>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int appendCount = 50;
constexpr int transcriptCount = 2000;

// Runs the event loop until the condition holds or the limit passes.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count()) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void spinFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

bool writeFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5));
    return values[at];
}

const QList<QByteArray>& words() {
    static const QList<QByteArray> list{"the",   "file",   "function", "returns", "error", "test",    "build",
                                        "value", "change", "reads",    "line",    "path",  "because", "and",
                                        "a",     "we",     "should",   "config",  "output", "cmake",  "struct"};
    return list;
}

QByteArray sentence(QRandomGenerator& random) {
    QByteArray text;
    const int count = 10 + int(random.bounded(60));
    for (int i = 0; i < count; ++i) text += words()[int(random.bounded(words().size()))] + ' ';
    return text;
}

QByteArray claudeUser(const QString& id, const QByteArray& text) {
    return R"({"type":"user","message":{"role":"user","content":")" + text + R"("},"sessionId":")" + id.toUtf8() +
           R"(","cwd":"/home/me/app","uuid":")" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) +
           R"(","timestamp":"2026-12-29T21:50:00.000Z"})" + '\n';
}

// A Claude transcript or a Codex rollout of about `size` bytes, in their own lines: prompts, replies and the
// tool results that make most of a real one's bulk.
QByteArray transcript(QRandomGenerator& random, const QString& id, qint64 size, bool codex) {
    QByteArray bytes;
    bytes.reserve(size + 8192);
    if (codex)
        bytes += R"({"timestamp":"2026-12-29T21:50:00.000Z","type":"session_meta","payload":{"id":")" + id.toUtf8() +
                 R"(","cwd":"/home/me/app","originator":"codex_cli_rs","cli_version":"0.46.0"}})" + '\n';
    int n = 0;
    while (bytes.size() < size) {
        const QByteArray text = sentence(random);
        ++n;
        if (codex) {
            const char* role = n % 3 == 1 ? "user" : "assistant";
            bytes += R"({"timestamp":"2026-12-29T21:50:00.000Z","type":"response_item","payload":{"type":"message","role":")" +
                     QByteArray(role) + R"(","content":[{"type":"output_text","text":")" +
                     (n % 4 == 0 ? text.repeated(12) : text) + R"("}]}})" + '\n';
        } else if (n % 5 == 1) {
            bytes += claudeUser(id, text);
        } else if (n % 4 == 0) {
            bytes += R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":")" +
                     text.repeated(15) + R"("}]},"sessionId":")" + id.toUtf8() + R"(","timestamp":"2026-12-29T21:50:00.000Z"})" +
                     '\n';
        } else {
            bytes += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":")" + text +
                     R"("}]},"sessionId":")" + id.toUtf8() + R"(","uuid":")" + QByteArray::number(random.generate64(), 16) +
                     R"(","timestamp":"2026-12-29T21:50:00.000Z"})" + '\n';
        }
    }
    return bytes;
}

// Most transcripts are small; one in twenty is a few MB and one in two hundred more than ten.
qint64 shapedSize(QRandomGenerator& random) {
    const quint32 draw = random.bounded(200);
    if (draw == 0) return (10 + qint64(random.bounded(6))) << 20;
    if (draw < 10) return (1 + qint64(random.bounded(3))) << 20;
    return 16384 + qint64(random.bounded(184 << 10));
}

MirrorSession sessionFor(std::shared_ptr<SSHCommandRunner> runner, const QString& home, const QString& runtime) {
    MirrorSession session;
    session.remote = std::move(runner);
    session.report.system = RemoteConnectReport::Linux{};
    session.report.userland = RemoteConnectReport::Userland::gnu;
    session.report.stat = RemoteConnectReport::StatDialect::gnu;
    session.report.awkPath = QStandardPaths::findExecutable("mawk");
    session.report.runtimeFolder = runtime;
    session.report.runtimeState = RemoteConnectReport::RuntimeReady{};
    // The installed adapters' own layouts of their folders.
    for (const auto& provider : InstalledProviders::all({}, {}))
        session.roots.append({provider->id(),
                              home + (provider->id() == ProviderID::claudeCode ? QStringLiteral("/.claude")
                                                                                : QStringLiteral("/.codex")),
                              provider->storageLayout()});
    return session;
}

bool rsyncOver(bench::BenchSshd& sshd, const QString& from, const QString& into) {
    QProcess rsync;
    const QString shell = RemoteQuoting::singleQuoted(sshd.server().sshProgram()) + QStringLiteral(" -o ControlPath=") +
                          RemoteQuoting::singleQuoted(sshd.server().controlPath());
    rsync.start(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("-e"), shell,
                                          test::LocalSshd::host() + u':' + from + u'/', into + u'/'});
    if (!rsync.waitForFinished(600000)) {
        rsync.kill();
        rsync.waitForFinished();
        return false;
    }
    if (rsync.exitStatus() != QProcess::NormalExit || rsync.exitCode() != 0) {
        std::fprintf(stderr, "rsync failed: %s\n", rsync.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The prompt road; its times in seconds, one per append a search found.
std::vector<double> promptRoad(bench::BenchSshd& sshd, int& found) {
    std::vector<double> times;
    const QString home = sshd.home();
    bench::agentsOnLoginPath(home);
    const QString id = QStringLiteral("44444444-4444-4444-8444-444444444444");
    const QString transcriptPath = home + QStringLiteral("/.claude/projects/-home-me-app/") + id + QStringLiteral(".jsonl");
    QRandomGenerator random(7);
    if (!writeFile(transcriptPath, transcript(random, id, 256 << 10, false) + claudeUser(id, "quintessentialfirst")))
        return times;

    // The agent runs there: its program lies where the installer puts it, and it registered its session.
    const QString agent = home + QStringLiteral("/.local/share/claude/versions/2.0.14");
    QDir().mkpath(QFileInfo(agent).path());
    QFile::remove(agent);
    QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), agent);
    ::chmod(QFile::encodeName(agent).constData(), 0755);
    QProcess running;
    running.start(agent, {QStringLiteral("3600")});
    if (!running.waitForStarted()) return times;
    writeFile(home + QStringLiteral("/.claude/sessions/") + QString::number(running.processId()) + QStringLiteral(".json"),
              R"({"pid":)" + QByteArray::number(running.processId()) + R"(,"sessionId":")" + id.toUtf8() +
                  R"(","cwd":"/home/me/app"})");

    bench::QuietMachineService parts(sshd.transport());
    bench::await(parts.indexer->start());
    const QString installID = QStringLiteral("0123456789ab");
    RemoteMachines::Setup setup = parts.setup(installID);
    setup.configuration.sshConfig = sshd.server().clientConfig();
    setup.mirrors = Mirror::factory(Mirror::Tuning::standard(), Mirror::slimmers(InstalledProviders::all({}, {})));
    setup.providers = InstalledProviders::make;
    const auto service = std::make_unique<RemoteMachines>(std::move(setup),
                                                          sshd.server().folder() + QStringLiteral("/sshd_config"));
    const Machine machine(test::identityThere(sshd.server(), installID), QStringLiteral("box"),
                          test::LocalSshd::host(), QStringLiteral("desktopcomputer"), false, {}, Date::now());
    if (machine.identity().isEmpty()) {
        std::fprintf(stderr, "the computer did not say what it is\n");
        return times;
    }
    bench::await(parts.store->saveMachine(machine));
    bench::await(service->makeEntry(machine));
    service->entry(machine.id())->connection->connect();
    const auto hits = [&](const QString& word) {
        const QList<SearchHit> answer = bench::await(parts.store->search(word, 5));
        return std::any_of(answer.begin(), answer.end(),
                           [&](const SearchHit& hit) { return hit.id().machine() == machine.id(); });
    };
    if (!spinUntil([&] { return hits(QStringLiteral("quintessentialfirst")); }, 120s)) {
        std::fprintf(stderr, "the transcript there was never found here: %s\n",
                     qPrintable(service->entry(machine.id())->state.reason));
    } else {
        for (int round = 0; round < appendCount; ++round) {
            // Anywhere in the tick.
            spinFor(std::chrono::milliseconds(100 + random.bounded(1900)));
            const QString word = QStringLiteral("quintessential%1x").arg(round);
            QElapsedTimer since;
            since.start();
            if (!writeFile(transcriptPath, claudeUser(id, word.toUtf8()), QIODevice::Append)) break;
            if (!spinUntil([&] { return hits(word); }, 30s)) {
                std::fprintf(stderr, "append %d was not found within 30 s\n", round);
                continue;
            }
            times.push_back(double(since.nsecsElapsed()) / 1e9);
            ++found;
        }
    }
    bench::await(service->stop());
    bench::await(parts.indexer->stopAndSettle());
    running.kill();
    running.waitForFinished();
    QDir(home + QStringLiteral("/.claude")).removeRecursively();
    return times;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        bench::expectWork("prompt road", 0, appendCount, "appends found");
        return bench::workStatus();
    }

    int found = 0;
    const std::vector<double> road = promptRoad(sshd, found);
    bench::expectWork("prompt road", found, appendCount, "appends found by a search here");
    const double p50 = percentile(road, 0.5);
    const double p95 = percentile(road, 0.95);
    std::printf("a prompt typed there until a search here finds it: p50 %.2f s, p95 %.2f s (%d appends)\n", p50,
                p95, found);
    bench::figure("prompt typed there until found here, p50", p50, "s", bench::atMost(2));
    bench::figure("prompt typed there until found here, p95", p95, "s", bench::atMost(2));

    // 2,000 real-shaped transcripts from scratch.
    const QString home = sshd.home();
    const QString runtime = home + QStringLiteral("/.cache/corvane/0123456789ab");
    QDir().mkpath(runtime);
    QStringList paths;
    qint64 total = 0;
    QRandomGenerator random(2000);
    for (int i = 0; i < transcriptCount; ++i) {
        const bool codex = i % 10 >= 7;
        const QString id = QUuid(QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QChar(u'0'))).toString(QUuid::WithoutBraces);
        const QString path =
            codex ? home + QStringLiteral("/.codex/sessions/2026/%1/%2/rollout-2026-%1-%2T10-00-00-%3.jsonl")
                               .arg(1 + i % 12, 2, 10, QChar(u'0'))
                               .arg(1 + i % 28, 2, 10, QChar(u'0'))
                               .arg(id)
                  : home + QStringLiteral("/.claude/projects/-home-me-p%1/%2.jsonl").arg(i % 40).arg(id);
        const QByteArray bytes = transcript(random, id, shapedSize(random), codex);
        if (!writeFile(path, bytes)) {
            std::fprintf(stderr, "the transcripts could not be written\n");
            return 1;
        }
        total += bytes.size();
        paths << path;
    }
    std::printf("%d transcripts, %.0f MB\n", transcriptCount, double(total) / 1e6);
    auto runner = std::make_shared<SSHCommandRunner>(sshd.transport(), std::make_shared<SystemCommandRunner>(500ms));
    Mirror::Tuning tuning = Mirror::Tuning::standard();
    tuning.compacts = false;
    std::vector<double> mirrorTimes, rsyncTimes;
    int mirrorSame = 0, rsyncSame = 0;
    for (int round = 0; round < 3; ++round) {
        const auto byMirror = [&] {
            QTemporaryDir local(QDir::tempPath() + QStringLiteral("/vq-road-XXXXXX"));
            auto mirror = std::make_shared<Mirror>(MachineID::fromIdentity(QStringLiteral("bench-road")), local.path(),
                                                   tuning, Mirror::Slimmers{}, std::make_shared<SystemCommandRunner>(500ms));
            const auto done = [&] {
                return mirror->table()->read(
                    [](const MirrorState& state, const MirrorLayout&) { return state.isFirstSyncDone; });
            };
            bool finished = false;
            mirrorTimes.push_back(bench::seconds([&] {
                bench::await(mirror->connected(sessionFor(runner, home, runtime)));
                finished = spinUntil(done, 900s);
            }));
            if (finished)
                for (const QString& path : paths) mirrorSame += readAll(path) == readAll(mirror->table()->copyPath(path));
            bench::await(mirror->disconnected());
        };
        const auto byRsync = [&] {
            QTemporaryDir into(QDir::tempPath() + QStringLiteral("/vq-rsync-XXXXXX"));
            bool ran = false;
            rsyncTimes.push_back(bench::seconds([&] {
                ran = rsyncOver(sshd, home + QStringLiteral("/.claude"), into.path() + QStringLiteral("/.claude")) &&
                      rsyncOver(sshd, home + QStringLiteral("/.codex"), into.path() + QStringLiteral("/.codex"));
            }));
            if (ran)
                for (const QString& path : paths) rsyncSame += readAll(path) == readAll(into.path() + path.mid(home.size()));
        };
        bench::alternately(round, byMirror, byRsync);
    }
    bench::expectWork("mirror from scratch", mirrorSame, 3 * transcriptCount, "copies equal to their transcript");
    bench::expectWork("rsync -a", rsyncSame, 3 * transcriptCount, "copies equal to their transcript");
    const double mirrored = bench::median(mirrorTimes);
    const double rsynced = bench::median(rsyncTimes);
    std::printf("%d transcripts from scratch: the mirror %.2f s; rsync -a %.2f s\n", transcriptCount, mirrored, rsynced);
    bench::figure("mirror from scratch against rsync -a", mirrored / rsynced, "x", bench::atMost(1.5));
    return bench::workStatus();
}
