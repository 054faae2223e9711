// Building the preview model from Markdown text: front matter held apart, the rest parsed and walked
// into blocks and runs, headings given anchors.

#include "CorvaneCore/ProjectFiles/MarkdownDocument.h"
#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"
#include "CorvaneCore/ProjectFiles/MarkdownPreview_p.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <vector>

namespace corvane {

namespace {

using Block = MarkdownPreview::Block;
using Kind = MarkdownNode::Kind;
using Lines = MarkdownPreview::Lines;
using Run = MarkdownPreview::Run;
using Runs = MarkdownPreview::Runs;
using Style = MarkdownPreview::Style;
using StyleFlag = MarkdownPreview::StyleFlag;

// A line without one final carriage return, then without trailing spaces and tabs.
QStringView bareFenceLine(QStringView line) {
    // The carriage return goes first: in "--- \r" it stands behind the space and would stop the
    // loop below at once.
    if (line.endsWith(u'\r')) line.chop(1);
    while (line.endsWith(u' ') || line.endsWith(u'\t'))
        line.chop(1);
    return line;
}

std::optional<QString> codeLanguage(const QString& info) {
    QString trimmed = detail::trimmedHorizontally(info);
    // A blank info string means no language rather than an empty one. Otherwise the string is not
    // cut at its first word.
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// An unclosed comment drops the rest.
QString withoutComments(const QString& html) {
    // Copies the stretches between comments: in "a<!--b-->c" the opening is at 1 and the closing
    // at 6, so copying resumes at 9 and the result is "ac".
    QString kept;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = html.indexOf(u"<!--", from);
        if (open < 0) {
            kept += QStringView(html).sliced(from);
            break;
        }
        kept += QStringView(html).sliced(from, open - from);
        // The search starts behind the four characters of the opening, so its own dashes cannot
        // serve as part of the closing mark.
        const qsizetype close = html.indexOf(u"-->", open + 4);
        if (close < 0) break;
        from = close + 3;
    }
    return kept;
}

// Case and spaces are ignored, so "<BR />" matches. A tag with attributes does not, and
// collectInlines keeps it as raw HTML.
bool isLineBreakTag(const QString& html) {
    QString compact = html.toLower();
    compact.remove(u' ');
    return compact == u"<br>" || compact == u"<br/>";
}

bool isLineBreakRun(const Run& run) {
    return run.text.size() == 1 && run.text[0] == QChar(0x2028);
}

// Joins neighbouring runs of equal style and link, so "a" followed by "b" is stored as one run
// "ab". Images and line breaks stay runs of their own; inlineRuns needs the latter to trim breaks
// from the ends. An empty run is dropped unless it carries an image, which must show even without
// alternative text.
void appendRun(Run run, Runs& runs) {
    if (run.text.isEmpty() && !run.image) return;
    if (!runs.isEmpty()) {
        Run& last = runs.last();
        if (!last.image && !run.image && last.style == run.style && last.link == run.link &&
            !isLineBreakRun(last) && !isLineBreakRun(run)) {
            last.text += run.text;
            return;
        }
    }
    runs.append(std::move(run));
}

// The alternative text of an image: the literal text of its descendants, line breaks as spaces.
QString alternativeText(const MarkdownNode& node) {
    // Goes through the descendants by parent and sibling links, with no stack, so markup inside
    // the brackets gives only its text: "a *b*" becomes "a b".
    QString text;
    MarkdownNode current = node.firstChild();
    while (current) {
        switch (current.kind()) {
        case Kind::text:
        case Kind::code:
        case Kind::htmlInline:
            text += current.literal();
            break;
        case Kind::softBreak:
        case Kind::lineBreak:
            text += u' ';
            break;
        default:
            break;
        }
        if (current.firstChild()) {
            current = current.firstChild();
            continue;
        }
        // Stops at the image itself, or the text behind the image would be read as part of it.
        while (current && current != node && !current.next())
            current = current.parent();
        if (!current || current == node) break;
        current = current.next();
    }
    return text;
}

// One open container of the inline walk: the child to visit next, and the style and link that its
// children inherit.
struct InlineLevel {
    MarkdownNode next;
    Style style;
    std::optional<QString> link;
};

// Inline content, walked with a stack of its own: emphasis can nest as deep as the text makes it.
void collectInlines(const MarkdownNode& node, Runs& runs, std::vector<InlineLevel>& stack) {
    // The stack is shared between calls to keep its storage, so whatever it holds is cleared
    // before the first level goes in.
    stack.clear();
    stack.push_back({node.firstChild(), {}, std::nullopt});
    while (!stack.empty()) {
        InlineLevel& level = stack.back();
        if (!level.next) {
            stack.pop_back();
            continue;
        }
        const MarkdownNode child = level.next;
        // Advances before anything is pushed, so that once the inner level is used up, this one
        // goes on with the following sibling.
        level.next = child.next();
        // `level` is not used after a push, which may move it.
        const auto enter = [&](Style style, std::optional<QString> link) {
            InlineLevel inner{child.firstChild(), style, std::move(link)};
            stack.push_back(std::move(inner));
        };
        switch (child.kind()) {
        case Kind::text:
            appendRun(Run{child.literal(), level.style, level.link, std::nullopt}, runs);
            break;
        case Kind::softBreak:
            appendRun(Run{QStringLiteral(" "), level.style, level.link, std::nullopt}, runs);
            break;
        case Kind::lineBreak:
            appendRun(Run{MarkdownPreview::lineBreak(), level.style, level.link, std::nullopt}, runs);
            break;
        case Kind::code:
            appendRun(Run{child.literal(), level.style | StyleFlag::code, level.link, std::nullopt}, runs);
            break;
        case Kind::emphasis:
            enter(level.style | StyleFlag::emphasis, level.link);
            break;
        case Kind::strong:
            enter(level.style | StyleFlag::strong, level.link);
            break;
        case Kind::strikethrough:
            enter(level.style | StyleFlag::strikethrough, level.link);
            break;
        case Kind::link: {
            QString destination = child.destination();
            // A link without a destination adds none: its content keeps the link around it, if
            // there is one.
            if (destination.isEmpty())
                enter(level.style, level.link);
            else
                enter(level.style, std::move(destination));
            break;
        }
        case Kind::image: {
            const QString source = child.destination();
            std::optional<MarkdownPreview::Image> image;
            // An image without a source becomes plain text, its alternative text. If that is empty
            // too, appendRun drops the run.
            if (!source.isEmpty()) {
                const QString title = child.title();
                image = MarkdownPreview::Image{source, title.isEmpty() ? std::nullopt : std::optional(title)};
            }
            appendRun(Run{alternativeText(child), level.style, level.link, std::move(image)}, runs);
            break;
        }
        case Kind::htmlInline: {
            const QString html = child.literal();
            // Break tags turn into real line breaks, comments vanish, and other tags are shown as
            // written under the html flag.
            if (isLineBreakTag(html))
                appendRun(Run{MarkdownPreview::lineBreak(), level.style, level.link, std::nullopt}, runs);
            else if (!html.startsWith(u"<!--"))
                appendRun(Run{html, level.style | StyleFlag::html, level.link, std::nullopt}, runs);
            break;
        }
        default:
            // A kind without a case here still has its children read, in the unchanged style.
            enter(level.style, level.link);
            break;
        }
    }
}

Runs inlineRuns(const MarkdownNode& node, std::vector<InlineLevel>& stack) {
    Runs runs;
    collectInlines(node, runs, stack);
    // Breaks at either end would only add blank lines. Content made of nothing but "<br>" ends up
    // empty, and blocks then leaves such a paragraph out.
    while (!runs.isEmpty() && isLineBreakRun(runs.first()))
        runs.removeFirst();
    while (!runs.isEmpty() && isLineBreakRun(runs.last()))
        runs.removeLast();
    return runs;
}

std::optional<Lines> blockLines(const MarkdownNode& node) {
    const std::optional<MarkdownNode::SourceRange> range = node.sourceRange();
    if (!range) return std::nullopt;
    const int first = range->start.line;
    const int last = range->end.column <= 1 ? range->end.line - 1 : range->end.line;
    return Lines{first, std::max(first, last)};
}

MarkdownPreview::Table readTable(const MarkdownNode& node, std::vector<InlineLevel>& stack) {
    MarkdownPreview::Table result;
    for (const MarkdownNode::Alignment alignment : node.tableAlignments()) {
        switch (alignment) {
        case MarkdownNode::Alignment::left:
            result.alignments.append(MarkdownPreview::Table::Alignment::left);
            break;
        case MarkdownNode::Alignment::center:
            result.alignments.append(MarkdownPreview::Table::Alignment::center);
            break;
        case MarkdownNode::Alignment::right:
            result.alignments.append(MarkdownPreview::Table::Alignment::right);
            break;
        case MarkdownNode::Alignment::none:
            result.alignments.append(std::nullopt);
            break;
        }
    }
    // The alignments set the width of the table, and the head and each row are brought to exactly
    // that many cells.
    const qsizetype columns = result.alignments.size();
    const auto cells = [columns, &stack](const MarkdownNode& row) {
        QList<Runs> found;
        for (MarkdownNode cell = row.firstChild(); cell && found.size() < columns; cell = cell.next())
            found.append(inlineRuns(cell, stack));
        // Fills a short row with empty cells: with three columns, a row of two cells gets an empty
        // third. Surplus cells were already left by the loop.
        found.resize(columns);
        return found;
    };
    for (MarkdownNode row = node.firstChild(); row; row = row.next()) {
        if (row.kind() != Kind::tableRow) continue;
        if (row.isHeaderRow())
            result.head = cells(row);
        else
            result.rows.append(cells(row));
    }
    // Without a header row the head is still as wide as the table, with empty cells.
    if (result.head.size() != columns) result.head.resize(columns);
    return result;
}

// The tree walk of one build; its anchor counts are shared by every heading of the document.
class PreviewReader {
public:
    // Reads the children of one container into blocks. The depth starts at 0 for the document and
    // grows by one with each quote, list or unlisted kind entered; since this recurses, the
    // nesting limit is what bounds the use of the call stack. The fallback lines stand in for a
    // child without a position.
    QList<Block> blocks(const MarkdownNode& container, Lines fallback, int depth) {
        QList<Block> found;
        for (MarkdownNode child = container.firstChild(); child; child = child.next()) {
            const Lines lines = blockLines(child).value_or(fallback);
            const auto add = [&](MarkdownPreview::Kind kind) { found.append(Block{std::move(kind), lines}); };
            switch (child.kind()) {
            case Kind::heading: {
                Runs runs = inlineRuns(child, m_inlineStack);
                // The anchor is made from the runs before they are moved into the heading.
                QString name = anchor(runs);
                add(MarkdownPreview::Heading{child.headingLevel(), std::move(runs), std::move(name)});
                break;
            }
            case Kind::paragraph: {
                Runs runs = inlineRuns(child, m_inlineStack);
                if (!runs.isEmpty()) add(MarkdownPreview::Paragraph{std::move(runs)});
                break;
            }
            case Kind::codeBlock: {
                QString code = child.literal();
                // Removes just the newline that ends the last line of code; blank lines before it
                // belong to the code and stay.
                if (code.endsWith(u'\n')) code.chop(1);
                add(MarkdownPreview::Code{codeLanguage(child.fenceInfo()), std::move(code)});
                break;
            }
            case Kind::blockQuote:
                if (depth < MarkdownPreview::nestingLimit)
                    add(MarkdownPreview::Quote{blocks(child, lines, depth + 1)});
                else
                    leaveOut(found, lines);
                break;
            case Kind::list:
                if (depth < MarkdownPreview::nestingLimit) {
                    const std::optional<int> start =
                        child.isOrdered() ? std::optional(child.listStart()) : std::nullopt;
                    // The list takes up the level: items hands this depth on unchanged, so a list
                    // and its items count as one.
                    add(MarkdownPreview::List{start, items(child, lines, depth + 1)});
                } else {
                    leaveOut(found, lines);
                }
                break;
            case Kind::thematicBreak:
                add(MarkdownPreview::Rule{});
                break;
            case Kind::table:
                add(readTable(child, m_inlineStack));
                break;
            case Kind::htmlBlock: {
                // A block holding only comments and white space adds nothing.
                const QString html = withoutComments(child.literal()).trimmed();
                if (!html.isEmpty()) add(MarkdownPreview::Html{html});
                break;
            }
            default:
                if (depth < MarkdownPreview::nestingLimit)
                    found.append(blocks(child, lines, depth + 1));
                else
                    leaveOut(found, lines);
                break;
            }
        }
        return found;
    }

private:
    // Says where blocks past the nesting limit were left out: one notice over neighbouring ones.
    static void leaveOut(QList<Block>& found, Lines lines) {
        static const Runs notice{
            Run{MarkdownPreview::leftOutNotice(), StyleFlag::emphasis, std::nullopt, std::nullopt}};
        if (!found.isEmpty() && found.last().lines.last < lines.first) {
            if (const auto* paragraph = std::get_if<MarkdownPreview::Paragraph>(&found.last().kind);
                paragraph && paragraph->runs == notice) {
                found.last().lines.last = lines.last;
                return;
            }
        }
        found.append(Block{MarkdownPreview::Paragraph{notice}, lines});
    }

