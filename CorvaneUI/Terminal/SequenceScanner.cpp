#include "CorvaneUI/Terminal/SequenceScanner.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace corvane {

namespace {

constexpr char escapeByte = 0x1B;
constexpr char bellByte = 0x07;
constexpr char cancelByte = 0x18;
constexpr char substituteByte = 0x1A;
constexpr char deleteByte = 0x7F;
// A character with more marks than this would not fit the parser's cell anyway.
constexpr qsizetype printedLimit = 32;

unsigned char code(char byte) {
    return static_cast<unsigned char>(byte);
}

// C0 controls and DEL: the parser carries them out (or ignores them) wherever they stand, even in the
// middle of a sequence, and the sequence goes on.
bool isControl(char byte) {
    return code(byte) < 0x20 || byte == deleteByte;
}

QByteArrayView terminatorBytes(SequenceScanner::Terminator terminator) {
    return terminator == SequenceScanner::Terminator::bell ? QByteArrayView("\a") : QByteArrayView("\x1b\\");
}

// The code point that ends at `end`, and where it starts; a byte that begins no valid character
// stands alone (the parser shows it as a replacement character).
const char* previousCharacter(const char* begin, const char* end, char32_t& character) {
    const char* last = end - 1;
    if (code(*last) < 0x80) {
        character = code(*last);
        return last;
    }
    const char* lead = last;
    while (lead > begin && end - lead < 4 && (code(*lead) & 0xC0) == 0x80)
        --lead;
    const unsigned char first = code(*lead);
    const int length = first >= 0xF8 ? 0 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
    if (length != end - lead) {
        character = 0xFFFD;
        return last;
    }
    char32_t value = first & (0x7F >> length);
    for (const char* at = lead + 1; at < end; ++at)
        value = (value << 6) | (code(*at) & 0x3F);
    character = value;
    return lead;
}

// The length of the UTF-8 character at `at`; 0 when the bytes there begin none, with `bad` the bytes to
// replace; -1 when it is valid so far but `end` cuts it off, with `bad` the bytes up to `end`.
int utf8Length(const char* at, const char* end, qsizetype& bad) {
    const unsigned char lead = code(*at);
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0; // overlong
        if (lead == 0xED) high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90; // overlong
        if (lead == 0xF4) high = 0x8F; // past U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (at + i == end) {
            bad = i;
            return -1;
        }
        const unsigned char byte = code(at[i]);
        if (byte < low || byte > high) {
            bad = i;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// A code point of no width, which the parser puts in the cell of the character before it.
bool joinsPrevious(char32_t character) {
    if (character < 0x300) return false;
    switch (QChar::category(character)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return true;
    case QChar::Other_Format:
        return character != 0xAD;
    default:
        return false;
    }
}

} // namespace

int SequenceScanner::ControlSequence::parameter(size_t index, int fallback) const {
    if (index >= parameters.size() || parameters[index] < 0) return fallback;
    return parameters[index];
}

SequenceScanner::SequenceScanner(Handlers handlers)
    : m_handlers(std::move(handlers)) {}

void SequenceScanner::setRepeatLimit(int characters) {
    m_repeatLimit = std::max(characters, 1);
}

void SequenceScanner::flushGround(const char* begin, const char* end, bool inputEnds) {
    // The parser decodes bad UTF-8 differently depending on where its writes begin and end, so it is
    // given only whole, valid characters: a bad sequence becomes one replacement character here, and
    // the start of a character whose end has not come yet waits for the next feed.
    static constexpr QByteArrayView replacement("\xEF\xBF\xBD");
    const qsizetype before = m_out.size();
    const char* span = begin; // valid text not yet emitted
    const char* at = begin;
    while (at < end) {
        while (end - at >= 8) {
            quint64 word;
            std::memcpy(&word, at, sizeof word);
            if (word & 0x8080808080808080ULL) break;
            at += 8;
        }
        if (at == end) break;
        if (code(*at) < 0x80) {
            ++at;
            continue;
        }
        qsizetype bad = 0;
        const int length = utf8Length(at, end, bad);
        if (length == 2 && code(*at) == 0xC2 && code(at[1]) < 0xA0) {
            // A C1 control as a character: the parser would give it a width of -1 and move the cursor
            // back, off the screen at the start of a line.
            m_out.append(span, at - span);
            at += 2;
            span = at;
            continue;
        }
        if (length > 0) {
            at += length;
            continue;
        }
        m_out.append(span, at - span);
        if (length < 0 && inputEnds) {
            m_utf8Tail = QByteArray(at, end - at);
            span = at = end;
            break;
        }
        m_out.append(replacement);
        at += bad;
        span = at;
    }
    m_out.append(span, end - span);
    if (m_out.size() > before) notePrinted(m_out.constData() + before, m_out.constData() + m_out.size());
}

void SequenceScanner::notePrinted(const char* begin, const char* end) {
    // Only the end of the text matters: back to the last character that takes a cell of its own, with
    // the marks after it; controls between them are no part of it.
    QByteArray marks;
    const char* at = end;
    while (at > begin) {
        char32_t character = 0;
        const char* start = previousCharacter(begin, at, character);
        const QByteArrayView bytes(start, at - start);
        at = start;
        if (character < 0x20 || (character >= 0x7F && character < 0xA0)) continue;
        if (joinsPrevious(character)) {
            marks.prepend(bytes);
            if (marks.size() > printedLimit) return;
            continue;
        }
        if (bytes.size() + marks.size() <= printedLimit) m_lastPrinted = bytes.toByteArray() + marks;
        return;
    }
    // Marks alone join the character printed before them.
    if (!m_lastPrinted.isEmpty() && m_lastPrinted.size() + marks.size() <= printedLimit) m_lastPrinted += marks;
}

void SequenceScanner::flush() {
    if (m_out.isEmpty()) return;
    m_handlers.pass(m_out);
    m_out.resize(0);
}

void SequenceScanner::feed(QByteArrayView bytes) {
    if (!m_utf8Tail.isEmpty()) {
        const QByteArray joined = std::exchange(m_utf8Tail, QByteArray()) + bytes.toByteArray();
        scan(joined);
    } else {
        scan(bytes);
    }
    flush();
}

void SequenceScanner::discard(char firstFinal) {
    m_held.resize(0);
    m_discardUntil = firstFinal;
    m_state = State::discarded;
}

void SequenceScanner::scan(QByteArrayView bytes) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        switch (m_state) {
        case State::ground: {
            const auto* escape = static_cast<const char*>(std::memchr(at, escapeByte, end - at));
            if (!escape) {
                flushGround(at, end, true);
                return;
            }
            flushGround(at, escape, false);
            m_held.resize(0);
            m_held.append(escapeByte);
            m_state = State::escape;
            at = escape + 1;
            break;
        }
        case State::escape: {
            const char byte = *at++;
            // The parser begins a control sequence or string at these even after intermediates, which
            // it forgets: ESC # [ 3 b is a REP to it.
            if (byte == '[') {
                m_held = "\x1b[";
                m_state = State::control;
            } else if (byte == ']') {
                m_held.clear();
                m_overflowed = false;
                m_state = State::oscString;
            } else if (byte == 'P') {
                m_held = "\x1bP";
                m_overflowed = false;
                m_state = State::passedString;
            } else if (m_held.size() == 1 && (byte == 'X' || byte == '^' || byte == '_')) {
                // SOS, PM and APC strings mean nothing here; the parser would show their text.
                m_held.clear();
                m_state = State::ignoredString;
            } else if (byte == escapeByte) {
                m_held.resize(1); // the earlier escape is abandoned
            } else if (byte == cancelByte || byte == substituteByte) {
                m_held.clear();
                emit(QByteArrayView(&byte, 1));
                m_state = State::ground;
            } else if (isControl(byte)) {
                emit(QByteArrayView(&byte, 1));
            } else if (code(byte) >= 0x80) {
                // Ignored here as the parser ignores it: ESC, 0xCC, [ b is a REP to the parser.
            } else if (code(byte) <= 0x2F) {
                m_held += byte; // an intermediate byte: the final one follows
                if (m_held.size() > controlLimit) discard(0x30);
            } else {
                m_held += byte;
                emit(m_held);
                const bool fullReset = m_held == "\x1b" "c";
                const bool restoresCursor = m_held == "\x1b" "8";
                m_held.resize(0);
                m_state = State::ground;
                if (restoresCursor) cursorRestored();
                if (fullReset) {
                    m_lastPrinted.clear();
                    if (m_handlers.reset) {
                        flush();
                        m_handlers.reset();
                    }
                }
            }
            break;
        }
        case State::control: {
            const char byte = *at++;
            if (byte == escapeByte) {
                // The parser abandons an unfinished sequence at an escape; so does the scanner.
                m_held.resize(1);
                m_state = State::escape;
            } else if (byte == cancelByte || byte == substituteByte) {
                m_held.resize(0);
                emit(QByteArrayView(&byte, 1));
                m_state = State::ground;
            } else if (isControl(byte)) {
                emit(QByteArrayView(&byte, 1));
            } else {
                m_held += byte;
                if (code(byte) >= 0x40 && code(byte) <= 0x7E) {
                    m_state = State::ground;
                    finishControl();
                } else if (m_held.size() > controlLimit) {
                    discard(0x40);
                }
            }
            break;
        }
        case State::discarded: {
            const char byte = *at++;
            if (byte == escapeByte) {
                m_held.resize(0);
                m_held.append(escapeByte);
                m_state = State::escape;
            } else if (byte == cancelByte || byte == substituteByte) {
                emit(QByteArrayView(&byte, 1));
                m_state = State::ground;
            } else if (isControl(byte)) {
                emit(QByteArrayView(&byte, 1));
            } else if (code(byte) >= code(m_discardUntil)) {
                m_state = State::ground; // the final byte, or one no sequence holds
            }
            break;
        }
        case State::oscString:
        case State::passedString:
        case State::ignoredString: {
            const char* stop = at;
            while (stop < end && !isControl(*stop))
                ++stop;
            if (m_state != State::ignoredString && !m_overflowed) {
                if (m_held.size() + (stop - at) > stringLimit) {
                    m_overflowed = true;
                    m_held.clear();
                    m_held.squeeze();
                } else {
                    m_held.append(at, stop - at);
                }
            }
            at = stop;
            if (at == end) break;
            const char byte = *at++;
            if (byte == bellByte) {
                finishString(Terminator::bell);
            } else if (byte == escapeByte) {
                m_stringState = m_state;
                m_state = State::stringEscape;
            } else if (byte == cancelByte || byte == substituteByte) {
                m_held.clear();
                m_state = State::ground;
            }
            // Any other C0 control is left out, since the parser would carry it out in the middle of the
            // string, and so is DEL, which the parser drops.
            break;
        }
        case State::stringEscape: {
            const char byte = *at;
            m_state = m_stringState;
            finishString(Terminator::stringTerminator);
            if (byte == '\\') {
                ++at;
            } else {
                // Any other escape ends the string and begins a sequence of its own.
                m_held = QByteArray(1, escapeByte);
                m_state = State::escape;
            }
            break;
        }
        }
    }
}

