#pragma once

#include "CorvaneModel/Themes/ThemeColor.h"

#include <QRectF>
#include <QWidget>

namespace corvane {

// The tinted background that marks the session in front of a window, with a bar in the terminal theme's
// accent colour at one edge. Hidden from accessibility; placed under the row's content.
class InFrontHighlight : public QWidget {
    Q_OBJECT

public:
    enum class Edge { leading, bottom };

    InFrontHighlight(ThemeColor accent, Edge edge, double cornerRadius, QWidget* parent = nullptr);
    void setAccent(ThemeColor accent);

    // The accent raised to a contrast of at least 3 against the grey the bar stands on: #323232 when
    // dark, #E8E8E8 when light.
    static ThemeColor barColor(ThemeColor accent, bool dark);
    // Bottom: 2 points high, inset by the corner radius at the sides and 1 point from the bottom. Leading:
    // 3 points wide, inset 5 points at the top and bottom and 2 from the leading edge.
    static QRectF barRect(const QRectF& box, Edge edge, double cornerRadius, Qt::LayoutDirection direction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_accent;
    Edge m_edge;
    double m_cornerRadius;
};

// Marks a session that another window shows.
class ShownElsewhereBadge : public QWidget {
    Q_OBJECT

public:
    static QString toolTipText() { return QStringLiteral("In another window. Click to bring it to the front."); }

    explicit ShownElsewhereBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
