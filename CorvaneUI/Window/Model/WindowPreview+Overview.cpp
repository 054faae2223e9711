#include "CorvaneUI/Window/Model/WindowPreview.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Runner/RunnerSeams.h"
#include "CorvaneUI/Runner/SessionRunner.h"

namespace corvane {

bool WindowPreview::isShowingOverview() const {
    return !m_window.front() && !m_window.openSessions.sessions().isEmpty() &&
           (m_overviewAsked.value() || m_window.welcomeOver());
}

bool WindowPreview::canShowOverview() const {
    return !m_window.openSessions.sessions().isEmpty();
}

void WindowPreview::showOverview() {
    const OpenSessions& openSessions = m_window.openSessions;
    if (openSessions.sessions().isEmpty()) return;
    // Shown by itself (no front session) it can still be asked for, remembering nothing new.
    if (isShowingOverview() && m_overviewAsked.value()) return;
    m_window.hideSwitcher();
    const std::optional<SessionSummary> front = m_window.front();
    if (front) {
        m_overviewReturnWasListed = openSessions.contains(front->key());
        m_overviewReturn = front;
    }
    m_overviewAsked = true;
    if (SessionRunner* runner = m_window.runner())
        if (const auto usage = runner->usage())
            usage->record(UsageWeek::Event::used(UsageWeek::Feature::overview));
    m_window.leaveFront();
    Q_EMIT saveAsked();
}

void WindowPreview::toggleOverview() {
    if (isShowingOverview() && m_overviewAsked.value())
        leaveOverview();
    else
        showOverview();
}

std::optional<SessionSummary> WindowPreview::overviewReturnTarget() const {
    if (!isShowingOverview()) return std::nullopt;
    const std::optional<SessionSummary> remembered = m_overviewReturn.value();
    if (!remembered) return std::nullopt;
    std::optional<SessionSummary> target;
    if (m_overviewReturnWasListed)
        target = m_window.listedEntry(*remembered);
    else
        target = m_window.session(remembered->key()).value_or(*remembered);
    if (!target || m_window.isHeldElsewhere(target->key())) return std::nullopt;
    return target;
}

void WindowPreview::leaveOverview() {
    if (const std::optional<SessionSummary> target = overviewReturnTarget()) {
        if (m_overviewReturnWasListed)
            m_window.open(*target);
        else
            m_window.reveal(*target);
        return;
    }
    if (isShowingOverview() && m_overviewAsked.value()) m_overviewAsked = false;
}

bool WindowPreview::canLeaveOverview() const {
    if (overviewReturnTarget()) return true;
    return isShowingOverview() && m_overviewAsked.value() && !m_window.welcomeOver();
}

void WindowPreview::overviewFollowsFront(const std::optional<SessionKey>& newKey) {
    if (!newKey) return;
    m_overviewAsked = false;
    const std::optional<SessionSummary> remembered = m_overviewReturn.value();
    if (!remembered) return;
    m_overviewReturn = std::nullopt;
    if (!m_overviewReturnWasListed && remembered->key() != *newKey)
        m_window.releaseIfEnded(remembered->key());
}

} // namespace corvane
