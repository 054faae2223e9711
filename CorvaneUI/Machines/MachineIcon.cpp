/*
 * Paints a computer's symbol and, when its look asks for it, a warning mark over the corner.
 * geometry() is the one source of the proportions: sizeHint() reserves room from it and paint()
 * draws from it, so both have to work from the same size. MachineLabel puts such an icon before
 * the computer's name and lets the icon show no tooltip.
 */
#include "CorvaneUI/Machines/MachineIcon.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace corvane {

// Lengths scale with size: a 100-pixel symbol with a badge gets a 62-pixel mark, moved 28 right
// and 12 down, and 25 pixels of extra width.
MachineIcon::Geometry MachineIcon::geometry(MachineBadge::Look look, double size) {
    switch (look) {
    case MachineBadge::Look::plain:
        return Geometry{.opacity = 1};
    case MachineBadge::Look::dimmed:
        return Geometry{.opacity = 0.45};
    case MachineBadge::Look::dimmedWithBadge:
        return Geometry{.opacity = 0.45,
                        .hasMark = true,
                        .markSize = 0.62 * size,
                        .markOffset = QPointF(0.28 * size, 0.12 * size),
                        .trailingMargin = 0.25 * size};
    }
    return {};
}

MachineIcon::MachineIcon(MachineBadge badge, double size, bool showsHelp, QWidget* parent)
    : QWidget(parent)
    , m_badge(std::move(badge))
    , m_size(size)
    , m_showsHelp(showsHelp) {
    setAttribute(Qt::WA_TranslucentBackground);
    applyTexts();
}

// The look can change the width, so a new badge needs updateGeometry() for the layout besides the
// repaint; m_badge is set first, since the texts and sizeHint() read it.
void MachineIcon::setBadge(const MachineBadge& badge) {
    if (badge == m_badge) return;
    m_badge = badge;
    applyTexts();
    updateGeometry();
    update();
}

void MachineIcon::applyTexts() {
    setAccessibleName(m_badge.tooltip);
    setToolTip(m_showsHelp ? PlainText::toolTip(m_badge.tooltip) : QString());
}

QSize MachineIcon::sizeHint() const {
    const Geometry drawn = geometry(m_badge.look, m_size);
    return {int(std::ceil(m_size + drawn.trailingMargin)), int(std::ceil(m_size))};
}

void MachineIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Left-aligned and centred in height, so spare width stays at the right for the mark.
    paint(painter, QRectF(0, (height() - m_size) / 2, m_size, m_size), m_badge, palette());
}

void MachineIcon::paint(QPainter& painter, const QRectF& symbol, const MachineBadge& badge,
                        const QPalette& palette) {
    const Geometry drawn = geometry(badge.look, symbol.width());
    painter.save();
    painter.setOpacity(drawn.opacity);
    SymbolIcons::paint(painter, symbol, badge.icon, NamedColor::secondary().resolved(palette));
    if (drawn.hasMark) {
        // Drawn after the dimming, at full strength.
        painter.setOpacity(1);
        // The offset moves the mark's bottom-right corner: for a 100-pixel symbol at the origin it
        // lands at (128, 112) and the mark starts at (66, 50).
        const QPointF corner = symbol.bottomRight() + drawn.markOffset;
        const QRectF mark(corner.x() - drawn.markSize, corner.y() - drawn.markSize, drawn.markSize,
                          drawn.markSize);
        SymbolIcons::paint(painter, mark, QStringLiteral("exclamationmark"), NamedColor::orange().resolved(palette));
    }
    painter.restore();
}

// The name and the spoken text are read from the badge once; setBadge() on icon() changes the icon
// alone.
MachineLabel::MachineLabel(const MachineBadge& badge, double size, QWidget* parent)
    : QWidget(parent)
    , m_icon(new MachineIcon(badge, size, false, this))
    , m_name(new QLabel(badge.name, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    m_name->setTextFormat(Qt::PlainText);
    QPalette secondary = m_name->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    m_name->setPalette(secondary);
    QFont caption = m_name->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_name->setFont(caption);
    setAccessibleName(badge.tooltip);
}

QString MachineLabel::nameText() const {
    return m_name->text();
}

} // namespace corvane
