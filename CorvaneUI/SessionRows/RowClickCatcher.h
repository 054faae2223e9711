#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

namespace corvane {

// Tells a single click on a list's rows from a double click, then lets every press go on to the list, so
// it still selects rows as usual. Installed as an event filter on the list's viewport; the callbacks get
// the press's position there. A press with Shift or Ctrl (Ctrl is these clicks' Command) calls nothing;
// Alt counts as a plain click. Presses are counted with the desktop's double-click interval: the second
// of a double click calls `onDoubleClick`, a third quick press nothing.
class RowClickCatcher : public QObject {
    Q_OBJECT

public:
    explicit RowClickCatcher(QObject* parent = nullptr);

    std::function<void(QPoint)> onClick;
    std::function<void(QPoint)> onDoubleClick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_count = 0;
    quint64 m_lastPress = 0;
    QPoint m_lastPosition;
};

} // namespace corvane
