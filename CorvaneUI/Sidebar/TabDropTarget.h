#pragma once

#include <functional>

class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QWidget;

namespace corvane {

// The drop side of a sidebar row that takes dragged tabs: the row is lit while a tab it would take is over
// it, and a drop accepts the event only when the row took what it carries. The row forwards its drag
// events here and paints from `isLit`.
class TabDropTarget {
public:
    explicit TabDropTarget(QWidget* row)
        : m_row(row) {}

    bool isLit() const { return m_lit; }

    // A drag entering: lights the row and accepts when it carries a tab and the row `takes` it; ignores it
    // otherwise, leaving the row as it was.
    void enter(QDragEnterEvent* event, bool takes = true);
    // The drag left the row.
    void leave();
    // A drop: the row goes dark, then `take` is handed the data; accepted when it took it.
    void drop(QDropEvent* event, const std::function<bool(const QMimeData&)>& take);

private:
    void setLit(bool lit);

    QWidget* m_row;
    bool m_lit = false;
};

} // namespace corvane
