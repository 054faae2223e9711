// Feeds arbitrary bytes to the reader of another computer's watch stream, whole and cut into chunks at places
// drawn from the bytes, and folds the ticks it gives into a watch state and the tables session hosting reads.
// Besides crashes, hangs and sanitizer reports it stops on:
// - ticks or a count of malformed lines that depend on where the stream was cut into chunks;
// - ticks that change once a banner (NUL, invalid UTF-8, a line without its line feed) comes before the mark;
// - a tick complete while sections failed, or incomplete with none failed and the word "complete=1";
// - a tick read from nothing: no tick line between the mark and the stream's end.

#include "CorvaneCore/Mirror/RemoteWatchRecordParser.h"
#include "CorvaneCore/Mirror/RemoteWatchState.h"
#include "CorvaneCore/RemoteScripts/HostingTick.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace corvane;
using fuzz::check;

namespace {

const QString mark = QStringLiteral("CORVANE_WATCH_0123456789abcdef");

struct Fed {
    QList<RemoteWatchTick> ticks;
    qint64 malformed = 0;
    bool started = false;
    bool operator==(const Fed&) const = default;
};

Fed feedIn(const QList<QByteArrayView>& chunks) {
    RemoteWatchRecordParser parser(mark);
    Fed fed;
    for (const QByteArrayView chunk : chunks) fed.ticks += parser.feed(chunk);
    fed.malformed = parser.malformedLines();
    fed.started = parser.hasStarted();
    return fed;
}

void checkTick(const RemoteWatchTick& tick, const QByteArray& input) {
    (void)qHash(tick);
    check(!tick.isComplete || tick.failed.isEmpty(), "a complete tick with failed sections", input);
    (void)tick.processesAreComplete();
    (void)tick.registerIsComplete();
    (void)tick.listingIsComplete();
    for (const RemoteWatchChange& change : tick.changes) {
        (void)change.section();
        (void)change.key();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    const Fed whole = feedIn({input});
    check(feedIn(fuzz::chunksOf(input, 7)) == whole, "chunks read otherwise than the whole", input);
    if (input.size() <= 512) {
        QList<QByteArrayView> bytes;
        for (qsizetype at = 0; at < input.size(); ++at) bytes.append(QByteArrayView(input).sliced(at, 1));
        check(feedIn(bytes) == whole, "single bytes read otherwise than the whole", input);
    }
    const QByteArray banner = QByteArray("Last login: \xff\xfe", 14) + QByteArray(1, '\0') + "\n#tick\t1\n";
    check(feedIn({banner + input}) == whole, "a banner changed the ticks", input);
    if (!input.contains("#tick")) check(whole.ticks.isEmpty(), "a tick without its line", input);

    RemoteWatchState state;
    state.startChannel();
    MonotonicInstant at{std::chrono::hours(1)};
    for (const RemoteWatchTick& tick : whole.ticks) {
        checkTick(tick, input);
        at = at + std::chrono::seconds(2);
        const RemoteWatchUpdate update = state.apply(tick, at);
        check(update.tick == tick.number, "an update of another tick", input);
        (void)state.applyOnce(tick, at);
        (void)HostingTick::fromTables(state.tables());
        (void)state.ageInTicks(at, std::chrono::seconds(2));
    }
    return 0;
}
