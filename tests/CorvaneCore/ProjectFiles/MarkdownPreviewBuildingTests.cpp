/*
 * Turns Markdown text into the preview's block model and compares it with trees spelled out by
 * hand. built() hands a text to Preview::parsing and keeps the blocks, while run(), paragraph()
 * and heading() make the expected side, so a mismatch shows up through the model's own equality.
 * Line ranges are 1-based, include both ends and count from the top of the document, even for
 * blocks inside quotes and lists. The last tests push nesting and table size past their limits and
 * expect a smaller model, not a failure.
 */
#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>

#include <utility>

using namespace corvane;
using Preview = MarkdownPreview;
using Flag = Preview::StyleFlag;

namespace {

// The image field stays empty here, so runs that show an image are written as plain braces in the
// cases below.
Preview::Run run(const QString& text, Preview::Style style = {}, std::optional<QString> link = std::nullopt) {
    return {text, style, std::move(link), std::nullopt};
}
Preview::Run lineBreak() {
    return run(Preview::lineBreak());
}
Preview::Block paragraph(Preview::Runs runs, int first, int last) {
    return {Preview::Paragraph{std::move(runs)}, {first, last}};
}
// Takes one line number for both ends of the range, so it fits only headings that stand on a
// single line.
Preview::Block heading(int level, Preview::Runs runs, const QString& anchor, int line) {
    return {Preview::Heading{level, std::move(runs), anchor}, {line, line}};
}

QList<Preview::Block> built(const QString& text) {
    return Preview::parsing(text).blocks;
}

// Walks depth first in document order, which lets the tests check numbering by position. It
// descends into quotes but not into list items, so a heading inside a list would not be collected.
void collectAnchors(const QList<Preview::Block>& blocks, QStringList& found) {
    for (const Preview::Block& block : blocks) {
        if (const auto* h = std::get_if<Preview::Heading>(&block.kind)) found.append(h->anchor);
        if (const auto* quote = std::get_if<Preview::Quote>(&block.kind))
            collectAnchors(quote->blocks, found);
    }
}

QStringList anchors(const QString& text) {
    QStringList found;
    collectAnchors(built(text), found);
    return found;
}

TEST(MarkdownPreviewBuilding, HoldsFrontMatterApart) {
    EXPECT_EQ(
        built("---\ntitle: x\n---\n# A"),
        (QList<Preview::Block>{{Preview::FrontMatter{"title: x"}, {1, 3}}, heading(1, {run("A")}, "a", 4)}));
    // A closing "...", fences with trailing spaces, tabs or carriage returns, lines losing them.
    EXPECT_EQ(
        built("--- \t\r\na: 1 \r\nb\t\r\n...\r\ntext\r\n"),
        (QList<Preview::Block>{{Preview::FrontMatter{"a: 1\nb"}, {1, 4}}, paragraph({run("text")}, 5, 5)}));
    // Blanked lines keep the text's line numbers.
    const Preview::FrontMatterSplit split = Preview::splitFrontMatter("---\r\nx\r\n---\r\ny");
    EXPECT_EQ(split.rest, "\r\n\r\n\r\ny");
    EXPECT_EQ(Preview::splitFrontMatter("---\nx\n---").rest, "\n\n");
    // Each text breaks one condition: something between the fences, exactly three dashes, nothing
    // but blanks after them, a closing fence, and a start on the very first line. When the split
    // is refused, the text has to come back unchanged.
    for (const char* text :
         {"---\n---\n# A", "----\nx\n---\n", "--- x\nx\n---\n", "---\nx\ny\n", "---", "a\n---\nb\n---"}) {
        const Preview::FrontMatterSplit none = Preview::splitFrontMatter(text);
        EXPECT_FALSE(none.front.has_value()) << text;
        EXPECT_EQ(none.rest, text);
    }
}

TEST(MarkdownPreviewBuilding, NumbersAnchorsAcrossTheDocument) {
    // One count runs through the document, so the heading inside the quote becomes the third
    // "intro", whatever its level or depth.
    EXPECT_EQ(anchors("# Intro\n## Intro\n> # Intro\n"), (QStringList{"intro", "intro-1", "intro-2"}));
    // The count goes by the anchor text before a number is added. The second "A" becomes "a-1",
    // and "A-1" is the first heading of its own text, so it keeps "a-1" as well: anchors are not
    // guaranteed to be unique.
    EXPECT_EQ(anchors("# A\n# A\n# A-1\n"), (QStringList{"a", "a-1", "a-1"}));
    // Punctuation is dropped and each space becomes one hyphen, so two spaces give "a--b". A
    // heading of punctuation alone has an empty anchor, and the second such heading gets only the
    // suffix "-1".
    EXPECT_EQ(anchors("# Hello, World!\n# Q&A Notes\n# A  B\n# ?!\n# ...\n"),
              (QStringList{"hello-world", "qa-notes", "a--b", "", "-1"}));
    EXPECT_EQ(anchors(QStringLiteral("# \u00C9t\u00E9 `code` 2\u00BD snake_case\n")),
              QStringList{QStringLiteral("\u00E9t\u00E9-code-2\u00BD-snake_case")});
}

TEST(MarkdownPreviewBuilding, MergesRunsOfOneStyleAndLink) {
    struct Case {
        QString text;
        Preview::Runs runs;
    };
    // Neighbouring runs join only when style and link both match. A soft line break turns into a
    // space and so disappears into its run, while a hard break or a plain br tag stays a run of
    // its own. An empty destination makes neither a link nor an image, which is why "[a]() b" ends
    // up as one run. Image descriptions lose their inner styles.
    const Case cases[] = {
        {"a *b* c", {run("a "), run("b", Flag::emphasis), run(" c")}},
        {"a\nb", {run("a b")}},
        {"a  \nb", {run("a"), lineBreak(), run("b")}},
        {"a\\\nb", {run("a"), lineBreak(), run("b")}},
        {"a<BR />b<br class=x>", {run("a"), lineBreak(), run("b"), run("<br class=x>", Flag::html)}},
        {"[a **b**](u)", {run("a ", {}, "u"), run("b", Flag::strong, "u")}},
        {"[a]() b", {run("a b")}},
        {"*a **b***", {run("a ", Flag::emphasis), run("b", Flag::emphasis | Flag::strong)}},
        {"~~s~~ `c`", {run("s", Flag::strikethrough), run(" "), run("c", Flag::code)}},
        {"x <span>y</span> <!-- no -->",
         {run("x "), run("<span>", Flag::html), run("y"), run("</span>", Flag::html), run(" ")}},
        {"![alt *e*](p.png \"T\")", {{"alt e", {}, std::nullopt, Preview::Image{"p.png", "T"}}}},
        {"![alt]()", {run("alt")}},
        {"x ![](p.png)", {run("x "), {"", {}, std::nullopt, Preview::Image{"p.png", std::nullopt}}}},
        {"[![i](p.png)](u)", {{"i", {}, "u", Preview::Image{"p.png", std::nullopt}}}},
    };
    for (const Case& c : cases) {
        const QList<Preview::Block> blocks = built(c.text);
        // Stops the test before blocks[0] is read from an empty list.
        ASSERT_EQ(blocks.size(), 1) << qPrintable(c.text);
        EXPECT_EQ(std::get<Preview::Paragraph>(blocks[0].kind).runs, c.runs) << qPrintable(c.text);
    }
    // Paragraphs that give no runs give no block.
    for (const char* empty : {"<br><BR />", "![]()", "<!-- a --> <!-- b -->"})
        EXPECT_TRUE(built(empty).isEmpty()) << empty;
}

TEST(MarkdownPreviewBuilding, ReadsBlocksWithTheirLines) {
    using Item = Preview::Item;
    // The info string loses its trailing spaces, and code loses only its last line break: the
    // blank line before the closing fence leaves "x\n". The indented block has no info string, so
    // its language is empty.
    EXPECT_EQ(built("```json  \n{}\n```\n\n    indented\n\n```\nx\n\n```"),
              (QList<Preview::Block>{{Preview::Code{"json", "{}"}, {1, 3}},
                                     {Preview::Code{std::nullopt, "indented"}, {5, 5}},
                                     {Preview::Code{std::nullopt, "x\n"}, {7, 10}}}));
    // The start number is optional, so an ordered list from 0 stays distinct from a bulleted one.
    // The change from "4." to "0)" begins a new list. The checkbox has three states: ticked,
    // unticked, or none for a plain item. Blank lines after a list do not count towards its range.
    EXPECT_EQ(built("3. a\n4. b\n\n0) z\n\n- [x] t\n- [ ] u\n- v\n"),
              (QList<Preview::Block>{
                  {Preview::List{3,
                                 {Item{std::nullopt, {paragraph({run("a")}, 1, 1)}},
                                  Item{std::nullopt, {paragraph({run("b")}, 2, 2)}}}},
                   {1, 2}},
                  {Preview::List{0, {Item{std::nullopt, {paragraph({run("z")}, 4, 4)}}}}, {4, 4}},
                  {Preview::List{std::nullopt,
                                 {Item{true, {paragraph({run("t")}, 6, 6)}},
                                  Item{false, {paragraph({run("u")}, 7, 7)}},
                                  Item{std::nullopt, {paragraph({run("v")}, 8, 8)}}}},
                   {6, 8}}}));
    // The bare ">" line matters: without it, "---" right under "q" would make a heading instead of
    // a rule.
    EXPECT_EQ(built("> q\n>\n> ---\n\n***\n"),
              (QList<Preview::Block>{
                  {Preview::Quote{{paragraph({run("q")}, 1, 1), {Preview::Rule{}, {3, 3}}}}, {1, 3}},
                  {Preview::Rule{}, {5, 5}}}));
}

TEST(MarkdownPreviewBuilding, ReadsHtmlBlocksWithoutComments) {
    // Only the comment goes; its line break stays, so an empty line is left between the tags.
    EXPECT_EQ(built("<div>\n<!-- note -->\n</div>\n"),
              (QList<Preview::Block>{{Preview::Html{"<div>\n\n</div>"}, {1, 3}}}));
    EXPECT_TRUE(built("<!-- only -->\n").isEmpty());
    // An unclosed comment takes the rest of the block with it, closing tag included, yet the range
    // still covers all three source lines.
    EXPECT_EQ(built("<div>\nkept <!-- never closed\n</div>\n"),
              (QList<Preview::Block>{{Preview::Html{"<div>\nkept"}, {1, 3}}}));
}

TEST(MarkdownPreviewBuilding, GivesEveryTableRowOneCellPerColumn) {
    using Alignment = Preview::Table::Alignment;
    // The first row is one cell short and gets an empty one; the second has a fourth cell, which
    // is dropped.
    const QList<Preview::Block> blocks =
        built("| a | b | c |\n|:--|:-:|---|\n| 1 | *2* |\n| 1 | 2 | 3 | 4 |\n");
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].lines, (Preview::Lines{1, 4}));
    const auto& table = std::get<Preview::Table>(blocks[0].kind);
    EXPECT_EQ(table.alignments,
              (QList<std::optional<Alignment>>{Alignment::left, Alignment::center, std::nullopt}));
    EXPECT_EQ(table.head, (QList<Preview::Runs>{{run("a")}, {run("b")}, {run("c")}}));
    EXPECT_EQ(table.rows, (QList<QList<Preview::Runs>>{{{run("1")}, {run("2", Flag::emphasis)}, {}},
                                                       {{run("1")}, {run("2")}, {run("3")}}}));
}

