/*
 * Builds rich-text documents from Markdown and checks their formats, layout and bookkeeping. The
 * bookkeeping ties positions in the document to source lines, headings, blocks and chunks, and so
 * holds only for the document it was made with. A document is prepared first, then filled by
 * output(), and update() may later change it in place from the old output and the old and new
 * previews. The update tests compare the result with a whole build of the new text. Several layout
 * checks set a text width first, because positions depend on it.
 */
#include "CorvaneUI/FileViews/FittedImageCell.h"
#include "CorvaneUI/FileViews/MarkdownPreviewText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Text = MarkdownPreviewText;

Text style(double size = 13, const TerminalTheme& theme = TerminalTheme::corvaneLight()) {
    return Text(EditorPalette(theme), size);
}

// Keeps a document together with the output made for it, since the locations in the output mean
// nothing for another document. Both constructors prepare the document before filling it.
struct Built {
    QTextDocument document;
    Text::Output output;

    explicit Built(const QString& markdown, const Text& with = style()) {
        Text::prepare(document);
        output = with.output(MarkdownPreview::parsing(markdown), document);
    }
    // Takes blocks made by hand, which lets a test choose a block's line range or a table's shape
    // without going through the parser.
    explicit Built(const QList<MarkdownPreview::Block>& blocks, const Text& with = style()) {
        Text::prepare(document);
        MarkdownPreview preview;
        preview.blocks = blocks;
        output = with.output(preview, document);
    }

    // The first block whose text holds `needle`.
    QTextBlock block(const QString& needle) const {
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
            if (b.text().contains(needle)) return b;
        return {};
    }
    // Gives the format of the needle's first character. QTextCursor::charFormat() describes the
    // character before the cursor, hence the + 1: for a needle at offset 2 of a block at position
    // 10 the cursor goes to 13 and reads the character at 12. When no block holds the needle the
    // format is a default one.
    QTextCharFormat charAt(const QString& needle) const {
        const QTextBlock b = block(needle);
        if (!b.isValid()) return {};
        QTextCursor cursor(b);
        cursor.setPosition(b.position() + int(b.text().indexOf(needle)) + 1);
        return cursor.charFormat();
    }
    // Lines come in the order of the marks, so comparing the list checks the order as well as the
    // lines.
    QList<int> markedLines() const {
        QList<int> lines;
        for (const auto& mark : output.marks)
            lines.append(mark.line);
        return lines;
    }
};

// Equal within the rounding of a premultiplied pixel.
bool closeColours(const QColor& a, const QColor& b) {
    // Alpha is not compared; callers check it separately where it matters.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

MarkdownPreview::Run plain(const QString& text) {
    return {text, {}, std::nullopt, std::nullopt};
}

TEST(MarkdownPreviewText, SizesFollowTheBodySize) {
    const Built built(
        QStringLiteral("# h1\n\n## h2\n\n### h3\n\n#### h4\n\n##### h5\n\n###### h6\n\n```\ncode\n```\n\n"
                       "> quoted\n"));
    // Point sizes for levels 1 to 6 when the style is made with size 13. The steps are uneven, so
    // they are listed here and not computed.
    const int expected[] = {24, 20, 17, 15, 14, 13};
    for (int level = 1; level <= 6; ++level) {
        const QTextCharFormat format = built.charAt(QStringLiteral("h%1").arg(level));
        EXPECT_EQ(format.font().pointSizeF(), expected[level - 1]) << level;
        EXPECT_EQ(format.font().weight(), level < 3 ? QFont::Bold : QFont::DemiBold) << level;
    }
    EXPECT_EQ(built.charAt(QStringLiteral("code")).font().pointSizeF(), 12);
    EXPECT_EQ(built.charAt(QStringLiteral("h6")).foreground().color(), toQColor(style().palette.muted));
    QTextCursor quote(built.block(QStringLiteral("quoted")));
    // A quote is built as a table, and its bar is the left border of the table's first cell. The
    // cast gives null when the text lies in an ordinary frame.
    auto* table = qobject_cast<QTextTable*>(quote.currentFrame());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->cellAt(0, 0).format().toTableCellFormat().leftBorder(), 3);
}

TEST(MarkdownPreviewText, OnlyTheFirstHeadingOfTheDocumentHasNoSpaceBefore) {
    const Built built(QStringLiteral("# First\n\ntext\n\n### Third\n\n# Again\n"));
    // A block inside a table has its distance set on the table's format, and any other block on
    // its own, so the lookup has to ask the frame first.
    auto spaceBefore = [&](const QString& needle) {
        QTextCursor cursor(built.block(needle));
        if (auto* table = qobject_cast<QTextTable*>(cursor.currentFrame()))
            return table->format().topMargin();
        return built.block(needle).blockFormat().topMargin();
    };
    // "First" and "Again" are both level 1 headings, so 0 against 15 comes from their place in the
    // document alone.
    EXPECT_EQ(spaceBefore(QStringLiteral("First")), 0);
    EXPECT_EQ(spaceBefore(QStringLiteral("Third")), 11); // R(0.8 × 14)
    EXPECT_EQ(spaceBefore(QStringLiteral("Again")), 15); // R(1.1 × 14)
    EXPECT_EQ(built.output.headings.size(), 3);
    EXPECT_EQ(built.output.anchors.value(QStringLiteral("again")), built.output.headings[2].location);
}

