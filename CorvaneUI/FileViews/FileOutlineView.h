#pragma once

#include <QPersistentModelIndex>
#include <QTreeView>

#include <chrono>
#include <functional>

namespace corvane {

// The file panel's outline: a one-column tree whose keys Return and keypad Enter (open), Escape (the
// keyboard back to the terminal), Delete (remove) and F2 (rename) go to callbacks; every other key is the
// tree's own (arrows, type-ahead). Drags and drops go to callbacks too.
class FileOutlineView : public QTreeView {
    Q_OBJECT

public:
    explicit FileOutlineView(QWidget* parent = nullptr);

    std::function<void()> onReturn;
    std::function<void()> onEscape;
    std::function<void()> onRemove;
    std::function<void()> onRename;
    // A click released on a row, with the modifiers it had.
    std::function<void(const QModelIndex& index, Qt::KeyboardModifiers modifiers)> onClick;
    std::function<void()> onStartDrag;
    // The action a drop over the row would take; the row it lands in, or an invalid index for the whole
    // outline, is highlighted.
    struct DropTarget {
        Qt::DropAction action = Qt::IgnoreAction;
        QModelIndex row;
    };
    std::function<DropTarget(const QDropEvent& event, const QModelIndex& proposed)> onValidateDrop;
    std::function<bool(const QDropEvent& event, const QModelIndex& proposed)> onDrop;
    // The outline's size changed.
    std::function<void()> onFrameChanged;

    // The keys that go to callbacks, and whether a key event is one of them.
    enum class Key { none, open, escape, remove, rename };
    static Key keyOf(int key, Qt::KeyboardModifiers modifiers);

    // The rows drawn at this opacity over the outline's ground (half while their computer is away).
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }

    void doItemsLayout() override;
    // How long the outline last took to lay out every shown row.
    std::chrono::nanoseconds lastLayout() const { return m_lastLayout; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    bool handles(Key key) const;
    void highlight(bool shown, const QModelIndex& row = {});

    bool m_highlighted = false;
    double m_opacity = 1.0;
    std::chrono::nanoseconds m_lastLayout{};
    QPersistentModelIndex m_highlightedRow;
};

} // namespace corvane
