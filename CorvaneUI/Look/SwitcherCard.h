#pragma once

#include <QPixmap>
#include <QWidget>

class QFrame;
class QPainter;
class QVBoxLayout;

namespace corvane {

// The floating card of the switcher and the Open File finder: a rounded rectangle of radius 10 in the
// window's colour with a 1-point separator border, over a shadow of black at 0.33 blurred 20 with no offset.
class SwitcherCard : public QWidget {
    Q_OBJECT

public:
    explicit SwitcherCard(QWidget* parent = nullptr);

    // Makes `panel` a see-through holder at most `maximumWidth` wide of a new card; gives the card's column,
    // without margins or spacing.
    static QVBoxLayout* holdIn(QWidget* panel, int maximumWidth);
    // A one-pixel line across the card in the colour of its border.
    static QFrame* divider(QWidget* card);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintShape(QPainter& painter) const;
    QPixmap renderBackground() const;

    // The card and its shadow as drawn for the present size and colours.
    QPixmap m_background;
};

} // namespace corvane
