/*
 * Checks which text-format properties a Markdown palette colours with, and how far recolouring
 * must reach after an edit. The region rows pass the spans before and after, the buffer's edit
 * record and both text lengths to one function, and expect a range in the new text. An empty range
 * means nothing to recolour, and no value means the region cannot be told.
 */
#include "CorvaneUI/FileViews/MarkdownPalette.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using E = MarkdownSpan::Element;
using Edited = EditorBuffer::EditedSince;

MarkdownSpan span(qsizetype location, qsizetype length, MarkdownSpan::Kind kind) {
    return {location, length, kind};
}

Edited edit(qint64 location, qint64 length) {
    return {Edited::Kind::edited, {location, length}};
}

TEST(MarkdownPalette, KeysAreTheColouringProperties) {
    EXPECT_EQ(MarkdownPalette::keys(), QList<int>({QTextFormat::ForegroundBrush, QTextFormat::FontStrikeOut,
                                                   QTextFormat::TextUnderlineStyle}));
}

TEST(MarkdownPalette, ChangedRegionOfAnEdit) {
    // "# H\n\npara *em* x": the heading, then emphasis in the paragraph.
    const QList<MarkdownSpan> before = {span(0, 3, {E::heading, 1}), span(10, 4, E::emphasis)};
    // The region is the edited range widened by spans that differ once moved along with the text.
    // Typing one character at 5 shifts the emphasis from 10 to 11, which is no difference, so {5,
    // 1} stands. Deleting one character at 10 loses the old span 10 to 14, now 10 to 13, giving
    // {10, 3}. A span of 40 from 10 ends at the text's 16, giving {10, 6}.
    const struct {
        const char* name;
        QList<MarkdownSpan> after;
        Edited edited;
        qint64 oldLength;
        qint64 length;
        std::optional<EditorRange> expected;
    } cases[] = {
        {"nothing edited", before, {Edited::Kind::unchanged, {}}, 16, 16, EditorRange{0, 0}},
        {"log does not reach back", before, {Edited::Kind::everything, {}}, 16, 16, std::nullopt},
        {"length changed with nothing edited", before, {Edited::Kind::unchanged, {}}, 16, 17, std::nullopt},
        {"typed before the emphasis",
         {span(0, 3, {E::heading, 1}), span(11, 4, E::emphasis)},
         edit(5, 1),
         16,
         17,
         EditorRange{5, 1}},
        {"typed inside the emphasis",
         {span(0, 3, {E::heading, 1}), span(10, 5, E::emphasis)},
         edit(12, 1),
         16,
         17,
         EditorRange{10, 5}},
        {"emphasis undone by the edit",
         {span(0, 3, {E::heading, 1})},
         edit(10, 0),
         16,
         15,
         EditorRange{10, 3}},
        {"stale span clipped to the text",
         {span(0, 3, {E::heading, 1}), span(10, 40, E::emphasis)},
         edit(10, 0),
         16,
         16,
         EditorRange{10, 6}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkdownPalette::changedRegion(before, c.after, c.edited, c.oldLength, c.length),
                  c.expected)
            << c.name;
}

} // namespace
} // namespace corvane
