#pragma once

#include "CorvaneCore/ProjectFiles/MarkdownDocument.h"
#include "CorvaneModel/Foundation/SearchText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// Converts the parser's positions (lines and UTF-8 byte columns) of one text into UTF-16 offsets. A line
// break is a carriage return plus line feed, a carriage return or a line feed.
class LineTable {
public:
    explicit LineTable(const QString& text);

    const QByteArray& utf8() const { return m_utf8; }
    qsizetype utf16Length() const { return m_utf16Length; }
    qsizetype lineCount() const { return qsizetype(m_utf8Starts.size()); }

    // 1-based line and byte column. Constant time on a line of ASCII alone.
    qsizetype offset(int line, int column) const;
    // The line without its line break; nothing for a line that does not exist.
    std::optional<TextRange> lineRange(int line) const;
    // From the range's start to the end of its line, the line break included.
    QByteArrayView bytesFromLineOf(const MarkdownNode::SourceRange& range) const;
    // The line's bytes with its line break; none for a line that does not exist.
    QByteArrayView utf8Line(int line) const;

private:
    explicit LineTable(QByteArray utf8);

    QByteArray m_utf8;
    std::vector<qsizetype> m_utf8Starts;
    std::vector<qsizetype> m_utf16Starts;
    std::vector<bool> m_asciiOnly;
    qsizetype m_utf16Length = 0;
};

} // namespace corvane
