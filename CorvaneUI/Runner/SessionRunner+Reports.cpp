// What closes every applied survey: the status-line reports of the live executions, and what the format
// watch is told about them.
#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneUI/Runner/SessionRunner_p.h"

#include <optional>
#include <vector>

namespace corvane {

QCoro::Task<void> SessionRunner::refreshReports() {
    // A request is made again only when what the entry writes changed: every survey asks for all of them.
    QList<SessionLauncher::ReportRequest> requests;
    int live = 0;
    for (const Running& entry : m_running.value()) {
        if (!entry.isLive()) continue;
        ++live;
        auto cached = m_reportRequests.find(entry.id());
        if (cached == m_reportRequests.end() || cached->writing != entry.writing ||
            cached->request.sessions.constLast() != entry.session) {
            QList<SessionKey> sessions;
            for (const LiveConversation& conversation : entry.writing)
                if (conversation.sessionID)
                    sessions.append(SessionKey::session(conversation.instance.provider, *conversation.sessionID)
                                        .qualifiedBy(conversation.instance.machine));
            // The entry's own key last.
            sessions.append(entry.session);
            cached = m_reportRequests.insert(
                entry.id(), {entry.writing, SessionLauncher::ReportRequest{entry.id(), entry.instance(), sessions}});
        }
        requests.append(cached->request);
    }
    if (m_reportRequests.size() > live) {
        QSet<ExecutionID> liveIDs;
        for (const Running& entry : m_running.value())
            if (entry.isLive()) liveIDs.insert(entry.id());
        m_reportRequests.removeIf([&](const auto& cached) { return !liveIDs.contains(cached.key()); });
    }
    QHash<ExecutionID, SessionReport> fresh;
    if (!requests.isEmpty()) {
        auto reading = m_launcher.reports(requests);
        fresh = co_await m_lifetime(std::move(reading));
    }

    const auto& stored = m_reports.value();
    std::optional<QHash<ExecutionID, SessionReport>> merged;
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        const auto kept = stored.constFind(it.key());
        // The same report with a newer time keeps the stored one, so an unchanged line redraws nothing.
        if (kept != stored.cend() && it->saysTheSame(*kept)) continue;
        if (!merged) merged = stored;
        merged->insert(it.key(), *it);
    }
    const auto& current = merged ? *merged : stored;
    QSet<ExecutionID> held;
    if (!current.isEmpty())
        for (const Running& entry : m_running.value()) held.insert(entry.id());
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (held.contains(it.key())) continue;
        QHash<ExecutionID, SessionReport> kept;
        for (auto report = current.cbegin(); report != current.cend(); ++report)
            if (held.contains(report.key())) kept.insert(report.key(), *report);
        merged = kept;
        break;
    }
    if (merged) m_reports.setValue(*merged);
    if (PlanUsageObserving* watch = m_planUsage.value()) watch->observe(fresh);
}

QCoro::Task<void> SessionRunner::checkFormats(LiveSurvey survey) {
    if (!m_formatWatch.value()) co_return;
    const QHash<SessionKey, Running> entries = m_running.value();
    // The last activity of every entry not yet past its start is asked side by side: asked one after
    // another, the store's answers held the survey a round trip per session, and start-up's first list with it.
    struct Asking {
        ExecutionID id;
        ProviderInstance instance;
        Date launchedAt;
        std::optional<QCoro::Task<std::optional<Date>>> lastActivity;
    };
    std::vector<Asking> askings;
    for (const Running& entry : entries) {
        if (!entry.isLive() || !runner::isOwnHost(entry.execution.host)) continue;
        Asking asking{.id = entry.id(), .instance = entry.instance(), .launchedAt = entry.execution.launchedAt};
        if (!m_pastStartup.value().contains(asking.id)) asking.lastActivity = m_launcher.lastActivity(entry.session);
        askings.push_back(std::move(asking));
    }
    QList<FormatWatching::Execution> executions;
    for (Asking& asking : askings) {
        if (asking.lastActivity) {
            const std::optional<Date> last = co_await m_lifetime(std::move(*asking.lastActivity));
            if (last && asking.launchedAt < *last) {
                QSet<ExecutionID> past = m_pastStartup.value();
                past.insert(asking.id);
                m_pastStartup.setValue(past);
            }
        }
        executions.append({asking.id, asking.instance, m_pastStartup.value().contains(asking.id)});
    }
    QSet<ExecutionID> live;
    for (const Running& entry : m_running.value())
        if (entry.isLive()) live.insert(entry.id());
    const QSet<ExecutionID> kept = QSet<ExecutionID>(m_pastStartup.value()).intersect(live);
    m_pastStartup.setValue(kept);
    if (FormatWatching* watch = m_formatWatch.value()) watch->observe(survey, executions, m_clock->now());
}

} // namespace corvane
