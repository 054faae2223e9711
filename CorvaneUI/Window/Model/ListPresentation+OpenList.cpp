// The open list as one window sees it: how far an idle tab fades, the live state of a row, sorting by
// activity and the pointer's hold.
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include "CorvaneUI/Window/Model/Tabs.h"

#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/SessionDate.h"

#include <algorithm>

namespace corvane {

// -- idle fading --

bool ListPresentation::fadesIdleSessions() const {
    return m_settings && m_settings->fadesIdleOpenSessions();
}

Date ListPresentation::lastUse(const SessionSummary& summary) const {
    Date latest = summary.lastActivityAt();
    const SessionRunner* runner = m_runner.data();
    if (!runner) return latest;
    if (const std::optional<Date> answered = runner->answeredAt(summary))
        latest = std::max(latest, *answered);
    if (const std::optional<SessionKey> held = runner->heldKey(summary))
        if (const std::optional<SessionRunner::Running> entry = runner->running(*held))
            latest = std::max(latest, entry->execution.launchedAt);
    return latest;
}

IdleFade ListPresentation::idleFade(const SessionSummary& summary, Date at) const {
    if (!fadesIdleSessions()) return IdleFade::none;
    const SessionRunner* runner = m_runner.data();
    std::optional<SessionKey> writer;
    if (runner) {
        if (runner->isTurnUnderWay(summary) || runner->hasUnreadTurn(summary)) return IdleFade::none;
        writer = runner->runningKey(summary);
    }
    // Another segment of the conversation, or another session its writer writes, in front counts too.
    const bool inFront = m_openSessions.isInVisibleFront([&](const SessionKey& front) {
        if (front == summary.key()) return true;
        const std::optional<SessionSummary> shown = m_services.tabs.session(front);
        if (!shown) return false;
        if (shown->conversationID() && summary.conversationID() &&
            shown->activityThread() == summary.activityThread())
            return true;
        return runner && writer && runner->runningKey(*shown) == writer;
    });
    if (inFront) return IdleFade::none;
    return IdleFade::level(lastUse(summary), at);
}

std::optional<QString> ListPresentation::idleNote(const SessionSummary& summary, Date at) const {
    if (idleFade(summary, at) == IdleFade::none) return std::nullopt;
    return QStringLiteral("Last activity ") + RelativeTime::text(lastUse(summary), at);
}

// -- the live state of a row, sorting and holding --

ListPresentation::RowLiveState ListPresentation::liveState(const SessionSummary& summary) const {
    return RunnerAnswers::liveState(m_runner.data(), summary);
}

void ListPresentation::sortOpenSessionsByActivity() {
    m_openSessions.sortNow([this](const SessionSummary& summary) { return lastUse(summary); });
}

void ListPresentation::pointerOverOpenSessions(bool over, OpenSessions::Rendering rendering) {
    m_openSessions.hold(OpenSessions::Hold::pointer(m_windowID, rendering), over);
}

} // namespace corvane
