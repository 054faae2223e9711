#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/IdleFade.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Window/OpenSessionState.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QMenu>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMimeData;

namespace corvane {

class CloseOrStopButton;
class MachineIcon;
class ShownElsewhereBadge;

// One tab of the window's tab strip: the session's live state, agent, title, computer and pin, with its
// key hint or, under the pointer, the close-or-stop button. Clicking opens or selects it; tabs are dragged
// onto one another to reorder the open list. Redraws only when its own inputs change.
class SessionTab : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        SessionSummary session;
        // Zero-based place in the open list.
        int index = 0;
        OpenSessionState state;
        bool operator==(const Inputs&) const = default;
    };

    // The state mark before the title.
    struct Indicator {
        enum class Kind { none, dot, symbol };
        Kind kind = Kind::none;
        QString symbol;
        NamedColor color;
        bool isRing = false;
        QString spoken;
        bool operator==(const Indicator&) const = default;
    };
    enum class Trailing { closeOrStop, hint, nothing };
    // What a tab's context menu is made of; none gives no menu.
    using MenuFactory = std::function<QMenu*(const SessionSummary& session, QWidget* parent)>;

    static constexpr int dotDiameter = 6;

    // The Open Sessions item's key for the first nine tabs ("Alt+1" to "Alt+9"); none after them.
    static std::optional<QString> hint(int index);
    static bool showsPin(const SessionSummary& session);
    static Trailing trailing(bool hovering, const SessionSummary& session, bool isRunning, int index);
    static Indicator indicator(const OpenSessionState& state, const Appearance& appearance);
    // The mark and title's opacity.
    static double opacity(IdleFade fade, bool hovering, bool increasedContrast);
    // The project's name and "/" when there is a project, then the session's name.
    static QStringList titleParts(const SessionSummary& session);
    static QString accessibilityLabel(const SessionSummary& session, const OpenSessionState& state);
    // The help of stopping a session of this computer.
    static QString stopHelp();
    // Moves the dragged tab to the target's place and saves; false, with nothing moved or saved, when the drop
    // is refused or carries no valid key.
    static bool drop(const WorkspaceModel& model, const SessionSummary& target, const QMimeData& data);

    SessionTab(const WorkspaceModel& model, Inputs inputs, QWidget* parent = nullptr);

    // Equal inputs redraw nothing.
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_inputs; }
    void setMenuFactory(MenuFactory factory) { m_menu = std::move(factory); }
    bool isHovering() const { return m_hovering; }
    bool isDropTarget() const { return m_dropTarget; }
    // Counts real changes of inputs, for tests and the benchmark.
    int rebuilds() const { return m_rebuilds; }

    // Set by tests in place of the pointer.
    void setHovering(bool hovering);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Face;
    void rebuild();
    void placeTrailing();
    void startDrag();

    WorkspaceModel m_model;
    Inputs m_inputs;
    MenuFactory m_menu;
    bool m_hovering = false;
    bool m_dropTarget = false;
    int m_rebuilds = 0;
    std::optional<QPoint> m_pressedAt;
    bool m_dragging = false;
    Face* m_face;
    MachineIcon* m_machine = nullptr;
    ShownElsewhereBadge* m_elsewhere = nullptr;
    QWidget* m_pin;
    QLabel* m_hint;
    CloseOrStopButton* m_button = nullptr;
};

} // namespace corvane
