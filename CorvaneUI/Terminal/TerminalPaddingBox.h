#pragma once

#include <QPointer>
#include <QWidget>

namespace corvane {

class CorvaneTerminalView;

// The box a terminal sits in inside a window: 8 pixels at the sides and 4 above and below, filled with
// the terminal's own background. It holds the terminal weakly (the registry owns it) and lets it go,
// alive, when the box goes.
class TerminalPaddingBox final : public QWidget {
    Q_OBJECT

public:
    static constexpr int sideMargin = 8;
    static constexpr int endMargin = 4;

    explicit TerminalPaddingBox(QWidget* parent = nullptr);
    ~TerminalPaddingBox() override;

    CorvaneTerminalView* terminal() const;
    // The box's terminal is inside it (not moved to another box since).
    bool holdsTerminal() const;
    // Takes the terminal out of whatever holds it and makes it this box's only child.
    void install(CorvaneTerminalView* terminal);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void letGo(QWidget* child);

    QPointer<CorvaneTerminalView> m_terminal;
};

} // namespace corvane
