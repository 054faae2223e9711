#include "CorvaneUI/FileViews/FileOutlineView.h"

#include "CorvaneUI/Editors/KeyboardWatch.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

// A drop is taken as an action its drag offered, or Qt refuses it. The panels' own rows offer copying
// only, so that no other program moves them away; the panel carries out what it decided (a move) itself.
Qt::DropAction offered(Qt::DropAction decided, Qt::DropActions possible) {
    if (possible.testFlag(decided)) return decided;
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
        if (possible.testFlag(action)) return action;
    return decided;
}

} // namespace

FileOutlineView::FileOutlineView(QWidget* parent)
    : QTreeView(parent) {
    markKeyboardRole(this, KeyboardRole::fileTree);
}

FileOutlineView::Key FileOutlineView::keyOf(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad's flag is no modifier here.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held != Qt::NoModifier) return Key::none;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Key::open;
    case Qt::Key_Escape:
        return Key::escape;
    case Qt::Key_Delete:
        return Key::remove;
    case Qt::Key_F2:
        return Key::rename;
    default:
        return Key::none;
    }
}

bool FileOutlineView::handles(Key key) const {
    switch (key) {
    case Key::open:
        return true; // swallowed even without a callback
    case Key::escape:
        return bool(onEscape);
    case Key::remove:
        return bool(onRemove);
    case Key::rename:
        return bool(onRename);
    case Key::none:
        return false;
    }
    return false;
}

bool FileOutlineView::event(QEvent* event) {
    // The window's shortcuts do not take the panel's own keys while it holds the keyboard.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handles(keyOf(key->key(), key->modifiers()))) {
            event->accept();
            return true;
        }
    }
    return QTreeView::event(event);
}

void FileOutlineView::keyPressEvent(QKeyEvent* event) {
    const Key key = keyOf(event->key(), event->modifiers());
    if (!handles(key)) return QTreeView::keyPressEvent(event);
    event->accept();
    switch (key) {
    case Key::open:
        if (onReturn) onReturn();
        break;
    case Key::escape:
        onEscape();
        break;
    case Key::remove:
        onRemove();
        break;
    case Key::rename:
        onRename();
        break;
    case Key::none:
        break;
    }
}

void FileOutlineView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool onRow = event->button() == Qt::LeftButton && index.isValid() &&
                       visualRect(index).contains(event->position().toPoint());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    QTreeView::mouseReleaseEvent(event);
    if (onRow && onClick) onClick(index, modifiers);
}

void FileOutlineView::startDrag(Qt::DropActions) {
    if (onStartDrag) onStartDrag();
}

void FileOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void FileOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex proposed = indexAt(event->position().toPoint());
    const DropTarget target = onValidateDrop ? onValidateDrop(*event, proposed) : DropTarget();
    if (target.action == Qt::IgnoreAction) {
        highlight(false);
        event->ignore();
        return;
    }
    highlight(true, target.row);
    event->setDropAction(offered(target.action, event->possibleActions()));
    event->accept();
}

void FileOutlineView::dragLeaveEvent(QDragLeaveEvent* event) {
    highlight(false);
    event->accept();
}

void FileOutlineView::dropEvent(QDropEvent* event) {
    highlight(false);
    const QModelIndex proposed = indexAt(event->position().toPoint());
    const DropTarget target = onValidateDrop ? onValidateDrop(*event, proposed) : DropTarget();
    if (target.action == Qt::IgnoreAction || !onDrop || !onDrop(*event, proposed)) {
        event->ignore();
        return;
    }
    event->setDropAction(offered(target.action, event->possibleActions()));
    event->accept();
}

void FileOutlineView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    if (onFrameChanged) onFrameChanged();
}

void FileOutlineView::highlight(bool shown, const QModelIndex& row) {
    if (shown == m_highlighted && QModelIndex(m_highlightedRow) == row) return;
    m_highlighted = shown;
    m_highlightedRow = row;
    viewport()->update();
}

void FileOutlineView::doItemsLayout() {
    const auto start = std::chrono::steady_clock::now();
    QTreeView::doItemsLayout();
    m_lastLayout = std::chrono::steady_clock::now() - start;
}

// Dimmed row by row rather than through an opacity effect on the panel: an effect draws the outline from a
// copy of its own, and a move of the outline while its panel laid out again (the away line taking its second
// line) left rows of that copy on the screen beside the new ones.
void FileOutlineView::setOpacity(double opacity) {
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    viewport()->update();
}

void FileOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    if (m_opacity >= 1.0) return QTreeView::drawRow(painter, option, index);
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    QTreeView::drawRow(painter, option, index);
    painter->restore();
}

void FileOutlineView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (!m_highlighted) return;
    // The folder a drop lands in, or the whole outline for the root.
    const QRect box = m_highlightedRow.isValid() ? visualRect(m_highlightedRow).adjusted(1, 1, -1, -1)
                                                 : viewport()->rect().adjusted(1, 1, -2, -2);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(box), 4, 4);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawPath(shape);
}

} // namespace corvane
