/*
 * Feeds escape sequences and text to a terminal view in a real window, grabs that window as an
 * image and checks the pixels where given cells should be. The registry makes the view with its
 * raster renderer and supplies the theme that the expected colours come from. The bytes go
 * straight into feed, so no process takes part, and the view must be in a shown window before the
 * grab. Cell positions become image positions by adding the viewport's place in the window to a
 * multiple of the cell size.
 */
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "support/Coroutines.h"
#include "support/screen/Screenshots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::test;

namespace {

// Output that never comes: the test feeds the view itself.
class SilentExecution final : public ExecutionIO {
public:
    // A lone co_return makes this a coroutine that ends without yielding a chunk.
    QCoro::AsyncGenerator<QByteArray> output() override { co_return; }
    QCoro::Task<void> send(QByteArray) override { co_return; }
    QCoro::Task<void> resize(int, int, CellPixels) override { co_return; }
};

// The grab covers the whole window, so the viewport's offset is added to the cell's. The half cell
// keeps the sample off the borders: with cells 10 wide and no offset, column 2 is sampled at x =
// 25.
QPoint centre(const CorvaneTerminalView& view, int column, int row) {
    const QPoint origin = view.viewport()->mapTo(view.window(), QPoint(0, 0));
    return origin + QPoint(static_cast<int>((column + 0.5) * view.cellSize().width()),
                           static_cast<int>((row + 0.5) * view.cellSize().height()));
}

} // namespace

TEST(TerminalScreen, CellsShowTheThemesAndTheGivenColours) {
    VirtualClock clock;
    TerminalViewRegistry registry(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), clock);
    QWidget window;
    window.resize(900, 500);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    CorvaneTerminalView* view = registry.view(ExecutionID(), std::make_shared<SilentExecution>(), std::nullopt, false);
    layout->addWidget(view);
    window.show();
    QByteArray output;
    // Two spaces per colour make colour n fill columns 2n and 2n + 1 of the first row, so colour 5
    // is looked for at column 10. Spaces leave only the background to sample.
    for (int colour = 0; colour < 16; ++colour)
        output += "\x1b[48;5;" + QByteArray::number(colour) + "m  ";
    // The second row has three pairs of cells: palette entry 196 at columns 0 and 1, a direct RGB
    // colour at 2 and 3, and bold reverse video at 4 and 5. The reset before the line break keeps
    // colour 15 out of this row.
    output += "\x1b[0m\r\n\x1b[48;5;196m  \x1b[48;2;18;52;86m  \x1b[0m\x1b[1;7m  \x1b[0m";
    view->feed(output);
    const QImage image = grabWindow(&window);
    ASSERT_FALSE(image.isNull());
    const TerminalTheme& theme = registry.defaultTheme();
    for (int colour = 0; colour < 16; ++colour) {
        const ThemeColor expected = theme.ansi()[colour];
        // The streamed part is evaluated only when the expectation fails, so keepImages runs only
        // for a mismatch.
        EXPECT_TRUE(sameColor(colorAt(image, centre(*view, colour * 2, 0)), QColor(expected.red, expected.green, expected.blue)))
            << colour << " " << keepImages("ansi", {{"window", image}}).toStdString();
    }
    // Entry 196 lies in the 6 × 6 × 6 colour cube that starts at 16: 196 - 16 = 180 = 5 × 36,
    // which is full red with no green or blue.
    EXPECT_TRUE(sameColor(colorAt(image, centre(*view, 0, 1)), QColor(0xFF, 0, 0)));
    EXPECT_TRUE(sameColor(colorAt(image, centre(*view, 2, 1)), QColor(18, 52, 86)));
    const ThemeColor foreground = theme.foreground();
    // Reverse video paints a blank cell in the foreground colour. The plain theme foreground is
    // expected although bold is on too.
    EXPECT_TRUE(sameColor(colorAt(image, centre(*view, 4, 1)), QColor(foreground.red, foreground.green, foreground.blue)));
}

TEST(TerminalScreen, WideGlyphsStayInTheirTwoCells) {
    VirtualClock clock;
    TerminalViewRegistry registry(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), clock);
    QWidget window;
    window.resize(600, 200);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    CorvaneTerminalView* view = registry.view(ExecutionID(), std::make_shared<SilentExecution>(), std::nullopt, false);
    layout->addWidget(view);
    window.show();
    // Columns taken: the two ideographs 0 to 3, "a" 4, "b" 5, the emoji 6 and 7, "x" 8.
    view->feed(QStringLiteral("\u6f22\u5b57ab\U0001F600x").toUtf8());
    const QImage image = grabWindow(&window);
    ASSERT_FALSE(image.isNull());
    const ThemeColor background = registry.defaultTheme().background();
    const QColor backgroundColor(background.red, background.green, background.blue);
    const QPoint origin = view->viewport()->mapTo(&window, QPoint(0, 0));
    const QSizeF cell = view->cellSize();
    // Cuts the given cells out of the grab and finds what differs from the background there. The
    // result is relative to the cut, so it is moved back into window coordinates.
    auto boxOfCells = [&](int column, int width) {
        const QRect area(origin.x() + static_cast<int>(column * cell.width()), origin.y(),
                         static_cast<int>(width * cell.width()), static_cast<int>(cell.height()));
        const QRect drawn = drawnBox(image.copy(area), backgroundColor);
        return drawn.translated(area.topLeft());
    };
    for (int column : {0, 2, 6}) {
        const QRect allowed(origin.x() + static_cast<int>(column * cell.width()), origin.y(),
                            static_cast<int>(2 * cell.width()), static_cast<int>(cell.height()));
        const QRect drawn = boxOfCells(column, 2);
        EXPECT_FALSE(drawn.isEmpty()) << column << " " << keepImages("wide", {{"window", image}}).toStdString();
        EXPECT_TRUE(allowed.contains(drawn)) << column;
    }
    EXPECT_FALSE(boxOfCells(4, 1).isEmpty()); // "a" at column 4
    // Were wide characters counted as one cell, "x" would land at column 5 and column 8 would be
    // bare background.
    EXPECT_FALSE(boxOfCells(8, 1).isEmpty()); // "x" at column 8
}
