/*
 * Checks the parts of the preview model that work without parsing: moving blocks, collecting image
 * sources, resolving those sources to file paths and finding the line of an offset. Blocks are
 * built by hand, so a failure here points at these functions and not at the Markdown parser. The
 * path and line checks are plain tables of input and expected result.
 */
#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;
using Preview = MarkdownPreview;

namespace {

Preview::Run text(const QString& value) {
    return {value, {}, std::nullopt, std::nullopt};
}
Preview::Run image(const QString& source) {
    return {"alt", {}, std::nullopt, Preview::Image{source, std::nullopt}};
}
Preview::Block paragraphBlock(Preview::Runs runs, int first, int last) {
    return {Preview::Paragraph{std::move(runs)}, {first, last}};
}

TEST(MarkdownPreview, MovesBlocksAndEverythingInside) {
    // Sits in the second item of the list below, so the shift has to pass through a list, an item
    // and a quote to reach the innermost paragraph.
    const Preview::Block nestedQuote{Preview::Quote{{paragraphBlock({text("q")}, 4, 4)}}, {4, 4}};
    const Preview::Block list{Preview::List{2,
                                            {{std::nullopt, {paragraphBlock({text("a")}, 2, 2)}},
                                             {true, {paragraphBlock({text("b")}, 3, 3), nestedQuote}}}},
                              {2, 4}};
    const Preview::Block moved = list.moved(3);
    EXPECT_EQ(moved.lines, (Preview::Lines{5, 7}));
    const auto& items = std::get<Preview::List>(moved.kind).items;
    // The start number is content and not a position, so it stays 2 while the lines go from 2-4 to
    // 5-7.
    EXPECT_EQ(std::get<Preview::List>(moved.kind).start, 2);
    EXPECT_EQ(items[0].blocks[0].lines, (Preview::Lines{5, 5}));
    EXPECT_EQ(items[1].checked, true);
    EXPECT_EQ(items[1].blocks[1].lines, (Preview::Lines{7, 7}));
    EXPECT_EQ(std::get<Preview::Quote>(items[1].blocks[1].kind).blocks[0].lines, (Preview::Lines{7, 7}));
    // Moving back must restore the whole tree, which also catches any field lost on the way.
    EXPECT_EQ(moved.moved(-3), list);
    EXPECT_EQ(list.moved(0), list);
}

TEST(MarkdownPreview, ListsTheImagesItShows) {
    Preview preview;
    // Images count at any depth, through quotes, lists and table cells, and a repeated source
    // counts once. Image syntax inside code or raw HTML is not collected.
    preview.blocks = {
        paragraphBlock({text("x"), image("a.png"), image("a.png")}, 1, 1),
        {Preview::Quote{
             {{Preview::List{std::nullopt, {{std::nullopt, {paragraphBlock({image("b.png")}, 2, 2)}}}},
               {2, 2}}}},
         {2, 2}},
        {Preview::Table{{std::nullopt}, {{text("h")}}, {{{image("c.png")}}}}, {3, 5}},
        {Preview::Code{std::nullopt, "![x](d.png)"}, {6, 8}},
        {Preview::Html{"<img src=\"e.png\">"}, {9, 9}},
    };
    EXPECT_EQ(preview.imageSources(), (QSet<QString>{"a.png", "b.png", "c.png"}));
}

TEST(MarkdownPreview, ResolvesImageSourcesToFiles) {
    struct Case {
        QString source;
        QString folder;
        std::optional<QString> path;
    };
    // Query and fragment are cut and percent escapes decoded, but an escape that is incomplete or
    // does not decode to valid text stays as written, as in "100%.png" and "%FF.png". Apart from a
    // file address without a host, anything with a scheme or a leading "//" gives no path;
    // "https-like/a.png" has no colon and so is an ordinary relative path. A source that is empty
    // after trimming and cutting gives no path either, rather than the folder itself.
    const Case cases[] = {
        {"img/a%20b.png?v=2#top", "/Users/me/notes/", "/Users/me/notes/img/a b.png"},
        {"../shared/./pic.png", "/a/b", "/a/shared/pic.png"},
        {"../../../x.png", "/a", "/x.png"},
        {"pic.png", "/", "/pic.png"},
        {"/abs//dir/../pic.png", "/anywhere", "/abs/pic.png"},
        {"file:///tmp/a%20b.png", "/x", "/tmp/a b.png"},
        {"100%.png", "/x", "/x/100%.png"},
        {"%FF.png", "/x", "/x/%FF.png"},
        {QStringLiteral(" \t\u00A0pic.png\u2003"), "/x", "/x/pic.png"},
        {"http://x/a.png", "/x", std::nullopt},
        {"HTTPS://x/a.png", "/x", std::nullopt},
        {"//cdn/a.png", "/x", std::nullopt},
        {"data:image/png;base64,AAAA", "/x", std::nullopt},
        {"mailto:a@b.c", "/x", std::nullopt},
        {"c++:thing", "/x", std::nullopt},
        {"file://host/a b.png", "/x", std::nullopt},
        {"https-like/a.png", "/x", "/x/https-like/a.png"},
        {"   ", "/x", std::nullopt},
        {"?v=2", "/x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Preview::machineImagePath(c.source, c.folder), c.path) << qPrintable(c.source);
}

TEST(MarkdownPreview, SettlesPathsLexically) {
    // Works on the text alone, and the result starts with a slash even for relative or empty
    // input. Going up from the root stays there: "/a/../../b" drops "a", ignores the second "..",
    // and ends as "/b".
    const std::pair<const char*, const char*> cases[] = {{"", "/"},           {"/", "/"},
                                                         {"..", "/"},         {"a/./b/../c", "/a/c"},
                                                         {"//a//b/", "/a/b"}, {"/a/../../b", "/b"}};
    for (const auto& [path, settled] : cases)
        EXPECT_EQ(Preview::lexicallySettled(path), settled) << path;
}

TEST(MarkdownPreview, FindsLinesOfOffsets) {
    // A CRLF pair is one break, while a lone CR or LF is a break of its own. A final break opens
    // an empty last line, so "x\n" has a start at 2, the length of the text.
    EXPECT_EQ(Preview::lineStarts(u"a\r\nb\rc\nd"), (QList<qsizetype>{0, 3, 5, 7}));
    EXPECT_EQ(Preview::lineStarts(u""), QList<qsizetype>{0});
    EXPECT_EQ(Preview::lineStarts(u"x\n"), (QList<qsizetype>{0, 2}));
    const QList<qsizetype> starts{0, 3, 5, 7};
    const std::pair<qsizetype, int> cases[] = {{0, 1}, {3, 2}, {4, 2}, {6, 3}, {7, 4}, {100, 4}, {-1, 1}};
    for (const auto& [offset, line] : cases)
        EXPECT_EQ(Preview::line(offset, starts), line) << offset;
    EXPECT_EQ(Preview::line(50, {0}), 1);
}

} // namespace
