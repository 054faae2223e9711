// Shapes kept as coverage and filled again in new colours draw what the rasteriser draws for them: the
// bordered box of the preview and the wells, and a theme row's swatch, against the same shapes painted
// directly, on grids of one and two pixels to a point and at half-pixel offsets.
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Settings/ShapeCoverage.h"
#include "CorvaneUI/Settings/ThemeSettingsModel.h"
#include "CorvaneUI/Settings/ThemeSettingsView.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace corvane {
namespace {

const QColor ground(0xF0, 0xEC, 0xE4);

QImage canvas(QSize size, qreal scale) {
    QImage image(size * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(ground);
    return image;
}

// The largest difference of one channel between the two, and where.
std::pair<int, QPoint> largestDifference(const QImage& a, const QImage& b) {
    std::pair<int, QPoint> worst{0, {}};
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > worst.first) worst = {d, {x, y}};
        }
    return worst;
}

TEST(ShapeCoverage, ABorderedBoxDrawsWhatItsTwoRoundedFillsDraw) {
    const struct {
        QRect box;
        qreal radius;
        qreal scale;
    } cases[] = {
        // The preview, a well, one too small for its corners (drawn directly) and one just large enough.
        {{12, 8, 480, 120}, 6.5, 1}, {{12, 8, 480, 120}, 6.5, 2}, {{0, 0, 36, 20}, 3.5, 1},
        {{3, 5, 36, 20}, 3.5, 2},    {{2, 2, 15, 15}, 6.5, 1},    {{1, 1, 16, 16}, 6.5, 1},
    };
    const QColor border(0x9A, 0x94, 0x8C);
    const QColor fill(0x10, 0x20, 0x30);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.x() << "," << c.box.y() << " " << c.box.width() << "x"
                                        << c.box.height() << " radius " << c.radius << " scale " << c.scale);
        const QSize size(c.box.right() + 8, c.box.bottom() + 8);
        QImage kept = canvas(size, c.scale);
        QImage direct = canvas(size, c.scale);
        {
            // Drawn first in another colour, so that the box below comes from the kept corners.
            QImage other = canvas(size, c.scale);
            QPainter painter(&other);
            paintBorderedBox(painter, c.box, c.radius, border, QColor(0xE0, 0x40, 0x20));
        }
        {
            QPainter painter(&kept);
            paintBorderedBox(painter, c.box, c.radius, border, fill);
        }
        {
            QPainter painter(&direct);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(border);
            painter.drawRoundedRect(QRectF(c.box), c.radius, c.radius);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(c.box).adjusted(1, 1, -1, -1), c.radius - 1, c.radius - 1);
        }
        const auto [difference, at] = largestDifference(kept, direct);
        EXPECT_LE(difference, 2) << "at " << at.x() << "," << at.y();
    }
}

TEST(ShapeCoverage, ASwatchDrawsWhatItsShapesPaintedDirectlyDraw) {
    TerminalTheme theme = TerminalTheme::corvaneDark();
    theme.setBackground({0x20, 0x30, 0x40});
    const QColor separator(0x9A, 0x94, 0x8C);
    const QSizeF size = ThemeRowDelegate::swatchSize;
    // A row of odd height puts the swatch on a half pixel.
    for (const QPointF corner : {QPointF(8, 4), QPointF(8, 4.5), QPointF(20.25, 30.5)})
        for (const qreal scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << corner.x() << "," << corner.y() << " scale " << scale);
            const QRectF box(corner, size);
            QImage kept = canvas(QSize(64, 64), scale);
            QImage direct = canvas(QSize(64, 64), scale);
            {
                QPainter painter(&kept);
                ThemeRowDelegate::paintSwatch(painter, box, theme, separator);
            }
            {
                QPainter painter(&direct);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(separator);
                painter.drawRoundedRect(box, 3.5, 3.5);
                const ThemeColor background = theme.background();
                painter.setBrush(QColor(background.red, background.green, background.blue));
                painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2.5, 2.5);
                double x = box.center().x() - (4 * 4 + 3 * 1.5) / 2;
                for (const int entry : ThemeSettingsModel::swatchEntries) {
                    const ThemeColor dot = theme.ansi()[entry];
                    painter.setBrush(QColor(dot.red, dot.green, dot.blue));
                    painter.drawEllipse(QRectF(x, box.center().y() - 2, 4, 4));
                    x += 5.5;
                }
            }
            const auto [difference, at] = largestDifference(kept, direct);
            EXPECT_LE(difference, 2) << "at " << at.x() << "," << at.y();
        }
}

} // namespace
} // namespace corvane