    QList<MarkdownPreview::Item> items(const MarkdownNode& list, Lines fallback, int depth) {
        QList<MarkdownPreview::Item> found;
        for (MarkdownNode item = list.firstChild(); item; item = item.next()) {
            const Lines lines = blockLines(item).value_or(fallback);
            // An item without a task box carries no checked state, which keeps it distinct from an
            // unchecked one.
            found.append(MarkdownPreview::Item{item.taskChecked(), blocks(item, lines, depth)});
        }
        return found;
    }

    QString anchor(const Runs& runs) {
        QString text;
        for (const Run& run : runs)
            text += run.text;
        const QString base = MarkdownPreview::slug(text);
        // A base not met before starts at 0. The first "Setup" is given "setup", the second
        // "setup-1" and the third "setup-2".
        int& count = m_slugCounts[base];
        const int seen = count++;
        return seen == 0 ? base : base + u'-' + QString::number(seen);
    }

    // How many headings have used each base slug so far. Each build has its own reader, so the
    // numbering starts anew with each text.
    QHash<QString, int> m_slugCounts;
    // Reused by every paragraph, heading and cell of the build.
    std::vector<InlineLevel> m_inlineStack;
};

// Decides by the first code point alone, so a letter followed by a combining accent is kept whole.
// Letters of any script pass, and so do numeric characters beyond the digits 0 to 9.
bool keepsInSlug(QStringView character) {
    const char32_t first = character.toUcs4().value(0);
    return u_hasBinaryProperty(UChar32(first), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

MarkdownPreview MarkdownPreview::parsing(const QString& text) {
    FrontMatterSplit split = splitFrontMatter(text);
    // The rest has as many lines as the whole text, with the front matter blanked, so the parser's
    // line numbers hold for the original without any shift.
    const MarkdownDocument document(split.rest.toUtf8());
    MarkdownPreview preview;
    preview.blocks = PreviewReader().blocks(document.root(), Lines{1, 1}, 0);
    if (split.front)
        preview.blocks.prepend(Block{FrontMatter{std::move(split.front->text)}, split.front->lines});
    return preview;
}

MarkdownPreview::FrontMatterSplit MarkdownPreview::splitFrontMatter(const QString& text) {
    if (!text.startsWith(u"---")) return {std::nullopt, text};
    const QStringView view(text);
    const qsizetype firstEnd = view.indexOf(u'\n');
    if (firstEnd < 0 || bareFenceLine(view.first(firstEnd)) != u"---") return {std::nullopt, text};

    QStringList between;
    qsizetype lineStart = firstEnd + 1;
    int lineNumber = 2;
    for (;;) {
        const qsizetype end = view.indexOf(u'\n', lineStart);
        const QStringView line = view.sliced(lineStart, (end < 0 ? view.size() : end) - lineStart);
        const QStringView plain = bareFenceLine(line);
        if (plain == u"---" || plain == u"...") {
            if (lineNumber == 2) return {std::nullopt, text};
            // Every line through the closing fence becomes empty, keeping its carriage return.
            QString rest;
            // Stops in front of the newline of the closing fence, which therefore arrives with the
            // rest; the loop below adds newlines only for the lines before it.
            const qsizetype restStart = end < 0 ? view.size() : end;
            rest.reserve(text.size());
            qsizetype at = 0;
            for (int blanked = 0; blanked < lineNumber; ++blanked) {
                const qsizetype lineEnd = blanked + 1 < lineNumber ? view.indexOf(u'\n', at) : restStart;
                // The first test keeps an empty line from looking at the character before its own
                // start.
                if (lineEnd > at && view[lineEnd - 1] == u'\r') rest += u'\r';
                if (blanked + 1 < lineNumber) rest += u'\n';
                at = lineEnd + 1;
            }
            rest += view.sliced(restStart);
            return {FrontMatterSplit::Front{between.join(u'\n'), Lines{1, lineNumber}}, std::move(rest)};
        }
        // The last line was reached with no closing fence, so the opening one was ordinary
        // Markdown.
        if (end < 0) return {std::nullopt, text};
        between.append(plain.toString());
        lineStart = end + 1;
        ++lineNumber;
    }
}

// Lower-cases the text, turns each space into a hyphen and drops punctuation other than "-" and
// "_": "Hello, World!" gives "hello-world". Hyphens are not merged, so "a & b" gives "a--b".
QString MarkdownPreview::slug(const QString& text) {
    const QString lower = text.toLower();
    QString slug;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    // Steps by grapheme, so a base character and its combining marks are kept or dropped together.
    // The finder answers -1 past the last boundary, which ends the loop, at once for empty text.
    for (qsizetype end = finder.toNextBoundary(); end >= 0; start = end, end = finder.toNextBoundary()) {
        const QStringView character = QStringView(lower).sliced(start, end - start);
        if (character == u" ")
            slug += u'-';
        else if (character == u"-" || character == u"_" || keepsInSlug(character))
            slug += character;
    }
    return slug;
}

} // namespace corvane
