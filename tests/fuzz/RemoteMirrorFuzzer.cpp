// Feeds arbitrary bytes to the mirror's readers: the fetch stream another computer sends (after its start mark,
// as sent and gzip-compressed, whole and cut into chunks at places drawn from the bytes), frames written as the
// fetch script writes them, and the copies' metadata file. Besides crashes, hangs and sanitizer reports it
// stops on:
// - a fetch stream read otherwise, or failing otherwise, depending on where it was cut into chunks;
// - written frames that read back as other chunks than were written, or that read at all once cut;
// - a metadata file whose state, written again, reads back as another state.

#include "CorvaneCore/Mirror/MirrorState.h"
#include "CorvaneCore/Mirror/RemoteFetchStream.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzGzip.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace corvane;
using fuzz::check;

namespace {

const QString mark = QStringLiteral("CORVANE_FETCH_0123");
const QString machine = QStringLiteral("0123456789ab");

struct Fetched {
    QList<RemoteFetchChunk> chunks;
    bool failed = false;
    bool operator==(const Fetched&) const = default;
};

Fetched fetch(const QList<QByteArrayView>& pieces) {
    RemoteFetchStream stream(mark);
    RemoteFetchCollector collector;
    Fetched fetched;
    try {
        for (const QByteArrayView piece : pieces) fetched.chunks += collector.add(stream.feed(piece.toByteArray()));
        stream.finish();
    } catch (const RemoteFetchStream::Failure& failure) {
        (void)failure.description();
        return {{}, true};
    }
    return fetched;
}

void readStream(const QByteArray& stream, const QByteArray& input) {
    const Fetched whole = fetch({stream});
    check(fetch(fuzz::chunksOf(stream, 13)) == whole, "chunks read otherwise than the whole", input);
}

QString pathFrom(FuzzedDataProvider& provider) {
    const std::string bytes = provider.ConsumeRandomLengthString(32);
    QString path = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    path.remove(u'\t');
    path.remove(u'\n');
    // Paths as UTF-8 read them back: replacement characters stay as they are.
    return QStringLiteral("/") + path;
}

// Frames as the fetch script writes them, and the chunks they hold.
std::pair<QByteArray, QList<RemoteFetchChunk>> frames(FuzzedDataProvider& provider) {
    QByteArray plain;
    QList<RemoteFetchChunk> chunks;
    const int count = provider.ConsumeIntegralInRange(0, 6);
    for (int index = 0; index < count; ++index) {
        RemoteFetchChunk chunk;
        chunk.path = pathFrom(provider);
        chunk.offset = provider.ConsumeIntegralInRange<qint64>(0, qint64(1) << 40);
        const std::string data = provider.ConsumeRandomLengthString(512);
        chunk.data = QByteArray(data.data(), qsizetype(data.size()));
        if (provider.ConsumeBool()) chunk.postInode = provider.ConsumeIntegral<quint64>();
        if (provider.ConsumeBool()) chunk.postSize = provider.ConsumeIntegralInRange<qint64>(0, qint64(1) << 40);
        const QByteArray path = chunk.path.toUtf8();
        plain += "#fetch\t" + path + '\t' + QByteArray::number(chunk.offset) + '\t' +
                 QByteArray::number(chunk.data.size()) + '\n' + chunk.data;
        plain += "#post\t" + path + '\t' + (chunk.postInode ? QByteArray::number(*chunk.postInode) : "-") + '\t' +
                 (chunk.postSize ? QByteArray::number(*chunk.postSize) : "-") + '\n';
        chunks.append(chunk);
    }
    return {plain, chunks};
}

void readFrames(FuzzedDataProvider& provider) {
    const auto [plain, chunks] = frames(provider);
    const QByteArray head = "banner\n" + mark.toUtf8() + '\n';
    for (const QByteArray& sent : {head + fuzz::gzipped(plain), head + plain + "#ended\n"}) {
        check(fetch({sent}) == Fetched{chunks, false}, "frames read back otherwise than written", sent);
        check(fetch(fuzz::chunksOf(sent, 13)) == Fetched{chunks, false}, "frames in chunks read back otherwise", sent);
        // Each cut inflates afresh: fewer of them than elsewhere.
        for (const qsizetype length : fuzz::cuts(sent, 96)) {
            if (length == sent.size()) continue;
            check(fetch({QByteArrayView(sent).first(length)}).failed, "cut frames read as whole", sent);
        }
    }
}

void readState(const QByteArray& input) {
    const auto state = MirrorState::decoded(input, machine);
    if (!state) return;
    for (auto it = state->files.cbegin(); it != state->files.cend(); ++it) (void)it->isCaughtUp();
    for (const MirrorState::Root& root : state->roots)
        for (const MirrorState::Pattern& pattern : root.patterns) (void)pattern.folderComponents();
    (void)state->isRetired(QStringLiteral("/h/.claude/projects/p/s.jsonl"));
    (void)state->isDenied(QStringLiteral("/h/.claude/no/s.jsonl"));
    const QByteArray again = state->encoded();
    check(MirrorState::decoded(again, machine) == state, "a state written again reads back otherwise", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    readStream(input, input);
    const QByteArray marked = mark.toUtf8() + '\n';
    if (const qsizetype at = input.indexOf(marked); at >= 0) {
        const qsizetype start = at + marked.size();
        readStream(input.first(start) + fuzz::gzipped(input.sliced(start)), input);
    }
    readState(input);
    FuzzedDataProvider provider(data, size);
    readFrames(provider);
    return 0;
}
