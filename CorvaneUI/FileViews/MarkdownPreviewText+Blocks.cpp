/*
 * Writes the blocks of a parsed Markdown preview into a QTextDocument at a moving cursor. `add`
 * picks the method for each block's kind; that method formats the block the cursor stands in,
 * inserts the text and leaves the cursor in a fresh block for the next. Code, quotes, rules and
 * large headings sit in frames or one-cell tables, whose opening and closing must pair up because
 * they keep count of the table depth. Along the way the builder records marks, which tie source
 * lines to document positions, and the positions of headings. `refill` replaces the content of an
 * existing box instead of building it again.
 */
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/FileViews/FittedImageCell.h"
#include "CorvaneUI/FileViews/MarkdownPreviewText_p.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Set on blocks that exist only because Qt needs a block around frames; `isCollapsed` looks for
// it.
constexpr int collapsedProperty = QTextFormat::UserProperty + 2;
constexpr double lineHeight = 112; // per cent

QFont systemFont(double size, QFont::Weight weight = QFont::Normal) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

QFont monospaced(double size) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    font.setWeight(QFont::Normal);
    return font;
}

// A document holds few distinct formats and pictures but asks for them at every run: each is made once per
// thread (a build runs on one), so that it is not set up again and the document finds it by its identity.
template <class Key, class Value, class Make>
const Value& remembered(QHash<Key, Value>& made, const Key& key, Make make) {
    const auto found = made.constFind(key);
    if (found != made.constEnd()) return *found;
    // The whole store is emptied when it is full. A returned reference lasts only until the next
    // call, so the callers return copies.
    if (made.size() >= 512) made.clear();
    return *made.insert(key, make());
}

// Serves two stores: formats use it as named, while `symbolImage` puts the symbol's name in
// `family` and the pixel count in `size`.
struct FormatKey {
    QString family;
    double size;
    int weight;
    bool italic;
    ThemeColor color;
    bool operator==(const FormatKey&) const = default;
};

size_t qHash(const FormatKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.family, key.size, key.weight, key.italic, key.color.red, key.color.green,
                      key.color.blue);
}

// The result is a copy, so a caller may add a background or a link to it without changing the
// remembered format.
QTextCharFormat textFormat(const QFont& font, const ThemeColor& color) {
    thread_local QHash<FormatKey, QTextCharFormat> made;
    return remembered(made, FormatKey{font.family(), font.pointSizeF(), font.weight(), font.italic(), color},
                      [&] {
                          QTextCharFormat format;
                          format.setFont(font);
                          format.setForeground(toQColor(color));
                          return format;
                      });
}

bool hasSymbol(const QString& name) {
    static const QStringList known = SymbolIcons::symbols();
    return known.contains(name);
}

QImage symbolImage(const QString& name, double side, const ThemeColor& color) {
    // Rounded up to whole pixels and never below one, so that a side of 12.6 gives a 13-pixel
    // image and nearby sizes share a picture.
    const int pixels = std::max(1, int(std::ceil(side)));
    thread_local QHash<FormatKey, QImage> made;
    return remembered(made, FormatKey{name, double(pixels), 0, false, color}, [&] {
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcons::paintDrawn(painter, QRectF(0, 0, pixels, pixels), name, toQColor(color));
        return image;
    });
}

bool startsAsWebAddress(const QString& source) {
    return source.startsWith(QLatin1StringView("http://"), Qt::CaseInsensitive) ||
           source.startsWith(QLatin1StringView("https://"), Qt::CaseInsensitive) ||
           source.startsWith(QLatin1StringView("//"));
}

} // namespace

void PreviewBuilder::setBlockChars(QTextCursor& cursor, const QTextCharFormat& format) {
    // A cell keeps its own format in the character format of its first block.
    QTextCharFormat current = cursor.blockCharFormat();
    if (current.objectType() == QTextFormat::TableCellObject) {
        // The merge keeps the cell's borders and padding. The object type is set again afterwards
        // in case the given format brought its own.
        current.merge(format);
        current.setObjectType(QTextFormat::TableCellObject);
        cursor.setBlockCharFormat(current);
    } else {
        cursor.setBlockCharFormat(format);
    }
}

// Keeps margins and font sizes whole: 9.75 becomes 10 and 2.5 becomes 3.
double nearest(double x) {
    return std::round(x); // halves away from zero
}

// The start position is kept so that `setSpacingOfLastParagraph` does not reach into text that was
// there before this builder.
PreviewBuilder::PreviewBuilder(const MarkdownPreviewText& style, QTextCursor cursor)
    : m_style(style)
    , m_cursor(std::move(cursor))
    , m_start(m_cursor.position()) {}

