// The launch guard joined to the launcher's own knowledge of its executions, and the status-line reports.
#include "CorvaneCore/Launching/SessionLauncher.h"

namespace corvane {

QCoro::Task<ExternalSessionSurvey> SessionLauncher::externalSessions(SessionSummary summary) {
    auto owning = ownership();
    const Ownership owner = co_await m_lifetime(std::move(owning));
    auto checking = m_guard.check(std::move(summary),
                                  [owner](const ProcessRef& process) { return owner(process).has_value(); });
    co_return co_await m_lifetime(std::move(checking));
}

QCoro::Task<bool> SessionLauncher::stopExternal(ProcessRef process, Date startedAt,
                                                std::optional<quint64> startTicks) {
    auto stopping = m_guard.stop(std::move(process), startedAt, startTicks);
    co_return co_await m_lifetime(std::move(stopping));
}

QCoro::Task<LiveSurvey> SessionLauncher::survey() {
    // Taken before the first wait: the newest survey notes the entry names.
    const quint64 ticket = m_names.begin();
    auto owning = ownership();
    const Ownership owner = co_await m_lifetime(std::move(owning));
    auto surveying = m_guard.survey(owner);
    const LiveSurvey result = co_await m_lifetime(std::move(surveying));
    auto noting = m_names.note(result, ticket);
    co_await m_lifetime(std::move(noting));
    co_return result;
}

QCoro::Task<QHash<ExecutionID, SessionReport>> SessionLauncher::reports(QList<ReportRequest> requests) {
    auto reading = m_reports->reports(std::move(requests));
    co_return co_await m_lifetime(std::move(reading));
}

} // namespace corvane
