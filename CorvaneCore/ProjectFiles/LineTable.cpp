/*
 * Encodes a text as UTF-8 and scans it once, noting where its lines start in bytes and in UTF-16
 * units and whether they are pure ASCII. The lookups index those parallel lists with the line
 * number less one, so the constructor must keep them equally long. An empty text still has one
 * line, and a text that ends with a break has an empty last line. The byte views handed out point
 * into the table's own buffer and must not outlive it.
 */
#include "CorvaneCore/ProjectFiles/LineTable.h"

#include <algorithm>

namespace corvane {

namespace {

// Bytes and UTF-16 units of the character that begins with this byte.
struct Utf8CharacterSize {
    int bytes;
    int units;
};

// A four-byte character lies outside the Basic Multilingual Plane and takes a surrogate pair in
// UTF-16, hence two units. For example, the lead byte 195 of "é" gives two bytes and one unit.
Utf8CharacterSize utf8CharacterSize(unsigned char lead) {
    if (lead >= 240) return {4, 2};
    if (lead >= 224) return {3, 1};
    if (lead >= 192) return {2, 1};
    return {1, 1};
}

} // namespace

LineTable::LineTable(const QString& text)
    : LineTable(text.toUtf8()) {}

LineTable::LineTable(QByteArray utf8)
    : m_utf8(std::move(utf8)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_utf8.constData());
    const qsizetype size = m_utf8.size();
    m_utf8Starts.push_back(0);
    m_utf16Starts.push_back(0);
    qsizetype units = 0;
    bool ascii = true;
    for (qsizetype i = 0; i < size;) {
        const unsigned char byte = bytes[i];
        if (byte == '\r' || byte == '\n') {
            // A carriage return directly before a line feed counts with it as one break: in
            // "a\r\nb" the second line starts at byte 3 and unit 3.
            const qsizetype breakLength = (byte == '\r' && i + 1 < size && bytes[i + 1] == '\n') ? 2 : 1;
            i += breakLength;
            units += breakLength;
            m_utf8Starts.push_back(i);
            m_utf16Starts.push_back(units);
            m_asciiOnly.push_back(ascii);
            ascii = true;
        } else if (byte < 128) {
            ++i;
            ++units;
        } else {
            const Utf8CharacterSize character = utf8CharacterSize(byte);
            i += character.bytes;
            units += character.units;
            ascii = false;
        }
    }
    // The last line has no break to close it, so its flag is added here; without it the list would
    // be one shorter than the starts.
    m_asciiOnly.push_back(ascii);
    m_utf16Length = units;
}

qsizetype LineTable::offset(int line, int column) const {
    if (line < 1) return 0;
    if (line > lineCount()) return m_utf16Length;
    const size_t index = size_t(line - 1);
    const qsizetype lineStart = m_utf8Starts[index];
    const qsizetype lineEnd = index + 1 < m_utf8Starts.size() ? m_utf8Starts[index + 1] : m_utf8.size();
    // The column is held within the line, break included, so a column too far right cannot reach
    // beyond the start of the next line.
    const qsizetype byteColumn = std::clamp<qsizetype>(qsizetype(column) - 1, 0, lineEnd - lineStart);
    if (m_asciiOnly[index]) return std::min(m_utf16Starts[index] + byteColumn, m_utf16Length);

    const auto* bytes = reinterpret_cast<const unsigned char*>(m_utf8.constData());
    qsizetype units = 0;
    // Whole characters are stepped over, so a column inside one gives the offset after it: in "éx"
    // both column 2 and column 3 give one unit.
    for (qsizetype walked = 0; walked < byteColumn;) {
        const Utf8CharacterSize character = utf8CharacterSize(bytes[lineStart + walked]);
        walked += character.bytes;
        units += character.units;
    }
    return std::min(m_utf16Starts[index] + units, m_utf16Length);
}

std::optional<TextRange> LineTable::lineRange(int line) const {
    if (line < 1 || line > lineCount()) return std::nullopt;
    const size_t index = size_t(line - 1);
    const qsizetype start = m_utf16Starts[index];
    qsizetype end = index + 1 < m_utf16Starts.size() ? m_utf16Starts[index + 1] : m_utf16Length;
    // The line's bytes end with its break; a break's units are its bytes.
    const QByteArrayView bytes = utf8Line(line);
    qsizetype trailing = bytes.size();
    // A line "ab\r\n" that starts at unit 0 has its end moved from 4 to 2; a line with nothing but
    // its break gives an empty range.
    while (trailing > 0 && end > start && (bytes[trailing - 1] == '\r' || bytes[trailing - 1] == '\n'))
        --trailing, --end;
    return TextRange{start, end};
}

QByteArrayView LineTable::bytesFromLineOf(const MarkdownNode::SourceRange& range) const {
    const int line = range.start.line;
    if (line < 1 || line > lineCount()) return {};
    const size_t index = size_t(line - 1);
    const qsizetype lineEnd = index + 1 < m_utf8Starts.size() ? m_utf8Starts[index + 1] : m_utf8.size();
    // A column below 1 counts as 1. One past the line's end makes the length below negative, which
    // is raised to 0 and gives an empty view.
    const qsizetype from = std::min(m_utf8Starts[index] + std::max(range.start.column - 1, 0), m_utf8.size());
    return QByteArrayView(m_utf8).sliced(from, std::max<qsizetype>(lineEnd - from, 0));
}

QByteArrayView LineTable::utf8Line(int line) const {
    if (line < 1 || line > lineCount()) return {};
    const size_t index = size_t(line - 1);
    const qsizetype lineEnd = index + 1 < m_utf8Starts.size() ? m_utf8Starts[index + 1] : m_utf8.size();
    return QByteArrayView(m_utf8).sliced(m_utf8Starts[index], lineEnd - m_utf8Starts[index]);
}

} // namespace corvane