TEST(MarkdownPreviewText, CodeMarksEachLineFromTheLineAfterItsFence) {
    using B = MarkdownPreview::Block;
    const QString two = QStringLiteral("one\ntwo");
    EXPECT_EQ(Built(QList<B>{B{MarkdownPreview::Code{std::nullopt, two}, {10, 13}}}).markedLines(),
              QList<int>({11, 12}));
    EXPECT_EQ(Built(QList<B>{B{MarkdownPreview::Code{std::nullopt, two}, {10, 11}}}).markedLines(),
              QList<int>({10, 11}));
    EXPECT_EQ(Built(QList<B>{B{MarkdownPreview::FrontMatter{two}, {1, 4}}}).markedLines(),
              QList<int>({2, 3}));
    EXPECT_EQ(Built(QList<B>{B{MarkdownPreview::Html{two}, {5, 6}}}).markedLines(), QList<int>({5, 6}));
    const Built html(QList<B>{B{MarkdownPreview::Html{QStringLiteral("<script>alert(1)</script>")}, {1, 1}}});
    EXPECT_EQ(html.charAt(QStringLiteral("script")).foreground().color(), toQColor(style().palette.muted));
    // The tag must come out as visible text; HTML from the source is shown and not interpreted.
    EXPECT_TRUE(html.document.toPlainText().contains(QStringLiteral("<script>alert(1)</script>")));
}

TEST(MarkdownPreviewText, LinesLeadToTheirMarks) {
    const Built built(QStringLiteral("para one\n\n```\na\nb\n```\n"));
    ASSERT_EQ(built.markedLines(), QList<int>({1, 4, 5}));
    EXPECT_EQ(built.output.line(0), 1);
    EXPECT_EQ(built.output.line(built.output.marks[2].location), 5) << "inside the code block";
    EXPECT_EQ(built.output.line(built.output.marks[1].location + 1), 4);
    // With no marks there is no line to give, whatever the location.
    EXPECT_EQ(Text::Output().line(3), std::nullopt);
    // The braces matter: with QString() in parentheses this would declare a function instead of an
    // object.
    const Built empty(QString{});
    EXPECT_EQ(empty.output.length, 0);
    EXPECT_TRUE(empty.output.marks.isEmpty());
    EXPECT_TRUE(empty.output.blockStarts.isEmpty());
    // Marks must rise strictly. Two marks at one location would give that position two source
    // lines.
    for (int i = 1; i < built.output.marks.size(); ++i)
        EXPECT_LT(built.output.marks[i - 1].location, built.output.marks[i].location);
}

TEST(MarkdownPreviewText, FirstOfEachKeepsTheFirstHeading) {
    const auto anchors =
        Text::firstOfEach({{QStringLiteral("a"), 3}, {QStringLiteral("b"), 5}, {QStringLiteral("a"), 9}});
    EXPECT_EQ(anchors.value(QStringLiteral("a")), 3);
    EXPECT_EQ(anchors.size(), 2);
}

TEST(MarkdownPreviewText, LooksDifferWithTheImageObject) {
    QImage a(4, 4, QImage::Format_RGB32);
    a.fill(Qt::red);
    QImage b(4, 4, QImage::Format_RGB32);
    b.fill(Qt::red);
    Text one = style();
    one.images.insert(QStringLiteral("x.png"), a);
    Text same = style();
    same.images.insert(QStringLiteral("x.png"), a);
    Text other = style();
    other.images.insert(QStringLiteral("x.png"), b);
    // Copies of a QImage share their data, so two styles given the same image look equal. Image b
    // has the same size and colour but was made on its own, and counts as another look.
    EXPECT_EQ(one.look(), same.look());
    EXPECT_FALSE(one.look() == other.look()) << "same pixels, another image";
    // A NaN is unequal to itself, so a look with such a size does not even equal a second look of
    // the same style.
    Text notANumber = style(std::nan(""));
    EXPECT_FALSE(notANumber.look() == notANumber.look());
}

TEST(MarkdownPreviewText, ListsMarkTheirDepthAndAlignNumbers) {
    const Built bullets(QStringLiteral("- one\n  - two\n    - three\n      - four\n"));
    // The first three depths have a marker each, and the fourth repeats the third's.
    for (const auto& [needle, marker] :
         {std::pair{u"one", 0x2022}, {u"two", 0x25E6}, {u"three", 0x25AA}, {u"four", 0x25AA}}) {
        const QString text = bullets.block(QString::fromUtf16(needle)).text();
        // Index 0 is the tab that leads to the marker, so the marker itself is at 1.
        EXPECT_EQ(text.at(1), QChar(marker)) << text.toStdString();
    }
    const Built numbered(QStringLiteral("9. nine\n10. ten\n"));
    const QTextBlockFormat nine = numbered.block(QStringLiteral("nine")).blockFormat();
    const QTextBlockFormat ten = numbered.block(QStringLiteral("ten")).blockFormat();
    // The number stands between two tabs. The first is a right tab, so "9." and "10." end at the
    // same place, and the second takes the text to a common start. That works only if both items
    // have the same tab positions, which is checked below.
    EXPECT_TRUE(numbered.block(QStringLiteral("nine")).text().startsWith(QStringLiteral("\t9.\t")));
    ASSERT_EQ(nine.tabPositions().size(), 2);
    EXPECT_EQ(nine.tabPositions()[0].type, QTextOption::RightTab);
    EXPECT_EQ(nine.tabPositions(), ten.tabPositions());
    // With a body size of 14 a quarter is 3.5, which rounds to 4.
    EXPECT_EQ(nine.bottomMargin(), 4) << "R(0.25 B) between items";
}

