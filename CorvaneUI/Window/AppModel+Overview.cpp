/*
 * Decides when the window shows its overview in place of a session, and how it finds the way back.
 * Whether it shows is worked out from three things: no front session, a non-empty open list, and
 * either a request or a finished welcome. Showing it remembers the front session and then clears
 * it; leaving looks that session up again and opens it, or just withdraws the request. A new front
 * session drops both the request and the memory.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/RunnerSeams.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

namespace corvane {

AppModel::WelcomePane AppModel::welcomePane() const {
    if (m_welcome.hasFinished()) return WelcomePane::none;
    return m_welcome.isDecided() ? WelcomePane::welcome : WelcomePane::waiting;
}

bool AppModel::isShowingOverview() const {
    return !m_tabs->openSession() && !m_openSessions.sessions().isEmpty() &&
           (m_overviewAsked.value() || welcomePane() == WelcomePane::none);
}

void AppModel::showOverview() {
    if (m_openSessions.sessions().isEmpty()) return;
    // Shown by itself (no front session) it can still be asked for, remembering nothing new.
    if (isShowingOverview() && m_overviewAsked.value()) return;
    if (m_switcherVisible.value()) hideSwitcher();
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (front) {
        // Whether the session had a tab is noted now, because it decides later how the session is
        // looked up, opened again and released.
        m_overviewReturnWasListed = m_openSessions.contains(front->key());
        m_overviewReturn = front;
    }
    // Set before the front session is cleared, so the overview already counts as showing when the
    // front goes, even while the welcome is unfinished.
    m_overviewAsked = true;
    if (SessionRunner* runner = this->runner())
        if (const auto usage = runner->usage())
            usage->record(UsageWeek::Event::used(UsageWeek::Feature::overview));
    m_tabs->setTerminalToFocus(std::nullopt);
    if (front) m_tabs->setOpenSession(std::nullopt);
    if (!m_tabs->listSelection().isEmpty()) m_tabs->setListSelection(QSet<SessionKey>());
    saveWindowState();
}

std::optional<SessionSummary> AppModel::overviewReturnTarget() const {
    if (!isShowingOverview()) return std::nullopt;
    const std::optional<SessionSummary> remembered = m_overviewReturn.value();
    if (!remembered) return std::nullopt;
    std::optional<SessionSummary> target;
    // A session that had a tab is returned to only while an entry still stands for it. One without
    // a tab falls back to the remembered copy when the tabs no longer know its key.
    if (m_overviewReturnWasListed)
        target = m_tabs->listedEntry(*remembered);
    else
        target = m_tabs->session(remembered->key()).value_or(*remembered);
    if (!target || m_tabs->isHeldElsewhere(target->key())) return std::nullopt;
    return target;
}

void AppModel::leaveOverview() {
    if (const std::optional<SessionSummary> target = overviewReturnTarget()) {
        if (m_overviewReturnWasListed)
            m_tabs->open(*target, false);
        else
            m_tabs->reveal(*target);
        return;
    }
    if (isShowingOverview() && m_overviewAsked.value()) m_overviewAsked = false;
}

bool AppModel::canLeaveOverview() const {
    if (overviewReturnTarget()) return true;
    // Without a session to return to, withdrawing the request changes the view only while the
    // welcome still has something to show; otherwise the overview would stay up by itself.
    return isShowingOverview() && m_overviewAsked.value() && welcomePane() != WelcomePane::none;
}

// A front session ends the overview; the session it would have returned to goes unless a tab keeps it.
void AppModel::overviewFollowsFront(const std::optional<SessionKey>& newKey) {
    // An empty front does not end the overview, since showOverview() itself empties the front.
    if (!newKey) return;
    m_overviewAsked = false;
    const std::optional<SessionSummary> remembered = m_overviewReturn.value();
    if (!remembered) return;
    m_overviewReturn = std::nullopt;
    if (!m_overviewReturnWasListed && remembered->key() != *newKey) releaseIfEnded(remembered->key());
}

} // namespace corvane
