/*
 * Makes a window's root view in two steps: the factory call makes the sidebar, and the step it
 * returns makes the rest around it. A shared holder carries the sidebar between them and owns it
 * until the root view's parts take it. The program is held by a guarded pointer: once it is gone,
 * the callbacks do nothing and the step answers null.
 */
#include "Corvane/Scenes/WindowContent.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneUI/Root/WindowParts.h"

#include <memory>

namespace corvane {

namespace {

// A view made a turn ahead of the root view that shows it; deleted here when that root view never came.
struct MadeAhead {
    // Goes null by itself if the view is destroyed elsewhere, so the destructor never deletes it
    // twice.
    QPointer<QWidget> view;

    ~MadeAhead() { delete view.data(); }
    // Hands ownership to the caller; a second call gives null.
    QWidget* take() {
        QWidget* taken = view.data();
        view = nullptr;
        return taken;
    }
};

} // namespace

BootstrapView::RootViewFactory WindowContent::rootViews(std::function<CorvaneApp*()> app) {
    return [app = std::move(app)](AppModel& model) -> BootstrapView::RootViewStep {
        CorvaneApp* program = app();
        if (!program) return {};
        const QPointer<CorvaneApp> running(program);
        const RootView::Surroundings surroundings{
            .windows = program->bootstrap().windows(),
            .openWindow =
                [running](const WindowID& window) {
                    if (running) running->openWindow(window);
                },
            .editThemes =
                [running] {
                    if (running) running->openSettings(SettingsTab::themes);
                },
            .startsModel = false,
            .usageQuestion = &program->bootstrap().usageQuestion()};
        // The session list first, the rest of the view in the next turn.
        const auto sidebar = std::make_shared<MadeAhead>();
        sidebar->view = RootView::makeSidebar(rootModel(model), surroundings);
        // If this step is dropped uncalled, the last share of the holder goes with it and deletes
        // the sidebar.
        return [running, surroundings, sidebar](AppModel& model) -> QWidget* {
            if (!running) return nullptr;
            RootParts parts = standardRootParts(
                model,
                [running] {
                    if (running) running->openSettings();
                },
                [running] {
                    if (running) running->openSettings(SettingsTab::claudeApp);
                });
            parts.sidebar = [sidebar](QWidget*) { return sidebar->take(); };
            return new RootView(rootModel(model), surroundings, std::move(parts));
        };
    };
}

} // namespace corvane
