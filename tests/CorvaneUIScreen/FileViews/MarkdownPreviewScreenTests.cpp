// The Markdown preview drawn in a real window: the shaded code box and the quote bar in the palette's blends,
// in a light and a dark theme, and a wide image fitted to the text column.
#include "CorvaneUI/Editors/BufferFixture.h"
#include "CorvaneUI/FileViews/MarkdownPreviewTextView.h"
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"
#include "support/screen/Screenshots.h"

#include <QBuffer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The words `code line` and `quoted` each occur once, so the tests can use them to find the code
// box and the quote.
const QString sample =
    QStringLiteral("# Title\n\n> quoted words\n\n```\ncode line\n```\n\n| a | b |\n|---|---|\n"
                   "| 1 | 2 |\n\n- [x] done\n- [ ] open\n");

// The window position of the first character of the first block holding `needle`.
QPoint whereIs(MarkdownPreviewView& view, const QString& needle) {
    // The search runs over the preview's own document, not the Markdown source, so the needle must
    // be text as shown. The result is the character's left edge at the middle of its line, or (-1,
    // -1) when no block holds it.
    QTextDocument* document = view.textView().document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const qsizetype at = block.text().indexOf(needle);
        if (at < 0) continue;
        QTextCursor cursor(document);
        cursor.setPosition(block.position() + int(at));
        const QRect rect = view.textView().cursorRect(cursor);
        return view.textView().viewport()->mapTo(view.window(), QPoint(rect.left(), rect.center().y()));
    }
    return {-1, -1};
}

// The order of the members matters: the view is built on the buffer and on the clock of `files`,
// and being declared last it is destroyed first.
struct Shown {
    BufferFixture files;
    std::unique_ptr<EditorBuffer> buffer;
    std::unique_ptr<MarkdownPreviewView> view;

    Shown(const QString& text, const TerminalTheme& theme, const QByteArray& picture = {}) {
        // Written before the document, so the picture is there when the preview looks for it.
        if (!picture.isEmpty()) files.write(QStringLiteral("wide.png"), picture);
        files.write(QStringLiteral("doc.md"), text.toUtf8());
        buffer = files.open(QStringLiteral("doc.md"));
        buffer->setFontSize(13); // a body of 14
        MarkdownPreviewView::Inputs inputs;
        inputs.theme = theme;
        view = std::make_unique<MarkdownPreviewView>(*buffer, inputs, files.clock);
        view->resize(740, 520);
        view->show();
        // Waits up to 300 times 10 ms, about three seconds, for the first draw. Running out of
        // time raises no failure here, so a test has to check `draws()` or its result itself.
        for (int i = 0; i < 300 && view->draws() < 1; ++i)
            QTest::qWait(10);
        QTest::qWait(50);
    }
};

// The run of pixels of `colour` on the row, leftwards from `from`: its leftmost x and width.
std::pair<int, int> runLeftOf(const QImage& image, QPoint from, const QColor& colour) {
    // The first loop crosses whatever lies between `from` and the run, the second counts the run.
    // For a bar at x 20 to 22 and a start at 35, it stops at 22, counts 3 and returns {20, 3}.
    // With no such pixel on the row the width is 0.
    int x = from.x();
    while (x > 0 && !sameColor(image.pixelColor(x, from.y()), colour, 2))
        --x;
    int width = 0;
    while (x - width >= 0 && sameColor(image.pixelColor(x - width, from.y()), colour, 2))
        ++width;
    return {x - width + 1, width};
}

// The parameter is true for the dark theme and false for the light one.
class PreviewScreen : public ::testing::TestWithParam<bool> {};

TEST_P(PreviewScreen, CodeBoxAndQuoteBarTakeThePalettesBlends) {
    const TerminalTheme& theme = GetParam() ? TerminalTheme::corvaneDark() : TerminalTheme::corvaneLight();
    Shown shown(sample, theme);
    ASSERT_GE(shown.view->draws(), 1);
    const QImage image = grabWindow(shown.view->window());
    ASSERT_FALSE(image.isNull());
    // Built from the same theme as the view, so the expected colours follow the theme and are not
    // fixed values.
    const EditorPalette palette(theme);
    EXPECT_EQ(palette.isDark, GetParam());

    const QPoint code = whereIs(*shown.view, QStringLiteral("code line"));
    const QColor fill = toQColor(palette.blend(0.05, 0.08));
    // Four pixels left of the first letter is still inside the box but clear of the glyph, so the
    // plain fill is read.
    EXPECT_TRUE(sameColor(image.pixelColor(code + QPoint(-4, 0)), fill, 2))
        << image.pixelColor(code + QPoint(-4, 0)).name().toStdString() << " "
        << keepImages(QStringLiteral("preview-code"), {{QStringLiteral("window"), image}}).toStdString();

    const QPoint quote = whereIs(*shown.view, QStringLiteral("quoted"));
    const QColor bar = toQColor(palette.blend(0.3, 0.4));
    // Starts one pixel left of the first quoted letter, so the search crosses the gap and meets
    // the bar's right edge first.
    const auto [left, width] = runLeftOf(image, quote + QPoint(-1, 0), bar);
    EXPECT_EQ(width, 3)
        << keepImages(QStringLiteral("preview-quote"), {{QStringLiteral("window"), image}}).toStdString();
    EXPECT_LT(left, quote.x());
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, PreviewScreen, ::testing::Values(false, true));

TEST(PreviewScreenImages, AWideImageIsDrawnAtTheColumnsWidth) {
    // At 2000 the image is far wider than the window of 740 and must be scaled down; its solid red
    // makes the drawn width countable.
    QImage wide(2000, 60, QImage::Format_RGB32);
    wide.fill(QColor(255, 0, 0));
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    wide.save(&device, "PNG");
    Shown shown(QStringLiteral("![wide](wide.png)\n"), TerminalTheme::corvaneLight(), bytes);
    // Checked first, so that a picture that was not loaded is not mistaken for one drawn at the
    // wrong width.
    ASSERT_TRUE(shown.view->style().images.contains(QStringLiteral("wide.png")));
    const QImage image = grabWindow(shown.view->window());
    const int viewport = shown.view->textView().viewport()->width();
    // 46 times the body of 14 is 644, and 1.2 times 14 is 16.8, rounded up to 17. A viewport of
    // 740 gives sides of 48 and an expected width of 740 - 96 - 10 = 634; at 660 the half rest is
    // 8, so 17 applies and 616 is expected.
    const int side = std::max(17, (viewport - 644) / 2); // a column of 46 bodies, insets of at least 1.2
    int drawn = 0;
    // Counts the red pixels of each row and keeps the largest count, so the image's height and
    // position do not matter.
    for (int y = 0; y < image.height(); ++y) {
        int row = 0;
        for (int x = 0; x < image.width(); ++x)
            row += sameColor(image.pixelColor(x, y), QColor(255, 0, 0), 8);
        drawn = std::max(drawn, row);
    }
    EXPECT_EQ(drawn, viewport - 2 * side - 2 * 5)
        << keepImages(QStringLiteral("preview-wide-image"), {{QStringLiteral("window"), image}})
               .toStdString();
}

} // namespace
