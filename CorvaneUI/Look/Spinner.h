#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace corvane {

// A small indeterminate progress indicator: spokes round a centre, each fainter than the one before, turning
// a step at a time while it shows. It turns only while visible, so a hidden one costs nothing.
class Spinner : public QWidget {
    Q_OBJECT

public:
    static constexpr int spokes = 8;

    // `side`: the square it is drawn in.
    explicit Spinner(int side, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The spoke drawn darkest, which moves on at each step.
    int step() const { return m_step; }
    bool isTurning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_side;
    int m_step = 0;
    QBasicTimer m_timer;
};

} // namespace corvane