// The blocks inside the first block of each level, as deep as quotes go, and how many quotes there were.
std::pair<QList<Preview::Block>, int> innermost(const QList<Preview::Block>& blocks) {
    int depth = 0;
    // Moves a pointer down the tree instead of copying each level. It stays valid because the
    // caller's list outlives the call, and the level reached is copied on return.
    const QList<Preview::Block>* level = &blocks;
    while (!level->isEmpty()) {
        const auto* quote = std::get_if<Preview::Quote>(&level->first().kind);
        if (!quote) break;
        ++depth;
        level = &quote->blocks;
    }
    return {*level, depth};
}

TEST(MarkdownPreviewBuilding, BoundsNestingAndAlwaysGivesAModel) {
    const Preview::Block notice = paragraph({run(Preview::leftOutNotice(), Flag::emphasis)}, 1, 1);
    // One ">" opens one level, so text after this prefix sits at the deepest level that is still
    // kept.
    const QString limit(Preview::nestingLimit, u'>');
    struct Case {
        QString text;
        QList<Preview::Block> inside;
    };
    const Case cases[] = {
        {QString(100000, u'>') + " x", {notice}},
        {limit + " x", {paragraph({run("x")}, 1, 1)}},
        // Left-out neighbours share one notice over their lines; what is not nested stays.
        {limit + " x\n" + limit + "\n" + limit + "> y\n" + limit + "\n" + limit + " - a\n" + limit + "   - b",
         {paragraph({run("x")}, 1, 1), paragraph({run(Preview::leftOutNotice(), Flag::emphasis)}, 3, 6)}},
    };
    for (const Case& c : cases) {
        const auto [inside, depth] = innermost(built(c.text));
        EXPECT_EQ(depth, Preview::nestingLimit) << c.text.size();
        EXPECT_EQ(inside, c.inside) << c.text.size();
    }
    // Emphasis nested as deep as the text goes still gives its text.
    const QList<Preview::Block> stars = built(QString(20000, u'*') + "x" + QString(20000, u'*'));
    // A single run shows that the nested emphasis around "x" neither splits the text nor leaves
    // stars beside it.
    ASSERT_EQ(stars.size(), 1);
    EXPECT_EQ(std::get<Preview::Paragraph>(stars[0].kind).runs.size(), 1);
    for (const char* odd : {"", "\n\n\n", "[", "```", "|", "<", "\xEF\xBF\xBD"})
        EXPECT_NO_THROW(built(QString::fromUtf8(odd)));
    EXPECT_EQ(Preview::parsing("# a\n\nb *c*\n"), Preview::parsing("# a\n\nb *c*\n"));
}

