#include "Corvane/Scenes/WindowContent.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneUI/Root/WindowParts.h"

namespace corvane {

BootstrapView::RootViewFactory WindowContent::rootViews(std::function<CorvaneApp*()> app) {
    return [app = std::move(app)](AppModel& model) -> QWidget* {
        CorvaneApp* program = app();
        if (!program) return nullptr;
        const QPointer<CorvaneApp> running(program);
        return new RootView(rootModel(model),
                            {.windows = program->bootstrap().windows(),
                             .openWindow =
                                 [running](const WindowID& window) {
                                     if (running) running->openWindow(window);
                                 },
                             .editThemes =
                                 [running] {
                                     if (running) running->openSettings(SettingsTab::themes);
                                 },
                             .startsModel = false,
                             .usageQuestion = &program->bootstrap().usageQuestion()},
                            standardRootParts(
                                model,
                                [running] {
                                    if (running) running->openSettings();
                                },
                                [running] {
                                    if (running) running->openSettings(SettingsTab::claudeApp);
                                }));
    };
}

} // namespace corvane
