#pragma once

// The Markdown document model: a whole text parsed by cmark-gfm with the table, strikethrough and
// task-list extensions (not the autolink one), smart punctuation off, walked as a tree of nodes with
// their source ranges.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct cmark_node;

namespace corvane {

class MarkdownDocument;

// One node of a parsed document; valid while its document lives.
class MarkdownNode {
public:
    enum class Kind {
        document,
        blockQuote,
        list,
        item,
        codeBlock,
        htmlBlock,
        paragraph,
        heading,
        thematicBreak,
        table,
        tableRow,
        tableCell,
        text,
        softBreak,
        lineBreak,
        code,
        htmlInline,
        emphasis,
        strong,
        strikethrough,
        link,
        image,
        other,
    };

    enum class Alignment { none, left, center, right };

    // 1-based line; 1-based column counted in UTF-8 bytes.
    struct Position {
        int line = 0;
        int column = 0;
        bool operator==(const Position&) const = default;
    };

    // The end is one past the node's last byte. Inline code spans include their backticks.
    struct SourceRange {
        Position start;
        Position end;
        bool operator==(const SourceRange&) const = default;
    };

    MarkdownNode() = default;

    bool isNull() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }

    Kind kind() const;
    MarkdownNode parent() const;
    MarkdownNode firstChild() const;
    MarkdownNode lastChild() const;
    MarkdownNode next() const;

    // Nothing for a node the parser gave no position (line breaks).
    std::optional<SourceRange> sourceRange() const;

    // Of a heading: 1 to 6.
    int headingLevel() const;
    // Of text, inline code, raw HTML (block or inline) and code blocks (the code).
    QString literal() const;
    // Of a fenced code block: its info string as written.
    QString fenceInfo() const;
    // Of a list.
    bool isOrdered() const;
    int listStart() const;
    // Of a list item: nothing for an item without a task box.
    std::optional<bool> taskChecked() const;
    // Of a table: one entry per column.
    QList<Alignment> tableAlignments() const;
    // Of a table row.
    bool isHeaderRow() const;
    // Of a link (destination) or an image (source).
    QString destination() const;
    QString title() const;
    // A link written as a target in angle brackets.
    bool isAutolink() const;

    bool operator==(const MarkdownNode&) const = default;

private:
    friend class MarkdownDocument;
    MarkdownNode(cmark_node* node, const MarkdownDocument* document)
        : m_node(node)
        , m_document(document) {}

    std::optional<SourceRange> reportedRange() const;
    SourceRange codeSpanRange(SourceRange reported) const;
    SourceRange autolinkRange() const;
    SourceRange linkRange(SourceRange reported) const;
    SourceRange strikethroughRange(SourceRange reported) const;

    cmark_node* m_node = nullptr;
    const MarkdownDocument* m_document = nullptr;
};

class MarkdownDocument {
public:
    // The most cells the tables of one text may hold once the parser has padded each row to its header's
    // width (a wide header over many short rows costs the product). Tables past it, in document order,
    // are read as plain text.
    static constexpr qint64 tableCellLimit = 100000;

    // Parses the whole UTF-8 text.
    explicit MarkdownDocument(QByteArray utf8);
    ~MarkdownDocument();
    MarkdownDocument(const MarkdownDocument&) = delete;
    MarkdownDocument& operator=(const MarkdownDocument&) = delete;

    MarkdownNode root() const { return MarkdownNode(m_root, this); }
    const QByteArray& source() const { return m_source; }

private:
    friend class MarkdownNode;
    // Byte offsets of the parser's positions, for the ranges the parser reports wrongly.
    qsizetype offset(MarkdownNode::Position position) const;
    MarkdownNode::Position position(qsizetype offset) const;
    const std::vector<qsizetype>& lineStarts() const;
    // The offsets of one "-" in the delimiter row of each table past the cell limit: the parser is given
    // an "x" there, so that the rows stay plain text.
    static std::vector<qsizetype> tablesPastLimit(const QByteArray& source);
    // The literal as written, where the parser was given an "x" for a "-".
    void restoreTableMarks(QByteArray& literal, qsizetype start) const;

    QByteArray m_source;
    std::vector<qsizetype> m_tableMarks;
    cmark_node* m_root = nullptr;
    mutable std::vector<qsizetype> m_lineStarts;
};

} // namespace corvane
