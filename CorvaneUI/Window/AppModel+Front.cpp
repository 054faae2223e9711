/*
 * Answers questions about sessions for the window's rows and menus by matching their keys against
 * the runner, and passes changes of visibility and theme on. One conversation can be known under
 * several keys, so the methods look up the running or held key instead of comparing only the
 * summary's own. Without a runner, nothing counts as running and no report exists.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"

namespace corvane {

bool AppModel::isRunning(const SessionKey& key) const {
    const SessionRunner* runner = this->runner();
    return runner && runner->isLive(key);
}

// The cheap tests come first: the same key, then the same conversation on the same machine, and
// only then the runner's lookup, where both summaries must lead to one running key.
bool AppModel::isInFront(const SessionSummary& summary) const {
    // Asked for every row of a redraw: the front is read in place, not copied.
    const std::optional<SessionSummary>& front = m_openSession.value();
    if (!front) return false;
    if (front->key() == summary.key()) return true;
    if (front->conversationID() && summary.conversationID() &&
        front->key().machine() == summary.key().machine() &&
        *front->conversationID() == *summary.conversationID())
        return true;
    const SessionRunner* runner = this->runner();
    if (!runner) return false;
    const std::optional<SessionKey> frontWriter = runner->runningKey(*front);
    // The first test keeps two sessions that are not running from matching through two empty keys.
    return frontWriter && frontWriter == runner->runningKey(summary);
}

std::optional<SessionReport> AppModel::report(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    if (!runner) return std::nullopt;
    const std::optional<SessionKey> held = runner->heldKey(summary);
    if (!held) return std::nullopt;
    // Reports are filed by the running entry's id, so the path goes from summary to held key to
    // entry to report; a gap at any step gives no report.
    const std::optional<RunningSession> entry = runner->running(*held);
    if (!entry) return std::nullopt;
    const auto found = runner->reports().constFind(entry->id());
    if (found == runner->reports().cend()) return std::nullopt;
    return *found;
}

bool AppModel::isRunningStateUnknown(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    return runner && (runner->isRunningStateUnknown(summary) || runner->isOwnStateUnknown(summary));
}

void AppModel::windowVisibilityChanged(bool visible) {
    // A repeated value stops here, so the front session is marked read only when the window turns
    // from hidden to visible.
    if (visible == m_isWindowVisible) return;
    m_isWindowVisible = visible;
    m_visibility->setSeen(visible, m_windowID);
    m_openSessions.setVisible(visible, m_windowID);
    if (!visible) return;
    if (SessionRunner* runner = this->runner())
        if (const std::optional<SessionSummary> front = m_openSession.value()) runner->markRead(*front);
}

int AppModel::runningTotal() const {
    const SessionRunner* runner = this->runner();
    if (!runner) return 0;
    int live = 0;
    for (const RunningSession& entry : runner->running())
        if (entry.isLive()) ++live;
    return live;
}

int AppModel::runningCount(const ProjectGroup& group) const {
    // Most groups are asked while nothing runs at all.
    if (runningTotal() == 0) return 0;
    // A total above zero proves that there is a runner, so it is used without a check.
    const SessionRunner* runner = this->runner();
    int count = 0;
    for (const SessionSummary& session : group.sessions)
        if (runner->runningKey(session)) ++count;
    return count;
}

bool AppModel::hasRunningSession(const ProjectGroup& group) const {
    if (runningTotal() == 0) return false;
    const SessionRunner* runner = this->runner();
    for (const SessionSummary& session : group.sessions)
        if (runner->runningKey(session)) return true;
    return false;
}

void AppModel::setTheme(const std::optional<ThemeID>& theme, const SessionSummary& summary) {
    ThemeModel* themes = this->themes();
    if (!themes) return;
    // The theme is set under the summary's key and also under the running key when the two differ,
    // so both lead to the same theme.
    themes->setTheme(theme, summary.key());
    if (const std::optional<SessionKey> writer = runner()->runningKey(summary);
        writer && *writer != summary.key())
        themes->setTheme(theme, *writer);
}

} // namespace corvane
