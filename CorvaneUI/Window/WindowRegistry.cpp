#include "CorvaneUI/Window/WindowRegistry.h"

#include "CorvaneUI/Window/AppModel.h"

#include <algorithm>

namespace corvane {

WindowRegistry::WindowRegistry(Factory factory, std::optional<CorvaneError> launchFailure, QObject* parent)
    : QObject(parent)
    , m_factory(std::move(factory))
    , m_launchFailure(std::move(launchFailure)) {}

WindowRegistry::~WindowRegistry() = default;

AppModel& WindowRegistry::model(const WindowID& window) {
    if (const auto found = m_models.constFind(window); found != m_models.cend()) return **found;
    if (window.isPrimary()) stopKeptPrimary();
    std::shared_ptr<AppModel> made(m_factory(window).release());
    made->setLaunchFailure(m_launchFailure);
    made->setWindows(this);
    m_models.insert(window, made);
    return *made;
}

AppModel* WindowRegistry::model(const SessionKey& showing) const {
    for (const std::shared_ptr<AppModel>& model : m_models)
        if (model->holds(showing)) return model.get();
    return nullptr;
}

QList<AppModel*> WindowRegistry::models() const {
    QList<AppModel*> all;
    for (const std::shared_ptr<AppModel>& model : m_models)
        all.append(model.get());
    return all;
}

QList<AppModel*> WindowRegistry::modelsInOrder() const {
    QList<AppModel*> ordered = models();
    std::sort(ordered.begin(), ordered.end(), [](const AppModel* a, const AppModel* b) {
        const bool aPrimary = a->windowID().isPrimary();
        const bool bPrimary = b->windowID().isPrimary();
        if (aPrimary != bPrimary) return aPrimary;
        const QString aText = a->windowID().idText();
        const QString bText = b->windowID().idText();
        if (aText != bText) return aText < bText;
        return a->windowID().opening.value_or(QString()) < b->windowID().opening.value_or(QString());
    });
    return ordered;
}

void WindowRegistry::takePlace(AppModel& model) {
    if (m_waiting.isEmpty()) return;
    const WindowID taken = m_waiting.takeFirst();
    model.setPlaceTaken(taken);
    if (onPlaceTaken) onPlaceTaken(taken);
}

void WindowRegistry::applicationWillTerminate() {
    if (m_isTerminating) return;
    m_isTerminating = true;
    stopKeptPrimary();
}

void WindowRegistry::windowClosed(const WindowID& window) {
    const std::shared_ptr<AppModel> model = m_models.take(window);
    if (!model) return;
    if (window.isPrimary() && !m_isTerminating) {
        model->setOpenSession(std::nullopt);
        model->setListSelection({});
        model->saveWindowState();
        model->stopWindow();
        m_keptPrimary = model;
        return;
    }
    model->stop();
}

void WindowRegistry::stopKeptPrimary() {
    if (const std::shared_ptr<AppModel> kept = std::exchange(m_keptPrimary, nullptr)) kept->stopKept();
}

} // namespace corvane
