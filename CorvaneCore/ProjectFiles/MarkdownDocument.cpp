#include "CorvaneCore/ProjectFiles/MarkdownDocument.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <mutex>

// Node types that the extensions register at run time; the library exports them without a header.
extern "C" {
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace corvane {

namespace {

struct GfmExtensions {
    cmark_syntax_extension* table;
    cmark_syntax_extension* strikethrough;
    cmark_syntax_extension* tasklist;
};

const GfmExtensions& gfmExtensions() {
    static const GfmExtensions found = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return GfmExtensions{cmark_find_syntax_extension("table"),
                             cmark_find_syntax_extension("strikethrough"),
                             cmark_find_syntax_extension("tasklist")};
    }();
    return found;
}

cmark_node* parseMarkdown(const QByteArray& source) {
    const GfmExtensions& found = gfmExtensions();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS);
    {
        // Attaching an inline extension writes the library's global table of special characters.
        static std::mutex attaching;
        const std::lock_guard lock(attaching);
        for (cmark_syntax_extension* extension : {found.table, found.strikethrough, found.tasklist})
            if (extension) cmark_parser_attach_syntax_extension(parser, extension);
    }
    cmark_parser_feed(parser, source.constData(), size_t(source.size()));
    cmark_node* root = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    return root;
}

QString fromCString(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

MarkdownDocument::MarkdownDocument(QByteArray utf8)
    : m_source(std::move(utf8))
    , m_tableMarks(tablesPastLimit(m_source)) {
    if (m_tableMarks.empty()) {
        m_root = parseMarkdown(m_source);
        return;
    }
    QByteArray parsed = m_source;
    for (const qsizetype mark : m_tableMarks)
        parsed[mark] = 'x';
    m_root = parseMarkdown(parsed);
}

void MarkdownDocument::restoreTableMarks(QByteArray& literal, qsizetype start) const {
    for (auto mark = std::lower_bound(m_tableMarks.begin(), m_tableMarks.end(), start);
         mark != m_tableMarks.end() && *mark - start < literal.size(); ++mark)
        if (literal[*mark - start] == 'x') literal[*mark - start] = '-';
}

MarkdownDocument::~MarkdownDocument() {
    cmark_node_free(m_root);
}

// Lines end at a carriage return plus line feed, a carriage return or a line feed, as the parser's do.
const std::vector<qsizetype>& MarkdownDocument::lineStarts() const {
    if (m_lineStarts.empty()) {
        m_lineStarts.push_back(0);
        const char* data = m_source.constData();
        for (qsizetype i = 0; i < m_source.size(); ++i) {
            if (data[i] == '\r' && i + 1 < m_source.size() && data[i + 1] == '\n') ++i;
            if (data[i] == '\n' || data[i] == '\r') m_lineStarts.push_back(i + 1);
        }
    }
    return m_lineStarts;
}

qsizetype MarkdownDocument::offset(MarkdownNode::Position position) const {
    const std::vector<qsizetype>& starts = lineStarts();
    if (position.line < 1) return 0;
    if (size_t(position.line) > starts.size()) return m_source.size();
    return std::clamp<qsizetype>(starts[size_t(position.line - 1)] + position.column - 1, 0, m_source.size());
}

MarkdownNode::Position MarkdownDocument::position(qsizetype offset) const {
    const std::vector<qsizetype>& starts = lineStarts();
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    const auto line = after - starts.begin();
    return {int(line), int(offset - starts[size_t(line - 1)] + 1)};
}

MarkdownNode::Kind MarkdownNode::kind() const {
    const cmark_node_type type = cmark_node_get_type(m_node);
    switch (type) {
    case CMARK_NODE_DOCUMENT:
        return Kind::document;
    case CMARK_NODE_BLOCK_QUOTE:
        return Kind::blockQuote;
    case CMARK_NODE_LIST:
        return Kind::list;
    case CMARK_NODE_ITEM:
        return Kind::item;
    case CMARK_NODE_CODE_BLOCK:
        return Kind::codeBlock;
    case CMARK_NODE_HTML_BLOCK:
        return Kind::htmlBlock;
    case CMARK_NODE_PARAGRAPH:
        return Kind::paragraph;
    case CMARK_NODE_HEADING:
        return Kind::heading;
    case CMARK_NODE_THEMATIC_BREAK:
        return Kind::thematicBreak;
    case CMARK_NODE_TEXT:
        return Kind::text;
    case CMARK_NODE_SOFTBREAK:
        return Kind::softBreak;
    case CMARK_NODE_LINEBREAK:
        return Kind::lineBreak;
    case CMARK_NODE_CODE:
        return Kind::code;
    case CMARK_NODE_HTML_INLINE:
        return Kind::htmlInline;
    case CMARK_NODE_EMPH:
        return Kind::emphasis;
    case CMARK_NODE_STRONG:
        return Kind::strong;
    case CMARK_NODE_LINK:
        return Kind::link;
    case CMARK_NODE_IMAGE:
        return Kind::image;
    default:
        break;
    }
    if (type == CMARK_NODE_TABLE) return Kind::table;
    if (type == CMARK_NODE_TABLE_ROW) return Kind::tableRow;
    if (type == CMARK_NODE_TABLE_CELL) return Kind::tableCell;
    if (type == CMARK_NODE_STRIKETHROUGH) return Kind::strikethrough;
    return Kind::other;
}

MarkdownNode MarkdownNode::parent() const {
    return MarkdownNode(cmark_node_parent(m_node), m_document);
}

MarkdownNode MarkdownNode::firstChild() const {
    return MarkdownNode(cmark_node_first_child(m_node), m_document);
}

MarkdownNode MarkdownNode::lastChild() const {
    return MarkdownNode(cmark_node_last_child(m_node), m_document);
}

MarkdownNode MarkdownNode::next() const {
    return MarkdownNode(cmark_node_next(m_node), m_document);
}

// The parser's own positions: inclusive ends, made exclusive here.
std::optional<MarkdownNode::SourceRange> MarkdownNode::reportedRange() const {
    const int startLine = cmark_node_get_start_line(m_node);
    if (startLine <= 0) return std::nullopt;
    return SourceRange{{startLine, cmark_node_get_start_column(m_node)},
                       {cmark_node_get_end_line(m_node), cmark_node_get_end_column(m_node) + 1}};
}

// The parser reports some inline ranges wrongly, and they are mended from the source: a code span's
// range leaves out its backticks (and its end is off on a later line inside a container); an autolink's
// columns leave out the offsets of its line and container; a link or image whose text spans lines starts
// on the line of its closing bracket; a strikethrough's end stays on its first line.
std::optional<MarkdownNode::SourceRange> MarkdownNode::sourceRange() const {
    std::optional<SourceRange> range = reportedRange();
    if (!range) return range;
    switch (kind()) {
    case Kind::code:
        range = codeSpanRange(*range);
        break;
    case Kind::link:
    case Kind::image:
        range = isAutolink() ? autolinkRange() : linkRange(*range);
        break;
    case Kind::strikethrough:
        range = strikethroughRange(*range);
        break;
    default:
        break;
    }
    // The parser ends the document of an empty text before it starts (at line 0), and a range it reports
    // wrongly may stay so: an empty range, never a backwards one.
    if (range->end.line < range->start.line ||
        (range->end.line == range->start.line && range->end.column < range->start.column))
        range->end = range->start;
    return range;
}

// A strikethrough ends with the tilde run that follows its last child, as long as the run that opened it.
// Strikethroughs ending together are walked down to the innermost's last child and closed from there out,
// without recursion.
MarkdownNode::SourceRange MarkdownNode::strikethroughRange(SourceRange range) const {
    std::vector<std::pair<MarkdownNode, SourceRange>> chain{{*this, range}};
    std::optional<Position> end;
    for (;;) {
        MarkdownNode last;
        std::optional<SourceRange> lastRange;
        for (MarkdownNode child = chain.back().first.firstChild(); child; child = child.next())
            if (std::optional<SourceRange> childRange = child.reportedRange()) {
                last = child;
                lastRange = childRange;
            }
        if (!last) break;
        const Kind lastKind = last.kind();
        if (lastKind == Kind::strikethrough) {
            chain.emplace_back(last, *lastRange);
            continue;
        }
        // Only a code span's reported end misses part of it; the other inlines' ends hold.
        end = lastKind == Kind::code ? last.codeSpanRange(*lastRange).end : lastRange->end;
        break;
    }
    if (!end) return range;
    const QByteArray& source = m_document->source();
    const auto tildes = [&](qsizetype at) {
        qsizetype run = 0;
        while (at + run < source.size() && source[at + run] == '~')
            ++run;
        return run;
    };
    for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
        const qsizetype opening = tildes(m_document->offset(level->second.start));
        const qsizetype at = m_document->offset(*end);
        if (opening == 0 || tildes(at) < opening) return range;
        end = m_document->position(at + opening);
    }
    return SourceRange{range.start, *end};
}

MarkdownNode::SourceRange MarkdownNode::codeSpanRange(SourceRange range) const {
    const QByteArray& source = m_document->source();
    const qsizetype contentStart = m_document->offset(range.start);
    qsizetype open = contentStart;
    while (open > 0 && source[open - 1] == '`')
        --open;
    // An escaped backtick before the opening run is not part of it.
    if (open < contentStart && open > 0 && source[open - 1] == '\\') ++open;
    const qsizetype ticks = contentStart - open;
    if (ticks == 0) return range;
    // The closing run is the first run of exactly as many backticks.
    for (qsizetype at = contentStart; at < source.size();) {
        if (source[at] != '`') {
            ++at;
            continue;
        }
        qsizetype run = at;
        while (run < source.size() && source[run] == '`')
            ++run;
        if (run - at == ticks) return SourceRange{m_document->position(open), m_document->position(run)};
        at = run;
    }
    return range;
}

MarkdownNode::SourceRange MarkdownNode::autolinkRange() const {
    const SourceRange inner = *firstChild().reportedRange();
    return SourceRange{{inner.start.line, inner.start.column - 1}, {inner.end.line, inner.end.column + 1}};
}

// A link's start follows its first positioned child's, which for a link or image inside it follows that
// one's first child: the chain is walked down and the starts settled from its foot up, so that images
// nested as deep as the text makes them cost no stack.
MarkdownNode::SourceRange MarkdownNode::linkRange(SourceRange range) const {
    struct Level {
        MarkdownNode node;
        SourceRange range;
    };
    std::vector<Level> chain{{*this, range}};
    std::optional<SourceRange> foot;
    for (;;) {
        MarkdownNode child = chain.back().node.firstChild();
        std::optional<SourceRange> childRange;
        while (child && !(childRange = child.reportedRange()))
            child = child.next();
        if (!child) break;
        const Kind childKind = child.kind();
        if ((childKind == Kind::link || childKind == Kind::image) && !child.isAutolink()) {
            chain.push_back({child, *childRange});
            continue;
        }
        foot = child.sourceRange();
        break;
    }
    const QByteArray& source = m_document->source();
    for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
        if (foot && foot->start.line < level->range.start.line) {
            const Position moved{foot->start.line, level->range.start.column};
            const qsizetype at = m_document->offset(moved);
            if (at < source.size() && (source[at] == '[' || source[at] == '!')) {
                level->range.start = moved;
            } else {
                // The column misses the bracket (a quote marker without its blank): the bracket is the
                // byte before the text, with an image's "!" before it.
                qsizetype open = m_document->offset(foot->start) - 1;
                if (open >= 0 && open < source.size() && source[open] == '[') {
                    if (level->node.kind() == Kind::image && open > 0 && source[open - 1] == '!') --open;
                    level->range.start = m_document->position(open);
                }
            }
        }
        foot = level->range;
    }
    return *foot;
}

