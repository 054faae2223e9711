#include "CorvaneUI/Look/ProviderMark.h"

#include "CorvaneModel/Themes/ThemeColor.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/NamedColor.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace corvane {

// The program's own figure: a small robot with its arms spread.
const QStringList& ClawdShape::rows() {
    static const QStringList figure = {
        QStringLiteral("..#######.."), QStringLiteral("..#.###.#.."), QStringLiteral("###########"),
        QStringLiteral("..#######.."), QStringLiteral("..#######.."), QStringLiteral("..#.#.#.#.."),
        QStringLiteral("..#.#.#.#.."), QStringLiteral("..#.....#.."),
    };
    return figure;
}

namespace {

constexpr int figureColumns = 11;
constexpr int figureRows = 8;

double effectiveScale(double scale) {
    return std::max(scale, 1.0);
}

double cellPixels(const QRectF& box, double scale) {
    const double pixels =
        std::floor(std::min(box.height() * scale / figureRows, box.width() * scale / figureColumns));
    return std::max(pixels, 1.0);
}

} // namespace

double ClawdShape::cellSize(const QRectF& box) const {
    const double s = effectiveScale(scale);
    return cellPixels(box, s) / s;
}

QRectF ClawdShape::gridRect(const QRectF& box) const {
    const double s = effectiveScale(scale);
    const double pixels = cellPixels(box, s);
    const double left = box.left() + std::floor((box.width() * s - figureColumns * pixels) / 2) / s;
    const double top = box.top() + std::floor((box.height() * s - figureRows * pixels) / 2) / s;
    return QRectF(left, top, figureColumns * pixels / s, figureRows * pixels / s);
}

QPainterPath ClawdShape::path(const QRectF& box) const {
    const double cell = cellSize(box);
    const QRectF grid = gridRect(box);
    QPainterPath result;
    const QStringList& figure = rows();
    for (int row = 0; row < figure.size(); ++row) {
        const QString& line = figure[row];
        int column = 0;
        while (column < line.size()) {
            if (line[column] != u'#') {
                ++column;
                continue;
            }
            const int start = column;
            while (column < line.size() && line[column] == u'#')
                ++column;
            result.addRect(grid.left() + start * cell, grid.top() + row * cell, (column - start) * cell,
                           cell);
        }
    }
    return result;
}

// The program's own outline: a hexagon with rounded corners around a hexagonal hole.
const QList<OpenAIBlossom::Segment>& OpenAIBlossom::outline() {
    static const QList<Segment> segments = [] {
        using Kind = Segment::Kind;
        QList<Segment> list;
        const auto corner = [](double radius, int index) {
            const double angle = (30.0 + 60.0 * index) * std::numbers::pi / 180.0;
            return QPointF(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
        };
        const auto between = [](QPointF a, QPointF b, double t) { return a + (b - a) * t; };
        for (int i = 0; i < 6; ++i) {
            const QPointF previous = corner(11.5, (i + 5) % 6);
            const QPointF here = corner(11.5, i);
            const QPointF next = corner(11.5, (i + 1) % 6);
            const QPointF in = between(here, previous, 0.22);
            const QPointF out = between(here, next, 0.22);
            list.append({i == 0 ? Kind::m : Kind::l, {in.x(), in.y()}});
            list.append({Kind::c,
                         {between(in, here, 0.6).x(), between(in, here, 0.6).y(), between(out, here, 0.6).x(),
                          between(out, here, 0.6).y(), out.x(), out.y()}});
        }
        list.append({Kind::z, {}});
        // The hole runs the other way round, so the non-zero rule leaves it empty.
        for (int i = 0; i < 6; ++i) {
            const QPointF point = corner(4.5, (6 - i) % 6);
            list.append({i == 0 ? Kind::m : Kind::l, {point.x(), point.y()}});
        }
        list.append({Kind::z, {}});
        return list;
    }();
    return segments;
}

QPainterPath OpenAIBlossom::path(const QRectF& box) {
    const double unit = std::min(box.width(), box.height()) / 24;
    const QPointF origin = box.center() - QPointF(12 * unit, 12 * unit);
    const auto at = [&](double x, double y) { return origin + QPointF(x * unit, y * unit); };
    QPainterPath result;
    result.setFillRule(Qt::WindingFill);
    for (const Segment& segment : outline()) {
        const double* v = segment.values;
        switch (segment.kind) {
        case Segment::Kind::m:
            result.moveTo(at(v[0], v[1]));
            break;
        case Segment::Kind::l:
            result.lineTo(at(v[0], v[1]));
            break;
        case Segment::Kind::c:
            result.cubicTo(at(v[0], v[1]), at(v[2], v[3]), at(v[4], v[5]));
            break;
        case Segment::Kind::z:
            result.closeSubpath();
            break;
        }
    }
    return result;
}

ProviderMark::ProviderMark(ProviderID provider, double size, QColor ink, bool muted, QWidget* parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_size(size)
    , m_ink(std::move(ink))
    , m_muted(muted) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void ProviderMark::setMark(ProviderID provider, const QColor& ink) {
    if (provider == m_provider && ink == m_ink) return;
    m_provider = provider;
    m_ink = ink;
    update();
}

QSize ProviderMark::sizeHint() const {
    const int side = int(std::ceil(m_size));
    return {side, side};
}

QColor ProviderMark::claudeColor(bool dark) {
    const ThemeColor raised =
        ThemeColor(0xD9, 0x77, 0x57)
            .withContrast(3, dark ? ThemeColor(0x32, 0x32, 0x32) : ThemeColor(0xE8, 0xE8, 0xE8));
    return QColor(raised.red, raised.green, raised.blue);
}

void ProviderMark::paint(QPainter& painter, const QRectF& box, ProviderID provider, const QColor& fill,
                         double scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    QPainterPath shape =
        provider == ProviderID::codex ? OpenAIBlossom::path(box) : ClawdShape{scale}.path(box);
    shape.setFillRule(Qt::WindingFill);
    painter.drawPath(shape);
    painter.restore();
}

QIcon ProviderMark::icon(ProviderID provider, int side, const QPalette& palette) {
    // Drawn at twice the size, so that it stays sharp on a screen of two pixels to the point.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor ink = palette.color(QPalette::WindowText);
    paint(painter, QRectF(0, 0, side, side), provider,
          provider == ProviderID::codex ? ink : claudeColor(Appearance::isDark(palette)), 2);
    return QIcon(pixmap);
}

void ProviderMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill;
    if (m_muted)
        fill = NamedColor::secondary().resolved(palette());
    else
        fill = m_provider == ProviderID::codex ? m_ink : claudeColor(Appearance::isDark(palette()));
    const QRectF box((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    paint(painter, box, m_provider, fill, devicePixelRatioF());
}

} // namespace corvane
