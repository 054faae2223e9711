#include "CorvaneModel/Files/EscapedName.h"

namespace corvane::EscapedName {

namespace {

// The length of the valid UTF-8 sequence at `at` and its code point, or 0 where the byte begins none (a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF or a sequence cut short).
qsizetype sequenceAt(QByteArrayView raw, qsizetype at, char32_t& point) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(raw[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    qsizetype length = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > raw.size()) return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

// The letter of C's escape for the character (n for a line break, a backslash for itself), or none.
const QChar* cEscape(char32_t point) {
    static const QChar letters[] = {u'a', u'b', u't', u'n', u'v', u'f', u'r'};
    static const QChar backslash = u'\\';
    if (point == U'\\') return &backslash;
    if (point >= U'\a' && point <= U'\r') return &letters[point - U'\a'];
    return nullptr;
}

void appendOctal(QString& text, unsigned char byte) {
    text += u'\\';
    text += QChar(u'0' + ((byte >> 6) & 7));
    text += QChar(u'0' + ((byte >> 3) & 7));
    text += QChar(u'0' + (byte & 7));
}

} // namespace

QString of(QByteArrayView raw) {
    QString text;
    text.reserve(raw.size() + 8);
    for (qsizetype at = 0; at < raw.size();) {
        char32_t point = 0;
        const qsizetype length = sequenceAt(raw, at, point);
        if (length == 0) {
            appendOctal(text, static_cast<unsigned char>(raw[at]));
            ++at;
            continue;
        }
        if (const QChar* escape = cEscape(point)) {
            text += u'\\';
            text += *escape;
        } else if (QChar::isPrint(point)) {
            text += QString::fromUcs4(&point, 1);
        } else {
            // Controls, and format characters such as a right-to-left override that would turn the rest of
            // the line around.
            for (qsizetype i = 0; i < length; ++i)
                appendOctal(text, static_cast<unsigned char>(raw[at + i]));
        }
        at += length;
    }
    return text;
}

} // namespace corvane::EscapedName
