#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Sidebar/TabDropTarget.h"
#include "CorvaneUI/Visibility/WindowID.h"
#include "CorvaneUI/Window/OpenSessionState.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QMimeData;

namespace corvane {

class InFrontHighlight;
class LiveDot;
class MachineIcon;
class ProviderMark;
class ShownElsewhereBadge;
struct SidebarModel;

// What the Open Sessions rows are handed that other views provide.
struct OpenSessionsParts {
    // The close-or-stop button of a row's session; an empty placeholder by default.
    std::function<QWidget*(QWidget* parent, const SessionSummary& session, bool isRunning)> closeOrStop;
    // Appends the session's own actions to its row menu; the session's actions menu by default.
    std::function<void(QMenu& menu, const SessionSummary& session)> sessionActions;
    // Opens a window for an identity (the grid item); the grid item is disabled without it or a registry.
    std::function<void(const WindowID&)> openWindow;
    // Opens the settings window from the menus' theme submenus; their last item is disabled without it.
    std::function<void()> editThemes;
};

// One row of the Open Sessions section: the live dot, the agent's mark, the folder and name, the attention,
// computer, other-window and pin marks, and under the pointer the close-or-stop button. Everything it shows
// comes from its session, index and state; hover and drop-target flags are its only own state.
class OpenSessionRow : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        SessionSummary session;
        int index = 0;
        OpenSessionState state;
        bool operator==(const Inputs&) const = default;
    };
    struct AttentionMark {
        QString symbol;
        bool isRed = false;
        QString toolTip;
        bool operator==(const AttentionMark&) const = default;
    };

    // The opacity of the mark and the texts: full under the pointer, else by the fade (halved fades with
    // increased contrast).
    static double opacity(IdleFade fade, bool increasedContrast, bool hovering);
    // Whether the trailing place holds the close-or-stop button: under the pointer, unless the session is
    // pinned and does not run.
    static bool showsCloseSlot(const SessionSummary& session, bool isRunning, bool hovering);
    // The Open Sessions item's key for the first nine rows ("Alt+1" to "Alt+9").
    static std::optional<QString> hint(int index);
    static std::optional<AttentionMark> attentionMark(const OpenSessionState& state);
    static QString spokenLabel(const SessionSummary& session, const OpenSessionState& state, int index);
    // 2 under a drag it would take, 1.5 while selected, else none.
    static double outlineWidth(bool dropTarget, bool inSelection);
    // The drop would be taken: the list does not order by activity, or the row's session is pinned.
    static bool takesDrop(bool ordersByActivity, const SessionSummary& onto);

    OpenSessionRow(const SidebarModel& model, const OpenSessionsParts& parts, Inputs inputs,
                   QWidget* parent = nullptr);
    ~OpenSessionRow() override;

    const Inputs& inputs() const { return m_inputs; }
    // Redraws only when the inputs changed.
    void setInputs(Inputs inputs);
    bool isHovering() const { return m_hovering; }
    bool isDropTarget() const { return m_tabDrop.isLit(); }
    // The trailing place's widget now: the close-or-stop slot, the hint, or none.
    QWidget* closeSlot() const { return m_closeSlot; }
    QLabel* hintLabel() const { return m_hint; }
    // A drop of mime data onto this row; true when it was taken.
    bool drop(const QMimeData& data);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();
    void applyTrailing();
    void setHovering(bool hovering);

    const SidebarModel& m_model;
    const OpenSessionsParts& m_parts;
    Inputs m_inputs;
    bool m_hovering = false;
    TabDropTarget m_tabDrop{this};
    std::optional<QPoint> m_pressedAt;
    std::optional<std::pair<ProviderID, bool>> m_markLook;

    InFrontHighlight* m_highlight = nullptr;
    LiveDot* m_dot = nullptr;
    ProviderMark* m_mark = nullptr;
    QWidget* m_texts = nullptr;
    QLabel* m_folder = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_attention = nullptr;
    MachineIcon* m_machine = nullptr;
    ShownElsewhereBadge* m_elsewhere = nullptr;
    QLabel* m_pin = nullptr;
    QWidget* m_trailing = nullptr;
    QWidget* m_closeSlot = nullptr;
    QLabel* m_hint = nullptr;
};

} // namespace corvane
