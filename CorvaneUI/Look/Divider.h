#pragma once

#include <QFrame>

namespace corvane {

// A thin line between parts of a view in the separator colour, one pixel across its axis and as long as its
// layout gives it. Drawn by hand: a plain frame's line takes the text's colour whatever its foreground role,
// a dark rule where a faint one is meant, and a sunken one is two lines.
class Divider final : public QFrame {
    Q_OBJECT

public:
    // `orientation`: horizontal for a line across a column, vertical for one between columns.
    explicit Divider(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);

    // The colour of dividers and of the edges of cards.
    static QColor color(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