// Tells in advance whether building a block would write anything. A quote counts only if something
// inside it does, at any depth, and a list only if it has items. It has to agree with the early
// returns in `quote` and `list`.
bool PreviewBuilder::yieldsText(const MarkdownPreview::Block& block) {
    if (const auto* quote = std::get_if<MarkdownPreview::Quote>(&block.kind))
        return std::any_of(quote->blocks.begin(), quote->blocks.end(),
                           [](const auto& b) { return yieldsText(b); });
    if (const auto* list = std::get_if<MarkdownPreview::List>(&block.kind)) return !list->items.isEmpty();
    return true;
}

// Takes the height out of the cursor's block. Qt keeps a text block before and after every frame,
// and those blocks would otherwise show as blank lines around each box.
void PreviewBuilder::collapse(QTextCursor& cursor) {
    QTextBlockFormat format;
    format.setLineHeight(0, QTextBlockFormat::FixedHeight);
    format.setProperty(collapsedProperty, true);
    cursor.setBlockFormat(format);
    QTextCharFormat tiny;
    tiny.setFontPointSize(1);
    setBlockChars(cursor, tiny);
}

bool PreviewBuilder::isCollapsed(const QTextBlock& block) {
    return block.blockFormat().boolProperty(collapsedProperty);
}

ThemeColor PreviewBuilder::textColor(const PreviewContext& context) const {
    return context.muted ? m_style.palette.muted : m_style.palette.foreground;
}

// Gaps between blocks come from bottom margins alone; a heading is what adds a top margin of its
// own.
QTextBlockFormat PreviewBuilder::blockFormat(const PreviewContext& context, double spacing) const {
    QTextBlockFormat format;
    format.setLeftMargin(context.indent);
    format.setTextIndent(0);
    format.setBottomMargin(spacing);
    format.setTopMargin(0);
    format.setLineHeight(lineHeight, QTextBlockFormat::ProportionalHeight);
    format.setAlignment(context.alignment);
    return format;
}

// The current block stays in front of the frame, hence the collapse. Afterwards the cursor is
// inside the frame, until `closeFrame` or `closeChunk` moves it out.
QTextFrame* PreviewBuilder::openFrame(const QTextFrameFormat& format) {
    collapse(m_cursor);
    return m_cursor.insertFrame(format);
}

void PreviewBuilder::trimFresh() {
    const int at = m_cursor.position();
    QTextDocument* document = m_cursor.document();
    // A length of 1 is an empty block, since the separator counts. It can be deleted only if a
    // paragraph precedes it: right after a frame's boundary the block has to stay, so it is
    // collapsed instead.
    if (m_cursor.block().length() == 1 && at > 0 &&
        document->characterAt(at - 1) == QChar::ParagraphSeparator)
        m_cursor.deletePreviousChar();
    else
        collapse(m_cursor);
}

void PreviewBuilder::closeFrame(QTextFrame* frame) {
    // Undoes the count made by `openBox`. Plain frames from `openFrame` were never counted.
    if (qobject_cast<QTextTable*>(frame)) --m_tableDepth;
    trimFresh();
    // The frame's end is read after trimming, which may have moved it. One position further is the
    // block that follows the frame.
    m_cursor.setPosition(frame->lastPosition() + 1);
}

