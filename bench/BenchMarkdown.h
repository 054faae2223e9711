/*
 * Builds a repeatable Markdown text from random draws and turns Markdown into HTML through
 * cmark-gfm. One generator is seeded per document and passed by reference into each sentence, so
 * every draw moves the same sequence on and adding or removing a draw changes all the text after
 * it. The rendering takes any UTF-8 bytes and hands the caller a C string to free.
 */
#pragma once

// A Markdown document with every kind of block the preview knows, and cmark-gfm's own parse and HTML
// rendering of it with the preview's extensions: the reference the preview benches measure against.
#include "bench/BenchRandom.h"

#include <QByteArray>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <iterator>

namespace corvane::bench {

inline QByteArray sentence(Random& random) {
    static const char* const words[] = {"the",           "preview",
                                        "shows",         "a",
                                        "document",      "with",
                                        "caf\xC3\xA9",   "lists",
                                        "tables",        "images",
                                        "and",           "code",
                                        "blocks",        "\xE2\x9C\x93",
                                        "*emphasis*",    "**strong**",
                                        "`code`",        "[a link](https://example.com/x)",
                                        "~~gone~~",      "![pic](img/p.png \"Title\")",
                                        "<span>x</span>"};
    QByteArray text;
    // Between 6 and 19 words: below(14) gives 0 to 13.
    const int length = 6 + random.below(14);
    for (int i = 0; i < length; ++i) {
        if (i > 0) text += ' ';
        text += words[random.below(std::size(words))];
    }
    return text + '.';
}

// Every kind of block the preview knows, in proportions a README or a design note would have.
inline QByteArray document(qsizetype size) {
    Random random;
    QByteArray text = "---\ntitle: Bench\ntags: [a, b]\n---\n\n";
    int section = 0;
    // The size is tested only between blocks, so the last block is kept whole and the text may run
    // past `size`. With a `size` of 35 or less the front matter, 35 bytes long, comes back alone.
    while (text.size() < size) {
        switch (random.below(10)) {
        case 0:
            text +=
                QByteArray(1 + random.below(3), '#') + " Section " + QByteArray::number(++section) + "\n\n";
            break;
        case 1:
            // `n` is drawn once, in the initialiser; drawn in the condition, it would change at
            // each pass.
            for (int i = 0, n = 2 + random.below(5); i < n; ++i)
                text += (random.below(3) == 0 ? "- [x] " : "- ") + sentence(random) + "\n";
            text += "\n";
            break;
        case 2:
            text += "```cpp\n";
            for (int i = 0, n = 3 + random.below(10); i < n; ++i)
                text += "    auto value = compute(" + QByteArray::number(i) + ");\n";
            text += "```\n\n";
            break;
        case 3:
            text += "| name | value | note |\n|:--|--:|:-:|\n";
            // No word of a sentence holds a pipe, so each row keeps its three cells.
            for (int i = 0, n = 2 + random.below(6); i < n; ++i)
                text += "| row " + QByteArray::number(i) + " | " + QByteArray::number(random.below(1000)) +
                        " | " + sentence(random) + " |\n";
            text += "\n";
            break;
        case 4:
            text += "> " + sentence(random) + "\n> " + sentence(random) + "\n\n";
            break;
        case 5:
            // Three spaces match the width of "2. ", which nests the bullet in the second item.
            text +=
                "1. " + sentence(random) + "\n2. " + sentence(random) + "\n   - " + sentence(random) + "\n\n";
            break;
        // Draws 6 to 9 land here, so about four blocks in ten are paragraphs.
        default:
            for (int i = 0, n = 1 + random.below(4); i < n; ++i)
                text += sentence(random) + (random.below(4) == 0 ? "  \n" : "\n");
            text += "\n";
            break;
        }
    }
    return text;
}

// Freed with std::free.
inline char* renderedHtml(const QByteArray& text) {
    // Must come before the lookups by name below, which find only registered extensions.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS);
    for (const char* name : {"table", "strikethrough", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, text.constData(), size_t(text.size()));
    cmark_node* root = cmark_parser_finish(parser);
    // The extension list belongs to the parser, so the parser is freed only after rendering.
    char* html = cmark_render_html(root, CMARK_OPT_SOURCEPOS, cmark_parser_get_syntax_extensions(parser));
    cmark_node_free(root);
    cmark_parser_free(parser);
    return html;
}

} // namespace corvane::bench
