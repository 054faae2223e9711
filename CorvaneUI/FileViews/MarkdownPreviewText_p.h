#pragma once

// What the whole build and the incremental update share: the block renderer writing through a cursor.

#include "CorvaneUI/FileViews/MarkdownPreviewText.h"

#include <QTextBlockFormat>
#include <QTextCursor>

#include <optional>

class QTextFrame;
class QTextFrameFormat;

namespace corvane {

struct PreviewContext {
    // Of paragraphs at this level, within the enclosing frame or cell.
    double indent = 0;
    // After plain paragraphs; none: R(0.75 B).
    std::optional<double> spacing;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool muted = false;
    int listDepth = 0;
};

// Renders blocks at a cursor that stands at the start of an empty block ("fresh"), and leaves it at a
// fresh block after them. A paragraph ends with its block break; a frame or table begins at the fresh
// block, which is collapsed to no height, and its own trailing fresh block is removed when it closes.
class PreviewBuilder {
public:
    PreviewBuilder(const MarkdownPreviewText& style, QTextCursor cursor);

    void add(const MarkdownPreview::Block& block, const PreviewContext& context);
    void add(const QList<MarkdownPreview::Block>& blocks, const PreviewContext& context);
    void mark(int line);
    void setSpacingOfLastParagraph(double spacing);
    // A chunk's frame, opened at the fresh block; closed, it keeps its last fresh block, collapsed, so
    // that the space after its last paragraph stays inside it.
    QTextFrame* openChunk();
    // What the root holds before a chunk's first block: a block of one character, then the frame's start.
    static constexpr int chunkLead = 2;
    void closeChunk(QTextFrame* chunk);

    int position() const { return m_cursor.position(); }
    QTextCursor& cursor() { return m_cursor; }
    QList<MarkdownPreviewText::Mark> marks;
    QList<MarkdownPreviewText::Anchor> headings;

    // Whether the blocks give any text: an empty quote and a list without items give none.
    static bool yieldsText(const MarkdownPreview::Block& block);
    // A block that takes no room: before a frame, at the end of a frame or of the document.
    static void collapse(QTextCursor& cursor);
    static bool isCollapsed(const QTextBlock& block);
    static void setBlockChars(QTextCursor& cursor, const QTextCharFormat& format);
    // Writes a code, HTML or front matter block anew into the frame it was built in, a table's cells
    // into its table of as many rows and columns, or a quote into its bar's cell when that holds no
    // frame, which stays, with their marks and headings; false, changing nothing, where it cannot. Removing a
    // frame makes Qt look for frames through the whole document.
    bool refill(QTextFrame* box, const MarkdownPreview::Block& block);
    // Whether `refill` may take the block: a code, HTML or front matter block, a table or a quote.
    static bool refills(const MarkdownPreview::Block& block) {
        return std::holds_alternative<MarkdownPreview::Code>(block.kind) ||
               std::holds_alternative<MarkdownPreview::Html>(block.kind) ||
               std::holds_alternative<MarkdownPreview::FrontMatter>(block.kind) ||
               std::holds_alternative<MarkdownPreview::Table>(block.kind) ||
               std::holds_alternative<MarkdownPreview::Quote>(block.kind);
    }
    // Whether a chunk may begin with the block: it gives text, and no space above it of its own that
    // would otherwise merge with the space after the block before it.
    static bool mayStartChunk(const MarkdownPreview::Block& block);

private:
    using Runs = MarkdownPreview::Runs;

    double body() const { return m_style.bodySize(); }
    ThemeColor textColor(const PreviewContext& context) const;

    void paragraph(const Runs& runs, const PreviewContext& context);
    void heading(int level, const Runs& runs, const QString& anchor, const PreviewContext& context);
    // The lines a code, HTML or front matter block shows, the line of the first, their colour.
    struct Lines {
        QString text;
        int firstLine = 0;
        ThemeColor color;
    };
    std::optional<Lines> linesOf(const MarkdownPreview::Block& block) const;
    void code(const QString& text, int firstLine, const ThemeColor& color, const PreviewContext& context);
    void codeLines(const QString& text, int firstLine, const ThemeColor& color);
    void quote(const QList<MarkdownPreview::Block>& blocks, const PreviewContext& context);
    void list(const MarkdownPreview::List& list, const PreviewContext& context);
    void rule(const PreviewContext& context);
    void table(const MarkdownPreview::Table& table, const PreviewContext& context, int line);
    void moreRows(int line, int shown, int left, const PreviewContext& context);
    // Writes a cell's text into the cursor's cell, whose one block it formats.
    void cellText(const MarkdownPreview::Table& table, int row, int column, const ThemeColor& color);

    void runs(const Runs& runs, const QFont& font, const ThemeColor& color);
    void run(const MarkdownPreview::Run& run, const QFont& font, const ThemeColor& color);
    void image(const MarkdownPreview::Image& image, const QString& description,
               const std::optional<QString>& link, const QFont& font);
    void box(bool checked, const QFont& font);

    // Ends the current paragraph: the cursor moves to a fresh block.
    void endParagraph() { m_cursor.insertBlock(); }
    QTextFrame* openFrame(const QTextFrameFormat& format);
    // Leaves `frame`: its trailing fresh block removed, the cursor at the fresh block after it.
    void closeFrame(QTextFrame* frame);
    void trimFresh();
    // A one-cell table: the quote's bar, the rule under a heading, a thematic break.
    QTextFrame* openBox(const QTextTableCellFormat& cell, double leftMargin, double topMargin,
                        double bottomMargin);

    QTextBlockFormat blockFormat(const PreviewContext& context, double spacing) const;

    // Qt lays nested tables out in time exponential in their depth: quotes nested deeper than this,
    // and the rules inside them, are drawn without their own table.
    static constexpr int tableDepthLimit = 8;
    // The rows of a long table drawn as one table of its run.
    static constexpr int tableSliceRows = 50;
    bool mayNestTable() const { return m_tableDepth < tableDepthLimit; }

    const MarkdownPreviewText& m_style;
    QTextCursor m_cursor;
    int m_start;
    int m_tableDepth = 0;
    // Quotes and lists around the cursor; past `indentedDepth` they indent no further, so that the text
    // and the notice at the nesting limit stay in the column.
    int m_depth = 0;
    static constexpr int indentedDepth = 8;
};

} // namespace corvane