void SequenceScanner::finishControl() {
    // ESC [ leader? body final, where the body holds parameters and then intermediates.
    const QByteArrayView body(m_held.constData() + 2, m_held.size() - 3);
    ControlSequence sequence;
    sequence.final = m_held.back();
    qsizetype at = 0;
    if (!body.isEmpty() && body[0] >= '<' && body[0] <= '?') sequence.leader = body[at++];
    const qsizetype parametersStart = at;
    qsizetype parametersEnd = at;
    bool inParameter = false;
    int value = 0;
    int separators = 0;
    bool plain = true;
    for (; at < body.size(); ++at) {
        const char byte = body[at];
        const bool inIntermediates = !sequence.intermediates.isEmpty();
        if (byte >= '0' && byte <= '9') {
            value = std::min(value * 10 + (byte - '0'), 1 << 24);
            inParameter = true;
            plain = plain && !inIntermediates;
        } else if (byte == ';' || byte == ':') {
            ++separators;
            sequence.parameters.push_back(inParameter ? value : -1);
            value = 0;
            inParameter = false;
            plain = plain && !inIntermediates;
        } else if (code(byte) >= 0x20 && code(byte) <= 0x2F) {
            if (!inIntermediates) parametersEnd = at;
            sequence.intermediates += byte;
            continue;
        } else {
            plain = false; // a misplaced byte: the parser abandons the sequence there
        }
        if (!inIntermediates) parametersEnd = at + 1;
    }
    if (inParameter || !sequence.parameters.empty()) sequence.parameters.push_back(inParameter ? value : -1);

    const bool ordinary = plain && sequence.leader == 0 && sequence.intermediates.isEmpty();
    if (ordinary && sequence.final == 'm') {
        passSelectGraphicRendition(body.sliced(parametersStart, parametersEnd - parametersStart));
    } else if (separators >= parameterLimit) {
        // More parameters than the parser has room for: dropped.
    } else if (ordinary && sequence.final == 'b') {
        repeat(sequence);
    } else {
        bool restoresCursor = ordinary && sequence.final == 'u';
        if (plain && sequence.leader == '?' && sequence.intermediates.isEmpty() &&
            (sequence.final == 'h' || sequence.final == 'l')) {
            for (const int mode : sequence.parameters) {
                // Another screen: what was printed on the one before does not repeat here.
                if (mode == 47 || mode == 1047 || mode == 1049) m_lastPrinted.clear();
                if (sequence.final == 'l' && (mode == 1048 || mode == 1049)) restoresCursor = true;
            }
        }
        bool taken = false;
        if (plain && sequence.leader != 0 && m_handlers.control) {
            flush();
            taken = m_handlers.control(sequence);
        }
        if (!taken) emit(m_held);
        if (restoresCursor) cursorRestored();
    }
    m_held.resize(0);
}

