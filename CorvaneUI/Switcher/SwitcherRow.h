#pragma once

#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Machines/MachineBadge.h"

#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace corvane {

class MachineIcon;

// The frame the switcher's own rows share: the selection background in a rounded rectangle, the whole row
// clickable, and one element for the screen reader.
class SwitcherRow : public QWidget {
    Q_OBJECT

public:
    explicit SwitcherRow(QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

Q_SIGNALS:
    // A click; `optionHeld` when Alt was held at that moment.
    void clicked(bool optionHeld);

protected:
    // The lines both kinds of row show: a small symbol, the title with a caption after it, and a caption
    // line under them, each cut as the mode given.
    void buildLines(Qt::TextElideMode titleMode, Qt::TextElideMode lineMode);
    // The computer's icon before the trailing caption; none for this computer.
    void showMachine(const std::optional<MachineBadge>& machine);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    QLabel* m_icon = nullptr;
    ElidedText* m_title = nullptr;
    ElidedText* m_trailing = nullptr;
    ElidedText* m_line = nullptr;

private:
    bool m_selected = false;
    QHBoxLayout* m_top = nullptr;
    MachineIcon* m_machine = nullptr;
};

// A caption-sized copy of a font.
QFont captionFont(const QFont& base);

} // namespace corvane
