#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRgb>

#include <functional>
#include <optional>

class QPainter;

namespace corvane {

// Where a box lands on a painter's device: the device pixels it touches, how far into the first one it
// begins, and the device's pixels to a point. None when the painter rotates, shears or scales unevenly.
struct DevicePlace {
    QRect pixels;
    QPointF offset;
    qreal scale = 1;
    // The painter's point that lands on the first pixel's corner.
    QPointF origin;

    static std::optional<DevicePlace> of(const QPainter& painter, const QRectF& box);
    // The same placement on the device, so shapes rasterised for one serve the other.
    bool sameGrid(const DevicePlace& other) const {
        return pixels.size() == other.pixels.size() && offset == other.offset && scale == other.scale;
    }
};

// Antialiased shapes rasterised once and filled with colours on each paint. While a colour is dragged in
// the colour dialog the same rounded boxes and dots are drawn again and again in new colours; filling their
// kept coverage costs a few multiplications a pixel instead of a run of the rasteriser.
class ShapeCoverage {
public:
    ShapeCoverage() = default;
    // `draw` paints the shapes with any opaque brush, in coordinates whose origin is the box's corner.
    ShapeCoverage(const DevicePlace& place, const std::function<void(QPainter&)>& draw);

    bool isNull() const { return m_alpha.isNull(); }

    // Lays the shapes in `color` over `into` (from `canvas`) as painting them there with that brush would.
    void fill(QImage& into, QRgb color) const;

private:
    QImage m_alpha;
    // The pixels the shapes touch at all.
    QRect m_touched;
};

// A transparent, premultiplied image of the place's pixels, to be layered with `ShapeCoverage::fill`.
QImage coverageCanvas(const DevicePlace& place);
// Draws such an image on the pixels it was made for.
void drawCoverageCanvas(QPainter& painter, const QImage& canvas, const DevicePlace& place);

} // namespace corvane

namespace corvane {

// A box of `rect` (whole points) rounded by `radius`, with a border one point wide: the border colour's
// box under the fill's box one point inside, its radius one less, both antialiased. Only the corners are
// rasterised, once for the radius: the straight edges and the inside are plain fills, so a large box in a
// new colour costs about what filling a rectangle does. Opaque colours; a box too small for its corners,
// or a painter that does not map points onto whole pixels, is drawn as two rounded fills.
void paintBorderedBox(QPainter& painter, const QRect& rect, qreal radius, const QColor& border,
                      const QColor& fill);

} // namespace corvane
