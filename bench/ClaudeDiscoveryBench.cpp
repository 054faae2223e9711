// Reads Claude Code data folders through the provider's discovery passes, one slice of the backlog after
// another in one index pass as the indexer works a backlog off, and compares the rate with `cat` reading the
// same files in the same run (goal: ratio >= 0.3):
//
// 1. A synthetic folder of about 1 GiB: 2,000 sessions with long assistant lines.
// 2. A heavy user's home shaped as the agent writes it (IndexerBench's and StartupBench's: 10,000
//    transcripts of varied length in 200 folders): many slices over one listing.
//
//   ClaudeDiscoveryBench [sessions] [bytes per session] [real-shaped sessions]

#include "BenchCheck.h"
#include "BenchTranscripts.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace corvane;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One transcript: prompts followed by long assistant replies, as Claude Code writes them.
qint64 writeTranscript(const QString& path, const QString& session, qint64 targetBytes, int seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    const QByteArray id = session.toUtf8();
    const QByteArray filler =
        QByteArray("The build is failing because the linker cannot find the symbol. ").repeated(500);
    qint64 written = 0;
    int turn = 0;
    while (written < targetBytes) {
        const QByteArray stamp = "2025-01-01T10:" + QByteArray::number(10 + turn % 50) + ":00.000Z";
        QByteArray user =
            R"({"parentUuid":null,"isSidechain":false,"userType":"external","cwd":"/home/me/project)" +
            QByteArray::number(seed % 40) + R"(","sessionId":")" + id +
            R"(","version":"2.0.1","gitBranch":"main","entrypoint":"cli","type":"user","message":{"role":"user","content":"Please look at step )" +
            QByteArray::number(turn) + R"( of the plan"},"uuid":"u)" + QByteArray::number(turn) +
            R"(","timestamp":")" + stamp + "\"}\n";
        written += file.write(user);
        for (int reply = 0; reply < 4 && written < targetBytes; ++reply) {
            QByteArray assistant =
                R"({"parentUuid":"u","isSidechain":false,"cwd":"/home/me/project","sessionId":")" + id +
                R"(","version":"2.0.1","type":"assistant","message":{"id":"msg","type":"message","role":"assistant","model":"m","content":[{"type":"thinking","thinking":"Let me think about this \"carefully\"\n","signature":"c2lnbmF0dXJl"},{"type":"text","text":")" +
                filler + R"("}],"usage":{"input_tokens":10,"output_tokens":2000}},"timestamp":")" + stamp +
                "\"}\n";
            written += file.write(assistant);
        }
        ++turn;
    }
    return written;
}

// The best of `rounds` runs of `cat` over every transcript under `root`, warmed first.
double catSeconds(const QString& root) {
    const QByteArray command =
        "find '" + root.toUtf8() + "' -name '*.jsonl' -print0 | xargs -0 cat > /dev/null";
    if (std::system(command.constData()) != 0) std::abort();
    const auto start = Clock::now();
    if (std::system(command.constData()) != 0) std::abort();
    return secondsSince(start);
}

// Discovers every transcript under `root` (the provider's data folder in `home`) from scratch, slice by
// slice, each slice's cursors handed to the next as the store would hand them, all in one index pass.
void discoverAll(const char* label, const QString& home, const QString& root, int sessions, qint64 total) {
    // Written back and read once, so that both readers see the same cached, clean files.
    if (std::system("sync") != 0) std::abort();
    const double catSeconds = ::catSeconds(root);

    auto clock = std::make_shared<SystemWallClock>();
    const ClaudeCodeProvider provider(ProviderContext{.environment = {{"CLAUDE_CONFIG_DIR", root}},
                                                      .homeDirectory = home,
                                                      .fileSystem = std::make_shared<SystemFileSystem>(),
                                                      .clock = clock});
    std::optional<IndexCursor> cursor;
    QHash<QString, IngestCursor> sourceCursors;
    // The indexer keeps a pass's memo while it works a backlog off and no file changes.
    const auto pass = std::make_shared<IndexPass>();
    int passes = 0;
    qint64 prompts = 0;
    qint64 sessionsRead = 0;
    const auto readStart = Clock::now();
    for (;;) {
        DiscoveryBatch batch = QCoro::waitFor(provider.discover(cursor, sourceCursors, pass));
        ++passes;
        sessionsRead += batch.sessions.size();
        for (const QueryChunk& chunk : std::as_const(batch.queryChunks)) {
            sourceCursors.insert(chunk.source.key, chunk.cursor);
            for (const auto& queries : chunk.queries)
                prompts += queries.size();
        }
        cursor = batch.cursor;
        if (!batch.hasMoreToRead) break;
    }
    const double readSeconds = secondsSince(readStart);

    const double mib = double(total) / (1 << 20);
    std::printf("%s discovery: %d slices, %lld sessions, %lld prompts, %.2f s, %.0f MiB/s\n", label, passes,
                static_cast<long long>(sessionsRead), static_cast<long long>(prompts), readSeconds,
                mib / readSeconds);
    std::printf("%s cat:       %.2f s, %.0f MiB/s\n", label, catSeconds, mib / catSeconds);
    const std::string ratio = std::string(label) + " ratio (discovery rate / cat rate)";
    bench::figure(ratio.c_str(), catSeconds / readSeconds, "", bench::atLeast(0.3));
    const std::string work = std::string(label) + " discovery";
    bench::expectWork(work.c_str(), sessionsRead, sessions, "sessions read");
    bench::expectAtLeast(work.c_str(), prompts, sessions, "prompts read (one a transcript at least)");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 2000;
    const qint64 perSession = argc > 2 ? std::atoll(argv[2]) : 512 * 1024 + 20000;
    const int realSessions = argc > 3 ? std::atoi(argv[3]) : bench::realShaped::sessionCount;

    {
        QTemporaryDir dir;
        if (!dir.isValid()) return 1;
        const QString root = dir.filePath("claude");
        qint64 total = 0;
        const auto writeStart = Clock::now();
        for (int i = 0; i < sessions; ++i) {
            const QString project = root + QStringLiteral("/projects/-home-me-project%1").arg(i % 40);
            QDir().mkpath(project);
            const QString session =
                QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QChar('0'));
            total += writeTranscript(project + "/" + session + ".jsonl", session, perSession, i);
        }
        std::printf("wrote %d transcripts, %.1f MiB, in %.1f s\n", sessions, double(total) / (1 << 20),
                    secondsSince(writeStart));
        discoverAll("synthetic", dir.path(), root, sessions, total);
    }
    if (realSessions > 0) {
        QTemporaryDir dir;
        if (!dir.isValid()) return 1;
        const QString root = dir.filePath("claude");
        const auto writeStart = Clock::now();
        const qint64 total =
            bench::realShaped::writeTranscripts(root, dir.filePath(QStringLiteral("work")), realSessions);
        if (total < 0) return 1;
        std::printf("wrote %d real-shaped transcripts, %.1f MiB, in %.1f s\n", realSessions,
                    double(total) / (1 << 20), secondsSince(writeStart));
        discoverAll("real-shaped", dir.path(), root, realSessions, total);
    }
    return bench::workStatus();
}
