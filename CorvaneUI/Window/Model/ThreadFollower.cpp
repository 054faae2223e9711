/*
 * Ties the follower to its services and stops the index watch on destruction; runner() can return
 * null.
 */
#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include "CorvaneUI/Runner/SessionRunner.h"

namespace corvane {

ThreadFollower::ThreadFollower(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_store(m_services.store)
    , m_clock(m_services.clock)
    , m_windowID(m_services.windowID)
    , m_openSessions(m_services.openSessions)
    , m_browser(m_services.browser)
    , m_tabs(m_services.tabs) {}

ThreadFollower::~ThreadFollower() {
    stopWatchingForRows();
}

SessionRunner* ThreadFollower::runner() const {
    return m_services.runner.data();
}

} // namespace corvane
