#pragma once

#include <QWidget>

namespace corvane {

// Shows or hides a child widget only where that changes it. A child that is not hidden shows with its parent;
// showing it again while the parent is not shown yet would polish it and lay it out at once, at a size it
// does not keep, and again once the parent shows.
inline void setShown(QWidget& widget, bool shown) {
    if (widget.isHidden() == shown) widget.setVisible(shown);
}

} // namespace corvane
