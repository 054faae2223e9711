#include "CorvaneUI/SessionRows/ScrollsWhenFull.h"

#include <QEvent>
#include <QScrollBar>

namespace corvane {

ScrollsWhenFull::ScrollsWhenFull(QWidget* content, QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setWidget(content);
    // No taller than the content; shorter when the column has less room.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Rows added to a shown content are laid out only once they show, after the column asked our height:
    // the column is told again whenever the content lays itself out anew.
    content->installEventFilter(this);
}

bool ScrollsWhenFull::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

QSize ScrollsWhenFull::sizeHint() const {
    const QWidget* content = widget();
    if (!content) return {0, 0};
    // A content without a layout states its height only as a minimum.
    const QSize wanted =
        content->sizeHint().expandedTo(content->minimumSizeHint()).expandedTo(content->minimumSize());
    return wanted;
}

QSize ScrollsWhenFull::minimumSizeHint() const {
    return {0, 0};
}

} // namespace corvane