TEST(MarkdownPreviewText, TaskBoxesAreDrawnSymbols) {
    const Built tasks(QStringLiteral("- [x] done\n- [ ] open\n"));
    const EditorPalette& palette = style().palette;
    // One row for each state of a task: its item text, its tooltip, the colour of its box and two
    // pixels to probe. The points are coordinates in the 14 by 14 image checked below, so another
    // size needs new points.
    struct Case {
        const char16_t* item;
        const char* tip;
        ThemeColor box;
        // A point inside the box, away from its edge and from the tick, and one of the tick's.
        QPoint filled;
        QPoint clear;
    };
    for (const Case& c : {Case{u"done", "Done", palette.link, {2, 7}, {6, 9}},
                          Case{u"open", "To do", palette.muted, {1, 7}, {7, 7}}}) {
        SCOPED_TRACE(c.tip);
        const QTextBlock item = tasks.block(QString::fromUtf16(c.item));
        QTextCursor cursor(item);
        cursor.setPosition(item.position() + 2); // after the tab and the box
        const QTextCharFormat format = cursor.charFormat();
        EXPECT_EQ(item.text().at(1), QChar::ObjectReplacementCharacter);
        EXPECT_EQ(format.objectType(), FittedImageCell::objectType);
        EXPECT_EQ(format.toolTip(), QString::fromLatin1(c.tip));
        // The drawn box travels in the character format itself, as an image property on the object
        // replacement character.
        const QImage box = format.property(FittedImageCell::imageProperty).value<QImage>();
        ASSERT_EQ(box.size(), QSize(14, 14)) << "the body's size";
        // pixelColor() gives the colour with alpha divided out again, so a half-transparent pixel
        // can still be compared with the theme colour, within the tolerance of closeColours().
        const QColor inked = box.pixelColor(c.filled);
        EXPECT_GT(inked.alpha(), 120);
        EXPECT_TRUE(closeColours(inked, toQColor(c.box)));
        EXPECT_LT(box.pixelColor(c.clear).alpha(), 100) << "the background shows through";
    }
}

TEST(MarkdownPreviewText, ShortRowsGetEmptyCells) {
    using B = MarkdownPreview::Block;
    MarkdownPreview::Table table;
    // The number of alignments sets the number of columns. The only body row has one cell, so two
    // empty ones must be filled in to make the grid 3 wide. Its 2 rows are the head and that row.
    table.alignments = {std::nullopt, MarkdownPreview::Table::Alignment::right, std::nullopt};
    table.head = {{plain(QStringLiteral("a"))}, {plain(QStringLiteral("b"))}, {plain(QStringLiteral("c"))}};
    table.rows = {{{plain(QStringLiteral("only"))}}};
    const Built built(QList<B>{B{table, {1, 3}}});
    QTextCursor cursor(built.block(QStringLiteral("only")));
    auto* grid = qobject_cast<QTextTable*>(cursor.currentFrame());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columns(), 3);
    EXPECT_EQ(grid->rows(), 2);
    // Alignment flags can also hold a vertical part, so the mask leaves just the horizontal one to
    // compare.
    EXPECT_EQ(built.block(QStringLiteral("b")).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(built.charAt(QStringLiteral("a")).font().weight(), QFont::DemiBold);
    // With no alignments the grid falls back to one column, even though the head still has three
    // cells.
    table.alignments.clear();
    const Built single(QList<B>{B{table, {1, 3}}});
    QTextCursor one(single.block(QStringLiteral("a")));
    EXPECT_EQ(qobject_cast<QTextTable*>(one.currentFrame())->columns(), 1);
}

TEST(MarkdownPreviewText, WhatFollowsATableKeepsItsDistance) {
    const Text with = style();
    // A paragraph, a bullet, a number and a task box are laid out in different ways, yet each must
    // start at the same distance below the table. All four contain "para", which is how the block
    // is found again.
    for (const QString& after : {QStringLiteral("para"), QStringLiteral("- item para"),
                                 QStringLiteral("1. item para"), QStringLiteral("- [ ] item para")}) {
        SCOPED_TRACE(after.toStdString());
        Built built(QStringLiteral("| a |\n|--|\n| b |\n\n") + after + u'\n', with);
        // Setting the width lays the document out; the rectangles read below depend on it.
        built.document.setTextWidth(600);
        const auto* layout = built.document.documentLayout();
        // The table opens the document; its bounding rectangle's top is its first cell's.
        QTextCursor inTable(built.block(QStringLiteral("b")));
        const double tableBottom = layout->frameBoundingRect(inTable.currentFrame()).height();
        const double gap = layout->blockBoundingRect(built.block(QStringLiteral("para"))).top() - tableBottom;
        EXPECT_NEAR(gap, nearest(0.75 * with.bodySize()), 0.5);
    }
}

TEST(MarkdownPreviewText, QuotesMuteTheirTextButNotTheirCode) {
    const Built built(QStringLiteral("> said\n>\n> ```\n> kept\n> ```\n"));
    const auto& palette = style().palette;
    EXPECT_EQ(built.charAt(QStringLiteral("said")).foreground().color(), toQColor(palette.muted));
    // Code inside the quote keeps the normal foreground, so muting cannot simply be applied to
    // everything the quote holds.
    EXPECT_EQ(built.charAt(QStringLiteral("kept")).foreground().color(), toQColor(palette.foreground));
}

