// The preview model of a 1 MiB Markdown document against cmark-gfm's own parse and HTML rendering of the
// same text with the same extensions, in the same run. Prints both times and the ratio (the goal is at
// most 2).

#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"
#include "bench/BenchCheck.h"
#include "bench/BenchRandom.h"
#include "bench/BenchTiming.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace corvane;
using corvane::bench::timeBest;

namespace {

using bench::Random;

QByteArray sentence(Random& random) {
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
    const int length = 6 + random.below(14);
    for (int i = 0; i < length; ++i) {
        if (i > 0) text += ' ';
        text += words[random.below(std::size(words))];
    }
    return text + '.';
}

// Every kind of block the preview knows, in proportions a README or a design note would have.
QByteArray document(qsizetype size) {
    Random random;
    QByteArray text = "---\ntitle: Bench\ntags: [a, b]\n---\n\n";
    int section = 0;
    while (text.size() < size) {
        switch (random.below(10)) {
        case 0:
            text +=
                QByteArray(1 + random.below(3), '#') + " Section " + QByteArray::number(++section) + "\n\n";
            break;
        case 1:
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
            for (int i = 0, n = 2 + random.below(6); i < n; ++i)
                text += "| row " + QByteArray::number(i) + " | " + QByteArray::number(random.below(1000)) +
                        " | " + sentence(random) + " |\n";
            text += "\n";
            break;
        case 4:
            text += "> " + sentence(random) + "\n> " + sentence(random) + "\n\n";
            break;
        case 5:
            text +=
                "1. " + sentence(random) + "\n2. " + sentence(random) + "\n   - " + sentence(random) + "\n\n";
            break;
        default:
            for (int i = 0, n = 1 + random.below(4); i < n; ++i)
                text += sentence(random) + (random.below(4) == 0 ? "  \n" : "\n");
            text += "\n";
            break;
        }
    }
    return text;
}

char* renderedHtml(const QByteArray& text) {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS);
    for (const char* name : {"table", "strikethrough", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, text.constData(), size_t(text.size()));
    cmark_node* root = cmark_parser_finish(parser);
    char* html = cmark_render_html(root, CMARK_OPT_SOURCEPOS, cmark_parser_get_syntax_extensions(parser));
    cmark_node_free(root);
    cmark_parser_free(parser);
    return html;
}

volatile qsizetype sink;

} // namespace

int main() {
    const QByteArray bytes = document(1 << 20);
    const QString text = QString::fromUtf8(bytes);

    qsizetype htmlBytes = 0;
    const double reference = timeBest(9, [&] {
        char* html = renderedHtml(bytes);
        sink = htmlBytes = qsizetype(std::strlen(html));
        std::free(html);
    });
    const double preview = timeBest(9, [&] { sink = MarkdownPreview::parsing(text).blocks.size(); });

    std::printf("%.2f MB of Markdown, %lld blocks in the preview\n", bytes.size() / 1e6,
                static_cast<long long>(MarkdownPreview::parsing(text).blocks.size()));
    // The document's blocks average a few hundred bytes: a model of fewer than one a KiB dropped most of it.
    bench::expectAtLeast("preview model", MarkdownPreview::parsing(text).blocks.size(), bytes.size() / 1024,
                         "blocks");
    bench::expectAtLeast("cmark-gfm parse and HTML rendering", htmlBytes, bytes.size() / 2, "bytes of HTML");
    std::printf("  cmark-gfm parse and HTML rendering  %8.2f ms\n", reference * 1e3);
    std::printf("  preview model                       %8.2f ms\n", preview * 1e3);
    const double ratio = preview / reference;
    std::printf("ratio %.2fx (goal: at most 2x)%s\n", ratio, ratio <= 2 ? "" : "   ABOVE GOAL");
    return bench::workStatus();
}
