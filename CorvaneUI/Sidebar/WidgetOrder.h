#pragma once

#include <QList>

class QBoxLayout;
class QWidget;

namespace corvane {

// Makes the items of `layout` from index `from` on hold exactly `widgets`, in that order, moving only what is
// out of place and dropping items whose widget is not among them (the widgets themselves are left alone). The
// items that stay keep their measured sizes, so a redraw that changes a few of thousands of rows lays out only
// those few again.
void placeInOrder(QBoxLayout& layout, int from, const QList<QWidget*>& widgets);

} // namespace corvane