QTextFrame* PreviewBuilder::openChunk() {
    // A character of its own in the root's block before the frame: Qt narrows the area it repaints after
    // an edit by the root's blocks that are not empty, and a chunk's frame alone narrows nothing.
    QTextCharFormat tiny;
    tiny.setFontPointSize(1);
    m_cursor.insertText(QString(QChar(0x200B)), tiny);
    QTextFrameFormat format;
    format.setBorder(0);
    format.setPadding(0);
    format.setMargin(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    return openFrame(format);
}

// Unlike `closeFrame` it keeps the last block, at no height, and leaves the table depth alone.
void PreviewBuilder::closeChunk(QTextFrame* chunk) {
    collapse(m_cursor);
    m_cursor.setPosition(chunk->lastPosition() + 1);
}

// A heading does not open a chunk, and neither does a block that would leave the chunk empty.
bool PreviewBuilder::mayStartChunk(const MarkdownPreview::Block& block) {
    return !std::holds_alternative<MarkdownPreview::Heading>(block.kind) && yieldsText(block);
}

// A table of one cell, because a cell can have a border and padding on a single side while a frame
// has one border width for all its sides. Close it with `closeFrame`, or the table depth stays too
// high.
QTextFrame* PreviewBuilder::openBox(const QTextTableCellFormat& cell, double leftMargin, double topMargin,
                                    double bottomMargin) {
    QTextTableFormat format;
    format.setBorderCollapse(true);
    format.setBorder(0);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setLeftMargin(leftMargin);
    format.setTopMargin(topMargin);
    format.setBottomMargin(bottomMargin);
    collapse(m_cursor);
    ++m_tableDepth;
    QTextTable* table = m_cursor.insertTable(1, 1, format);
    // Set before any text goes in: `setBlockChars` then finds the cell's format in the first block
    // and merges into it.
    table->cellAt(0, 0).setFormat(cell);
    m_cursor = table->cellAt(0, 0).firstCursorPosition();
    return table;
}

// Notes that a source line begins at the cursor. When two marks would fall on one position the
// earlier one stays, so an item's line wins over that of a block starting at the same place.
void PreviewBuilder::mark(int line) {
    const int location = m_cursor.position();
    if (!marks.isEmpty() && marks.last().location == location) return;
    marks.append({line, location});
}

void PreviewBuilder::add(const QList<MarkdownPreview::Block>& blocks, const PreviewContext& context) {
    for (const auto& block : blocks)
        add(block, context);
}

void PreviewBuilder::add(const MarkdownPreview::Block& block, const PreviewContext& context) {
    const int first = block.lines.first;
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, MarkdownPreview::Paragraph>) {
                mark(first);
                paragraph(kind.runs, context);
            } else if constexpr (std::is_same_v<K, MarkdownPreview::Heading>) {
                mark(first);
                heading(kind.level, kind.runs, kind.anchor, context);
            } else if constexpr (std::is_same_v<K, MarkdownPreview::Code> ||
                                 std::is_same_v<K, MarkdownPreview::Html> ||
                                 std::is_same_v<K, MarkdownPreview::FrontMatter>) {
                // `linesOf` has a value for exactly these three kinds, so it can be dereferenced
                // without a test. `codeLines` then marks each line itself.
                const Lines lines = *linesOf(block);
                code(lines.text, lines.firstLine, lines.color, context);
            } else if constexpr (std::is_same_v<K, MarkdownPreview::Quote>) {
                // Quotes and lists are not marked here, because their contents mark their own
                // lines.
                quote(kind.blocks, context);
            } else if constexpr (std::is_same_v<K, MarkdownPreview::List>) {
                list(kind, context);
            } else if constexpr (std::is_same_v<K, MarkdownPreview::Table>) {
                mark(first);
                table(kind, context, first);
            } else {
                mark(first);
                rule(context);
            }
        },
        block.kind);
}

void PreviewBuilder::paragraph(const Runs& content, const PreviewContext& context) {
    const QFont font = systemFont(body());
    // The context's spacing, set inside lists, replaces the usual gap. With a body size of 13 that
    // gap is 9.75, rounded to 10.
    m_cursor.setBlockFormat(blockFormat(context, context.spacing.value_or(nearest(0.75 * body()))));
    setBlockChars(m_cursor, textFormat(font, textColor(context)));
    runs(content, font, textColor(context));
    endParagraph();
}

QFont MarkdownPreviewText::headingFont(int level, double bodySize) {
    // Levels outside 1 to 6 are clamped, which also keeps the index into the scale table in range.
    const int k = std::clamp(level, 1, 6);
    return systemFont(nearest(bodySize * headingScale[k - 1]), level < 3 ? QFont::Bold : QFont::DemiBold);
}

void PreviewBuilder::heading(int level, const Runs& content, const QString& anchor,
                             const PreviewContext& context) {
    // Recorded before a box is opened, so the position is that of the block in front of the box.
    headings.append({anchor, m_cursor.position()});
    const QFont font = MarkdownPreviewText::headingFont(level, body());
    const ThemeColor color = level == 6 || context.muted ? m_style.palette.muted : m_style.palette.foreground;
    // No gap above a heading at the very start of the document. With a body size of 13, levels 1
    // and 2 get 14 and the deeper ones 10.
    const double before = m_cursor.position() == 0 ? 0 : nearest(body() * (level < 3 ? 1.1 : 0.8));
    QTextBlockFormat format = blockFormat(context, nearest(0.5 * body()));
    format.setTopMargin(before);
    QTextFrame* box = nullptr;
    // The two largest levels have a line beneath them, drawn as the bottom border of a box. Where
    // no further table may be nested, the heading is written without it.
    if (level <= 2 && mayNestTable()) {
        QTextTableCellFormat cell;
        cell.setBottomBorder(1);
        cell.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        cell.setBottomBorderBrush(toQColor(m_style.palette.blend(0.2, 0.28)));
        cell.setBottomPadding(nearest(0.3 * body()));
        box = openBox(cell, context.indent, before, nearest(0.6 * body()));
        // The box has taken over the indent and the outer margins; left here as well, they would
        // count twice.
        format.setLeftMargin(0);
        format.setTopMargin(0);
        format.setBottomMargin(0);
    }
    m_cursor.setBlockFormat(format);
    setBlockChars(m_cursor, textFormat(font, color));
    runs(content, font, color);
    endParagraph();
    if (box) closeFrame(box);
}

