// The running counts and the front's reads of the runner.
#include "CorvaneUI/Window/Model/RunningSessions.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/Model/Tabs.h"

namespace corvane {

bool RunningSessions::isRunning(const SessionKey& key) const {
    const SessionRunner* runner = this->runner();
    return runner && runner->isLive(key);
}

// Follows the row to the key the runner holds, that key to its entry, and the entry's id to the
// stored report. Reports are filed by execution id, not session key, so the entry has to be looked
// up in between; a miss at any step gives none.
std::optional<SessionReport> RunningSessions::report(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    if (!runner) return std::nullopt;
    const std::optional<SessionKey> held = runner->heldKey(summary);
    if (!held) return std::nullopt;
    const std::optional<RunningSession> entry = runner->running(*held);
    if (!entry) return std::nullopt;
    const auto found = runner->reports().constFind(entry->id());
    if (found == runner->reports().cend()) return std::nullopt;
    return *found;
}

bool RunningSessions::isRunningStateUnknown(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    return runner && (runner->isRunningStateUnknown(summary) || runner->isOwnStateUnknown(summary));
}

void RunningSessions::windowVisibilityChanged(bool visible) {
    // The comparison uses the value the window keeps, so the signal below has to reach the window,
    // or a repeated report would pass this test again.
    if (visible == m_services.isWindowVisible()) return;
    Q_EMIT windowVisibleSet(visible);
    m_services.visibility.setSeen(visible, m_services.windowID);
    m_openSessions.setVisible(visible, m_services.windowID);
    if (!visible) return;
    if (SessionRunner* runner = this->runner())
        if (const std::optional<SessionSummary> front = m_tabs.openSession()) runner->markRead(*front);
}

void RunningSessions::setTheme(const std::optional<ThemeID>& theme, const SessionSummary& summary) {
    ThemeModel* themes = this->themes();
    if (!themes) return;
    // The row's own key is set first, so the choice also holds when nothing is running.
    themes->setTheme(theme, summary.key());
    // A live terminal takes its theme from its writer's key, as theme() shows, so setting the
    // row's key alone would leave it unchanged on screen.
    if (const std::optional<SessionKey> writer = runner()->runningKey(summary);
        writer && *writer != summary.key())
        themes->setTheme(theme, *writer);
}

} // namespace corvane
