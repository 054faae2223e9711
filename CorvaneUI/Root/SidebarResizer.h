#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

class WindowLayout;

// The sidebar's drag handle: a transparent strip 10 wide over the divider, with the left-right resize
// cursor of its own (so nothing is left pushed when it goes). A drag stores the width at which it began plus
// its travel; a double-click stores the default width whatever the window allows.
class SidebarResizer final : public QWidget {
    Q_OBJECT

public:
    static constexpr int hitWidth = 10;

    // Every change of a drag is measured from the width at the drag's start.
    struct Drag {
        std::optional<double> startedAt;
        // The width to store for a travel of `translation` from the drag's start; `shown` is the width at the
        // drag's first change.
        double change(double translation, double shown) {
            if (!startedAt) startedAt = shown;
            return *startedAt + translation;
        }
        void end() { startedAt.reset(); }
    };

    // `windowWidth` answers the panes' width now.
    SidebarResizer(WindowLayout& layout, std::function<double()> windowWidth, QWidget* parent = nullptr);

    const Drag& drag() const { return m_drag; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    WindowLayout& m_layout;
    std::function<double()> m_windowWidth;
    Drag m_drag;
    std::optional<double> m_pressedAt;
    bool m_dragging = false;
};

} // namespace corvane
