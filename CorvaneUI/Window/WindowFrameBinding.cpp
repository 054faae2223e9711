#include "CorvaneUI/Window/WindowFrameBinding.h"

#include "CorvaneUI/Window/AppModel.h"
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
    QObject::connect(&model, &AppModel::frameToRestoreChanged, &keeper, describe);
    QObject::connect(&model, &AppModel::placementKnownChanged, &keeper, describe);
    QObject::connect(&model, &AppModel::frameToArrangeChanged, &keeper, describe);
    describe();
}

} // namespace corvane
