// Feeds arbitrary program output to the terminal engine, cut into writes of arbitrary lengths, with
// a resize, a paste, a key or a focus change between some of them. Besides crashes, hangs and
// sanitizer reports, it stops on:
// - a cell outside what a cell can be (width 0 to 2, at most its six characters), or the cursor
//   outside the screen;
// - a screen that differs from the one the same output gives in one write (without the resizes and
//   input in between, which change the screen on purpose). A write that begins with a combining mark
//   is let be: libvterm 0.1.4 does not join a mark that comes in a later write to a character in the
//   last column.
//
// The bytes are read from the front; the length of each write (and what to do before it) from the
// back, as FuzzedDataProvider does. With CORVANE_FUZZ_TRACE set, each step is printed as it is taken.
// tests/fuzz/terminal.dict gives it the pieces of escape sequences: -dict=tests/fuzz/terminal.dict.

#include "CorvaneUI/Terminal/TerminalEngine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace corvane;

namespace {

constexpr int rows = 6;
constexpr int columns = 12;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::abort();
}

void checkCells(const TerminalEngine& engine) {
    for (int row = -engine.scrollbackSize(); row < engine.rows(); ++row) {
        for (int column = 0; column < engine.columns(); ++column) {
            const TerminalCell cell = engine.cell(row, column);
            if (cell.width > 2 || cell.count > TerminalCell::maxCharacters) fail("a cell out of shape");
        }
        (void)engine.rowText(row);
        (void)engine.rowContinues(row);
    }
    const TerminalEngine::Cursor cursor = engine.cursor();
    if (cursor.row < 0 || cursor.row >= engine.rows() || cursor.column < 0 ||
        cursor.column > engine.columns())
        fail("the cursor off the screen");
}

// Whether the character at `at` (or the one `at` falls inside) has no width of its own.
bool beginsWithMark(const QByteArray& bytes, qsizetype at) {
    while (at > 0 && at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80)
        --at;
    const QString text = QString::fromUtf8(bytes.mid(at, 4));
    if (text.isEmpty()) return false;
    const char32_t character = text.at(0).isHighSurrogate() && text.size() > 1
                                   ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                                   : text.at(0).unicode();
    const auto category = QChar::category(character);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
           category == QChar::Other_Format;
}

// Writes `bytes` from a heap buffer of exactly their size: a read past a write's end is then one that
// AddressSanitizer sees, which a QByteArray's terminator or a string's would hide.
void writeExactly(TerminalEngine& engine, QByteArrayView bytes) {
    const auto exact = std::make_unique<char[]>(std::max<std::size_t>(static_cast<std::size_t>(bytes.size()), 1));
    std::copy(bytes.begin(), bytes.end(), exact.get());
    engine.write(QByteArrayView(exact.get(), bytes.size()));
}

QStringList screenOf(const TerminalEngine& engine) {
    QStringList screen;
    for (int row = -engine.scrollbackSize(); row < engine.rows(); ++row)
        screen.append(engine.rowText(row));
    return screen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool tracing = std::getenv("CORVANE_FUZZ_TRACE") != nullptr;
    FuzzedDataProvider provider(data, size);
    // A held view keeps no scrollback of its own (tmux keeps it) but still numbers the lines that leave the
    // top.
    const int scrollback = provider.ConsumeBool() ? 20 : 0;
    TerminalEngine split(rows, columns, scrollback);
    TerminalEngine whole(rows, columns, scrollback);
    QByteArray everything;
    QByteArrayList writes;
    split.setCallbacks({.output = [](QByteArrayView) {}, .damage = [](QRect) {}, .bell = [] {}});
    bool disturbed = false;
    while (provider.remaining_bytes() > 0) {
        const auto action = provider.ConsumeIntegral<std::uint8_t>();
        const auto length = provider.ConsumeIntegralInRange<std::size_t>(0, 64);
        if (tracing) std::fprintf(stderr, "action %d\n", action % 16);
        switch (action % 16) {
        case 0:
            if (tracing) std::fprintf(stderr, "resize %d %d\n", 1 + action / 16 % 8, 1 + action / 2 % 16);
            split.resize(1 + action / 16 % 8, 1 + action / 2 % 16);
            disturbed = true;
            break;
        case 1:
            split.paste(QStringLiteral("p\u00e9"));
            break;
        case 2:
            split.focusChanged(action & 0x10);
            break;
        case 3:
            split.sendKey(SpecialKey{.name = SpecialKey::Name::up});
            break;
        case 4:
            split.mouseButton(1 + action / 16 % 5, action & 0x10, false, false, false);
            break;
        default:
            break;
        }
        const std::string bytes = provider.ConsumeBytesAsString(length);
        const QByteArray chunk(bytes.data(), static_cast<qsizetype>(bytes.size()));
        everything += chunk;
        writes.append(chunk);
        if (tracing) std::fprintf(stderr, "write %s\n", chunk.toPercentEncoding().constData());
        writeExactly(split, chunk);
        checkCells(split);
    }
    if (disturbed) return 0;
    qsizetype boundary = 0;
    for (const QByteArray& chunk : writes) {
        if (boundary > 0 && !chunk.isEmpty() && beginsWithMark(everything, boundary)) return 0;
        boundary += chunk.size();
    }
    writeExactly(whole, everything);
    checkCells(whole);
    if (screenOf(whole) != screenOf(split)) {
        for (const QByteArray& chunk : writes)
            std::fprintf(stderr, "write: %s\n", chunk.toPercentEncoding().constData());
        std::fprintf(stderr, "whole: %s\nsplit: %s\n", screenOf(whole).join(u'|').toUtf8().constData(),
                     screenOf(split).join(u'|').toUtf8().constData());
        fail("a screen that depends on how the output was cut");
    }
    return 0;
}
