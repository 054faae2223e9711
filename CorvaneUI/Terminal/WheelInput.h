#pragma once

#include <QPoint>
#include <QPointF>
#include <QWheelEvent>

namespace corvane {

// What a wheel event says, kept so that it can wait and be replayed after the event itself is gone.
struct WheelInput {
    QPointF position; // in the receiving view's viewport
    QPointF pixelDelta; // precise (touchpad) deltas; null for a wheel of notches
    QPoint angleDelta; // eighths of a degree, 120 a notch
    Qt::ScrollPhase phase = Qt::NoScrollPhase;
    Qt::KeyboardModifiers modifiers;

    static WheelInput from(const QWheelEvent& event, QPointF position) {
        return WheelInput{.position = position,
                          .pixelDelta = QPointF(event.pixelDelta()),
                          .angleDelta = event.angleDelta(),
                          .phase = event.phase(),
                          .modifiers = event.modifiers()};
    }
    bool hasPreciseDeltas() const { return !pixelDelta.isNull(); }
};

} // namespace corvane