TEST(MarkdownPreviewText, PlaceholdersNameTheImageAndLinkOnlyTheWeb) {
    // The first image has no alternative text, so its label is the file name from the address. The
    // second has one, which becomes the label, and its source moves to the tooltip.
    const Built built(QStringLiteral("![](https://example.com/pics/pic.png) and ![Diagram](missing.png)\n"));
    const QTextCharFormat web = built.charAt(QStringLiteral("pic.png"));
    EXPECT_TRUE(web.isAnchor());
    EXPECT_EQ(web.anchorHref(), QStringLiteral("https://example.com/pics/pic.png"));
    const QTextCharFormat local = built.charAt(QStringLiteral("Diagram"));
    EXPECT_FALSE(local.isAnchor());
    EXPECT_EQ(local.toolTip(), QStringLiteral("missing.png"));
    EXPECT_EQ(local.foreground().color(), toQColor(style().palette.muted));
    // Each label follows the drawn picture and a space.
    const QTextBlock block = built.block(QStringLiteral("Diagram"));
    const qsizetype label = block.text().indexOf(QStringLiteral("Diagram"));
    ASSERT_GE(label, 2);
    EXPECT_EQ(block.text().mid(label - 2, 2), QString(QChar::ObjectReplacementCharacter) + u' ');
    QTextCursor cursor(block);
    // The cursor stands one before the label, so charFormat() reads the character two before it,
    // which is the picture and not the space.
    cursor.setPosition(block.position() + int(label) - 1);
    const QImage picture = cursor.charFormat().property(FittedImageCell::imageProperty).value<QImage>();
    ASSERT_FALSE(picture.isNull());
    // Only nearly opaque pixels are compared, as the soft edges of the drawing hold too little
    // colour to judge. The count at the end makes sure that the loop compared something, since a
    // blank picture would pass it untested.
    int inked = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).alpha() > 200) {
                ++inked;
                EXPECT_TRUE(closeColours(picture.pixelColor(x, y), toQColor(style().palette.muted)));
            }
    EXPECT_GT(inked, 10);
}

TEST(MarkdownPreviewText, LinksAreAnchorsInTheLinkColour) {
    const Built built(QStringLiteral("[go](#Target) [bad](javascript:alert(1))\n"));
    const QTextCharFormat go = built.charAt(QStringLiteral("go"));
    EXPECT_TRUE(go.isAnchor());
    EXPECT_EQ(go.anchorHref(), QStringLiteral("#Target"));
    EXPECT_EQ(go.toolTip(), QStringLiteral("#Target"));
    EXPECT_EQ(go.foreground().color(), toQColor(style().palette.link));
    EXPECT_EQ(go.underlineStyle(), QTextCharFormat::SingleUnderline);
}

