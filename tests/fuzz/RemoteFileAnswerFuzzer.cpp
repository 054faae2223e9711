// Feeds arbitrary bytes to the readers of another computer's file scripts, GNU's and BSD's: stats, peeks, the
// resolver's answers, reads (as sent and gzip-compressed, as the script sends them), saves and the changing
// scripts' replies, and stat records written as find and BSD stat print them. Besides crashes, hangs and sanitizer
// reports it stops on:
// - an error other than a file error;
// - a stat record that reads back as another stat than was written;
// - a reading whose bytes disagree with its stat and whether it is whole;
// - a cut answer read otherwise than the whole one, where the answer says it is complete only at its end;
//   a cut gzip stream read at all.

#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzGzip.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace corvane;
using fuzz::check;
namespace Scripts = RemoteFileScripts;

namespace {

constexpr qint64 readLimit = 16384;
const QStringList statMarks{QStringLiteral("M_0"), QStringLiteral("M_1"),
                            QStringLiteral("M_2")};

RemoteRunResult resultOf(const QByteArray& output, bool truncated = false) {
    return RemoteRunResult{.exitStatus = 0, .output = output, .isTruncated = truncated};
}

// The answer, or the file error it threw as its words.
template <class T>
using Read = std::variant<T, QString>;

template <class Reader>
auto attempt(const Reader& reader, const QByteArray& output) -> Read<decltype(reader(resultOf(output)))> {
    try {
        return Read<decltype(reader(resultOf(output)))>(std::in_place_index<0>, reader(resultOf(output)));
    } catch (const ProjectFileError& error) {
        return Read<decltype(reader(resultOf(output)))>(std::in_place_index<1>, error.text());
    }
}

bool failed(const auto& read) { return read.index() == 1; }

// An answer that says nothing can be told: a look that could not tell, a save whose outcome is unknown.
template <class T>
bool saysNothing(const T&) {
    return false;
}
template <class T>
bool saysNothing(const std::optional<T>& answer) {
    return !answer;
}
bool saysNothing(const RemoteSaveAnswer& answer) { return answer.outcome.kind() == SaveOutcome::Kind::unknown; }

// Every cut of the output reads as it does whole, fails, or (where `untold` allows it) tells nothing.
template <class Reader>
void checkCuts(const Reader& reader, const QByteArray& output, const QByteArray& input, const char* what,
               bool untold = false, qsizetype most = 256) {
    const auto whole = attempt(reader, output);
    if (failed(whole)) return;
    for (const qsizetype length : fuzz::cuts(output, most)) {
        const auto cut = attempt(reader, output.first(length));
        check(failed(cut) || cut == whole || (untold && saysNothing(std::get<0>(cut))), what, input);
    }
}

void checkReading(const std::optional<FileReading>& reading, qint64 limit, const QByteArray& input) {
    if (!reading) return;
    (void)qHash(*reading);
    if (reading->isWhole)
        check(reading->data.size() == reading->stat.size && reading->stat.size <= limit, "a whole reading's length",
              input);
    else
        check(reading->data.size() == FileReading::peekLength && reading->stat.size > limit, "a head's length",
              input);
}

struct Readers {
    RemoteFileDialect dialect;
    RemoteFileRequest<std::optional<FileMove>> moveLanded;
    RemoteFileRequest<std::optional<FileRemoval>> removeLanded;
    RemoteFileRequest<RemoteSaveAnswer> streamedSave;

