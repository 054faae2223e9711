/*
 * Draws two row decorations: a translucent rounded tint with an opaque bar at one edge, and a
 * symbol badge with a tooltip. The bar's colour and rectangle come from static functions that need
 * no widget. Painting calls them afresh with the current palette, rect and layout direction, so
 * none of these results is stored.
 */
#include "CorvaneUI/SessionRows/InFrontHighlight.h"

#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

QColor opaque(ThemeColor color) {
    return QColor(color.red, color.green, color.blue);
}

} // namespace

InFrontHighlight::InFrontHighlight(ThemeColor accent, Edge edge, double cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_accent(accent)
    , m_edge(edge)
    , m_cornerRadius(cornerRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks on the tint reach the widgets around it. The badge leaves this off, since it needs
    // the mouse for its tooltip.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void InFrontHighlight::setAccent(ThemeColor accent) {
    if (accent == m_accent) return;
    m_accent = accent;
    update();
}

ThemeColor InFrontHighlight::barColor(ThemeColor accent, bool dark) {
    return accent.withContrast(3, dark ? ThemeColor(0x32, 0x32, 0x32) : ThemeColor(0xE8, 0xE8, 0xE8));
}

QRectF InFrontHighlight::barRect(const QRectF& box, Edge edge, double cornerRadius, Qt::LayoutDirection direction) {
    if (edge == Edge::bottom)
        return QRectF(box.left() + cornerRadius, box.bottom() - 1 - 2, box.width() - 2 * cornerRadius, 2);
    // A box from 0 to 200 read right to left puts the bar at 195 to 198, 2 from the right edge.
    const double x = direction == Qt::RightToLeft ? box.right() - 2 - 3 : box.left() + 2;
    return QRectF(x, box.top() + 5, 3, box.height() - 10);
}

void InFrontHighlight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor tint = opaque(m_accent);
    tint.setAlphaF(0.3f);
    painter.setBrush(tint);
    painter.drawRoundedRect(rect(), m_cornerRadius, m_cornerRadius);
    const QRectF bar = barRect(rect(), m_edge, m_cornerRadius, layoutDirection());
    painter.setBrush(opaque(barColor(m_accent, Appearance::isDark(palette()))));
    // Half the shorter side rounds the ends fully: 1.5 for the 3 wide bar.
    const double round = std::min(bar.width(), bar.height()) / 2;
    painter.drawRoundedRect(bar, round, round);
}

ShownElsewhereBadge::ShownElsewhereBadge(QWidget* parent)
    : QWidget(parent) {
    setToolTip(toolTipText());
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize ShownElsewhereBadge::sizeHint() const {
    // Multiplying before the integer division keeps precision: a height of 17 gives 51 / 4 = 12.
    const int side = QFontMetrics(font()).height() * 3 / 4;
    return {side, side};
}

void ShownElsewhereBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SymbolIcons::paint(painter, rect(), QStringLiteral("macwindow"), NamedColor::secondary().resolved(palette()));
}

} // namespace corvane
