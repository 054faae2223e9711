/*
 * Paints one row of cells into a small off-screen image and judges it by the pixels that differ
 * from the background. The cells carry no text, so what shows is underlines and strikes, which the
 * tests tell apart by the rows, colours and pixel counts that drawnIn gathers for a cell. The
 * image starts out red, so a cell the painter left alone counts as fully drawn: 8 by 16, or 128
 * pixels.
 */
#include "CorvaneUI/Terminal/TerminalPainter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <limits>
#include <set>

using namespace corvane;

namespace {

// Paints one row of blank cells, 8 by 16 pixels each, white on black.
QImage painted(const std::vector<TerminalCell>& cells, int fromColumn = 0,
               int toColumn = std::numeric_limits<int>::max()) {
    TerminalMetrics metrics;
    metrics.cell = QSizeF(8, 16);
    metrics.ascent = 12;
    TerminalPalette palette;
    palette.foreground = Qt::white;
    palette.background = Qt::black;
    QImage image(static_cast<int>(cells.size()) * 8, 16, QImage::Format_RGB32);
    // Needs a colour the palette does not hold: with black here, a skipped cell could not be told
    // from one cleared to the background.
    image.fill(Qt::red);
    QPainter painter(&image);
    TerminalPainter::Frame frame{
        .cellAt = [&](int, int column) { return cells[static_cast<size_t>(column)]; },
        .rows = 1,
        .columns = static_cast<int>(cells.size()),
        .toLine = 1,
        .fromColumn = fromColumn,
        .toColumn = toColumn,
    };
    TerminalPainter::paint(painter, frame, metrics, palette);
    return image;
}

// The pixels of a cell drawn in something other than the background: their rows, colours and count.
struct Drawn {
    std::set<int> rows;
    std::set<QRgb> colors;
    int pixels = 0;
};

Drawn drawnIn(const QImage& image, int cell) {
    Drawn drawn;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = cell * 8; x < cell * 8 + 8; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == qRgb(0, 0, 0)) continue;
            drawn.rows.insert(y);
            drawn.colors.insert(pixel);
            ++drawn.pixels;
        }
    }
    return drawn;
}

} // namespace

TEST(TerminalPainter, UnderlineStylesAndFaintTextAreDrawnAsTheyDiffer) {
    auto underlined = [](quint8 style, bool faint) {
        TerminalCell cell;
        cell.underline = style;
        cell.faint = faint;
        return cell;
    };
    TerminalCell struck;
    struck.strike = true;
    const QImage image = painted({underlined(TerminalCell::singleUnderline, false),
                                  underlined(TerminalCell::doubleUnderline, false),
                                  underlined(TerminalCell::curlyUnderline, false),
                                  underlined(TerminalCell::singleUnderline, true), struck, TerminalCell{}});
    const Drawn single = drawnIn(image, 0);
    const Drawn doubled = drawnIn(image, 1);
    const Drawn curly = drawnIn(image, 2);
    const Drawn faint = drawnIn(image, 3);
    EXPECT_EQ(single.rows.size(), 1u);
    EXPECT_EQ(single.colors, std::set<QRgb>{qRgb(255, 255, 255)});
    EXPECT_EQ(doubled.rows.size(), 2u);
    // Rows two apart leave one clear row between the strokes, so they do not run together into one
    // thick line.
    EXPECT_EQ(*doubled.rows.rbegin() - *doubled.rows.begin(), 2);
    EXPECT_EQ(doubled.pixels, 16);
    // A wave: two rows, each column lit in one of them.
    EXPECT_EQ(curly.rows.size(), 2u);
    EXPECT_EQ(curly.pixels, 8);
    // Faint draws half way between the foreground and the background.
    EXPECT_EQ(faint.rows, single.rows);
    // The mean of 255 and 0 is 127.5, which ends up as 127 in each channel; rounding up to 128
    // would fail here.
    EXPECT_EQ(faint.colors, std::set<QRgb>{qRgb(127, 127, 127)});
    EXPECT_EQ(drawnIn(image, 4).rows.size(), 1u);
    // A strike is one line as well, so the row it lies on is what tells it from a single
    // underline.
    EXPECT_NE(drawnIn(image, 4).rows, single.rows);
    EXPECT_TRUE(drawnIn(image, 5).rows.empty());
}

TEST(TerminalPainter, DrawsOnlyTheColumnsAsked) {
    TerminalCell underlined;
    underlined.underline = TerminalCell::singleUnderline;
    const std::vector<TerminalCell> cells(6, underlined);
    const QImage image = painted(cells, 2, 4);
    for (int cell = 0; cell < 6; ++cell) {
        // toColumn is exclusive: 2 to 4 covers cells 2 and 3, each with 8 white underline pixels
        // on black. The other four keep the red fill.
        const bool asked = cell >= 2 && cell < 4;
        const Drawn drawn = drawnIn(image, cell);
        EXPECT_EQ(drawn.pixels, asked ? 8 : 8 * 16) << cell;
        EXPECT_EQ(drawn.colors, std::set<QRgb>{asked ? qRgb(255, 255, 255) : qRgb(255, 0, 0)}) << cell;
    }
    // A range past the line draws nothing of it; one from before it starts at its first column.
    EXPECT_EQ(drawnIn(painted(cells, 7, 9), 5).colors, std::set<QRgb>{qRgb(255, 0, 0)});
    // The column has to be raised from -3 to 0 before cellAt is asked, since the lambda turns it
    // into a size_t and indexes the vector without a check.
    EXPECT_EQ(drawnIn(painted(cells, -3, 1), 0).pixels, 8);
}
