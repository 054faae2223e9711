/*
 * Wraps one content widget and turns key presses into scrolling of a scroll area found inside it.
 * A key reaches event() first, where Undo and Redo are claimed from the shortcut system, and then
 * keyPressEvent(), which maps it to a scroll step, the Escape callback or the base class. The
 * scroll area is looked up again at every step, so the content may swap its inner widgets at any
 * time.
 */
#include "CorvaneUI/Changes/DiffPageView.h"

#include "CorvaneUI/Editors/KeyboardWatch.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQueue>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

bool isUndoOrRedo(QKeyEvent* key) {
    return key == QKeySequence::Undo || key == QKeySequence::Redo;
}

} // namespace

DiffPageView::DiffPageView(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content) {
    setFocusPolicy(Qt::StrongFocus);
    markKeyboardRole(this, KeyboardRole::diffPage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

void DiffPageView::takeKeyboard(std::function<void()> then) {
    // The application is the context object, not the page, so the timer still fires after the page
    // is deleted. The guarded pointer is then null, the focus step is skipped and the callback
    // still runs.
    QTimer::singleShot(0, qApp, [page = QPointer<DiffPageView>(this), then = std::move(then)] {
        if (page && page->window() && page->isVisible()) {
            QWidget* focus = page->window()->focusWidget();
            // Focus on a child of the page is left alone, so a widget inside it that has the
            // keyboard keeps it.
            if (!focus || (focus != page && !page->isAncestorOf(focus))) page->setFocus(Qt::OtherFocusReason);
        }
        if (then) then();
    });
}

QAbstractScrollArea* DiffPageView::scrollArea() const {
    QQueue<QObject*> queue;
    queue.enqueue(m_content);
    while (!queue.isEmpty()) {
        QObject* next = queue.dequeue();
        if (auto* area = qobject_cast<QAbstractScrollArea*>(next)) return area;
        // Children join the end of the queue, so a shallow scroll area wins over a deeper one.
        // Hidden widgets are searched too.
        for (QObject* child : next->children())
            if (child->isWidgetType()) queue.enqueue(child);
    }
    return nullptr;
}

void DiffPageView::scroll(Scroll scroll) {
    QAbstractScrollArea* area = scrollArea();
    if (!area) return;
    QScrollBar* bar = area->verticalScrollBar();
    const qreal visible = area->viewport()->height();
    const qreal line = std::max<qreal>(bar->singleStep(), 16);
    // A page step keeps two lines of overlap: a viewport of 400 with a line of 20 moves 360. In a
    // very low viewport the result would shrink to nothing or turn negative, so it is at least one
    // line.
    const qreal page = std::max(visible - 2 * line, line);
    // Beyond any document; the clamp turns it into the very top or bottom.
    constexpr qreal far = std::numeric_limits<int>::max() / 4.0;
    qreal distance = 0;
    switch (scroll) {
    case Scroll::pageDown:
        distance = page;
        break;
    case Scroll::pageUp:
        distance = -page;
        break;
    case Scroll::lineDown:
        distance = line;
        break;
    case Scroll::lineUp:
        distance = -line;
        break;
    case Scroll::top:
        distance = -far;
        break;
    case Scroll::bottom:
        distance = far;
        break;
    }
    // The sum is made in floating point and clamped before it becomes an int, so the huge top and
    // bottom distances cannot overflow.
    const qreal target = std::clamp<qreal>(bar->value() + distance, bar->minimum(), bar->maximum());
    bar->setValue(int(target));
}

bool DiffPageView::event(QEvent* event) {
    // Undo and Redo reach no stack behind the page.
    if (event->type() == QEvent::ShortcutOverride && isUndoOrRedo(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt send the key as an ordinary press instead of firing a
        // shortcut; keyPressEvent() then swallows it.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void DiffPageView::keyPressEvent(QKeyEvent* event) {
    if (isUndoOrRedo(event)) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_PageDown:
        scroll(Scroll::pageDown);
        break;
    case Qt::Key_PageUp:
        scroll(Scroll::pageUp);
        break;
    case Qt::Key_Down:
        scroll(Scroll::lineDown);
        break;
    case Qt::Key_Up:
        scroll(Scroll::lineUp);
        break;
    case Qt::Key_Home:
        scroll(Scroll::top);
        break;
    case Qt::Key_End:
        scroll(Scroll::bottom);
        break;
    case Qt::Key_Escape:
        if (m_onEscape) m_onEscape();
        break;
    default:
        // The base class ignores the key, so it travels on to the parent. Returning here skips the
        // accept below, which would stop that.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace corvane
