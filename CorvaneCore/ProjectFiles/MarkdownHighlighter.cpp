/*
 * Turns Markdown text into a flat list of spans for colouring. The text goes into a line table
 * first, and the parser is given that table's UTF-8 bytes, so the line and byte column of a node
 * can be mapped back to an offset in the text by the same table. One walk over the tree then lets
 * each node append its spans, either over its full range or over a part found by looking at the
 * source bytes, such as a marker or a fence. A node without a source range adds nothing.
 */
#include "CorvaneCore/ProjectFiles/MarkdownHighlighter.h"

#include "CorvaneCore/ProjectFiles/LineTable.h"
#include "CorvaneCore/ProjectFiles/MarkdownDocument.h"

#include <QByteArrayView>

namespace corvane {

namespace {

using Element = MarkdownSpan::Element;
using Kind = MarkdownNode::Kind;

// Only spaces count; a tab ends the run. A line of nothing but spaces gives its full size, so
// callers compare the result with the size before using it as an index.
qsizetype leadingSpaceCount(QByteArrayView bytes) {
    qsizetype count = 0;
    while (count < bytes.size() && bytes[count] == ' ')
        ++count;
    return count;
}

bool isAsciiDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

// Walks the tree in document order, each node before its children, without recursion: nesting as deep
// as the text makes it costs no stack.
class SpanWalker {
public:
    explicit SpanWalker(const QString& text)
        : m_lines(text) {}

    const LineTable& lines() const { return m_lines; }

    QList<MarkdownSpan> walk(const MarkdownNode& root) {
        MarkdownNode node = root;
        while (node) {
            const bool descend = visit(node);
            if (descend && node.firstChild()) {
                node = node.firstChild();
                continue;
            }
            // Climbs to the nearest ancestor that has a next sibling. The test against the root
            // keeps the walk from leaving the subtree it was given.
            while (node && node != root && !node.next())
                node = node.parent();
            if (!node || node == root) break;
            node = node.next();
        }
        // Moves the list out, so a walker serves one walk.
        return std::move(m_spans);
    }

private:
    // Adds the node's own spans; answers whether its children are walked.
    bool visit(const MarkdownNode& node) {
        switch (node.kind()) {
        case Kind::heading:
            add(node, MarkdownSpan::Kind(Element::heading, node.headingLevel()));
            addHeadingMarker(node);
            return true;
        case Kind::codeBlock:
            add(node, Element::codeBlock);
            addCodeFences(node);
            return false;
        case Kind::blockQuote:
            add(node, Element::blockQuote);
            return true;
        case Kind::item:
            addListMarker(node);
            return true;
        case Kind::thematicBreak:
            add(node, Element::thematicBreak);
            return false;
        case Kind::htmlBlock:
        case Kind::htmlInline:
            add(node, Element::html);
            return false;
        case Kind::emphasis:
            add(node, Element::emphasis);
            return true;
        case Kind::strong:
            add(node, Element::strong);
            return true;
        case Kind::strikethrough:
            add(node, Element::strikethrough);
            return true;
        case Kind::code:
            add(node, Element::inlineCode);
            return false;
        case Kind::link:
            add(node, Element::link);
            addLinkDestination(node);
            return true;
        case Kind::image:
            add(node, Element::image);
            // The children form the alternative text, which gets no spans of its own inside the
            // image.
            return false;
        case Kind::table:
            addTableDelimiter(node);
            return true;
        default:
            return true;
        }
    }

    void addSpan(qsizetype start, qsizetype end, MarkdownSpan::Kind kind) {
        // Drops empty and reversed ranges, so callers can pass computed ends unchecked. For the
        // link "[a]" the part behind the bracket would run from 3 to 3 and is skipped here.
        if (end > start) m_spans.append(MarkdownSpan{start, end - start, kind});
    }

    void addLine(int line, MarkdownSpan::Kind kind) {
        if (const std::optional<TextRange> range = m_lines.lineRange(line))
            addSpan(range->start, range->end, kind);
    }

    qsizetype offset(const MarkdownNode::Position& position) const {
        return m_lines.offset(position.line, position.column);
    }

    void add(const MarkdownNode& node, MarkdownSpan::Kind kind) {
        if (const auto range = node.sourceRange()) addSpan(offset(range->start), offset(range->end), kind);
    }

    // A heading opened by "#" has that run marked: "## Title" gives two units from its start. Any
    // other heading over several lines is taken as underlined, and its last line is the marker.
    void addHeadingMarker(const MarkdownNode& heading) {
        const auto range = heading.sourceRange();
        if (!range) return;
        const QByteArrayView bytes = m_lines.bytesFromLineOf(*range);
        if (bytes.startsWith('#')) {
            qsizetype run = 0;
            while (run < bytes.size() && bytes[run] == '#')
                ++run;
            const qsizetype start = offset(range->start);
            addSpan(start, start + run, Element::headingMarker);
        } else if (range->end.line > range->start.line) {
            addLine(range->end.column < 2 ? range->end.line - 1 : range->end.line, Element::headingMarker);
        }
    }

