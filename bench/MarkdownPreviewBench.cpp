// The preview model of a 1 MiB Markdown document against cmark-gfm's own parse and HTML rendering of the
// same text with the same extensions, in the same run. Prints both times and the ratio (the goal is at
// most 2).

#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"
#include "bench/BenchCheck.h"
#include "bench/BenchMarkdown.h"
#include "bench/BenchTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace corvane;
using corvane::bench::timeBest;

namespace {

using bench::document;
using bench::renderedHtml;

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