// Uses a plain frame rather than a table, so it does not add to the table depth. `refill` relies
// on this to tell a code box from the others.
void PreviewBuilder::code(const QString& text, int firstLine, const ThemeColor& color,
                          const PreviewContext& context) {
    QTextFrameFormat frame;
    frame.setBackground(toQColor(m_style.palette.blend(0.05, 0.08)));
    frame.setPadding(nearest(0.7 * body()));
    frame.setBorder(0);
    frame.setBottomMargin(nearest(0.75 * body()));
    frame.setLeftMargin(context.indent);
    frame.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QTextFrame* box = openFrame(frame);
    codeLines(text, firstLine, color);
    closeFrame(box);
}

void PreviewBuilder::codeLines(const QString& text, int firstLine, const ThemeColor& color) {
    const QTextCharFormat line = textFormat(monospaced(nearest(body() * 0.88)), color);
    const QStringList pieces = text.split(u'\n');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        mark(firstLine + int(i));
        m_cursor.setBlockFormat(QTextBlockFormat());
        setBlockChars(m_cursor, line);
        m_cursor.insertText(pieces[i], line);
        endParagraph();
    }
}

// Gives the text, the first source line and the colour of the kinds drawn line by line, and none
// for the rest. Building and refilling both use it, so that they number lines alike.
std::optional<PreviewBuilder::Lines> PreviewBuilder::linesOf(const MarkdownPreview::Block& block) const {
    const int first = block.lines.first;
    const auto& palette = m_style.palette;
    if (const auto* code = std::get_if<MarkdownPreview::Code>(&block.kind)) {
        // A fenced block's fence takes its first line.
        const int pieces = int(code->text.count(u'\n')) + 1;
        const int span = block.lines.last - block.lines.first + 1;
        return Lines{code->text, pieces < span ? first + 1 : first, palette.foreground};
    }
    if (const auto* html = std::get_if<MarkdownPreview::Html>(&block.kind))
        return Lines{html->text, first, palette.muted};
    if (const auto* front = std::get_if<MarkdownPreview::FrontMatter>(&block.kind))
        return Lines{front->text, first + 1, palette.muted};
    return std::nullopt;
}

// Puts new content into a box built earlier for a block of the same kind. False means that the box
// does not suit the block; this is decided before anything is changed, so the caller can still
// build the block afresh.
bool PreviewBuilder::refill(QTextFrame* box, const MarkdownPreview::Block& block) {
    if (const auto* quote = std::get_if<MarkdownPreview::Quote>(&block.kind)) {
        // Its bar's cell, when it holds no frame of its own.
        auto* grid = qobject_cast<QTextTable*>(box);
        if (!grid || grid->rows() != 1 || grid->columns() != 1 || !grid->childFrames().isEmpty() ||
            !yieldsText(block))
            return false;
        const QTextTableCell cell = grid->cellAt(0, 0);
        // Selecting from the cell's first to its last position takes out the content but not the
        // cell, which keeps its bar and padding.
        m_cursor.setPosition(cell.firstPosition());
        m_cursor.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
        m_cursor.removeSelectedText();
        // Balances the decrement in `closeFrame`, since this box was not opened by `openBox` just
        // now.
        ++m_tableDepth;
        PreviewContext inner;
        inner.muted = true;
        const int before = position();
        add(quote->blocks, inner);
        if (position() > before) setSpacingOfLastParagraph(0);
        closeFrame(box);
        return true;
    }
    if (const auto* table = std::get_if<MarkdownPreview::Table>(&block.kind)) {
        auto* grid = qobject_cast<QTextTable*>(box);
        const int columns = std::max(1, int(table->alignments.size()));
        // The grid must hold the head and every body row. A table drawn in slices or cut short has
        // fewer rows in one grid and is therefore refused.
        if (!grid || grid->rows() != 1 + table->rows.size() || grid->columns() != columns) return false;
        // Marked where the build marks it: at the collapsed block before the table.
        m_cursor.setPosition(grid->firstPosition() - 1);
        mark(block.lines.first);
        for (int r = 0; r < grid->rows(); ++r)
            for (int c = 0; c < columns; ++c) {
                // A cell holds one block: its text goes, the cell's own start stays.
                const QTextTableCell cell = grid->cellAt(r, c);
                m_cursor.setPosition(cell.firstPosition());
                m_cursor.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
                m_cursor.removeSelectedText();
                cellText(*table, r, c, m_style.palette.foreground);
            }
        return true;
    }
    const std::optional<Lines> lines = linesOf(block);
    // These kinds live in plain frames, so a table here belongs to a block of another kind.
    if (!lines || qobject_cast<QTextTable*>(box)) return false;
    m_cursor.setPosition(box->firstPosition());
    m_cursor.setPosition(box->lastPosition(), QTextCursor::KeepAnchor);
    m_cursor.removeSelectedText();
    codeLines(lines->text, lines->firstLine, lines->color);
    closeFrame(box);
    return true;
}

