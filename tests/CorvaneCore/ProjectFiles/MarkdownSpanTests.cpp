/*
 * Checks the spans that MarkdownHighlighter::spans gives for a text, and the LineTable that
 * converts byte columns into UTF-16 offsets. A span is a start, a length and a kind, counted in
 * UTF-16 units of the whole text, with an enclosing construct listed before what it contains.
 * Small tables of cases fix exact positions, a fixture checks that spans cover their delimiters,
 * and generated texts test very deep nesting and very large tables.
 */
#include "CorvaneCore/ProjectFiles/LineTable.h"
#include "CorvaneCore/ProjectFiles/MarkdownHighlighter.h"
#include "QStringPrinting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace corvane;
using Element = MarkdownSpan::Element;

namespace corvane {
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// MarkdownSpan and outside the unnamed one. The level is printed only when it is not zero.
void PrintTo(const MarkdownSpan& span, std::ostream* out) {
    *out << "{" << span.location << "+" << span.length << " kind " << int(span.kind.element);
    if (span.kind.level) *out << " level " << span.kind.level;
    *out << "}";
}
} // namespace corvane

namespace {

MarkdownSpan span(Element element, qsizetype location, qsizetype length) {
    return {location, length, element};
}
MarkdownSpan heading(int level, qsizetype location, qsizetype length) {
    return {location, length, {Element::heading, level}};
}

TEST(MarkdownSpans, FollowTheTreeInDocumentOrder) {
    struct Case {
        QString text;
        QList<MarkdownSpan> spans;
    };
    const Case cases[] = {
        {"# Title", {heading(1, 0, 7), span(Element::headingMarker, 0, 1)}},
        {"### A ###", {heading(3, 0, 5), span(Element::headingMarker, 0, 3)}},
        {"Title\n===", {heading(1, 0, 9), span(Element::headingMarker, 6, 3)}},
        {"```json\n{}\n```\n",
         {span(Element::codeBlock, 0, 14), span(Element::codeFence, 0, 7), span(Element::codeFence, 11, 3)}},
        {"    code\n", {span(Element::codeBlock, 4, 4)}},
        {"~~~\nnever closed\n", {span(Element::codeBlock, 0, 16), span(Element::codeFence, 0, 3)}},
        {"~~~\nnever closed\n~ but a tilde",
         {span(Element::codeBlock, 0, 30), span(Element::codeFence, 0, 3), span(Element::codeFence, 17, 13)}},
        {"- [x] done", {span(Element::listMarker, 0, 5)}},
        {"- plain", {span(Element::listMarker, 0, 1)}},
        {"10) ten", {span(Element::listMarker, 0, 3)}},
        {"[a](b)", {span(Element::link, 0, 6), span(Element::linkDestination, 3, 3)}},
        {"[a][r]\n\n[r]: /u", {span(Element::link, 0, 6), span(Element::linkDestination, 3, 3)}},
        {"<http://x.y>", {span(Element::link, 0, 12), span(Element::linkDestination, 0, 12)}},
        {"[http://x.y](http://x.y)", {span(Element::link, 0, 24), span(Element::linkDestination, 0, 24)}},
        // Bare addresses are no links: the extension that finds them is not attached.
        {"see www.x.com or http://y.z", {}},
        {"`code`", {span(Element::inlineCode, 0, 6)}},
        {"![an *image*](p.png)", {span(Element::image, 0, 20)}},
        {"> *a* **b** ~~c~~",
         {span(Element::blockQuote, 0, 17), span(Element::emphasis, 2, 3), span(Element::strong, 6, 5),
          span(Element::strikethrough, 12, 5)}},
        {"---\n", {span(Element::thematicBreak, 0, 3)}},
        {"<div>\nx\n</div>\n", {span(Element::html, 0, 14)}},
        {"a <b>c</b>", {span(Element::html, 2, 3), span(Element::html, 6, 4)}},
        {"| a | b |\n|---|:-:|\n| *x* | `y` |",
         {span(Element::tableDelimiter, 10, 9), span(Element::emphasis, 22, 3),
          span(Element::inlineCode, 28, 3)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownHighlighter::spans(c.text), c.spans) << qPrintable(c.text);
}

// The parser's own positions go wrong in places; these are mended from the text.
TEST(MarkdownSpans, MendTheParsersPositions) {
    struct Case {
        QString text;
        QList<MarkdownSpan> spans;
    };
    // A span over several lines is one unbroken range, so it includes whatever prefix the later
    // lines carry. In "> a `b\n> c` d" the code opens at 4 and closes at 10, giving 7 units with
    // the second "> " among them. In the nested list the strikethrough runs from 8 to 19 and
    // includes the four spaces of indentation.
    const Case cases[] = {
        // Autolinks after the first line, and inside a quote.
        {"a\nb <http://x.y>", {span(Element::link, 4, 12), span(Element::linkDestination, 4, 12)}},
        {"> a\n> <http://x>",
         {span(Element::blockQuote, 0, 16), span(Element::link, 6, 10),
          span(Element::linkDestination, 6, 10)}},
        {"<a@b.c>", {span(Element::link, 0, 7), span(Element::linkDestination, 0, 7)}},
        // Code spans with longer fences, with padding, and across lines inside a quote.
        {"x `` a ` b `` y", {span(Element::inlineCode, 2, 11)}},
        {"> a `b\n> c` d", {span(Element::blockQuote, 0, 13), span(Element::inlineCode, 4, 7)}},
        {"\\``x`", {span(Element::inlineCode, 2, 3)}},
        // A link whose text runs over two lines starts on the first.
        {"[a\nb](c)", {span(Element::link, 0, 8), span(Element::linkDestination, 5, 3)}},
        // A strikethrough over a line break ends on its last line, inside a list too.
        {"~~a\nb~~", {span(Element::strikethrough, 0, 7)}},
        {"- x\n  - ~~a\n    b~~ c",
         {span(Element::listMarker, 0, 1), span(Element::listMarker, 6, 1),
          span(Element::strikethrough, 8, 11)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownHighlighter::spans(c.text), c.spans) << qPrintable(c.text);
}

// Every span of a text full of nested and multi-line constructs, with both kinds of line ends, covers
// exactly the delimiters its kind names.
TEST(MarkdownSpans, CoverTheirDelimitersInNestedText) {
    const QString lf = QString::fromUtf8(test::readFixture("markdown/constructs.md"));
    QString crlf = lf;
    // The fixture needs plain line feeds for this, since an existing CRLF would end up with two
    // carriage returns.
    crlf.replace("\n", "\r\n");
    for (const QString& text : {lf, crlf}) {
        const QList<MarkdownSpan> spans = MarkdownHighlighter::spans(text);
        // Both versions must give the same count, and a fixed number keeps the loop below from
        // passing on an empty list. It has to change whenever the fixture gains or loses a
        // construct.
        EXPECT_EQ(spans.size(), 46);
        for (const MarkdownSpan& found : spans) {
            // mid() quietly shortens a range that leaves the text, so the bounds are checked
            // before it is used.
            ASSERT_GE(found.location, 0);
            ASSERT_LE(found.location + found.length, text.size());
            const QString covered = text.mid(found.location, found.length);
            const auto both = [&](const char* open, const char* close) {
                return covered.startsWith(QLatin1String(open)) && covered.endsWith(QLatin1String(close));
            };
            // Kinds without a case below keep this value, so for them only the bounds are checked.
            bool delimited = true;
            switch (found.kind.element) {
            case Element::inlineCode:
                delimited = both("`", "`");
                break;
            case Element::emphasis:
            case Element::strong:
                // Holds as long as the fixture writes emphasis with asterisks; the underscore form
                // would fail here.
                delimited = both("*", "*");
                break;
            case Element::strikethrough: {
                // The fixture's one strikethrough, whole, over its line break in a nested item.
                QString whole = covered;
                // Dropping the carriage returns lets one literal serve both versions of the text.
                whole.remove(u'\r');
                delimited = whole == QLatin1String("~~del\n    eted~~");
                break;
            }
            case Element::link:
                // The three pairs are the inline link, the reference link and the address in angle
                // brackets.
                delimited = both("[", ")") || both("[", "]") || both("<", ">");
                break;
            case Element::linkDestination:
                delimited = both("(", ")") || both("[", "]") || both("<", ">");
                break;
            case Element::image:
                delimited = both("![", ")");
                break;
            case Element::html:
                delimited = both("<", ">");
                break;
            case Element::codeFence:
                delimited = covered.trimmed().startsWith("```");
                break;
            default:
                break;
            }
            EXPECT_TRUE(delimited) << int(found.kind.element) << ": " << qPrintable(covered);
        }
    }
}

TEST(MarkdownSpans, CountUtf16Units) {
    const QString e = QStringLiteral("\u00E9");
    const QString face = QStringLiteral("\U0001F600");
    // The letter takes two bytes but one unit, so the emphasis starts at 2 and not at 3. The face
    // in the next check takes four bytes and two units, which puts the start at 3 and not at 5.
    EXPECT_EQ(MarkdownHighlighter::spans(e + " *x*"), QList<MarkdownSpan>{span(Element::emphasis, 2, 3)});
    EXPECT_EQ(MarkdownHighlighter::spans(face + " *x*"), QList<MarkdownSpan>{span(Element::emphasis, 3, 3)});
    EXPECT_EQ(MarkdownHighlighter::spans("a\r\nb\r\n*x*"),
              QList<MarkdownSpan>{span(Element::emphasis, 6, 3)});
    EXPECT_EQ(MarkdownHighlighter::spans(face + "\n" + e + "`" + face + "`"),
              QList<MarkdownSpan>{span(Element::inlineCode, 4, 4)});
}

TEST(MarkdownSpans, DeepNestingIsWalkedWithoutRecursion) {
    const QString quotes = QString(100000, u'>') + " x";
    const QList<MarkdownSpan> spans = MarkdownHighlighter::spans(quotes);
    // All 100,000 levels get a span, unlike in the preview, which cuts nesting off. Each quote
    // starts one unit after its parent, so the last begins at 99999 and covers just ">", the space
    // and "x".
    EXPECT_EQ(spans.size(), 100000);
    EXPECT_EQ(spans.back(), span(Element::blockQuote, 99999, 3));
}

TEST(MarkdownSpans, NestedImagesAreWalkedWithoutRecursion) {
    // As deep as the editor's size limit lets images nest.
    const int depth = int((MarkdownHighlighter::sizeLimit - 1) / 5);
    QString images;
    images.reserve(depth * 5 + 1);
    for (int level = 0; level < depth; ++level)
        images += "![";
    images += u'x';
    for (int level = 0; level < depth; ++level)
        images += "]()";
    ASSERT_LE(images.size(), MarkdownHighlighter::sizeLimit);
    // Only the outermost image gives a span, however many are nested in its description.
    EXPECT_EQ(MarkdownHighlighter::spans(images),
              QList<MarkdownSpan>{span(Element::image, 0, images.size())});
    // A link's start moves to its bracket's line through the images inside it, however deep.
    QString spread = "[";
    for (int level = 0; level < 1000; ++level)
        spread += "![";
    // The line break sits in the innermost description, so the text of the link begins one line
    // before it ends. The span must still start at 0 and cover all 5008 units.
    spread += "x\ny";
    for (int level = 0; level < 1000; ++level)
        spread += "]()";
    spread += "](u)";
    const QList<MarkdownSpan> spans = MarkdownHighlighter::spans(spread);
    ASSERT_FALSE(spans.isEmpty());
    EXPECT_EQ(spans[0], span(Element::link, 0, spread.size()));
}

TEST(MarkdownSpans, TablesPastTheCellLimitAreLeftPlain) {
    QString header = "|";
    QString delimiter = "|";
    for (int column = 0; column < 400; ++column) {
        header += "h|";
        delimiter += "-|";
    }
    QString wide = header + "\n" + delimiter;
    // Rows of one cell count as 400 once padded, so with the header the table reaches 120,400
    // cells.
    for (int row = 0; row < 300; ++row)
        wide += "\na";
    const QString small = "| a |\n| - |\n";
    const QList<MarkdownSpan> kept{span(Element::tableDelimiter, 6, 5)};
    EXPECT_EQ(MarkdownHighlighter::spans(small), kept);
    // The added line break leaves a blank line between the tables; without it the wide one would
    // be read as more rows of the small one. The limit removes only the wide table's spans.
    EXPECT_EQ(MarkdownHighlighter::spans(small + "\n" + wide), kept);
}

TEST(LineTable, ConvertsByteColumnsToUtf16Offsets) {
    // é (2 bytes, 1 unit), a face (4 bytes, 2 units), a CRLF break, a lone CR break.
    const LineTable table(QStringLiteral("\u00E9a\U0001F600b\r\nxy\rz"));
    EXPECT_EQ(table.lineCount(), 3);
    EXPECT_EQ(table.utf16Length(), 11);
    struct Case {
        int line;
        int column;
        qsizetype offset;
    };
    const Case cases[] = {
        {0, 5, 0},  {1, 1, 0},  {1, 3, 1},   {1, 4, 2},  {1, 2, 1}, // inside é counts it whole
        {1, 6, 4},  {1, 8, 4},  {1, 99, 7},  {2, 1, 7},  {2, 3, 9},
        {3, 1, 10}, {3, 2, 11}, {3, 99, 11}, {4, 1, 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.offset(c.line, c.column), c.offset) << c.line << ":" << c.column;
    // Ranges stop before the line break, while the byte views below include it. For a line outside
    // the table the range is absent and the bytes are empty, whereas offset() settles on the
    // nearest end.
    EXPECT_EQ(table.lineRange(1), (TextRange{0, 5}));
    EXPECT_EQ(table.lineRange(2), (TextRange{7, 9}));
    EXPECT_EQ(table.lineRange(3), (TextRange{10, 11}));
    EXPECT_FALSE(table.lineRange(0).has_value());
    EXPECT_FALSE(table.lineRange(4).has_value());
    EXPECT_EQ(table.utf8Line(2), QByteArrayView("xy\r"));
    // Column 8 is named twice, yet the bytes run on to the end of the line, break included.
    EXPECT_EQ(table.bytesFromLineOf({{1, 8}, {1, 8}}), QByteArrayView("b\r\n"));
    EXPECT_TRUE(table.utf8Line(9).isEmpty());
}

TEST(MarkdownHighlighter, KnowsMarkdownFilesByExtension) {
    // Case does not matter, but the extension must belong to the last part of the path: a bare
    // "md" has none, and a dot in a folder's name does not count.
    for (const char* path :
         {"README.MD", "a.markdown", "b.mdown", "c.mkd", "/x/d.mdx", "e.mdc", "notes.Markdown"})
        EXPECT_TRUE(MarkdownHighlighter::isMarkdown(path)) << path;
    for (const char* path : {"a.txt", "README", "md", "/x.md/file"})
        EXPECT_FALSE(MarkdownHighlighter::isMarkdown(path)) << path;
}

} // namespace
