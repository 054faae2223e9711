#include "CorvaneUI/Window/WindowFrameBinding.h"

#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/WindowFrameKeeper.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QPointer>

namespace corvane {

void bindFrameKeeper(WindowFrameKeeper& keeper, AppModel& model, WindowRegistry* registry,
                     std::function<void()> onBecameKey,
                     std::function<void(bool visible)> onVisibilityChange) {
    const QPointer<AppModel> held(&model);
    const QPointer<WindowRegistry> windows(registry);
    const WindowID identity = model.windowID();
    const QPointer<WindowFrameKeeper> keeping(&keeper);
    const auto describe = [=] {
        if (!held || !keeping) return;
        keeping->update({
            .frameToRestore = held->layout().frameToRestore(),
            .placementKnown = held->layout().placementKnown(),
            .frameToArrange = held->layout().frameToArrange(),
            .onRestored =
                [held] {
                    if (held) held->layout().frameRestored();
                },
            .onArranged =
                [held](int serial) {
                    if (held) held->layout().frameArranged(serial);
                },
            .onChange =
                [held](const QString& frame) {
                    if (held) held->layout().windowFrameChanged(frame);
                },
            .onWindow =
                [windows, identity](QWidget* window) {
                    if (windows) windows->attach(window, identity);
                },
            .onBecameKey = onBecameKey,
            .onVisibilityChange = onVisibilityChange,
        });
    };
    QObject::connect(&model.layout(), &WindowLayout::frameToRestoreChanged, &keeper, describe);
    QObject::connect(&model.layout(), &WindowLayout::placementKnownChanged, &keeper, describe);
    QObject::connect(&model.layout(), &WindowLayout::frameToArrangeChanged, &keeper, describe);
    describe();
}

} // namespace corvane