void PreviewBuilder::quote(const QList<MarkdownPreview::Block>& blocks, const PreviewContext& context) {
    // Without this, a quote that holds nothing to write would leave an empty box with a bar.
    if (std::none_of(blocks.begin(), blocks.end(), [](const auto& b) { return yieldsText(b); })) return;
    if (m_depth >= indentedDepth) {
        // Muted as a quote, at the indent it has reached.
        PreviewContext inner = context;
        inner.muted = true;
        ++m_depth;
        add(blocks, inner);
        --m_depth;
        return;
    }
    // The bar is at least 3 wide: a body size of 13 gives 2.86, rounded to 3, and a size of 20
    // gives 4.
    const double bar = std::max(nearest(0.22 * body()), 3.0);
    QTextFrame* box = nullptr;
    if (mayNestTable()) {
        QTextTableCellFormat cell;
        cell.setLeftBorder(bar);
        cell.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        cell.setLeftBorderBrush(toQColor(m_style.palette.blend(0.3, 0.4)));
        cell.setLeftPadding(nearest(0.9 * body()));
        box = openBox(cell, context.indent, 0, nearest(0.75 * body()));
    } else {
        QTextFrameFormat frame;
        // Without a table there is no bar, but the text is indented by the width the bar and its
        // padding would take.
        frame.setLeftMargin(context.indent + bar + nearest(0.9 * body()));
        frame.setBottomMargin(nearest(0.75 * body()));
        box = openFrame(frame);
    }
    PreviewContext inner = context;
    // The box is already indented, so its contents start again from 0.
    inner.indent = 0;
    inner.muted = true;
    const int before = position();
    ++m_depth;
    add(blocks, inner);
    --m_depth;
    // The last paragraph gives up its gap because the box has its own bottom margin. The test
    // matters when nothing was added: the paragraph changed would then be one before the quote.
    if (position() > before) setSpacingOfLastParagraph(0);
    closeFrame(box);
}

void PreviewBuilder::rule(const PreviewContext& context) {
    // Without a box there is no line to draw; an invisible character in a paragraph of its own
    // keeps the gap.
    if (!mayNestTable()) {
        m_cursor.setBlockFormat(blockFormat(context, nearest(0.75 * body())));
        m_cursor.insertText(QString(QChar(0x200B)), textFormat(systemFont(2), m_style.palette.muted));
        return endParagraph();
    }
    QTextTableCellFormat cell;
    cell.setBottomBorder(1);
    cell.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    cell.setBottomBorderBrush(toQColor(m_style.palette.blend(0.2, 0.28)));
    QTextFrame* box = openBox(cell, context.indent, 0, nearest(0.75 * body()));
    QTextBlockFormat format;
    // The line is the cell's bottom border, so the block above it is held to a fixed height of 4.
    format.setLineHeight(4, QTextBlockFormat::FixedHeight);
    m_cursor.setBlockFormat(format);
    const QTextCharFormat small = textFormat(systemFont(2), m_style.palette.muted);
    setBlockChars(m_cursor, small);
    m_cursor.insertText(QString(QChar(0x200B)), small);
    endParagraph();
    closeFrame(box);
}