TEST(MarkdownPreviewText, ShownImagesAreFittedObjects) {
    QImage wide(2000, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    Text with = style();
    with.images.insert(QStringLiteral("wide.png"), wide);
    const Built built(QStringLiteral("![w](wide.png \"Wide\")\n"), with);
    // left(0) gives an empty string, so the needle is a single object replacement character, the
    // one that stands for the image.
    const QTextCharFormat format =
        built.charAt(QString(QChar::ObjectReplacementCharacter).left(0) + QChar::ObjectReplacementCharacter);
    EXPECT_EQ(format.objectType(), FittedImageCell::objectType);
    EXPECT_EQ(format.toolTip(), QStringLiteral("Wide"));
    // The picture may take 10 less than the column of 600. Scaling 2000 to 590 turns a height of
    // 100 into 29.5, which is cut to 29. A picture that fits keeps its size, and one without width
    // gets an empty size instead of a division by zero.
    EXPECT_EQ(FittedImageCell::fitted(QSizeF(2000, 100), 600), QSizeF(590, 29));
    EXPECT_EQ(FittedImageCell::fitted(QSizeF(10, 10), 600), QSizeF(10, 10));
    EXPECT_EQ(FittedImageCell::fitted(QSizeF(0, 10), 600), QSizeF(0, 0));
}

TEST(MarkdownPreviewText, ImagesInAQuoteOrACellFitThereWhenLaidOut) {
    QImage wide(2000, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    Text with = style();
    with.images.insert(QStringLiteral("wide.png"), wide);
    Built built(QStringLiteral("> ![q](wide.png)\n\n| ![t](wide.png) | b |\n|---|---|\n| c | d |\n"), with);
    // At 600 wide an image in the open column would get 590. The quote takes some of that for its
    // bar and padding, and a cell of the two-column table has about 300 to start with, hence the
    // bounds below.
    built.document.setTextWidth(600);
    EXPECT_GT(built.document.documentLayout()->documentSize().height(), 0) << "laid out to its end";
    QList<double> widths;
    for (QTextBlock block = built.document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().objectType() == FittedImageCell::objectType)
                widths.append(
                    FittedImageCell::shared()
                        .intrinsicSize(&built.document, it.fragment().position(), it.fragment().charFormat())
                        .width());
    ASSERT_EQ(widths.size(), 2);
    EXPECT_LT(widths[0], 590) << "the quote's bar and padding are off its column";
    EXPECT_GT(widths[0], 540);
    EXPECT_LT(widths[1], 290) << "half the table";
    EXPECT_GT(widths[1], 240);
}

// At the nesting limit, quotes, lists and both in turn keep their last text and the notice inside a
// 400-point column.
TEST(MarkdownPreviewText, TheDeepestTextAndTheNoticeStayInTheColumn) {
    QString quotes, lists;
    // Level n is written with n + 1 quote signs, or with 2n spaces before its bullet, so each line
    // nests one deeper than the last. The third case reaches 70 levels with 35 pairs of list and
    // quote.
    for (int level = 0; level < 70; ++level) {
        quotes += QStringLiteral("> ").repeated(level + 1) + QStringLiteral("level %1\n").arg(level);
        lists += QString(2 * level, u' ') + QStringLiteral("- level %1\n").arg(level);
    }
    const struct {
        const char* name;
        QString text;
    } cases[] = {{"quotes", quotes},
                 {"lists", lists},
                 {"quotes and lists", QStringLiteral("- > ").repeated(35) + QStringLiteral("level 69\n")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Built built(c.text);
        built.document.setTextWidth(400);
        const auto* layout = built.document.documentLayout();
        EXPECT_GT(layout->documentSize().height(), 0);
        QStringList seen;
        for (QTextBlock block = built.document.begin(); block.isValid(); block = block.next()) {
            const bool notice = block.text().contains(MarkdownPreview::leftOutNotice());
            // "level 6" also matches 60 to 69, so this picks the deep lines, as far as the limit
            // lets them through, together with the notice.
            if (!notice && !block.text().contains(QStringLiteral("level 6"))) continue;
            const QTextLayout* lines = block.layout();
            ASSERT_TRUE(lines && lines->lineCount() > 0);
            // The block's rectangle does not include the indent of its text, so the first line's
            // own offset is added. Staying under 200 leaves at least half of the 400 wide column
            // for the text.
            const double left = layout->blockBoundingRect(block).left() + lines->lineAt(0).x();
            EXPECT_LT(left, 200) << block.text().toStdString();
            if (notice) seen.append(QStringLiteral("notice"));
        }
        EXPECT_FALSE(seen.isEmpty()) << "no notice at the limit";
    }
}

TEST(MarkdownPreviewText, DeepQuotesRenderWithinTheNestingLimit) {
    QString deep;
    // Far more levels than are drawn: the build has to come to an end and still show some text.
    // The word at the bottom is not required to appear.
    for (int i = 0; i < 10000; ++i)
        deep += QStringLiteral("> ");
    deep += QStringLiteral("bottom\n");
    EXPECT_FALSE(Built(deep).document.toPlainText().isEmpty());
}

TEST(MarkdownPreviewText, WideTablesAndLongHeadingsRender) {
    QString wide = QStringLiteral("|");
    QString rule = QStringLiteral("|");
    for (int i = 0; i < 1000; ++i) {
        wide += QStringLiteral(" c |");
        rule += QStringLiteral(" - |");
    }
    // The same row serves as head and body, with a rule of 1000 columns between them, and the
    // whole must still count as a single block.
    const Built table(wide + u'\n' + rule + u'\n' + wide + u'\n');
    EXPECT_EQ(table.output.blockStarts.size(), 1);
    const Built heading(QStringLiteral("# ") + QString(1000, u'x') + u'\n');
    EXPECT_EQ(heading.output.headings.size(), 1);
}

// The tables of a document, in order.
QList<QTextTable*> tablesOf(QTextFrame* frame) {
    QList<QTextTable*> tables;
    // The frame itself is looked at before its children, so an outer table comes before those
    // nested in it.
    if (auto* table = qobject_cast<QTextTable*>(frame)) tables.append(table);
    for (QTextFrame* child : frame->childFrames())
        tables += tablesOf(child);
    return tables;
}

// A long table is drawn a bounded number of rows at a time, in tables whose columns line up, with a line
// that draws more; rows asked for are drawn.
TEST(MarkdownPreviewText, ALongTableIsDrawnInPartsWithALineForMore) {
    QString text = QStringLiteral("intro\n\n| n | name |\n|--|--|\n");
    for (int row = 1; row <= 250; ++row)
        text += QStringLiteral("| %1 | row %1 |\n").arg(row);
    const int line = 3;
    const auto rowsOf = [](const QList<QTextTable*>& tables) {
        int rows = 0;
        for (const QTextTable* table : tables)
            rows += table->rows();
        return rows;
    };
    // Row counts include one head row. By default 100 of the 250 rows are drawn, which makes 101
    // and leaves 150. Asking for 200 gives 201 and leaves 50. Asking for 300 is more than there
    // are, so all 250 are drawn and the line for more goes away.
    struct Case {
        std::optional<int> asked;
        int rows;
        QString more;
    } cases[] = {{std::nullopt, 101, QStringLiteral("150 more rows")},
                 {200, 201, QStringLiteral("50 more rows")},
                 {300, 251, QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        Text with = style();
        if (c.asked) with.tableRowsShown.insert(line, *c.asked);
        const Built built(text, with);
        const QList<QTextTable*> tables = tablesOf(built.document.rootFrame());
        ASSERT_GT(tables.size(), 1);
        EXPECT_EQ(rowsOf(tables), c.rows);
        // The parts are separate tables, so their columns line up only if all have the same width
        // constraints.
        for (const QTextTable* table : tables)
            EXPECT_EQ(table->format().columnWidthConstraints(), tables.first()->format().columnWidthConstraints());
        // Leaving out the head, the last row drawn is numbered one less than the count: with 101
        // rows "row 100" must be there and "row 101" must not.
        EXPECT_TRUE(built.document.toPlainText().contains(QStringLiteral("row %1").arg(c.rows - 1)));
        EXPECT_FALSE(built.document.toPlainText().contains(QStringLiteral("row %1").arg(c.rows)));
        if (c.more.isEmpty()) {
            EXPECT_FALSE(built.document.toPlainText().contains(QStringLiteral("more rows")));
            continue;
        }
        const QTextCharFormat more = built.charAt(c.more);
        EXPECT_TRUE(more.isAnchor());
        EXPECT_EQ(MarkdownPreviewText::moreRowsLine(more.anchorHref()), line);
    }
    // A short table stays one table.
    EXPECT_EQ(tablesOf(Built(QStringLiteral("| a |\n|--|\n| b |\n")).document.rootFrame()).size(), 1);
}

// An update leaves the shown document as a whole build of the new text would be.
TEST(MarkdownPreviewText, UpdatesMatchAWholeBuild) {
    const QString base = QStringLiteral(
        "# Title\n\nfirst\n\n> quoted\n\n```\ncode\n```\n\n| h |\n|--|\n| cell |\n\n- item\n\nlast\n");
    // The last number says how many of the new text's blocks the update may write. Even an
    // unchanged text costs one. Appending two blocks costs three, as the old last block is written
    // again. A heading put on top costs two, because the old title is no longer first and gains
    // space before it. Removing 9 characters drops "# Title" and its blank line.
    const struct {
        const char* name;
        QString after;
        int rebuiltBlocks;
    } cases[] = {
        {"unchanged", base, 1},
        {"appended", base + QStringLiteral("\nmore\n\n## Sub\n"), 3},
        {"inserted before the first", QStringLiteral("# New\n\n") + base, 2},
        {"first removed", QString(base).remove(0, 9), 1},
        {"middle edited", QString(base).replace(QStringLiteral("first"), QStringLiteral("first, longer")), 1},
        {"code grew", QString(base).replace(QStringLiteral("code\n"), QStringLiteral("code\nmore code\n")),
         1},
        {"cell edited", QString(base).replace(QStringLiteral("| cell |"), QStringLiteral("| cell, longer |")),
         1},
        {"quote edited",
         QString(base).replace(QStringLiteral("> quoted"), QStringLiteral("> quoted\n>\n> ### Said")), 1},
        {"row added", QString(base).replace(QStringLiteral("| cell |"), QStringLiteral("| cell |\n| row |")),
         1},
        {"all gone", QString(), 0},
    };
    const Text with = style();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkdownPreview from = MarkdownPreview::parsing(base);
        const MarkdownPreview to = MarkdownPreview::parsing(c.after);
        QTextDocument shown;
        Text::prepare(shown);
        const Text::Output old = with.output(from, shown);
        // The whole text of the block must match, so "code" does not find "more code" and "cell"
        // does not find "cell, longer".
        auto frameOf = [&](const QString& needle) {
            for (QTextBlock b = shown.begin(); b.isValid(); b = b.next())
                if (b.text() == needle) return QTextCursor(b).currentFrame();
            return static_cast<QTextFrame*>(nullptr);
        };
        // These pointers are kept from before the update and are only compared afterwards. An
        // equal pointer shows that the frame was edited inside and not replaced by a new one.
        QTextFrame* codeFrame = frameOf(QStringLiteral("code"));
        QTextFrame* table = frameOf(QStringLiteral("cell"));
        QTextFrame* quote = frameOf(QStringLiteral("quoted"));
        const auto update = with.update(old, from, to, shown);
        ASSERT_TRUE(update);
        if (c.after.contains(QStringLiteral("more code"))) {
            EXPECT_EQ(frameOf(QStringLiteral("more code")), codeFrame) << "the code's frame is kept";
        }
        if (c.after.contains(QStringLiteral("Said"))) {
            EXPECT_EQ(frameOf(QStringLiteral("quoted")), quote) << "the quote's bar is kept";
        }
        if (c.after.contains(QStringLiteral("cell, longer"))) {
            EXPECT_EQ(frameOf(QStringLiteral("cell, longer")), table) << "the table is kept";
        }
        const Built whole(c.after, with);
        EXPECT_EQ(update->output.marks, whole.output.marks);
        EXPECT_EQ(update->output.blockStarts, whole.output.blockStarts);
        EXPECT_EQ(update->output.markStarts, whole.output.markStarts);
        EXPECT_EQ(update->output.headings, whole.output.headings);
        EXPECT_EQ(update->output.length, whole.output.length);
        EXPECT_EQ(shown.toPlainText(), whole.document.toPlainText());
        EXPECT_EQ(shown.blockCount(), whole.document.blockCount());
        // A block counts as kept when it starts outside the written range, and the others were
        // rebuilt. If the range starts at 20 and is 8 long, the blocks starting at 20 to 27 are
        // counted.
        const int rebuilt =
            int(to.blocks.size()) - int(std::count_if(update->output.blockStarts.begin(),
                                                      update->output.blockStarts.end(), [&](int s) {
                                                          return s < update->replaced.start ||
                                                                 s >= update->replaced.start + update->length;
                                                      }));
        EXPECT_EQ(rebuilt, c.rebuiltBlocks);
        // Plain text does not show margins or alignment, so the formats are compared block by
        // block as well.
        for (QTextBlock a = shown.begin(), b = whole.document.begin(); a.isValid() && b.isValid();
             a = a.next(), b = b.next())
            EXPECT_EQ(a.blockFormat(), b.blockFormat()) << a.text().toStdString();
    }
}

TEST(MarkdownPreviewText, UpdateDeclinesAnotherLookOrAnEmptyBlock) {
    const MarkdownPreview from = MarkdownPreview::parsing(QStringLiteral("a\n\nb\n"));
    QTextDocument shown;
    Text::prepare(shown);
    const Text::Output old = style().output(from, shown);
    // Old and new previews are the same here, so only the look can be the reason to decline: first
    // the size, then the theme.
    EXPECT_FALSE(style(14).update(old, from, from, shown));
    EXPECT_FALSE(Text(EditorPalette(TerminalTheme::corvaneDark()), 13).update(old, from, from, shown));
    MarkdownPreview withEmptyQuote = from;
    // A quote without content puts no text in the document, so it has no place of its own that an
    // update could find or replace. An update is declined whether the old output or the new part
    // holds one.
    withEmptyQuote.blocks.append({MarkdownPreview::Quote{}, {5, 5}});
    QTextDocument other;
    Text::prepare(other);
    const Text::Output holey = style().output(withEmptyQuote, other);
    EXPECT_TRUE(holey.hasEmptyBlock());
    EXPECT_FALSE(style().update(holey, withEmptyQuote, from, other));
    EXPECT_FALSE(style().update(old, from, withEmptyQuote, shown))
        << "the new part would hold an empty block";
    // A declined update must not have touched the document, so the caller can still do a whole
    // build. The newline at the end comes from the empty block that closes the document.
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("a\nb\n")) << "left alone";
}

namespace chunked {

// The root's frames past the first chunk, which lies in the root itself.
QList<QTextFrame*> chunkFrames(const QTextDocument& document, const Text::Output& output) {
    QList<QTextFrame*> frames;
    // With a single chunk everything lies in the root, so there are no chunk frames to find.
    if (output.chunkStarts.size() < 2) return frames;
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (frame->firstPosition() >= output.blockStarts[output.chunkStarts[1]]) frames.append(frame);
    return frames;
}

// A long document's blocks, one source each: paragraphs with code, quotes, lists and headings among them.
QStringList sources(int count) {
    QStringList blocks;
    // The first matching rule wins, so the kind of a block follows from its index: 213 leaves 9 by
    // 17 and 3 by 7, which makes it code, and 200 matches no rule and is a paragraph. The edits
    // below rely on both. Two neighbours are never both quotes or both lists, so they do not merge
    // and source i stays block i.
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        if (i % 17 == 0)
            blocks.append(QStringLiteral("### Head ") + n);
        else if (i % 7 == 3)
            blocks.append(QStringLiteral("```\ncode ") + n + QStringLiteral("\n```"));
        else if (i % 11 == 5)
            blocks.append(QStringLiteral("> quote ") + n);
        else if (i % 13 == 7)
            blocks.append(QStringLiteral("- item ") + n + QStringLiteral("\n- item ") + n + u'b');
        else
            blocks.append(QStringLiteral("para ") + n + QStringLiteral(" with some words"));
    }
    return blocks;
}

QString joined(const QStringList& blocks) {
    return blocks.join(QStringLiteral("\n\n")) + u'\n';
}

QString textAt(const QTextDocument& document, int location) {
    // Locations may differ between an updated and a whole document, because their chunks can be
    // cut in different places. Comparing the text found at each location avoids that.
    return document.findBlock(location).text();
}

} // namespace chunked

TEST(MarkdownPreviewText, LongDocumentsUpdateWholeChunksInPlace) {
    const QStringList base = chunked::sources(400);
    const Text with = style();
    const Built before(chunked::joined(base), with);
    const auto& S = before.output.chunkStarts;
    ASSERT_GT(S.size(), 8);
    // characterCount() includes the separator that ends the last block, which the output's length
    // leaves out.
    EXPECT_EQ(before.output.length + 1, before.document.characterCount());
    ASSERT_EQ(chunked::chunkFrames(before.document, before.output).size(), S.size() - 1);
    qsizetype paragraphStart = -1; // a chunk begun by a paragraph
    for (qsizetype s : S)
        if (s > 0 && base[s].startsWith(QStringLiteral("para"))) {
            paragraphStart = s;
            break;
        }
    ASSERT_GT(paragraphStart, 0);

    // A code block ends with its fence, and text added after that would keep the fence from
    // closing. The word therefore goes inside the code, and other kinds of block just get it at
    // their end.
    auto typed = [](QString& block) {
        if (block.startsWith(QStringLiteral("```")))
            block.replace(QStringLiteral("\ncode"), QStringLiteral("\ncode typed"));
        else
            block += QStringLiteral(" typed");
    };
    auto edited = [&](auto change) {
        QStringList blocks = base;
        change(blocks);
        return blocks;
    };
    // The indexes taken from S put edits at the edges of chunks, where an update could write too
    // much or leave a frame behind. Turning a chunk's first paragraph into a heading forces the
    // edge to move, as a heading may not begin a chunk, so more than one block is written.
    const struct {
        const char* name;
        QStringList after;
        bool local;    // the replaced text is a small part of the whole
        bool oneBlock; // and only the changed block's
    } cases[] = {
        {"unchanged", base, true, true},
        {"typed in the middle", edited([](QStringList& b) { b[200] += QStringLiteral(" typed"); }), true,
         true},
        {"typed in the first chunk's last block", edited([&](QStringList& b) { typed(b[S[1] - 1]); }), true,
         true},
        {"typed in a chunk's last block", edited([&](QStringList& b) { typed(b[S[3] - 1]); }), true, true},
        {"typed in the last block", edited([&](QStringList& b) { typed(b.last()); }), true, true},
        {"typed in a code block", edited([&](QStringList& b) { typed(b[213]); }), true, true},
        {"paragraph inserted", edited([](QStringList& b) { b.insert(150, QStringLiteral("new one")); }), true,
         true},
        {"a chunk's first paragraph made a heading",
         edited([&](QStringList& b) { b[paragraphStart] = QStringLiteral("### ") + b[paragraphStart]; }),
         true, false},
        {"a chunk removed", edited([&](QStringList& b) { b.remove(S[3], S[4] - S[3]); }), true, false},
        {"a chunk's worth inserted", edited([](QStringList& b) {
             // Every insert goes in at 220 and pushes the earlier ones down, so the hundred
             // paragraphs end up in falling order, 99 first.
             for (int i = 0; i < 100; ++i)
                 b.insert(220, QStringLiteral("inserted ") + QString::number(i));
         }),
         false, false},
        {"appended", edited([](QStringList& b) { b << QStringLiteral("## End") << QStringLiteral("tail"); }),
         true, false},
        {"inserted before the first", edited([](QStringList& b) { b.prepend(QStringLiteral("# Top")); }),
         true, false},
        {"first blocks removed", edited([](QStringList& b) { b.remove(0, 40); }), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkdownPreview from = MarkdownPreview::parsing(chunked::joined(base));
        const MarkdownPreview to = MarkdownPreview::parsing(chunked::joined(c.after));
        QTextDocument shown;
        Text::prepare(shown);
        const Text::Output old = with.output(from, shown);
        const auto update = with.update(old, from, to, shown);
        ASSERT_TRUE(update);
        const Text::Output& got = update->output;
        Built whole(chunked::joined(c.after), with);
        // Local means that less than a quarter of the text was written. For a single block the
        // bound is 60 characters, more than any one source here needs.
        if (c.local) {
            EXPECT_LT(update->length, whole.output.length / 4);
        }
        if (c.oneBlock) {
            EXPECT_LT(update->length, 60);
        }
        EXPECT_EQ(got.length + 1, shown.characterCount());
        EXPECT_EQ(got.blockStarts.size(), to.blocks.size());
        EXPECT_EQ(got.markStarts, whole.output.markStarts);
        // Sizes are asserted before the loop, since it indexes both lists with the same i.
        ASSERT_EQ(got.marks.size(), whole.output.marks.size());
        for (qsizetype i = 0; i < got.marks.size(); ++i) {
            ASSERT_EQ(got.marks[i].line, whole.output.marks[i].line) << i;
            ASSERT_EQ(chunked::textAt(shown, got.marks[i].location),
                      chunked::textAt(whole.document, whole.output.marks[i].location))
                << "mark " << i;
        }
        ASSERT_EQ(got.headings.size(), whole.output.headings.size());
        for (qsizetype i = 0; i < got.headings.size(); ++i) {
            EXPECT_EQ(got.headings[i].name, whole.output.headings[i].name);
            EXPECT_EQ(chunked::textAt(shown, got.headings[i].location),
                      chunked::textAt(whole.document, whole.output.headings[i].location));
        }
        // Each chunk but the first is a frame of the root beginning at its first block, begun by a block
        // that may begin one.
        const QList<QTextFrame*> frames = chunked::chunkFrames(shown, got);
        ASSERT_EQ(frames.size(), got.chunkStarts.size() - 1);
        EXPECT_EQ(got.chunkStarts.first(), 0);
        // Chunk k lies in frame k - 1, because the first chunk has no frame. Block indexes also
        // index c.after, so the source shows what kind of block begins the chunk.
        for (qsizetype k = 1; k < got.chunkStarts.size(); ++k) {
            const qsizetype s = got.chunkStarts[k];
            EXPECT_LT(got.chunkStarts[k - 1], s);
            EXPECT_FALSE(c.after[s].startsWith(u'#')) << "chunk " << k;
            EXPECT_EQ(frames[k - 1]->firstPosition(), got.blockStarts[s]) << "chunk " << k;
        }
        // Where the chunks' edges fall changes no spacing: every mark lies where the whole build has it.
        shown.setTextWidth(600);
        // Both documents need the same width, or lines would break differently and no height could
        // be compared.
        whole.document.setTextWidth(600);
        // Every seventh mark is enough to notice a shift, since a wrong distance moves everything
        // below it. The total height compared at the end covers what follows the last mark
        // checked.
        for (qsizetype i = 0; i < got.marks.size(); i += 7) {
            const QRectF a =
                shown.documentLayout()->blockBoundingRect(shown.findBlock(got.marks[i].location));
            const QRectF b = whole.document.documentLayout()->blockBoundingRect(
                whole.document.findBlock(whole.output.marks[i].location));
            ASSERT_NEAR(a.top(), b.top(), 0.5) << "mark " << i;
        }
        EXPECT_NEAR(shown.size().height(), whole.document.size().height(), 0.5);
    }
}
} // namespace
} // namespace corvane
