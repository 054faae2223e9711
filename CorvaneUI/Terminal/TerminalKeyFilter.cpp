/*
 * Sorts key and wheel events before their targets see them: true stops an event here, false lets
 * it go on. Key events first update the record of held Alt keys, whatever object they are for. A
 * press aimed at a terminal view is then swallowed, sent as bytes, or passed on with the view told
 * how to read Alt; a wheel turn goes to the hosted scrolling of the terminal around its target.
 */
#include "CorvaneUI/Terminal/TerminalKeyFilter.h"

#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/HostedScroll.h"
#include "CorvaneUI/Terminal/KeyTranslation.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace corvane {

namespace {

// The climb ends at the first window, so a dialog parented to a terminal does not count as part of
// it.
CorvaneTerminalView* terminalAtOrAbove(QObject* object) {
    for (QObject* at = object; at; at = at->parent()) {
        if (auto* view = qobject_cast<CorvaneTerminalView*>(at)) return view;
        if (at->isWidgetType() && static_cast<QWidget*>(at)->isWindow()) break;
    }
    return nullptr;
}

} // namespace

bool TerminalKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto& key = static_cast<QKeyEvent&>(*event);
        // Noted before any early return: releases, and presses bound for other widgets, also
        // change which Alt keys are held.
        m_held.note(key);
        if (event->type() != QEvent::KeyPress) return false;
        auto* view = qobject_cast<CorvaneTerminalView*>(watched);
        return view ? filterKey(*view, key) : false;
    }
    case QEvent::Wheel: return filterWheel(watched, *event);
    default: return false;
    }
}

bool TerminalKeyFilter::filterKey(CorvaneTerminalView& view, QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool windowKey = !keys::terminalTakesShortcut(event.key(), modifiers);
    if ((view.refusesInput() || view.refusesKeys()) && !windowKey) {
        // A modifier pressed alone is refused silently, as it may be the start of a window
        // shortcut.
        if (!keys::isModifierKey(event.key())) beep::play();
        return true;
    }
    const bool meta = keys::optionIsMeta(view.optionAsMeta(), m_held, modifiers);
    // Set on the view even when the press is passed on.
    view.setOptionIsMetaForKey(meta);
    if (view.isHosted() && view.encodesModifiedReturn() && view.engine().keyboardFlags() == 0) {
        if (const auto bytes = keys::returnBytes(event.key(), modifiers, meta)) {
            view.send(*bytes);
            return true;
        }
    }
    return false;
}

bool TerminalKeyFilter::filterWheel(QObject* watched, QEvent& event) {
    auto* view = terminalAtOrAbove(watched);
    if (!view || !view->isHosted() || !view->hostedScroll()) return false;
    auto& wheel = static_cast<QWheelEvent&>(event);
    QPointF position = wheel.position();
    // The position is in the watched widget's coordinates and must reach the scrolling in the
    // viewport's.
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget != view->viewport())
        position = view->viewport()->mapFrom(widget, position);
    return view->hostedScroll()->handle(WheelInput::from(wheel, position));
}

} // namespace corvane
