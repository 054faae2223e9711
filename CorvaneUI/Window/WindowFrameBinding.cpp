/*
 * Turns the layout's separate changes into one whole description, sent to the keeper at binding
 * and again after each change. The keeper works out what is new in it. Its answers come back
 * through the callbacks, which hold the layout and the registry weakly, so either may be destroyed
 * before the keeper.
 */
#include "CorvaneUI/Window/WindowFrameBinding.h"

#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/WindowFrameKeeper.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QPointer>

namespace corvane {

void bindFrameKeeper(WindowFrameKeeper& keeper, WindowLayout& layout, const WindowID& identity,
                     WindowRegistry* registry, std::function<void()> onBecameKey,
                     std::function<void(bool visible)> onVisibilityChange) {
    const QPointer<WindowLayout> held(&layout);
    const QPointer<WindowRegistry> windows(registry);
    const QPointer<WindowFrameKeeper> keeping(&keeper);
    // Captured by value, since the connections run this long after the call has returned and its
    // reference parameters may be gone.
    const auto describe = [=] {
        if (!held || !keeping) return;
        keeping->update({
            .frameToRestore = held->frameToRestore(),
            .placementKnown = held->placementKnown(),
            .frameToArrange = held->frameToArrange(),
            .onRestored =
                [held] {
                    if (held) held->frameRestored();
                },
            .onArranged =
                [held](int serial) {
                    if (held) held->frameArranged(serial);
                },
            .onChange =
                [held](const QString& frame) {
                    if (held) held->windowFrameChanged(frame);
                },
            .onWindow =
                [windows, identity](QWidget* window) {
                    if (windows) windows->attach(window, identity);
                },
            .onBecameKey = onBecameKey,
            .onVisibilityChange = onVisibilityChange,
        });
    };
    // The keeper is the context object, so its destruction ends these connections.
    QObject::connect(&layout, &WindowLayout::frameToRestoreChanged, &keeper, describe);
    QObject::connect(&layout, &WindowLayout::placementKnownChanged, &keeper, describe);
    QObject::connect(&layout, &WindowLayout::frameToArrangeChanged, &keeper, describe);
    // The signals tell of later changes; what the layout holds already has to be sent once here.
    describe();
}

} // namespace corvane
