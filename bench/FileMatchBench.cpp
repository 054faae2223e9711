// Ranking 200,000 paths for the open-file finder against the plainest possible test of the same paths:
// do the query's letters appear in order in the folded path. Both walk the same prepared candidates in
// the same run. Prints the time of each, per query, and the ratio (the goal is at most 3).

#include "CorvaneCore/ProjectFiles/FileMatch.h"
#include "bench/BenchCheck.h"
#include "bench/BenchRandom.h"
#include "bench/BenchTiming.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace corvane;
using corvane::bench::timeBest;

namespace {

using bench::Random;

// Paths shaped like a large repository's: a few levels of folders, names of words joined by
// separators or capitals, common extensions, the odd non-ASCII name.
QStringList repositoryPaths(int count) {
    static const char* const words[] = {"src",
                                        "lib",
                                        "test",
                                        "core",
                                        "util",
                                        "view",
                                        "model",
                                        "widget",
                                        "file",
                                        "manager",
                                        "parser",
                                        "config",
                                        "index",
                                        "store",
                                        "network",
                                        "render",
                                        "main",
                                        "api",
                                        "client",
                                        "server",
                                        "docs",
                                        "build",
                                        "caf\xC3\xA9",
                                        "Schl\xC3\xBC"
                                        "ssel"};
    static const char* const extensions[] = {".cpp", ".h", ".md", ".json", ".ts", ".swift", ".py", ".txt"};
    static const char* const joins[] = {"", "_", "-", "."};
    Random random;
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString path;
        const int depth = 1 + random.below(5);
        for (int level = 0; level < depth; ++level) {
            path += QString::fromUtf8(words[random.below(std::size(words))]);
            path += u'/';
        }
        const int parts = 1 + random.below(3);
        for (int part = 0; part < parts; ++part) {
            QString word = QString::fromUtf8(words[random.below(std::size(words))]);
            if (part > 0 && random.below(2) == 0) word[0] = word[0].toUpper();
            if (part > 0) path += QString::fromUtf8(joins[random.below(std::size(joins))]);
            path += word;
        }
        path += QString::number(i % 97);
        path += QString::fromUtf8(extensions[random.below(std::size(extensions))]);
        paths.append(path);
    }
    return paths;
}

bool inOrder(QByteArrayView query, QByteArrayView path) {
    qsizetype from = 0;
    for (const char byte : query) {
        const void* found = std::memchr(path.data() + from, byte, size_t(path.size() - from));
        if (!found) return false;
        from = static_cast<const char*>(found) - path.data() + 1;
    }
    return true;
}

volatile qsizetype sink;

} // namespace

int main() {
    const QStringList paths = repositoryPaths(200000);
    QList<FileMatch::Candidate> candidates;
    const double preparing = timeBest(1, [&] {
        candidates.clear();
        candidates.reserve(paths.size());
        for (const QString& path : paths)
            candidates.append(FileMatch::Candidate(path));
    });
    std::printf("%lld paths, prepared in %.1f ms\n", static_cast<long long>(candidates.size()),
                preparing * 1e3);
    std::printf("  %-14s %8s %12s %12s %7s\n", "query", "matches", "rank (ms)", "letters (ms)", "ratio");

    double worst = 0;
    for (const char* query : {"main", "fm", "widgetmgr", "src/core/parser", "cafe", "zzqx", ""}) {
        const QByteArray folded = FileMatch::fold(QByteArray(query));
        qsizetype matches = 0;
        for (const FileMatch::Candidate& candidate : candidates)
            matches += inOrder(folded, candidate.bytes);
        qsizetype ranked = 0;
        const double ranking = timeBest(7, [&] { sink = ranked = FileMatch::rank(query, candidates, 50).size(); });
        // Every path with the letters in order is a match, so the ranking fills its 50 places when it can.
        bench::expectWork(*query ? query : "(empty)", ranked, std::min<qsizetype>(50, matches), "paths ranked");
        const double letters = timeBest(7, [&] {
            qsizetype found = 0;
            for (const FileMatch::Candidate& candidate : candidates)
                found += inOrder(folded, candidate.bytes);
            sink = found;
        });
        const double ratio = ranking / letters;
        worst = std::max(worst, ratio);
        std::printf("  %-14s %8lld %12.2f %12.2f %6.2fx\n", *query ? query : "(empty)",
                    static_cast<long long>(matches), ranking * 1e3, letters * 1e3, ratio);
    }
    std::printf("worst ratio %.2fx (goal: at most 3x)%s\n", worst, worst <= 3 ? "" : "   ABOVE GOAL");
    return bench::workStatus();
}
