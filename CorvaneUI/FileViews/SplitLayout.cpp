/*
 * Lays out items along one axis: the third gets a set length, the second one pixel and the first
 * what remains. The arithmetic is all in the static frames, which setGeometry applies to the items
 * in the order they were added. A new trailing length is applied at once within the last
 * rectangle.
 */
#include "CorvaneUI/FileViews/SplitLayout.h"

#include <QWidget>

#include <algorithm>

namespace corvane {

SplitLayout::SplitLayout(bool across, int trailing, QWidget* parent)
    : QLayout(parent)
    , m_across(across)
    , m_trailing(trailing) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

SplitLayout::~SplitLayout() {
    // The layout owns its items; takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void SplitLayout::setTrailing(int trailing) {
    if (trailing == m_trailing) return;
    m_trailing = trailing;
    // Read before invalidate, which clears the rectangle that QLayout keeps. It is invalid before
    // the first layout, and then the length is only stored.
    const QRect placed = geometry();
    invalidate();
    if (placed.isValid()) setGeometry(placed);
}

QList<QRect> SplitLayout::frames(const QRect& bounds, qsizetype count, bool across, int trailing) {
    if (count == 0) return {};
    const int d = count >= 2 ? 1 : 0;
    const int t = count >= 3 ? trailing : 0;
    const int length = across ? bounds.width() : bounds.height();
    // A width of 500 with a trailing length of 200 gives p = 299, the divider at 299 and the
    // trailing view at 300. When the length exceeds the room, p stops at 0.
    const int p = std::max(length - t - d, 0);
    QList<QRect> placed;
    if (across) {
        placed = {QRect(bounds.x(), bounds.y(), p, bounds.height()),
                  QRect(bounds.x() + p, bounds.y(), d, bounds.height()),
                  QRect(bounds.x() + p + d, bounds.y(), t, bounds.height())};
    } else {
        placed = {QRect(bounds.x(), bounds.y(), bounds.width(), p),
                  QRect(bounds.x(), bounds.y() + p, bounds.width(), d),
                  QRect(bounds.x(), bounds.y() + p + d, bounds.width(), t)};
    }
    return placed.first(std::min<qsizetype>(count, 3));
}

QSize SplitLayout::sizeThatFits(std::optional<int> width, std::optional<int> height) {
    return QSize(width.value_or(10), height.value_or(10));
}

void SplitLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

int SplitLayout::count() const {
    return static_cast<int>(m_items.size());
}

QLayoutItem* SplitLayout::itemAt(int index) const {
    // An index out of range gives null, which Qt's walks over a layout take as the end.
    return m_items.value(index);
}

QLayoutItem* SplitLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

QSize SplitLayout::sizeHint() const {
    return sizeThatFits(std::nullopt, std::nullopt);
}

QSize SplitLayout::minimumSize() const {
    return QSize(0, 0);
}

void SplitLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QList<QRect> placed = frames(rect, m_items.size(), m_across, m_trailing);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        QLayoutItem* item = m_items[i];
        if (i < placed.size()) {
            item->setGeometry(placed[i]);
        } else if (QWidget* widget = item->widget()) {
            // Not placed: out of sight.
            widget->setGeometry(QRect(rect.topLeft(), QSize(0, 0)));
        }
    }
}

} // namespace corvane
