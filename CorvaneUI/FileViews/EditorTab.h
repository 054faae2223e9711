#pragma once

#include "CorvaneModel/Themes/ThemeColor.h"
#include "CorvaneUI/FileViews/EditorHeader.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QMimeData;
class QToolButton;

namespace corvane {

class DiffTab;
class InFrontHighlight;

// One tab of the editor's strip: the file's icon and name, a short note of where it lies, and a close
// button that an unsaved tab shows as a dot until the pointer is over it. A click selects it; its tooltip
// tells the file's whole place and state; its menu closes, reveals, copies and mentions; it is dragged as
// its file and takes files and tabs dropped on it. It keeps nothing of the models beyond its inputs.
class EditorTab final : public QWidget {
    Q_OBJECT

public:
    using Window = EditorHeader::TabWindow;

    struct Inputs {
        WorkspaceFiles::Editor editor;
        bool isFront = false;
        ThemeColor accent;
        // Outer none: not supplied, worked out against the window's root alone; inner none: the file lies
        // at the top of the project in front.
        std::optional<std::optional<EditorHeader::Place>> place;
        bool nameIsShared = false;
        bool operator==(const Inputs&) const = default;
    };

    enum class CloseSlot { button, dot, nothing };

    // Where the parts of a tab go, from its leading edge.
    struct Geometry {
        QRect icon;
        std::optional<QRect> arrow;
        QRect name;
        // The diff's side, the other project or the place note.
        std::optional<QRect> note;
        // The other project's folder.
        std::optional<QRect> folder;
        QRect close;
        QSize size;
        bool operator==(const Geometry&) const = default;
    };

    // What a tab shows, worked out from its inputs and the models.
    struct Look {
        QString name;
        QString title;
        bool isDirty = false;
        bool elsewhere = false;
        enum class Note { none, side, project, place };
        Note noteKind = Note::none;
        // "— Staged", the other project, or the place note.
        std::optional<QString> note;
        // "· " and the other project's folder.
        std::optional<QString> folder;
        QString help;
        QString accessibleName;
        std::optional<QString> machineName;
        bool operator==(const Look&) const = default;
    };

    static constexpr int tabHeight = 22;
    static constexpr int nameLimit = 170;
    static constexpr int projectLimit = 150;
    static constexpr int folderLimit = 80;
    static constexpr int noteLimit = 110;

    static CloseSlot closeSlot(bool hovering, bool isFront, bool isDirty);
    static QString closeHelp(bool isFile, bool isFront);
    // The header's type: the application font at the size the callout text style takes.
    static QFont calloutFont(const QFont& base);
    // The width a text needs in that font, one more than its rounded-up advance, at most `limit`.
    static int textWidth(const QString& text, int limit, const QFont& font);
    // What follows the name for a file inside the project in front: its folder only when another tab
    // shares the name, "./" at the top.
    static std::optional<QString> placeNote(const std::optional<EditorHeader::Place>& place,
                                            bool nameIsShared);
    static QString spokenName(const QString& title, const std::optional<QString>& placeNote, bool elsewhere,
                              bool isDirty);
    static Geometry layOut(const Look& look, const QFont& font);
    // A single line to draw: control characters become spaces.
    static QString oneLine(const QString& text);

    EditorTab(WorkspaceFiles& files, Window window, Inputs inputs, QWidget* parent = nullptr);

    // The named accessibility action that closes the tab.
    static const QString& closeActionName();

    // Equal inputs and an unchanged look redraw nothing.
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_inputs; }
    // Reads the models again (unsaved state, format, link, side).
    void refresh();
    const Look& look() const { return m_look; }
    CloseSlot shownSlot() const { return closeSlot(m_hovering, m_inputs.isFront, m_look.isDirty); }
    QToolButton* closeButton() const { return m_close; }
    bool isHovering() const { return m_hovering; }
    bool isDropTarget() const { return m_dropTarget; }
    // A drag of the tab is under way: the strip keeps the tab until it ends.
    bool isDragging() const { return m_dragging; }
    // Set by tests in place of the pointer.
    void setHovering(bool hovering);
    // Selects the tab with the keyboard going to its content.
    void select();
    // Closes the tab, asking first when its edits would be lost.
    void closeTab();
    // The context menu; the caller owns it.
    QMenu* makeMenu(QWidget* parent);
    // What a drag of the tab carries.
    QMimeData* dragData() const;
    // Hands dropped URLs to the window's files; false when they did not take them.
    bool drop(const QList<QUrl>& urls);
    int redraws() const { return m_redraws; }
    const Geometry& parts() const { return m_geometry; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Look lookNow() const;
    void apply(bool force);
    void placeChildren();
    void setDropTarget(bool target);

    WorkspaceFiles& m_files;
    Window m_window;
    Inputs m_inputs;
    Look m_look;
    Geometry m_geometry;
    InFrontHighlight* m_highlight;
    QToolButton* m_close;
    bool m_hovering = false;
    bool m_dropTarget = false;
    bool m_dragging = false;
    std::optional<QPoint> m_pressedAt;
    int m_redraws = 0;
};

} // namespace corvane
