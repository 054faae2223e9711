/*
 * Paints rounded boxes by keeping geometry apart from colour: a shape's antialiased coverage is
 * rasterised once into an alpha mask, and a colour is then blended through that mask. DevicePlace
 * ties a mask to the device's pixel grid, ShapeCoverage holds it, and a coverage canvas collects
 * the fills, lowest first, before it is drawn. paintBorderedBox works this way for its four
 * corners, whose masks stay in a static list between paints, and fills the rest as plain
 * rectangles. Where the transform, the colours or the size rule that out, it draws two rounded
 * rectangles directly.
 */
#include "CorvaneUI/Settings/ShapeCoverage.h"

#include <QPainter>

#include <cmath>

namespace corvane {

// At scale 1.5 a box from x = 1 to x = 4 maps to 1.5 to 6: the pixels span 1 to 6, the offset is
// 0.5 and the origin is 1 / 1.5, about 0.67.
std::optional<DevicePlace> DevicePlace::of(const QPainter& painter, const QRectF& box) {
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() != device.m22() || device.m11() <= 0)
        return std::nullopt;
    const QRectF mapped = device.mapRect(box);
    const QRect pixels = mapped.toAlignedRect();
    const QPointF offset = mapped.topLeft() - QPointF(pixels.topLeft());
    return DevicePlace{pixels, offset, device.m11(), device.inverted().map(QPointF(pixels.topLeft()))};
}

ShapeCoverage::ShapeCoverage(const DevicePlace& place, const std::function<void(QPainter&)>& draw)
    : m_alpha(place.pixels.size(), QImage::Format_Alpha8) {
    m_alpha.fill(0);
    QPainter painter(&m_alpha);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The offset is in device pixels, so it must come before the scale: a point p lands at offset
    // + p · scale.
    painter.translate(place.offset);
    painter.scale(place.scale, place.scale);
    draw(painter);
    painter.end();
    // The rectangle grows from an empty one, so a drawing that covers nothing leaves `fill` no
    // rows to visit.
    for (int y = 0; y < m_alpha.height(); ++y) {
        const uchar* coverage = m_alpha.constScanLine(y);
        for (int x = 0; x < m_alpha.width(); ++x)
            if (coverage[x]) m_touched |= QRect(x, y, 1, 1);
    }
}

// The colour's own alpha is ignored and counts as opaque. A null mask, or an image of another size
// or format, leaves `into` as it was.
void ShapeCoverage::fill(QImage& into, QRgb color) const {
    if (m_alpha.isNull() || into.size() != m_alpha.size() ||
        into.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const uint red = qRed(color);
    const uint green = qGreen(color);
    const uint blue = qBlue(color);
    // x·a/255, rounded, as the raster engine's blends compute it.
    const auto times = [](uint x, uint a) {
        const uint t = x * a + 128;
        return (t + (t >> 8)) >> 8;
    };
    const int left = m_touched.left();
    const int right = m_touched.right();
    // bits() detaches an image that shares its data, so the pointer is taken once, ahead of the
    // loops.
    uchar* const bits = into.bits();
    const qsizetype stride = into.bytesPerLine();
    const uchar* const alpha = m_alpha.constBits();
    const qsizetype alphaStride = m_alpha.bytesPerLine();
    for (int y = m_touched.top(); y <= m_touched.bottom(); ++y) {
        const uchar* coverage = alpha + y * alphaStride;
        auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
        for (int x = left; x <= right; ++x) {
            const uint a = coverage[x];
            if (a == 0) continue;
            if (a == 255) {
                line[x] = qRgba(red, green, blue, 255);
                continue;
            }
            // Source-over on premultiplied values. With a = 128, red 200 over an opaque red of 100
            // gives 100 + 50 = 150, and the alpha becomes 128 + 127 = 255.
            const QRgb under = line[x];
            const uint keep = 255 - a;
            line[x] =
                qRgba(times(red, a) + times(qRed(under), keep), times(green, a) + times(qGreen(under), keep),
                      times(blue, a) + times(qBlue(under), keep), a + times(qAlpha(under), keep));
        }
    }
}

QImage coverageCanvas(const DevicePlace& place) {
    QImage canvas(place.pixels.size(), QImage::Format_ARGB32_Premultiplied);
    // With the painter's scale as its pixel ratio, the canvas is drawn one image pixel to one
    // device pixel, without resampling.
    canvas.setDevicePixelRatio(place.scale);
    canvas.fill(Qt::transparent);
    return canvas;
}

void drawCoverageCanvas(QPainter& painter, const QImage& canvas, const DevicePlace& place) {
    painter.drawImage(place.origin, canvas);
}

} // namespace corvane

