// Throughput of the line scanner against QJsonDocument on transcript-shaped lines, measured on
// the same bytes in the same run. Prints MB/s for both and the ratio.

#include "CorvaneModel/Providers/JSONLine.h"
#include "bench/BenchCheck.h"
#include "bench/BenchRandom.h"
#include "bench/BenchTiming.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

using namespace corvane;
using corvane::bench::timeBest;

namespace {

using bench::Random;

// Assistant prose with the escapes a transcript carries: line feeds, quotes, backslashes, tabs,
// the odd \u escape, and raw multi-byte UTF-8.
QByteArray proseContent(Random& random, qsizetype size) {
    // Every entry can stand unescaped inside a JSON string: none holds a quote, a backslash or a
    // control character. The non-ASCII entries are UTF-8 sequences of two, three and four bytes,
    // so a new word has to be valid UTF-8 as well.
    static const char* const words[] = {"the",
                                        "function",
                                        "returns",
                                        "a",
                                        "value",
                                        "when",
                                        "file",
                                        "test",
                                        "build",
                                        "error",
                                        "change",
                                        "session",
                                        "caf\xC3\xA9",
                                        "na\xC3\xAFve",
                                        "\xE2\x9C\x93",
                                        "\xF0\x9F\x98\x80",
                                        "path/to/src.cpp"};
    // The doubled backslashes put the escape itself into the output, so "\\n" adds a backslash and
    // an n, not a line feed, and the line stays one line. The surrogate pair is a single entry so
    // that neither half can appear alone.
    static const char* const escapes[] = {"\\n", "\\n\\n",  "\\\"",          "\\\\",
                                          "\\t", "\\u00e9", "\\ud83d\\ude00"};
    QByteArray out;
    // The loop stops at the first piece that reaches size. The longest piece is 16 bytes,
    // "path/to/src.cpp" and its space, so the result overshoots by at most 15 bytes and the spare
    // 64 avoid a reallocation.
    out.reserve(size + 64);
    while (out.size() < size) {
        const int roll = random.below(100);
        if (roll < 8) {
            out += escapes[random.below(std::size(escapes))];
        } else {
            out += words[random.below(std::size(words))];
            out += ' ';
        }
    }
    return out;
}

// rightJustified pads a short hex number with zeros and leaves a longer one uncut, so the outer
// groups have at least 8 and 12 digits. The middle groups are fixed.
QByteArray uuid(Random& random) {
    return QByteArray::number(random.next(), 16).rightJustified(8, '0') + "-1a2b-4c3d-8e9f-" +
           QByteArray::number(random.next(), 16).rightJustified(12, '0');
}

// textSize sets the length of the prose alone; the surrounding fields come on top. The nested
// "type":"message" precedes the root's own "type", so a lookup on the root has to tell the two
// levels apart. The final line feed is an ordinary literal because a raw string would keep the
// backslash and the n.
QByteArray assistantLine(Random& random, qsizetype textSize) {
    return R"({"parentUuid":")" + uuid(random) +
           R"(","isSidechain":false,"userType":"external",)"
           R"("cwd":"/home/person/projects/app","sessionId":")" +
           uuid(random) +
           R"(","version":"1.0.51","gitBranch":"main","message":{"id":"msg_01","type":"message",)"
           R"("role":"assistant","model":"model-4","content":[{"type":"text","text":")" +
           proseContent(random, textSize) +
           R"("}],"stop_reason":null,"usage":{"input_tokens":4,"cache_creation_input_tokens":2130,)"
           R"("cache_read_input_tokens":18771,"output_tokens":1,"service_tier":"standard"}},)"
           R"("requestId":"req_011","type":"assistant","uuid":")" +
           uuid(random) +
           R"(","timestamp":"2025-06-01T12:34:56.789Z"})"
           "\n";
}

// Picks one of three shapes: a user message whose content is a string, a tool result with an
// array, and a tool call without prose whose only varying part is the uuid. Each has a root "type"
// and a "content" inside "message", which are the fields measure() looks up.
QByteArray shortLine(Random& random) {
    switch (random.below(3)) {
    case 0:
        return R"({"type":"user","message":{"role":"user","content":")" +
               proseContent(random, 40 + random.below(80)) + R"("},"uuid":")" + uuid(random) +
               R"(","timestamp":"2025-06-01T12:34:56.789Z"})"
               "\n";
    case 1:
        return R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_01","type":"tool_result",)"
               R"("content":")" +
               proseContent(random, 60 + random.below(120)) + R"(","is_error":false}]},"uuid":")" +
               uuid(random) +
               R"("})"
               "\n";
    default:
        return R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"toolu_01","name":"Bash",)"
               R"("input":{"command":"ls -la","description":"List files"}}],"usage":{"input_tokens":3,)"
               R"("output_tokens":7}},"uuid":")" +
               uuid(random) +
               R"(","timestamp":"2025-06-01T12:34:56.789Z"})"
               "\n";
    }
}

