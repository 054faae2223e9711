// Feeds arbitrary text to the Markdown model, the editor's highlighter and the preview's parsing. Besides
// crashes and sanitizer reports it stops on a node whose source range lies outside the text or runs
// backwards, a span outside the text or empty, a preview block whose lines lie outside the text's, and a
// preview that differs from a second parse of the same text.

#include "CorvaneCore/ProjectFiles/MarkdownDocument.h"
#include "CorvaneCore/ProjectFiles/MarkdownHighlighter.h"
#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QList>

using namespace corvane;
using fuzz::check;

namespace {

// As the parser counts them: a line ends at CR LF, at CR and at LF.
int lineCount(const QByteArray& bytes) {
    // Starting at one gives empty text one line and counts the empty line after a final line end:
    // "a\n" has two.
    int lines = 1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Stepping onto the LF counts the pair once: "a\r\nb" has two lines, "a\n\rb" three.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        if (bytes[i] == '\n' || bytes[i] == '\r') ++lines;
    }
    return lines;
}

// Walks the tree with a list as its stack, so deep nesting costs no call depth here. Each check
// concerns one node or one parent link, so visiting the last child first does no harm.
void walkDocument(const QByteArray& bytes) {
    const MarkdownDocument document(bytes);
    const int lines = lineCount(bytes);
    QList<MarkdownNode> pending{document.root()};
    int visited = 0;
    // At most 99999 nodes are looked at; the rest of a larger tree goes unchecked, without a
    // failure.
    while (!pending.isEmpty() && ++visited < 100000) {
        const MarkdownNode node = pending.takeLast();
        if (const auto range = node.sourceRange()) {
            check(range->start.line >= 1 && range->end.line <= lines + 1, "range lines", bytes);
            // Columns matter only within one line: 2:5 to 3:1 passes, 2:5 to 2:4 stops. Equal ends
            // pass.
            check(range->start.line < range->end.line ||
                      (range->start.line == range->end.line && range->start.column <= range->end.column),
                  "range order", bytes);
        }
        // Apart from the heading level, these values are read only so that a crash or a sanitizer
        // report can show.
        switch (node.kind()) {
        case MarkdownNode::Kind::heading:
            check(node.headingLevel() >= 1 && node.headingLevel() <= 6, "heading level", bytes);
            break;
        case MarkdownNode::Kind::codeBlock:
            (void)node.fenceInfo();
            (void)node.literal();
            break;
        case MarkdownNode::Kind::list:
            (void)node.isOrdered();
            (void)node.listStart();
            break;
        case MarkdownNode::Kind::item:
            (void)node.taskChecked();
            break;
        case MarkdownNode::Kind::table:
            (void)node.tableAlignments();
            break;
        case MarkdownNode::Kind::tableRow:
            (void)node.isHeaderRow();
            break;
        case MarkdownNode::Kind::link:
        case MarkdownNode::Kind::image:
            (void)node.destination();
            (void)node.title();
            (void)node.isAutolink();
            break;
        default:
            (void)node.literal();
        }
        for (MarkdownNode child = node.firstChild(); child; child = child.next()) {
            check(child.parent() == node, "parent", bytes);
            pending.append(child);
        }
    }
}

void checkPreview(const QString& text, const QByteArray& bytes) {
    // Counted in UTF-16 units, not bytes. Longer text skips the checks of front matter, slug and
    // paths too.
    if (text.size() > MarkdownPreview::sizeLimit) return;
    const MarkdownPreview preview = MarkdownPreview::parsing(text);
    const int lines = int(MarkdownPreview::lineStarts(text).size());
    // The pointers lead into `preview`, which is const and outlives the loop.
    QList<const MarkdownPreview::Block*> pending;
    for (const auto& block : preview.blocks)
        pending.append(&block);
    while (!pending.isEmpty()) {
        const MarkdownPreview::Block* block = pending.takeLast();
        // Lines count from 1 and both ends are included, so a one-line block has first equal to
        // last. Unlike the document's ranges, no extra line is allowed.
        check(block->lines.first >= 1 && block->lines.first <= block->lines.last &&
                  block->lines.last <= lines,
              "block lines", bytes);
        if (const auto* quote = std::get_if<MarkdownPreview::Quote>(&block->kind)) {
            for (const auto& inner : quote->blocks)
                pending.append(&inner);
        } else if (const auto* list = std::get_if<MarkdownPreview::List>(&block->kind)) {
            for (const auto& item : list->items)
                for (const auto& inner : item.blocks)
                    pending.append(&inner);
        } else if (const auto* table = std::get_if<MarkdownPreview::Table>(&block->kind)) {
            // The alignments set the width: with three of them, the head and each row need three
            // cells.
            check(table->head.size() == table->alignments.size(), "table head width", bytes);
            for (const auto& row : table->rows)
                check(row.size() == table->alignments.size(), "table row width", bytes);
        } else if (const auto* paragraph = std::get_if<MarkdownPreview::Paragraph>(&block->kind)) {
            check(!paragraph->runs.isEmpty(), "empty paragraph", bytes);
        }
    }
    check(MarkdownPreview::parsing(text) == preview, "second parse", bytes);
    for (const QString& source : preview.imageSources()) {
        if (const auto path = MarkdownPreview::machineImagePath(source, QStringLiteral("/home/me/notes")))
            check(path->startsWith(u'/'), "image path not absolute", bytes);
    }
    const auto split = MarkdownPreview::splitFrontMatter(text);
    // The rest must keep as many lines as the whole text, so that a line number means the same in
    // both.
    check(MarkdownPreview::lineStarts(split.rest).size() == lines, "front matter blanking", bytes);
    (void)MarkdownPreview::slug(text.left(512));
    // The leading slash makes even empty text an absolute path, and settling something like
    // "/../.." must leave it absolute.
    check(MarkdownPreview::lexicallySettled(u'/' + text.left(512)).startsWith(u'/'), "settled", bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    walkDocument(bytes);

    // Invalid UTF-8 becomes replacement characters here, so the highlighter and the preview may
    // see other text than the document, which gets the raw bytes.
    const QString text = QString::fromUtf8(bytes);
    if (text.size() <= MarkdownHighlighter::sizeLimit) {
        // Spans count UTF-16 units: in a text of 10, location 7 with length 3 passes and with
        // length 4 stops.
        for (const MarkdownSpan& span : MarkdownHighlighter::spans(text))
            check(span.location >= 0 && span.length >= 1 && span.location + span.length <= text.size(),
                  "span", bytes);
    }
    checkPreview(text, bytes);
    return 0;
}
