#pragma once

#include "CorvaneUI/Machines/MachineBadge.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPointF>
#include <QWidget>

namespace corvane {

// A computer's symbol as its badge's look says: at full strength, dimmed, or dimmed with an orange
// exclamation mark (which then takes room after the symbol). Spoken as the badge's tooltip, always.
class MachineIcon : public QWidget {
    Q_OBJECT

public:
    struct Geometry {
        double opacity = 1;
        bool hasMark = false;
        double markSize = 0;
        // From the symbol's bottom-trailing corner.
        QPointF markOffset;
        double trailingMargin = 0;
        bool operator==(const Geometry&) const = default;
    };
    static Geometry geometry(MachineBadge::Look look, double size);
    // Draws the badge's symbol in the square `symbol`, with its mark past the square's corner.
    static void paint(QPainter& painter, const QRectF& symbol, const MachineBadge& badge, const QPalette& palette);

    MachineIcon(MachineBadge badge, double size, bool showsHelp, QWidget* parent = nullptr);
    void setBadge(const MachineBadge& badge);
    const MachineBadge& badge() const { return m_badge; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTexts();

    MachineBadge m_badge;
    double m_size;
    bool m_showsHelp;
};

// The icon before the computer's name, 3 points apart, for places that need both. One accessible element,
// named by the badge's tooltip; no tooltip of its own.
class MachineLabel : public QWidget {
    Q_OBJECT

public:
    MachineLabel(const MachineBadge& badge, double size, QWidget* parent = nullptr);
    MachineIcon* icon() const { return m_icon; }
    QString nameText() const;

private:
    MachineIcon* m_icon;
    QLabel* m_name;
};

} // namespace corvane
