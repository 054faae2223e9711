#pragma once

#include "CorvaneModel/Foundation/SearchText.h"

#include <QtGlobal>

namespace corvane {

// A stretch of a Markdown text that the editor colours, in UTF-16 offsets.
struct MarkdownSpan {
    enum class Element {
        // A whole heading.
        heading,
        // The leading "#" run of an ATX heading, or the underline of a setext heading.
        headingMarker,
        // Delimiters included.
        emphasis,
        strong,
        strikethrough,
        // Backticks included.
        inlineCode,
        // A whole code block, fenced or indented.
        codeBlock,
        // The opening or the closing line of a fenced code block.
        codeFence,
        // Text and destination.
        link,
        // The destination part of a link, or a whole autolink.
        linkDestination,
        image,
        blockQuote,
        // With its task box.
        listMarker,
        thematicBreak,
        // An HTML block or a piece of inline HTML.
        html,
        // The delimiter row of a table.
        tableDelimiter,
    };

    struct Kind {
        Kind(Element element, int level = 0)
            : element(element)
            , level(level) {}

        Element element;
        // Of a heading: 1 to 6; 0 for every other element.
        int level;

        bool operator==(const Kind&) const = default;
    };

    qsizetype location = 0;
    // At least 1.
    qsizetype length = 1;
    Kind kind = Element::heading;

    TextRange range() const { return {location, location + length}; }

    bool operator==(const MarkdownSpan&) const = default;
};

size_t qHash(const MarkdownSpan& span, size_t seed = 0) noexcept;

} // namespace corvane
