#include "Corvane/Scenes/WindowContent.h"

#include "Corvane/Scenes/CorvaneApp.h"

namespace corvane {

BootstrapView::RootViewFactory WindowContent::rootViews(std::function<CorvaneApp*()> app, RootParts parts) {
    return [app = std::move(app), parts = std::move(parts)](AppModel& model) -> QWidget* {
        CorvaneApp* program = app();
        if (!program) return nullptr;
        const QPointer<CorvaneApp> running(program);
        return new RootView(model,
                            {.windows = program->bootstrap().windows(),
                             .openWindow =
                                 [running](const WindowID& window) {
                                     if (running) running->openWindow(window);
                                 },
                             .startsModel = false},
                            parts);
    };
}

} // namespace corvane
