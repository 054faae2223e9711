/*
 * Draws a one pixel separator and lets the person drag it by a wider, unpainted grip laid over it.
 * The grip is a sibling of the line, so move, resize, show, hide and parent changes of the line
 * are passed on to it through placeGrip or hide. Its mouse events arrive in eventFilter, which
 * turns them into new sizes for the drag callback or into a reset.
 */
#include "CorvaneUI/FileViews/SplitHandle.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace corvane {

SplitHandle::SplitHandle(Axis axis, std::function<double()> current, std::function<void(double)> onDrag,
                         std::function<void()> reset, QWidget* parent)
    : QWidget(parent)
    , m_axis(axis)
    , m_current(std::move(current))
    , m_onDrag(std::move(onDrag))
    , m_reset(std::move(reset)) {
    setObjectName(QStringLiteral("splitHandle"));
    // paintEvent fills the whole rectangle, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (axis == Axis::horizontal)
        setFixedWidth(1);
    else
        setFixedHeight(1);
    // The grip lies over the neighbours, so it is the parent's child, not the separator's.
    m_grip = new QWidget(parent);
    m_grip->setObjectName(QStringLiteral("splitGrip"));
    m_grip->setAttribute(Qt::WA_NoSystemBackground);
    m_grip->setCursor(axis == Axis::horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    m_grip->setAccessibleName(QString());
    m_grip->installEventFilter(this);
    m_grip->hide();
}

SplitHandle::~SplitHandle() {
    // The grip is the parent's child and would outlive the separator if it were not deleted here.
    delete m_grip.data();
}

QSize SplitHandle::sizeHint() const {
    return m_axis == Axis::horizontal ? QSize(1, 10) : QSize(10, 1);
}

void SplitHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
}

void SplitHandle::placeGrip() {
    if (!m_grip) return;
    if (m_grip->parentWidget() != parentWidget()) m_grip->setParent(parentWidget());
    const QRect line = geometry();
    // Centres the grip on the line: with a grip width of 9 and the line at x = 100, it starts at
    // 96 and ends at 104.
    const int before = (gripWidth - 1) / 2;
    const QRect box = m_axis == Axis::horizontal
                          ? QRect(line.x() - before, line.y(), gripWidth, line.height())
                          : QRect(line.x(), line.y() - before, line.width(), gripWidth);
    m_grip->setGeometry(box);
    // Changing the parent hides a widget, so visibility is set again after it. Raising keeps the
    // grip above the neighbours it overlaps.
    m_grip->setVisible(isVisibleTo(parentWidget()) || isVisible());
    m_grip->raise();
}

void SplitHandle::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeGrip();
}

void SplitHandle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeGrip();
}

void SplitHandle::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeGrip();
}

void SplitHandle::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // This hides the grip explicitly, so it comes back only through placeGrip, which showEvent
    // calls.
    if (m_grip) m_grip->hide();
}

void SplitHandle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) placeGrip();
}

double SplitHandle::along(const QPointF& global) const {
    return m_axis == Axis::horizontal ? global.x() : global.y();
}

bool SplitHandle::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_grip) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // Global coordinates are needed because the grip moves along with the line during the
        // drag, which would shift local ones.
        m_pressedAt = along(mouse->globalPosition());
        m_dragging = false;
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressedAt) return false;
        const double translation = along(mouse->globalPosition()) - *m_pressedAt;
        // Movement below one pixel is not yet a drag. Once dragging, small distances count too, so
        // the line can return to its start.
        if (!m_dragging && std::abs(translation) < 1) return true;
        m_dragging = true;
        // The starting size is read once per drag, and the whole distance since the press is added
        // to it. Pressed at 500 with a size of 240, a pointer at 530 reports 270; reading the size
        // anew at each move would add the distance repeatedly.
        if (!m_startedAt) m_startedAt = m_current ? m_current() : 0.0;
        if (m_onDrag) m_onDrag(*m_startedAt + translation);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressedAt.reset();
        m_startedAt.reset();
        m_dragging = false;
        return true;
    case QEvent::MouseButtonDblClick:
        // Forgetting the press keeps a movement during the second click from starting a drag after
        // the reset.
        m_pressedAt.reset();
        m_startedAt.reset();
        if (m_reset) m_reset();
        return true;
    default:
        return false;
    }
}

} // namespace corvane
