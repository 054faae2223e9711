// Feeds arbitrary bytes to what reads another computer's side of a copy into it: the streamed copy's feed, which
// watches the script's output for its word to send (whole, and cut into chunks at places drawn from the bytes),
// and the replies of the staged copy's scripts. Besides crashes, hangs and sanitizer reports it stops on:
// - a feed that sends the archive, or sends all of it, otherwise than the bytes say: it is asked exactly when
//   the start mark's line and "send" came, and sends to the end exactly when nothing came after them;
// - a feed that depends on where the output was cut into chunks;
// - an error other than a file error from a reply; a cut reply read otherwise than the whole one.

#include "CorvaneCore/RemoteFiles/RemoteCopyScripts.h"
#include "CorvaneCore/RemoteFiles/RemoteCopyStream.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace corvane;
using fuzz::check;
namespace Scripts = RemoteFileScripts;

namespace {

const QString mark = QStringLiteral("CORVANE_0123");

struct Fed {
    bool asked = false;
    bool complete = false;
    qint64 written = 0;
    bool operator==(const Fed&) const = default;
};

Fed feedIn(const QList<QByteArrayView>& chunks) {
    CopyStream stream({.plan = {}, .startMark = mark, .marker = QStringLiteral("m"), .progress = {}, .pace = {},
                       .stall = std::chrono::milliseconds(0)});
    for (const QByteArrayView chunk : chunks) stream.take(chunk);
    qint64 written = 0;
    (void)stream.feed([&written](QByteArrayView bytes) {
        written += bytes.size();
        return true;
    });
    return {stream.wasAsked(), stream.isComplete(), written};
}

void readStream(const QByteArray& input) {
    const Fed whole = feedIn({input});
    const QByteArray ready = mark.toUtf8() + "\nsend\n";
    const qsizetype at = input.indexOf(ready);
    check(whole.asked == (at >= 0), "asked otherwise than the script said", input);
    check(whole.complete == (at >= 0 && at + ready.size() == input.size()),
          "the archive sent otherwise than the script's answer allows", input);
    check(whole.complete == (whole.written == CopyStream::plannedBytes({}, QStringLiteral("m"))),
          "an archive sent in part", input);
    check(feedIn(fuzz::chunksOf(input, 11)) == whole, "chunks read otherwise than the whole", input);
}

template <class Reader>
auto attempt(const Reader& reader, const QByteArray& output) -> std::variant<decltype(reader(output)), QString> {
    using Read = std::variant<decltype(reader(output)), QString>;
    try {
        return Read(std::in_place_index<0>, reader(output));
    } catch (const ProjectFileError& error) {
        return Read(std::in_place_index<1>, error.text());
    }
}

template <class Reader>
void checkCuts(const Reader& reader, const QByteArray& input, const char* what) {
    const auto whole = attempt(reader, input);
    if (whole.index() == 1) return;
    for (const qsizetype length : fuzz::cuts(input)) {
        const auto cut = attempt(reader, input.first(length));
        check(cut.index() == 1 || cut == whole, what, input);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString part = QStringLiteral(".corvane-save-0123456789abcdef0123456789abcdef.part");
    static const auto begin = Scripts::copyBegin(QStringLiteral("/w/a"), part, false, {}, RemoteFileDialect{});
    static const auto abandon = Scripts::copyAbandon(QStringLiteral("/w/") + part);
    const QByteArray input = fuzz::bytesOf(data, size);
    readStream(input);

    const auto step = [](const QByteArray& output) {
        Scripts::parseCopyStep(output);
        return true;
    };
    checkCuts(step, input, "a cut copy step read as done");
    checkCuts([](const QByteArray& output) { return Scripts::parseCopyStream(output); }, input,
              "a cut copy stream read as done");
    checkCuts([](const QByteArray& output) { return Scripts::parseCopyFinish(output); }, input,
              "a cut copy finish read as done");
    checkCuts([](const QByteArray& output) { return begin.answer(RemoteRunResult{.output = output}); }, input,
              "a cut copy begin read as done");
    (void)attempt([](const QByteArray& output) { return abandon.answer(RemoteRunResult{.output = output}); }, input);
    return 0;
}