    explicit Readers(RemoteFileDialect chosen)
        : dialect(std::move(chosen))
        , moveLanded(Scripts::moveLanded(QStringLiteral("/w/a"), QStringLiteral("/w/b"), dialect))
        , removeLanded(Scripts::removeLanded(QStringLiteral("/w/a"), dialect))
        , streamedSave(Scripts::save("text", QStringLiteral("/w/a"), SaveExpectation::contents(std::nullopt), false,
                                     false, {}, readLimit, dialect, true)) {}
};

RemoteFileDialect dialectOf(RemoteFileDialect::Flavour flavour) {
    RemoteFileDialect dialect;
    dialect.flavour = flavour;
    if (flavour == RemoteFileDialect::Flavour::bsd) dialect.system = RemoteConnectReport::Darwin{};
    dialect.runtimeFolder = QStringLiteral("/run/corvane");
    dialect.home = QStringLiteral("/home/a");
    dialect.digest = RemoteFileTools::Digest::sha256sum;
    dialect.base64Decode = QStringLiteral("-d");
    return dialect;
}

void readAll(const Readers& readers, const QByteArray& input) {
    const RemoteFileDialect& dialect = readers.dialect;
    const auto stat = [&](const RemoteRunResult& result) { return Scripts::parseStat(result, dialect); };
    const auto peek = [&](const RemoteRunResult& result) { return Scripts::parsePeek(result, dialect); };
    const auto resolveAll = [](const RemoteRunResult& result) { return Scripts::parseResolveAll(result, 2); };
    const auto read = [&](const RemoteRunResult& result) { return Scripts::parseRead(result, readLimit, dialect); };
    const auto openRead = [&](const RemoteRunResult& result) {
        return Scripts::parseOpenRead(result, readLimit, dialect);
    };
    const auto create = [&](const RemoteRunResult& result) { return Scripts::parseCreate(result, dialect); };

    checkCuts(stat, input, input, "a cut stat read as whole");
    checkCuts(peek, input, input, "a cut peek read as whole");
    checkCuts(Scripts::parseResolve, input, input, "a cut resolve read as whole");
    checkCuts(resolveAll, input, input, "cut resolves read as whole");
    checkCuts(create, input, input, "a cut create read as whole");
    checkCuts(Scripts::parseMove, input, input, "a cut move read as whole");
    checkCuts(Scripts::parseRemove, input, input, "a cut removal read as whole");
    checkCuts(readers.moveLanded.reader, input, input, "a cut landed move read as whole", true);
    checkCuts(readers.removeLanded.reader, input, input, "a cut landed removal read as whole", true);

    const auto stats = Scripts::parseStats(resultOf(input), statMarks, dialect);
    check(stats.size() == statMarks.size(), "stats of other paths than asked", input);
    // A batch's answer cut into its requests' answers: each within its limit, the last one cut where the whole was.
    for (const bool truncated : {false, true}) {
        const QList<qint64> limits{64, 4096, 1 << 20};
        const auto parts = RemoteProjectFileSystem::parts(resultOf(input, truncated), statMarks, limits);
        check(parts.size() == statMarks.size(), "parts of other requests than asked", input);
        qsizetype last = -1;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (!parts[i]) continue;
            check(parts[i]->output.size() <= limits[i], "a part past its limit", input);
            last = i;
        }
        if (truncated && last >= 0)
            check(parts[last]->isTruncated, "the last part of a cut answer read as whole", input);
    }

    for (const QByteArray& output : {input, fuzz::gzipped(input)}) {
        const auto whole = attempt(read, output);
        if (const auto* reading = std::get_if<0>(&whole)) checkReading(*reading, readLimit, input);
        check(failed(attempt(read, output)) == failed(whole), "a second read differs", input);
        check(failed(attempt([&](const RemoteRunResult& result) {
                  return Scripts::parseRead(RemoteRunResult{result.exitStatus, result.output, {}, true}, readLimit,
                                            dialect);
              }, output)),
              "a read cut at its limit read as whole", input);
        // Each cut of a gzip stream inflates afresh: fewer of them.
        checkCuts(read, output, input, "a cut read read as whole", false, 96);
    }
    // The open read's own lines, then its reading gzip-compressed as the script sends it.
    const qsizetype nul = input.indexOf('\0');
    const QByteArray opened = nul < 0 ? input : input.first(nul + 1) + fuzz::gzipped(input.sliced(nul + 1));
    for (const QByteArray& output : {input, opened}) {
        const auto whole = attempt(openRead, output);
        if (const auto* answer = std::get_if<0>(&whole)) {
            check(answer->resolved.startsWith(u'/'), "an open read resolved to no path", input);
            if (const auto* reading = std::get_if<0>(&answer->reading)) checkReading(*reading, readLimit, input);
            for (const qsizetype length : fuzz::cuts(output, 96)) {
                const auto cut = attempt(openRead, output.first(length));
                const auto* cutAnswer = std::get_if<0>(&cut);
                check(!cutAnswer || cutAnswer->reading.index() == 1 || *cutAnswer == *answer,
                      "a cut open read read as whole", input);
            }
        }
    }