void PreviewBuilder::list(const MarkdownPreview::List& list, const PreviewContext& context) {
    if (list.items.isEmpty()) return;
    const QFont font = systemFont(body());
    const QFontMetricsF metrics(font);
    // A list starting at 3 counts `3.`, `4.` and so on. Bullets change with the nesting of lists:
    // a disc, then a ring, then a small square.
    auto marker = [&](int i) {
        if (list.start) return QString::number(*list.start + i) + u'.';
        if (context.listDepth == 0) return QString(QChar(0x2022));
        return QString(QChar(context.listDepth == 1 ? 0x25E6 : 0x25AA));
    };
    double widest = 0;
    for (int i = 0; i < list.items.size(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(marker(i)));
    // The text starts after the widest marker, so that items 9 and 10 line up. With a body size of
    // 13, no indent and a widest marker of 10, the marker column ends at 12 (11.7 rounded up) and
    // the text starts at 19.
    const double end = context.indent + std::ceil(std::max(widest, 0.9 * body()));
    const double text = end + nearest(0.5 * body());
    const double spacing = nearest(0.25 * body());
    // Tab positions count from the first line's start, the context's indent.
    QList<QTextOption::Tab> tabs;
    if (list.start)
        tabs.append(QTextOption::Tab(end - context.indent, QTextOption::RightTab));
    else
        tabs.append(QTextOption::Tab((context.indent + end) / 2 - context.indent, QTextOption::CenterTab));
    tabs.append(QTextOption::Tab(text - context.indent, QTextOption::LeftTab));
    QTextBlockFormat item = blockFormat(context, spacing);
    // A hanging indent: wrapped lines start at the text position, while the negative text indent
    // brings the first line back to the context's indent, where the marker goes.
    item.setLeftMargin(text);
    item.setTextIndent(context.indent - text);
    item.setTabPositions(tabs);
    const ThemeColor color = textColor(context);
    const QTextCharFormat plain = textFormat(font, color);

    PreviewContext inner = context;
    // Past the indented depth an item's own lines still follow its marker, and what it holds starts
    // where the item does.
    inner.indent = m_depth >= indentedDepth ? context.indent : text;
    inner.spacing = spacing;
    inner.listDepth = context.listDepth + 1;
    ++m_depth;
    // Brings the depth back down however the method is left, an exception included.
    const struct Leaving {
        int& depth;
        ~Leaving() { --depth; }
    } leaving{m_depth};

    for (int i = 0; i < list.items.size(); ++i) {
        const MarkdownPreview::Item& entry = list.items[i];
        m_cursor.setBlockFormat(item);
        setBlockChars(m_cursor, plain);
        // An opening paragraph shares the marker's line. Any other first block, such as code,
        // starts below the marker, and an item without blocks shows the marker alone.
        const bool opensWithParagraph =
            !entry.blocks.isEmpty() &&
            std::holds_alternative<MarkdownPreview::Paragraph>(entry.blocks.first().kind);
        if (!entry.blocks.isEmpty()) mark(entry.blocks.first().lines.first);
        m_cursor.insertText(QStringLiteral("\t"), plain);
        if (entry.checked)
            box(*entry.checked, font);
        else
            m_cursor.insertText(marker(i), plain);
        m_cursor.insertText(QStringLiteral("\t"), plain);
        if (opensWithParagraph)
            runs(std::get<MarkdownPreview::Paragraph>(entry.blocks.first().kind).runs, font, color);
        endParagraph();
        // The opening paragraph is already written, so only the blocks after it are added.
        add(opensWithParagraph ? entry.blocks.mid(1) : entry.blocks, inner);
    }
    // Items are set close together, but the list as a whole ends with the gap of its surroundings.
    // With a body size of 13 that is 10 after an outermost list and 3 after a list inside another.
    setSpacingOfLastParagraph(context.spacing.value_or(nearest(0.75 * body())));
}

void PreviewBuilder::box(bool checked, const QFont& font) {
    const QString name = checked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square");
    // Without the symbol the box is written as a ballot box character instead of a picture.
    if (hasSymbol(name)) {
        const auto& palette = m_style.palette;
        QTextCharFormat format = FittedImageCell::format(
            symbolImage(name, font.pointSizeF(), checked ? palette.link : palette.muted));
        format.setToolTip(checked ? QStringLiteral("Done") : QStringLiteral("To do"));
        m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
        return;
    }
    m_cursor.insertText(QString(QChar(checked ? 0x2611 : 0x2610)), textFormat(font, m_style.palette.muted));
}

// Writes one cell at the cursor, row 0 being the head. Both `table` and `refill` call it, which
// keeps a refilled cell looking like a built one. A row with too few cells leaves the rest blank,
// though still formatted.
void PreviewBuilder::cellText(const MarkdownPreview::Table& table, int row, int column,
                              const ThemeColor& color) {
    const QList<MarkdownPreview::Runs>& cells = row == 0 ? table.head : table.rows[row - 1];
    PreviewContext inCell;
    const auto alignment = column < table.alignments.size() ? table.alignments[column] : std::nullopt;
    using A = MarkdownPreview::Table::Alignment;
    inCell.alignment = alignment == A::center  ? Qt::AlignHCenter
                       : alignment == A::right ? Qt::AlignRight
                                               : Qt::AlignLeft;
    const QFont font = systemFont(body(), row == 0 ? QFont::DemiBold : QFont::Normal);
    m_cursor.setBlockFormat(blockFormat(inCell, 0));
    setBlockChars(m_cursor, textFormat(font, color));
    if (column < cells.size()) runs(cells[column], font, color);
}

void PreviewBuilder::table(const MarkdownPreview::Table& table, const PreviewContext& context, int line) {
    // At least one column, since a table without any cannot be inserted.
    const int columns = std::max(1, int(table.alignments.size()));
    const int bodyRows = int(table.rows.size());
    // A long table shows the first batch of rows unless more were asked for under its source line;
    // a line not listed there counts as 0. If the batch were 100, a table of 250 rows would show
    // 100, or 200 once 200 are recorded.
    const int drawn = bodyRows <= MarkdownPreviewText::tableRowsAtOnce
                          ? bodyRows
                          : std::min(bodyRows, std::max(MarkdownPreviewText::tableRowsAtOnce,
                                                        m_style.tableRowsShown.value(line)));
    const int rows = 1 + drawn;
    const ThemeColor border = m_style.palette.blend(0.2, 0.28);
    QTextTableFormat format;
    format.setBorderCollapse(true);
    format.setBorder(1);
    format.setBorderBrush(toQColor(border));
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setLeftMargin(context.indent);
    format.setBottomMargin(0);
    // Qt lays a table out whole when it first reaches it: a long one is drawn as a run of tables of a
    // slice of rows each, which the layout takes one at a time, with one set of column widths so that their
    // columns line up.
    const bool sliced = bodyRows > tableSliceRows;
    if (sliced) {
        const QFontMetricsF head(systemFont(body(), QFont::DemiBold));
        const QFontMetricsF plain(systemFont(body(), QFont::Normal));
        QList<qreal> widest(columns, 0);
        // Measures all body rows, the ones not drawn included, so the columns keep their widths
        // when more rows are shown.
        for (int r = 0; r <= bodyRows; ++r) {
            const QList<MarkdownPreview::Runs>& cells = r == 0 ? table.head : table.rows[r - 1];
            for (int c = 0; c < columns && c < cells.size(); ++c) {
                qreal width = 0;
                for (const auto& piece : cells[c])
                    width += (r == 0 ? head : plain).horizontalAdvance(piece.text);
                widest[c] = std::max(widest[c], width);
            }
        }
        // Each column's share follows its widest cell, capped so that no one column takes the table.
        const qreal cap = 40.0 * body();
        qreal total = 0;
        for (qreal& width : widest) {
            // With a body size of 10 the limits are 20 and 400: widths of 5, 180 and 900 become
            // 20, 180 and 400, which gives shares of about 3, 30 and 67 per cent.
            width = std::clamp(width, 2.0 * body(), cap);
            total += width;
        }
        QList<QTextLength> constraints;
        for (const qreal width : std::as_const(widest))
            constraints.append(QTextLength(QTextLength::PercentageLength, 100.0 * width / total));
        format.setColumnWidthConstraints(constraints);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    }
    collapse(m_cursor);
    ++m_tableDepth;
    const ThemeColor color = textColor(context);
    QTextTable* grid = nullptr;
    int sliceStart = 0;
    for (int r = 0; r < rows; ++r) {
        // `sliceStart` is the row at which the next grid begins. The first pass inserts the first
        // grid, so `grid` is set from then on.
        if (r == sliceStart) {
            if (grid) {
                m_cursor.setPosition(grid->lastPosition() + 1);
                // The block between two slices loses its height, so the slices meet and look like
                // one table.
                collapse(m_cursor);
            }
            const int sliceRows = sliced ? std::min(tableSliceRows, rows - r) : rows;
            grid = m_cursor.insertTable(sliceRows, columns, format);
            sliceStart = r + sliceRows;
        }
        // `sliceStart` already points past this grid, so subtracting the grid's rows gives its
        // first row. With slices of 50, row 50 is in the grid that ends at 100 and becomes its row
        // 0.
        const int rowInGrid = r - (sliceStart - grid->rows());
        for (int c = 0; c < columns; ++c) {
            QTextTableCell cell = grid->cellAt(rowInGrid, c);
            QTextTableCellFormat cellFormat;
            cellFormat.setBorder(1);
            cellFormat.setBorderBrush(toQColor(border));
            cellFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            cellFormat.setTopPadding(nearest(0.35 * body()));
            cellFormat.setBottomPadding(nearest(0.35 * body()));
            cellFormat.setLeftPadding(nearest(0.6 * body()));
            cellFormat.setRightPadding(nearest(0.6 * body()));
            if (r == 0) cellFormat.setBackground(toQColor(m_style.palette.blend(0.05, 0.08)));
            // The cell's format has to be in place before `cellText`, which merges the character
            // format into it.
            cell.setFormat(cellFormat);
            m_cursor = cell.firstCursorPosition();
            cellText(table, r, c, color);
            endParagraph();
            // Leaves the cell with a single block, as `refill` expects.
            trimFresh();
        }
    }
    // Counted once for all slices and undone here, because `closeFrame` is not used for them.
    --m_tableDepth;
    m_cursor.setPosition(grid->lastPosition() + 1);
    QTextBlockFormat spacer = blockFormat(context, 0);
    // This block stands in for the table's bottom margin, which is set to 0 above.
    spacer.setLineHeight(nearest(0.75 * body()), QTextBlockFormat::FixedHeight);
    m_cursor.setBlockFormat(spacer);
    const QTextCharFormat tiny = textFormat(systemFont(2), color);
    setBlockChars(m_cursor, tiny);
    // Qt hides an empty block right after a table in the table's border: the spacer holds a character.
    m_cursor.insertText(QString(QChar(0x200B)), tiny);
    endParagraph();
    if (drawn < bodyRows) moreRows(line, drawn, bodyRows - drawn, context);
}

// Writes the link that asks for further rows. With batches of 100 and 100 of 250 rows drawn, it
// reads "150 more rows: show 100", followed by "(100 shown)". The link carries the table's source
// line, which is also the key under which `table` looks up the rows to show.
void PreviewBuilder::moreRows(int line, int shown, int left, const PreviewContext& context) {
    const QLocale locale;
    const int next = std::min(left, MarkdownPreviewText::tableRowsAtOnce);
    m_cursor.setBlockFormat(blockFormat(context, nearest(0.75 * body())));
    const QFont font = systemFont(body(), QFont::Normal);
    QTextCharFormat format = textFormat(font, m_style.palette.foreground);
    format.merge(m_style.linkAttributes());
    format.setAnchor(true);
    format.setAnchorHref(MarkdownPreviewText::moreRowsLink(line));
    setBlockChars(m_cursor, textFormat(font, m_style.palette.muted));
    m_cursor.insertText(QStringLiteral("\u2026 %1 more rows: show %2")
                            .arg(locale.toString(left), locale.toString(next)),
                        format);
    m_cursor.insertText(QStringLiteral(" (%1 shown)").arg(locale.toString(shown)),
                        textFormat(font, m_style.palette.muted));
    endParagraph();
}

void PreviewBuilder::runs(const Runs& content, const QFont& font, const ThemeColor& color) {
    for (const auto& piece : content)
        run(piece, font, color);
}

void PreviewBuilder::run(const MarkdownPreview::Run& piece, const QFont& given, const ThemeColor& color) {
    using S = MarkdownPreview::StyleFlag;
    if (piece.image) return image(*piece.image, piece.text, piece.link, given);
    // Fixed-width text is set a little smaller than its surroundings: 13 gives 11.44, rounded to
    // 11.
    QFont font = piece.style & (S::code | S::html) ? monospaced(nearest(given.pointSizeF() * 0.88)) : given;
    if (piece.style & S::strong) font.setWeight(QFont::Bold);
    if (piece.style & S::emphasis) font.setItalic(true);
    QTextCharFormat format = textFormat(font, piece.style & S::html ? m_style.palette.muted : color);
    if (piece.style & S::code) format.setBackground(toQColor(m_style.palette.blend(0.05, 0.08)));
    if (piece.style & S::strikethrough) format.setFontStrikeOut(true);
    if (piece.link) {
        // Merged after the other styles, so that where both set a property the link's look wins.
        format.merge(m_style.linkAttributes());
        format.setAnchor(true);
        format.setAnchorHref(*piece.link);
        format.setToolTip(*piece.link);
    }
    m_cursor.insertText(piece.text, format);
}

void PreviewBuilder::image(const MarkdownPreview::Image& image, const QString& description,
                           const std::optional<QString>& link, const QFont& font) {
    const auto shown = m_style.images.constFind(image.source);
    // A picture stands in the text as one object replacement character whose format carries the
    // image. Its tooltip is the title or, failing that, the description.
    if (shown != m_style.images.constEnd()) {
        QTextCharFormat format = FittedImageCell::format(*shown);
        if (image.title)
            format.setToolTip(*image.title);
        else if (!description.isEmpty())
            format.setToolTip(description);
        if (link) {
            format.setAnchor(true);
            format.setAnchorHref(*link);
        }
        m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
        return;
    }
    std::optional<QString> target = link;
    // A placeholder without a link of its own leads to the image itself when that is on the web. A
    // source that is a file gets no link.
    if (!target && startsAsWebAddress(image.source)) target = image.source;
    QTextCharFormat format = textFormat(font, m_style.palette.muted);
    format.setToolTip(image.source);
    if (target) {
        format.setAnchor(true);
        format.setAnchorHref(*target);
    }
    const QString photo = QStringLiteral("photo");
    if (hasSymbol(photo)) {
        QTextCharFormat icon =
            FittedImageCell::format(symbolImage(photo, 0.9 * font.pointSizeF(), m_style.palette.muted));
        // The merge gives the icon the label's tooltip and link. The object type is set after it,
        // so that the character is still drawn as a picture.
        icon.merge(format);
        icon.setObjectType(FittedImageCell::objectType);
        m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), icon);
        m_cursor.insertText(QStringLiteral(" "), textFormat(font, m_style.palette.muted));
    }
    const QString label = description.isEmpty() ? FilePathText::name(image.source) : description;
    m_cursor.insertText(label, format);
}

// Changes the gap below the paragraph written last. It expects the cursor in the fresh block after
// that paragraph, and does nothing if this builder has not moved on from its start.
void PreviewBuilder::setSpacingOfLastParagraph(double spacing) {
    if (m_cursor.position() == m_start) return;
    QTextBlock last = m_cursor.block().previous();
    // Collapsed blocks have no height and belong to frames, so the search goes back past them to a
    // block that shows.
    while (last.isValid() && isCollapsed(last))
        last = last.previous();
    if (!last.isValid() || last.position() < m_start) return;
    QTextBlockFormat format = last.blockFormat();
    if (format.bottomMargin() == spacing) return;
    format.setBottomMargin(spacing);
    QTextCursor(last).setBlockFormat(format);
}

} // namespace corvane