TEST(MarkdownPreviewBuilding, ShowsTablesPastTheCellLimitAsPlainText) {
    // 400 columns over 300 one-cell rows: 120,400 cells once each row is padded to the header's width.
    QString header = "|";
    QString delimiter = "|";
    for (int column = 0; column < 400; ++column) {
        header += "h|";
        delimiter += "-|";
    }
    // Each row costs two characters of source but 400 cells once padded, so a short text is enough
    // to pass the limit.
    QString rows;
    for (int row = 0; row < 300; ++row)
        rows += "\na";
    const QString wide = header + "\n" + delimiter + rows;
    const QString small = "| a | b |\n| - | - |\n| 1 |";
    struct Case {
        QString text;
        QList<bool> tables;
    };
    // The limit holds inside quotes too, does not apply to table text within a code block, and
    // leaves small tables before and after a large one as they are.
    const Case cases[] = {
        {small, {true}},
        {wide, {false}},
        {"> " + QString(wide).replace("\n", "\n> "), {false}},
        {"```\n" + wide + "\n```\n\n" + small, {false, true}},
        {small + "\n\n" + wide + "\n\n" + small, {true, false, true}},
    };
    for (const Case& c : cases) {
        QList<bool> tables;
        QList<Preview::Block> blocks = built(c.text);
        // Looks inside a lone quote, so the quoted case can be judged by the same list of flags.
        if (blocks.size() == 1 && std::holds_alternative<Preview::Quote>(blocks[0].kind))
            blocks = std::get<Preview::Quote>(blocks[0].kind).blocks;
        for (const Preview::Block& block : blocks)
            tables.append(std::holds_alternative<Preview::Table>(block.kind));
        EXPECT_EQ(tables, c.tables) << qPrintable(c.text.left(40));
    }
    // The plain text reads as written.
    const QList<Preview::Block> blocks = built(wide);
    ASSERT_EQ(blocks.size(), 1);
    const Preview::Runs& runs = std::get<Preview::Paragraph>(blocks[0].kind).runs;
    ASSERT_FALSE(runs.isEmpty());
    // Header and delimiter are 801 characters each. The line break between them reads as a space,
    // so the first 1603 characters of the run must match.
    EXPECT_EQ(runs[0].text.left(header.size() + 1 + delimiter.size()), header + " " + delimiter);
}

} // namespace