    for (const bool truncated : {false, true}) {
        try {
            (void)Scripts::parseSave(resultOf(input, truncated), readLimit, dialect);
        } catch (const ProjectFileError&) {
        }
    }
    (void)attempt(readers.streamedSave.reader, input);
    // A save that found the file changed sends its bytes gzip-compressed after the word.
    if (input.startsWith("changed\n")) {
        const QByteArray changed = "changed\n" + fuzz::gzipped(input.sliced(8));
        const auto save = [&](const RemoteRunResult& result) { return Scripts::parseSave(result, readLimit, dialect); };
        checkCuts(save, changed, input, "a cut save's reading read as whole", true, 96);
    }
}

// A stat answer as the stat script writes it, from GNU find's or BSD stat's words, and the stat it tells.
std::pair<QByteArray, FileStat> writtenStat(FuzzedDataProvider& provider, const RemoteFileDialect& dialect) {
    FileStat stat;
    stat.inode = provider.ConsumeIntegral<quint64>();
    stat.size = provider.ConsumeIntegralInRange<qint64>(0, std::numeric_limits<qint64>::max());
    stat.modified = FileTime{provider.ConsumeIntegralInRange<qint64>(-(qint64(1) << 40), qint64(1) << 40),
                             provider.ConsumeIntegralInRange<qint32>(0, 999'999'999)};
    stat.mode = provider.ConsumeIntegralInRange<quint16>(0, 07777);
    stat.linkCount = provider.ConsumeIntegralInRange<qint64>(0, std::numeric_limits<qint64>::max());
    stat.uid = provider.ConsumeIntegral<quint32>();
    stat.gid = provider.ConsumeIntegral<quint32>();
    stat.isWritable = provider.ConsumeBool();
    const int kind = provider.ConsumeIntegralInRange(0, 3);
    stat.kind = std::array{FileStat::Kind::regular, FileStat::Kind::folder, FileStat::Kind::missing,
                           FileStat::Kind::other}[kind];
    QByteArray link = "-";
    if (provider.ConsumeBool()) {
        const std::string target = provider.ConsumeRandomLengthString(64);
        stat.symlinkTarget = QString::fromUtf8(target.data(), qsizetype(target.size()));
        link = (stat.symlinkTarget->toUtf8() + '\n').toBase64();
    }
    // Both print the seconds the system keeps, floored before 1970, then the nanoseconds: find with a tenth digit.
    const QByteArray seconds = QByteArray::number(stat.modified.seconds) + '.' +
                               QByteArray::number(stat.modified.nanoseconds).rightJustified(9, '0');
    const QByteArray number = QByteArray::number(stat.inode) + ' ' + QByteArray::number(stat.size) + ' ';
    QByteArray words = stat.isWritable ? "w" : "-";
    if (dialect.flavour == RemoteFileDialect::Flavour::gnu) {
        const char type = "fdlp"[kind];
        words += ' ' + QByteArray(1, type) + ' ' + QByteArray(1, type) + ' ' + number + seconds + "0 " +
                 QByteArray::number(stat.mode, 8) + ' ';
    } else {
        const quint32 type = std::array{0100000u, 0040000u, 0120000u, 0010000u}[kind];
        words += " o" + QByteArray::number(type | stat.mode, 8) + ' ' + number + seconds + ' ' +
                 QByteArray::number(stat.mode, 8) + ' ';
    }
    words += QByteArray::number(stat.linkCount) + ' ' + QByteArray::number(stat.uid) + ' ' +
             QByteArray::number(stat.gid) + ' ' + link;
    return {"stat\t" + words + "\nend\n", stat};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Readers gnu(dialectOf(RemoteFileDialect::Flavour::gnu));
    static const Readers bsd(dialectOf(RemoteFileDialect::Flavour::bsd));
    const QByteArray input = fuzz::bytesOf(data, size);
    readAll(gnu, input);
    readAll(bsd, input);
    FuzzedDataProvider provider(data, size);
    for (const Readers* readers : {&gnu, &bsd}) {
        const auto [answer, stat] = writtenStat(provider, readers->dialect);
        check(Scripts::parseStat(resultOf(answer), readers->dialect) == stat, "a stat read back otherwise than written",
              answer);
    }
    return 0;
}