void SequenceScanner::cursorRestored() {
    if (!m_handlers.cursorRestored) return;
    flush();
    m_handlers.cursorRestored();
}

void SequenceScanner::repeat(const ControlSequence& sequence) {
    if (m_lastPrinted.isEmpty()) return; // nothing to repeat
    const int count = std::min(std::max(sequence.parameter(0, 1), 1), m_repeatLimit);
    for (int i = 0; i < count; ++i)
        emit(m_lastPrinted);
}

void SequenceScanner::passSelectGraphicRendition(QByteArrayView body) {
    // Attributes, each with its colon-joined sub-parameters; -1 stands for a parameter left out. The
    // body is shorter than `controlLimit`, so they fit here without allocating.
    std::array<int, controlLimit + 1> values;
    std::array<int, controlLimit + 2> starts; // where each attribute's values begin
    int count = 0;
    int groups = 0;
    starts[groups++] = 0;
    int value = 0;
    bool inParameter = false;
    for (const char byte : body) {
        if (byte >= '0' && byte <= '9') {
            value = std::min(value * 10 + (byte - '0'), 1 << 24);
            inParameter = true;
            continue;
        }
        values[count++] = inParameter ? value : -1;
        if (byte == ';') starts[groups++] = count;
        value = 0;
        inParameter = false;
    }
    values[count++] = inParameter ? value : -1;
    starts[groups] = count;
    auto sizeOf = [&](int group) { return starts[group + 1] - starts[group]; };
    auto at = [&](int group, int index) { return values[starts[group] + index]; };

    // The attributes go out in as many sequences as the parser's limit needs; one attribute is never
    // cut, so each sequence means what its part of the original meant.
    int open = 0; // parameters in the sequence being written
    auto begin = [&](int parameters) {
        if (open > 0 && open + parameters > parameterLimit) {
            m_out += 'm';
            open = 0;
        }
        m_out += open == 0 ? QByteArrayView("\x1b[") : QByteArrayView(";");
        open += parameters;
    };
    auto put = [&](int number) {
        char digits[16];
        const auto written = std::to_chars(digits, digits + sizeof digits, std::max(number, 0));
        m_out.append(digits, written.ptr - digits);
    };
    for (int group = 0; group < groups; ++group) {
        const int head = std::max(at(group, 0), 0);
        if (head == 38 || head == 48 || head == 58) {
            // A colour: 5 and an index, or 2 and red, green, blue. Written with colons it may carry a
            // colour space before red; written with semicolons it takes the attributes that follow.
            std::array<int, 4> colour{};
            int parts = 0;
            const int size = sizeOf(group);
            if (size > 1) {
                const int from = size >= 6 ? 3 : 2;
                if (at(group, 1) == 5 && size >= 3) {
                    colour = {5, at(group, 2)};
                    parts = 2;
                } else if (at(group, 1) == 2 && (size >= 6 || size == 5)) {
                    colour = {2, at(group, from), at(group, from + 1), at(group, from + 2)};
                    parts = 4;
                }
            } else if (group + 1 < groups) {
                const int mode = at(++group, 0);
                const int needs = mode == 5 ? 1 : mode == 2 ? 3 : 0;
                if (needs > 0 && group + needs < groups) {
                    colour[parts++] = mode;
                    for (int i = 1; i <= needs; ++i)
                        colour[parts++] = at(group + i, 0);
                }
                group = std::min(group + needs, groups - 1);
            }
            // The parser keeps no underline colour; read with semicolons it would take the colour's
            // numbers for attributes of their own.
            if (head == 58 || parts == 0) continue;
            begin(1 + parts);
            put(head);
            for (int i = 0; i < parts; ++i) {
                m_out += ';';
                put(std::min(colour[static_cast<size_t>(i)], 255));
            }
        } else if (head == 59 || (head >= 10 && head <= 19)) {
            // No underline colour; and the font field carries faint (below), as no other font is drawn.
        } else if (head == 2) {
            // The parser keeps no faint: it travels as the first alternative font.
            begin(1);
            m_out += "11";
        } else if (head == 22) {
            begin(2);
            m_out += "22;10";
        } else if (sizeOf(group) == 1 || sizeOf(group) > parameterLimit) {
            begin(1);
            put(head);
        } else {
            // Sub-parameters as they came: an underline's style, say.
            begin(sizeOf(group));
            put(head);
            for (int i = 1; i < sizeOf(group); ++i) {
                m_out += ':';
                if (at(group, i) >= 0) put(at(group, i));
            }
        }
    }
    if (open > 0) m_out += 'm';
}

void SequenceScanner::finishString(Terminator terminator) {
    const State kind = m_state;
    m_state = State::ground;
    QByteArray held = std::exchange(m_held, QByteArray());
    if (m_overflowed || kind == State::ignoredString) return;
    if (kind == State::oscString) {
        flush();
        if (m_handlers.osc && m_handlers.osc(held, terminator)) return;
        emit(QByteArray("\x1b]") + held + terminatorBytes(terminator).toByteArray());
    } else {
        if (m_handlers.dcs) {
            flush();
            if (m_handlers.dcs(QByteArrayView(held).sliced(2), terminator)) return;
        }
        emit(held + terminatorBytes(terminator).toByteArray());
    }
}

} // namespace corvane
