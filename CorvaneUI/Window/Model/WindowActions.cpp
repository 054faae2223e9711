/*
 * Builds the object from its services and gives the other sources their access to the runner.
 */
#include "CorvaneUI/Window/Model/WindowActions.h"

#include "CorvaneUI/Runner/SessionRunner.h"

namespace corvane {

WindowActions::WindowActions(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_store(m_services.store)
    , m_clock(m_services.clock)
    , m_tabs(m_services.tabs)
    , m_shells(m_services.shells)
    , m_stopNotices(std::make_unique<StopNotices>(m_clock)) {}

WindowActions::~WindowActions() = default;

// Null once the runner is destroyed, so callers check it again after waiting.
SessionRunner* WindowActions::runner() const {
    return m_services.runner.data();
}

} // namespace corvane
