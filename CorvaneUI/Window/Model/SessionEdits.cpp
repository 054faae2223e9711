/*
 * Binds the short references from the stored services, not from the moved-from parameter, so
 * `m_services` must stay declared before them, and answers a null runner once that object is gone.
 */
#include "CorvaneUI/Window/Model/SessionEdits.h"

#include "CorvaneUI/Runner/SessionRunner.h"

namespace corvane {

SessionEdits::SessionEdits(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_store(m_services.store)
    , m_clock(m_services.clock)
    , m_openSessions(m_services.openSessions)
    , m_tabs(m_services.tabs)
    , m_threads(m_services.threads) {}

SessionEdits::~SessionEdits() = default;

SessionRunner* SessionEdits::runner() const {
    return m_services.runner.data();
}

} // namespace corvane
