#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QWidget>

namespace corvane {

// A session's coloured state dot: a filled disc, or a ring inside the same bounds.
class StateDot : public QWidget {
    Q_OBJECT

public:
    explicit StateDot(QWidget* parent = nullptr);

    void set(const QColor& color, bool isRing, double diameter);
    QSize sizeHint() const override;

    // The ring's line: 1.25 points below a diameter of 7, 1.5 from 7 up.
    static double ringWidth(double diameter);
    static void paint(QPainter& painter, const QRectF& box, const QColor& color, bool isRing, double diameter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    bool m_isRing = false;
    double m_diameter = 7;
};

} // namespace corvane