// A store to a volatile has to be carried out, so the totals written here keep the optimiser from
// dropping the timed work.
volatile std::uint64_t sink;

void measure(const char* name, const QList<QByteArray>& lines) {
    qsizetype bytes = 0;
    for (const QByteArray& line : lines)
        bytes += line.size();
    const double megabytes = double(bytes) / 1e6;

    // Every line must be accepted by both, or the comparison means nothing.
    for (const QByteArray& line : lines) {
        // fromJson signals failure with a null document. The timed passes below dereference the
        // result of scan() without testing it, so this untimed check has to come first.
        QJsonParseError error;
        if (!JSONLine::scan(line) || QJsonDocument::fromJson(line, &error).isNull()) {
            std::fprintf(stderr, "%s: a generated line is not valid JSON: %s\n", name,
                         qPrintable(error.errorString()));
            std::exit(1);
        }
    }

    // Every timed pass reads every line: the sum of the roots' ends is the bytes less the line feeds.
    std::uint64_t scanned = 0;
    // scanned is overwritten by each pass, not added to, so after the seven passes it holds the
    // total of one.
    const double scan = timeBest(7, [&] {
        std::uint64_t total = 0;
        for (const QByteArray& line : lines)
            total += JSONLine::scan(line)->root().range().end;
        sink = scanned = total;
    });
    // Each generated line ends in exactly one line feed, so subtracting the line count removes
    // them all: two lines of 101 bytes give 202 - 2 = 200.
    bench::expectWork(name, qint64(scanned), bytes - lines.size(), "bytes scanned");
    const double scanAndRead = timeBest(7, [&] {
        std::uint64_t total = 0;
        for (const QByteArray& line : lines) {
            const auto root = JSONLine::scan(line)->root();
            // The presence test comes first because a missing key yields nothing to dereference.
            // For "content" only presence is counted; its value is not read.
            total += root["type"] && root["type"]->isString("assistant");
            if (const auto message = root["message"]) total += (*message)["content"].has_value();
        }
        sink = total;
    });
    qsizetype parsed = 0;
    const double qt = timeBest(7, [&] {
        std::uint64_t total = 0;
        qsizetype objects = 0;
        for (const QByteArray& line : lines) {
            // A failed parse gives a null document, whose object() is empty, so the line is left
            // out of objects and the count checked below falls short.
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            total += object.size();
            objects += !object.isEmpty();
        }
        sink = total;
        parsed = objects;
    });
    bench::expectWork(name, parsed, lines.size(), "lines parsed by QJsonDocument");

    std::printf("%-28s %7lld lines %8.2f MB\n", name, static_cast<long long>(lines.size()), megabytes);
    std::printf("  JSONLine scan              %9.1f MB/s\n", megabytes / scan);
    std::printf("  JSONLine scan + 3 lookups  %9.1f MB/s\n", megabytes / scanAndRead);
    std::printf("  QJsonDocument::fromJson    %9.1f MB/s\n", megabytes / qt);
    // Both times cover the same bytes, so their quotient is also the ratio of the throughputs: 60
    // ms against 10 ms prints 6.0x. Falling below 5 only adds the note to the output.
    std::printf("  ratio scan / fromJson      %9.1fx%s\n", qt / scan, qt / scan >= 5 ? "" : "   (below 5x)");
}

} // namespace

int main() {
    // One generator feeds all three sets in turn, so an extra draw or a changed count in one set
    // alters the lines generated after it.
    Random random;

    QList<QByteArray> longLines;
    for (int i = 0; i < 16; ++i)
        longLines.append(assistantLine(random, 256 * 1024));

    QList<QByteArray> shortLines;
    for (int i = 0; i < 20000; ++i)
        shortLines.append(shortLine(random));

    // The short lines come first and the long ones follow, without interleaving. The 200 assistant
    // lines ask for 2000 to 21999 bytes of prose each, so they are few but hold much of the data.
    QList<QByteArray> mixed = shortLines.mid(0, 5000);
    for (int i = 0; i < 200; ++i)
        mixed.append(assistantLine(random, 2000 + random.below(20000)));

    measure("long assistant lines", longLines);
    measure("short lines", shortLines);
    measure("mixed transcript", mixed);
    return bench::workStatus();
}
