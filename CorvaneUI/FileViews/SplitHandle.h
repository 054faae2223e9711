#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

// The divider between two panes: a one-pixel separator with a grip ten pixels across centred over it
// (laid over the neighbours), which has the split cursor of its own, drags the value it divides by and
// resets it on a double click. Every change of a drag is measured from the value at the drag's start, so
// a drag that comes back returns exactly there.
class SplitHandle final : public QWidget {
    Q_OBJECT

public:
    // `horizontal` moves a vertical divider left and right; `vertical` a horizontal one up and down.
    enum class Axis { horizontal, vertical };
    static constexpr int gripWidth = 10;

    // `current` is read when a drag begins; `onDrag` gets the dragged-to value at every movement.
    SplitHandle(Axis axis, std::function<double()> current, std::function<void(double)> onDrag,
                std::function<void()> reset, QWidget* parent = nullptr);
    ~SplitHandle() override;

    Axis axis() const { return m_axis; }
    // The strip that takes the pointer.
    QWidget* grip() const { return m_grip; }
    const std::optional<double>& startedAt() const { return m_startedAt; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeGrip();
    double along(const QPointF& global) const;

    Axis m_axis;
    std::function<double()> m_current;
    std::function<void(double)> m_onDrag;
    std::function<void()> m_reset;
    QPointer<QWidget> m_grip;
    std::optional<double> m_startedAt;
    std::optional<double> m_pressedAt;
    bool m_dragging = false;
};

} // namespace corvane