    void addCodeFences(const MarkdownNode& block) {
        const auto range = block.sourceRange();
        if (!range) return;
        const QByteArrayView first = m_lines.bytesFromLineOf(*range);
        const qsizetype indent = leadingSpaceCount(first);
        // A block with neither a backtick nor a tilde behind its leading spaces is indented code
        // and has no fences to mark.
        if (indent >= first.size() || (first[indent] != '`' && first[indent] != '~')) return;
        const char fence = first[indent];
        addLine(range->start.line, Element::codeFence);
        const int lastLine = range->end.column <= 1 ? range->end.line - 1 : range->end.line;
        // A block of one line has only its opening fence, already added above.
        if (lastLine <= range->start.line) return;
        const QByteArrayView last = m_lines.utf8Line(lastLine);
        const qsizetype lastIndent = leadingSpaceCount(last);
        // A block left open until the end of the text has no closing fence, so its last line is
        // marked only when it begins with the character of the opening one.
        if (lastIndent < last.size() && last[lastIndent] == fence) addLine(lastLine, Element::codeFence);
    }

    void addListMarker(const MarkdownNode& item) {
        const auto range = item.sourceRange();
        if (!range) return;
        const QByteArrayView bytes = m_lines.bytesFromLineOf(*range);
        if (bytes.isEmpty()) return;
        qsizetype marker = 0;
        if (bytes[0] == '*' || bytes[0] == '+' || bytes[0] == '-') {
            marker = 1;
        } else {
            qsizetype digits = 0;
            while (digits < bytes.size() && isAsciiDigit(bytes[digits]))
                ++digits;
            // Digits count as a marker only with "." or ")" behind them: "12." gives two digits
            // and a marker of 3.
            if (digits == 0 || digits >= bytes.size() || (bytes[digits] != '.' && bytes[digits] != ')'))
                return;
            marker = digits + 1;
        }
        // A task box adds a space and three characters: "- [x]" is 1 + 4 = 5. The minimum keeps
        // the marker within the bytes at hand.
        if (item.taskChecked().has_value()) marker = std::min(marker + 4, bytes.size());
        // The marker is ASCII: its bytes are its units.
        const qsizetype start = offset(range->start);
        addSpan(start, start + marker, Element::listMarker);
    }

    void addLinkDestination(const MarkdownNode& link) {
        const auto range = link.sourceRange();
        if (!range) return;
        const qsizetype start = offset(range->start);
        const qsizetype end = offset(range->end);
        if (end <= start) return;
        if (isAutolink(link)) {
            addSpan(start, end, Element::linkDestination);
            return;
        }
        std::optional<MarkdownNode::SourceRange> last;
        // Line breaks have no range, so the last child that has one marks the end of the link
        // text.
        for (MarkdownNode child = link.firstChild(); child; child = child.next())
            if (const auto childRange = child.sourceRange()) last = childRange;
        if (!last) return;
        const qsizetype lastStart = offset(last->start);
        const qsizetype lastEnd = offset(last->end);
        if (lastEnd <= lastStart) return;
        // Behind the "]" that closes the link text.
        addSpan(lastEnd + 1, end, Element::linkDestination);
    }

    // Written in angle brackets, or a link whose only text is its own destination.
    static bool isAutolink(const MarkdownNode& link) {
        if (link.isAutolink()) return true;
        const QString destination = link.destination();
        const MarkdownNode child = link.firstChild();
        return !destination.isEmpty() && child && !child.next() && child.kind() == Kind::text &&
               child.literal() == destination;
    }

    void addTableDelimiter(const MarkdownNode& table) {
        // A table starts at its header row, and the delimiter row is the line right below it.
        if (const auto range = table.sourceRange()) addLine(range->start.line + 1, Element::tableDelimiter);
    }

    LineTable m_lines;
    QList<MarkdownSpan> m_spans;
};

} // namespace

const QSet<QString>& MarkdownHighlighter::markdownExtensions() {
    static const QSet<QString> extensions{"md", "markdown", "mdown", "mkd", "mdx", "mdc"};
    return extensions;
}

bool MarkdownHighlighter::isMarkdown(const QString& path) {
    // Only the part behind the last slash is searched, so a dot in a folder name does not count.
    // "docs/README.MD" gives "md" and matches, as does a file named just ".md".
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && markdownExtensions().contains(name.mid(dot + 1).toLower());
}

QList<MarkdownSpan> MarkdownHighlighter::spans(const QString& text) {
    SpanWalker walker(text);
    // The walker comes first because the document is parsed from its bytes. The document stays
    // alive through the walk, as its nodes are valid no longer than that.
    const MarkdownDocument document(walker.lines().utf8());
    return walker.walk(document.root());
}

} // namespace corvane
