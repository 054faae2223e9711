#include "CorvaneUI/SessionRows/ScrollsWhenFull.h"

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
