// Reads a synthetic Claude Code data folder of about 1 GiB (2,000 sessions with long assistant
// lines) through the provider's discovery passes, and compares the rate with `cat` reading the same
// files in the same run. Prints both rates and their ratio.
//
//   ClaudeDiscoveryBench [sessions] [bytes per session]

#include "BenchCheck.h"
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 2000;
    const qint64 perSession = argc > 2 ? std::atoll(argv[2]) : 512 * 1024 + 20000;

    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString root = dir.filePath("claude");
    qint64 total = 0;
    const auto writeStart = Clock::now();
    for (int i = 0; i < sessions; ++i) {
        const QString project = root + QStringLiteral("/projects/-home-me-project%1").arg(i % 40);
        QDir().mkpath(project);
        const QString session = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QChar('0'));
        total += writeTranscript(project + "/" + session + ".jsonl", session, perSession, i);
    }
    std::printf("wrote %d transcripts, %.1f MiB, in %.1f s\n", sessions, double(total) / (1 << 20),
                secondsSince(writeStart));

    // Written back and read once, so that both readers see the same cached, clean files.
    if (std::system("sync") != 0) return 1;
    const QByteArray catCommand =
        "find '" + root.toUtf8() + "' -name '*.jsonl' -print0 | xargs -0 cat > /dev/null";
    if (std::system(catCommand.constData()) != 0) return 1;
    const auto catStart = Clock::now();
    if (std::system(catCommand.constData()) != 0) return 1;
    const double catSeconds = secondsSince(catStart);

    auto clock = std::make_shared<SystemWallClock>();
    const ClaudeCodeProvider provider(ProviderContext{.environment = {{"CLAUDE_CONFIG_DIR", root}},
                                                      .homeDirectory = dir.path(),
                                                      .fileSystem = std::make_shared<SystemFileSystem>(),
                                                      .clock = clock});
    std::optional<IndexCursor> cursor;
    QHash<QString, IngestCursor> sourceCursors;
    int passes = 0;
    qint64 prompts = 0;
    qint64 sessionsRead = 0;
    const auto readStart = Clock::now();
    for (;;) {
        DiscoveryBatch batch =
            QCoro::waitFor(provider.discover(cursor, sourceCursors, std::make_shared<IndexPass>()));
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
    std::printf("discovery: %d passes, %lld sessions, %lld prompts, %.2f s, %.0f MiB/s\n", passes,
                static_cast<long long>(sessionsRead), static_cast<long long>(prompts), readSeconds,
                mib / readSeconds);
    std::printf("cat:       %.2f s, %.0f MiB/s\n", catSeconds, mib / catSeconds);
    std::printf("ratio (discovery rate / cat rate): %.2f (goal >= 0.3)\n", catSeconds / readSeconds);
    bench::expectWork("discovery", sessionsRead, sessions, "sessions read");
    bench::expectAtLeast("discovery", prompts, sessions, "prompts read (one a transcript at least)");
    return bench::workStatus();
}