int MarkdownNode::headingLevel() const {
    return cmark_node_get_heading_level(m_node);
}

QString MarkdownNode::literal() const {
    if (!m_document->m_tableMarks.empty() && kind() == Kind::text) {
        if (const std::optional<SourceRange> range = reportedRange()) {
            QByteArray bytes(cmark_node_get_literal(m_node));
            m_document->restoreTableMarks(bytes, m_document->offset(range->start));
            return QString::fromUtf8(bytes);
        }
    }
    return fromCString(cmark_node_get_literal(m_node));
}

QString MarkdownNode::fenceInfo() const {
    return fromCString(cmark_node_get_fence_info(m_node));
}

bool MarkdownNode::isOrdered() const {
    return cmark_node_get_list_type(m_node) == CMARK_ORDERED_LIST;
}

int MarkdownNode::listStart() const {
    return cmark_node_get_list_start(m_node);
}

std::optional<bool> MarkdownNode::taskChecked() const {
    const cmark_syntax_extension* tasklist = gfmExtensions().tasklist;
    if (!tasklist || cmark_node_get_syntax_extension(m_node) != tasklist) return std::nullopt;
    return cmark_gfm_extensions_get_tasklist_item_checked(m_node);
}

QList<MarkdownNode::Alignment> MarkdownNode::tableAlignments() const {
    const int columns = cmark_gfm_extensions_get_table_columns(m_node);
    const uint8_t* written = cmark_gfm_extensions_get_table_alignments(m_node);
    QList<Alignment> alignments;
    alignments.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        switch (written ? written[i] : 0) {
        case 'l':
            alignments.append(Alignment::left);
            break;
        case 'c':
            alignments.append(Alignment::center);
            break;
        case 'r':
            alignments.append(Alignment::right);
            break;
        default:
            alignments.append(Alignment::none);
        }
    }
    return alignments;
}

bool MarkdownNode::isHeaderRow() const {
    return cmark_gfm_extensions_get_table_row_is_header(m_node) != 0;
}

QString MarkdownNode::destination() const {
    return fromCString(cmark_node_get_url(m_node));
}

QString MarkdownNode::title() const {
    return fromCString(cmark_node_get_title(m_node));
}

bool MarkdownNode::isAutolink() const {
    if (kind() != Kind::link) return false;
    const MarkdownNode child = firstChild();
    if (!child || child.next() || child.kind() != Kind::text) return false;
    const std::optional<SourceRange> inner = child.reportedRange();
    if (!inner) return false;
    const QByteArray& source = m_document->source();
    const qsizetype before = m_document->offset(inner->start) - 1;
    const qsizetype after = m_document->offset(inner->end);
    return before >= 0 && after < source.size() && source[before] == '<' && source[after] == '>';
}

} // namespace corvane
