// Feeds arbitrary OSC 52 payloads to the clipboard reader, straight and through the terminal engine that
// takes them from a program's output. The first byte chooses where the output is cut into two writes
// and how the sequence ends. Besides crashes and sanitizer reports it stops on a copy of no text, a copy
// that does not read back from its own encoding, more perceived characters than UTF-16 units, and a
// printable payload that the engine does not hand over exactly once and unchanged.

#include "CorvaneUI/Terminal/ClipboardRequest.h"
#include "CorvaneUI/Terminal/TerminalEngine.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QByteArrayList>

#include <memory>

using namespace corvane;
using fuzz::check;

namespace {

// The engine is given buffers of exactly the write's size, so that a read past one is caught.
void writeExactly(TerminalEngine& engine, QByteArrayView bytes) {
    const auto buffer = std::make_unique<char[]>(std::max<qsizetype>(bytes.size(), 1));
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    engine.write(QByteArrayView(buffer.get(), bytes.size()));
}

bool isPrintable(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray input = fuzz::bytesOf(data, size);
    const quint8 choice = data[0];
    const QByteArray payload = input.sliced(1);

    const ClipboardRequest request = ClipboardRequest::parse(payload);
    if (request.kind() == ClipboardRequest::Kind::copy) {
        check(!request.text().isEmpty(), "copy of no text", input);
        check(perceivedCharacters(request.text()) <= request.text().size(), "perceived characters", input);
        const QByteArray again = "c;" + request.text().toUtf8().toBase64();
        check(ClipboardRequest::parse(again) == request, "copy round trip", input);
    }

    TerminalEngine engine(4, 20, 0);
    QByteArrayList written;
    engine.setCallbacks({.output = [](QByteArrayView) {},
                         .damage = [](QRect) {},
                         .bell = [] {},
                         .clipboardWrite = [&written](QByteArray bytes) { written.append(std::move(bytes)); }});
    const QByteArray output = "\x1b]52;" + payload + (choice & 1 ? "\x07" : "\x1b\\");
    const qsizetype cut = std::min<qsizetype>(choice >> 1, output.size());
    writeExactly(engine, QByteArrayView(output).first(cut));
    writeExactly(engine, QByteArrayView(output).sliced(cut));
    if (isPrintable(payload)) {
        check(written.size() == 1, "payload not handed over once", input);
        check(written.first() == payload, "payload changed", input);
    }
    for (const QByteArray& bytes : std::as_const(written))
        (void)ClipboardRequest::parse(bytes);
    return 0;
}
