/*
 * Draws and handles the parts that the switcher's rows have in common. A subclass calls buildLines
 * once to lay out its labels, and only then showMachine, which inserts into the layout made there.
 * Selection is a plain flag that paintEvent reads, so changing it costs a repaint and no new
 * layout. A left click leaves as a signal with the state of Alt; the row itself decides nothing.
 */
#include "CorvaneUI/Switcher/SwitcherRow.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Machines/MachineIcon.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

SwitcherRow::SwitcherRow(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SwitcherRow::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void SwitcherRow::buildLines(Qt::TextElideMode titleMode, Qt::TextElideMode lineMode) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFixedWidth(10);
    m_icon->setContentsMargins(0, 3, 0, 0);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_top = new QHBoxLayout;
    m_top->setSpacing(6);
    m_title = new ElidedText(QString(), titleMode, this);
    // The stretch of 1 gives the title the spare width, which pushes the trailing caption to the
    // right edge.
    m_top->addWidget(m_title, 1);
    m_top->addSpacing(8);
    m_trailing = new ElidedText(QString(), Qt::ElideNone, this);
    m_trailing->setFont(captionFont(font()));
    m_trailing->setColor(NamedColor::secondary());
    m_top->addWidget(m_trailing);
    column->addLayout(m_top);
    m_line = new ElidedText(QString(), lineMode, this);
    m_line->setFont(captionFont(font()));
    m_line->setColor(NamedColor::secondary());
    column->addWidget(m_line);
    row->addLayout(column, 1);
}

// The icon is made at the first badge and then reused: a later badge replaces its content, and no
// badge hides it. A row that never had a badge never makes one.
void SwitcherRow::showMachine(const std::optional<MachineBadge>& machine) {
    if (machine && !m_machine) {
        m_machine = new MachineIcon(*machine, 11, false, this);
        m_top->insertWidget(m_top->indexOf(m_trailing), m_machine);
    } else if (machine) {
        m_machine->setBadge(*machine);
    }
    if (m_machine) m_machine->setVisible(machine.has_value());
}

void SwitcherRow::paintEvent(QPaintEvent*) {
    if (!m_selected) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, palette().color(QPalette::Highlight));
}

void SwitcherRow::mousePressEvent(QMouseEvent* event) {
    // QWidget's own handler ignores the press, so other buttons go on to the parent widget.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    Q_EMIT clicked(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
}

// Scales by 10/13, so a 13 point base gives 10 points and a 26 point base gives 20.
QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 10.0 / 13.0);
    return font;
}

} // namespace corvane
