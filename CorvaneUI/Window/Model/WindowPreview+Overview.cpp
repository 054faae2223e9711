/*
 * Moves a window between its front session and the overview of open sessions, and finds the way
 * back. Whether the overview shows is worked out on each call from the front session, the open
 * sessions, the asked flag and the welcome. Entering remembers the front session before clearing
 * it; leaving reopens that session through Tabs. A front session's arrival, signalled by Tabs,
 * then runs overviewFollowsFront, which drops both the flag and the memory.
 */
#include "CorvaneUI/Window/Model/WindowPreview.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/RunnerSeams.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"

namespace corvane {

bool WindowPreview::isShowingOverview() const {
    return !m_services.tabs.openSession() && !m_services.openSessions.sessions().isEmpty() &&
           (m_overviewAsked.value() || m_services.welcome.hasFinished());
}

bool WindowPreview::canShowOverview() const {
    return !m_services.openSessions.sessions().isEmpty();
}

void WindowPreview::showOverview() {
    const OpenSessions& openSessions = m_services.openSessions;
    if (openSessions.sessions().isEmpty()) return;
    // Shown by itself (no front session) it can still be asked for, remembering nothing new.
    if (isShowingOverview() && m_overviewAsked.value()) return;
    Q_EMIT switcherHideAsked();
    const std::optional<SessionSummary> front = m_services.tabs.openSession();
    // Read before the front is cleared below. With no front session, an earlier memory stays as it
    // is.
    if (front) {
        m_overviewReturnWasListed = openSessions.contains(front->key());
        m_overviewReturn = front;
    }
    // Set before the front goes, so that the overview already counts as showing when it does, even
    // with the welcome unfinished.
    m_overviewAsked = true;
    if (SessionRunner* runner = m_services.runner.data())
        if (const auto usage = runner->usage())
            usage->record(UsageWeek::Event::used(UsageWeek::Feature::overview));
    // The front session goes, and with it the list's selection and a focus request.
    Tabs& tabs = m_services.tabs;
    tabs.setTerminalToFocus(std::nullopt);
    if (tabs.openSession()) tabs.setOpenSession(std::nullopt);
    if (!tabs.listSelection().isEmpty()) tabs.setListSelection(QSet<SessionKey>());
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
    // A session that had a tab must still be listed to be returned to; one without falls back to
    // the remembered summary when Tabs no longer knows it.
    if (m_overviewReturnWasListed)
        target = m_services.tabs.listedEntry(*remembered);
    else
        target = m_services.tabs.session(remembered->key()).value_or(*remembered);
    if (!target || m_services.tabs.isHeldElsewhere(target->key())) return std::nullopt;
    return target;
}

void WindowPreview::openFromOverview(const SessionSummary& summary) {
    m_services.tabs.clickTab(summary, TabsView::TabClick::open);
}

void WindowPreview::leaveOverview() {
    if (const std::optional<SessionSummary> target = overviewReturnTarget()) {
        if (m_overviewReturnWasListed)
            m_services.tabs.open(*target, false);
        else
            m_services.tabs.reveal(*target);
        return;
    }
    // With the welcome over this only makes the overview unasked: it stays until a session comes
    // to the front, which is why canLeaveOverview answers false then.
    if (isShowingOverview() && m_overviewAsked.value()) m_overviewAsked = false;
}

bool WindowPreview::canLeaveOverview() const {
    if (overviewReturnTarget()) return true;
    return isShowingOverview() && m_overviewAsked.value() && !m_services.welcome.hasFinished();
}

void WindowPreview::overviewFollowsFront(const std::optional<SessionKey>& newKey) {
    // No key means nothing came to the front; going on would undo what showOverview has just set.
    if (!newKey) return;
    m_overviewAsked = false;
    const std::optional<SessionSummary> remembered = m_overviewReturn.value();
    if (!remembered) return;
    m_overviewReturn = std::nullopt;
    if (!m_overviewReturnWasListed && remembered->key() != *newKey)
        m_services.tabs.releaseIfEnded(remembered->key());
}

} // namespace corvane