namespace corvane {

namespace {

void drawBorderedBoxDirectly(QPainter& painter, const QRectF& box, qreal radius, const QColor& border,
                             const QColor& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(border);
    painter.drawRoundedRect(box, radius, radius);
    painter.setBrush(fill);
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter.restore();
}

// The four corners of a bordered box, rasterised on a box just large enough to hold them.
struct BoxCorners {
    qreal radius = 0;
    DevicePlace place;
    int side = 0;
    ShapeCoverage border;
    ShapeCoverage inside;
};

// Colours are not part of the key, so a new colour reuses the masks. The reference points into the
// static list and holds only until the next call, which may clear or reallocate it.
const BoxCorners& boxCorners(const DevicePlace& place, qreal radius, int side) {
    static QList<BoxCorners> made;
    for (const BoxCorners& corners : made)
        if (corners.radius == radius && corners.place.sameGrid(place)) return corners;
    if (made.size() >= 8) made.clear();
    // Back from pixels to points, because the mask's painter scales again: 28 pixels at scale 2
    // make a box of 14 points.
    const QRectF box(0, 0, place.pixels.width() / place.scale, place.pixels.height() / place.scale);
    made.append({radius, place, side,
                 ShapeCoverage(place, [&](QPainter& p) { p.drawRoundedRect(box, radius, radius); }),
                 ShapeCoverage(place, [&](QPainter& p) {
                     p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
                 })});
    return made.back();
}

} // namespace

void paintBorderedBox(QPainter& painter, const QRect& rect, qreal radius, const QColor& border,
                      const QColor& fill) {
    const int side = int(std::ceil(radius));
    const auto place = DevicePlace::of(painter, QRectF(rect));
    // At a whole scale with no offset, each point edge falls on a pixel edge, so the plain fills
    // below meet the corner images without a seam.
    const bool whole = place && place->offset.isNull() && place->scale == std::round(place->scale);
    if (!whole || border.alpha() != 255 || fill.alpha() != 255 || rect.width() < 2 * side + 2 ||
        rect.height() < 2 * side + 2) {
        drawBorderedBoxDirectly(painter, QRectF(rect), radius, border, fill);
        return;
    }
    // The corners come from a box of twice their side, which has the same arcs at its corners.
    const int small = 2 * side;
    const auto cornerPlace = DevicePlace::of(painter, QRectF(rect.topLeft(), QSizeF(small, small)));
    if (!cornerPlace) {
        drawBorderedBoxDirectly(painter, QRectF(rect), radius, border, fill);
        return;
    }
    const BoxCorners& corners = boxCorners(*cornerPlace, radius, side);
    // The canvas is composed anew on each paint. The border goes first and the inside over it;
    // pixels beyond the arcs stay transparent and let the background through.
    QImage canvas = coverageCanvas(*cornerPlace);
    corners.border.fill(canvas, border.rgb());
    corners.inside.fill(canvas, fill.rgb());

    const int s = side;
    const int left = rect.left();
    const int top = rect.top();
    // Exclusive edges, unlike QRect::right() and bottom(), which name the last point inside.
    const int right = rect.left() + rect.width();
    const int bottom = rect.top() + rect.height();
    const qreal scale = cornerPlace->scale;
    // The target is in points, the source in canvas pixels. For radius 6.5 at scale 2, s is 7 and
    // the right corners are read from pixel 14 on.
    const auto corner = [&](int x, int y, int fromX, int fromY) {
        painter.drawImage(QRectF(x, y, s, s), canvas,
                          QRectF(fromX * scale, fromY * scale, s * scale, s * scale));
    };
    corner(left, top, 0, 0);
    corner(right - s, top, small - s, 0);
    corner(left, bottom - s, 0, small - s);
    corner(right - s, bottom - s, small - s, small - s);
    // The straight edges, one point wide, and the inside between them.
    painter.fillRect(QRect(left + s, top, right - left - 2 * s, 1), border);
    painter.fillRect(QRect(left + s, bottom - 1, right - left - 2 * s, 1), border);
    painter.fillRect(QRect(left, top + s, 1, bottom - top - 2 * s), border);
    painter.fillRect(QRect(right - 1, top + s, 1, bottom - top - 2 * s), border);
    // The inside takes three rectangles that overlap neither each other nor the border: the
    // full-width band between the corner rows, then the strips between the top and the bottom
    // corners.
    painter.fillRect(QRect(left + 1, top + s, right - left - 2, bottom - top - 2 * s), fill);
    painter.fillRect(QRect(left + s, top + 1, right - left - 2 * s, s - 1), fill);
    painter.fillRect(QRect(left + s, bottom - s, right - left - 2 * s, s - 1), fill);
}

} // namespace corvane
