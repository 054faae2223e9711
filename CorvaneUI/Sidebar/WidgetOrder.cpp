/*
 * Turns the tail of a box layout into a given widget order with few item moves. It skips the
 * matching runs at both ends, drops unwanted items between them, then fills that stretch from
 * front to back.
 */
#include "CorvaneUI/Sidebar/WidgetOrder.h"

#include <QBoxLayout>
#include <QSet>
#include <QWidget>

namespace corvane {

void placeInOrder(QBoxLayout& layout, int from, const QList<QWidget*>& widgets) {
    const auto widgetAt = [&layout](int index) { return layout.itemAt(index)->widget(); };
    const int before = layout.count() - from;
    const int after = int(widgets.size());
    // The runs that stay at the top and at the bottom; only what lies between is looked at.
    int head = 0;
    while (head < before && head < after && widgetAt(from + head) == widgets[head])
        ++head;
    int tail = 0;
    while (tail < before - head && tail < after - head &&
           widgetAt(from + before - 1 - tail) == widgets[after - 1 - tail])
        ++tail;
    if (head == before && head == after) return;

    const int first = from + head;
    const int end = after - tail;
    const QSet<QWidget*> wanted(widgets.cbegin() + head, widgets.cbegin() + end);
    QSet<QWidget*> present;
    // Runs backwards, because takeAt() shifts the items behind the index, which have been looked
    // at already.
    for (int i = from + before - tail - 1; i >= first; --i) {
        QWidget* widget = widgetAt(i);
        if (widget && wanted.contains(widget))
            present.insert(widget);
        else
            delete layout.takeAt(i);
    }
    for (int i = head; i < end; ++i) {
        const int at = from + i;
        QWidget* widget = widgets[i];
        // Positions before `at` are final, so a present widget sits further back and taking it out
        // leaves `at` valid. With A B C D wanted as A C B D, only C moves, from 2 to 1.
        if (QLayoutItem* here = layout.itemAt(at); here && here->widget() == widget) continue;
        if (present.contains(widget)) {
            // Its own item moves, measured size and all.
            layout.insertItem(at, layout.takeAt(layout.indexOf(widget)));
        } else {
            layout.insertWidget(at, widget);
        }
    }
}

} // namespace corvane
