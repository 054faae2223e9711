#include "CorvaneUI/Terminal/SequenceScanner.h"

#include <cstring>

namespace corvane {

namespace {

constexpr char escapeByte = 0x1B;
constexpr char bellByte = 0x07;
constexpr char cancelByte = 0x18;
constexpr char substituteByte = 0x1A;
// A control sequence longer than this is passed on as it comes; the parser keeps its own state.
constexpr qsizetype controlLimit = 256;

bool endsString(char byte) {
    return byte == bellByte || byte == escapeByte || byte == cancelByte || byte == substituteByte;
}

QByteArrayView terminatorBytes(SequenceScanner::Terminator terminator) {
    return terminator == SequenceScanner::Terminator::bell ? QByteArrayView("\a") : QByteArrayView("\x1b\\");
}

} // namespace

int SequenceScanner::ControlSequence::parameter(size_t index, int fallback) const {
    if (index >= parameters.size() || parameters[index] < 0) return fallback;
    return parameters[index];
}

SequenceScanner::SequenceScanner(Handlers handlers)
    : m_handlers(std::move(handlers)) {}

void SequenceScanner::flushGround(const char* begin, const char* end) {
    // The parser decodes a character cut between two writes as two bad ones: its start waits here.
    const char* cut = end;
    for (const char* at = end - 1; at >= begin && at >= end - 3; --at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte < 0x80) break;
        if (byte >= 0xC0) {
            const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            if (end - at < length) cut = at;
            break;
        }
    }
    if (cut > begin) emit(QByteArrayView(begin, cut - begin));
    if (cut < end) m_utf8Tail = QByteArray(cut, end - cut);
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

void SequenceScanner::scan(QByteArrayView bytes) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        switch (m_state) {
        case State::ground: {
            const auto* escape = static_cast<const char*>(std::memchr(at, escapeByte, end - at));
            if (!escape) {
                flushGround(at, end);
                return;
            }
            flushGround(at, escape);
            m_held.resize(0);
            m_held.append(escapeByte);
            m_state = State::escape;
            at = escape + 1;
            break;
        }
        case State::escape: {
            const char byte = *at++;
            if (m_held.size() == 1 && byte == '[') {
                m_held += byte;
                m_state = State::control;
            } else if (m_held.size() == 1 && byte == ']') {
                m_held.clear();
                m_overflowed = false;
                m_state = State::oscString;
            } else if (m_held.size() == 1 && byte == 'P') {
                m_held += byte;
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
            } else if (byte >= 0x20 && byte <= 0x2F) {
                m_held += byte; // an intermediate byte: the final one follows
            } else {
                m_held += byte;
                emit(m_held);
                const bool fullReset = m_held == "\x1b" "c";
                m_held.resize(0);
                m_state = State::ground;
                if (fullReset && m_handlers.reset) {
                    flush();
                    m_handlers.reset();
                }
            }
            break;
        }
        case State::control: {
            const char byte = *at++;
            if (byte == escapeByte) {
                releaseControl();
                m_held.append(escapeByte);
                m_state = State::escape;
            } else if (byte == cancelByte || byte == substituteByte) {
                m_held += byte;
                releaseControl();
                m_state = State::ground;
            } else {
                m_held += byte;
                if (byte >= 0x40 && byte <= 0x7E) {
                    finishControl();
                    m_state = State::ground;
                } else if (m_held.size() > controlLimit) {
                    releaseControl();
                    m_state = State::ground;
                }
            }
            break;
        }
        case State::oscString:
        case State::passedString:
        case State::ignoredString: {
            const char* stop = at;
            while (stop < end && !endsString(*stop))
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
            } else {
                // CAN and SUB cancel the string.
                m_held.clear();
                m_state = State::ground;
            }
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

void SequenceScanner::releaseControl() {
    if (!m_held.isEmpty()) emit(m_held);
    m_held.resize(0);
}

void SequenceScanner::finishControl() {
    qsizetype at = 2;
    if (at >= m_held.size() - 1 || m_held[at] < '<' || m_held[at] > '?') {
        emit(m_held);
        m_held.resize(0);
        return;
    }
    ControlSequence sequence;
    sequence.leader = m_held[at++];
    bool inParameter = false;
    int value = 0;
    bool plain = true;
    for (; at < m_held.size() - 1; ++at) {
        const char byte = m_held[at];
        if (byte >= '0' && byte <= '9') {
            value = std::min(value * 10 + (byte - '0'), 1 << 24);
            inParameter = true;
        } else if (byte == ';' || byte == ':') {
            sequence.parameters.push_back(inParameter ? value : -1);
            value = 0;
            inParameter = false;
        } else if (byte >= 0x20 && byte <= 0x2F) {
            sequence.intermediates += byte;
        } else {
            plain = false; // an embedded control or a misplaced byte: the parser's to judge
        }
    }
    if (inParameter || !sequence.parameters.empty()) sequence.parameters.push_back(inParameter ? value : -1);
    sequence.final = m_held.back();
    bool taken = false;
    if (plain && m_handlers.control) {
        flush();
        taken = m_handlers.control(sequence);
    }
    if (!taken) emit(m_held);
    m_held.resize(0);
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
        emit(held + terminatorBytes(terminator).toByteArray());
    }
}

} // namespace corvane
