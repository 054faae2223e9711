#include "CorvaneUI/Window/AppModel.h"

namespace corvane {

QString AppModel::windowTitle() const {
    const std::optional<SessionSummary> front = m_openSession.value();
    if (!front) return isShowingOverview() ? QStringLiteral("All Sessions") : QStringLiteral("Corvane");
    QString title = front->displayName();
    if (const std::optional<ProjectRef>& project = front->project())
        title += QStringLiteral(" \u2014 ") + project->displayName();
    return title;
}

QString AppModel::stopQuestionTitle() const {
    const std::optional<SessionSummary> stopping = m_stoppingSession.value();
    if (!stopping) return QStringLiteral("Stop this session?");
    // The live execution's computer, else the session's own.
    const std::optional<MachineID> machine = executionMachine(*stopping);
    const std::optional<MachineBadge> badge = machineBadge(machine ? machine : stopping->machine());
    if (!badge) return QStringLiteral("Stop %1?").arg(stopping->displayName());
    return QStringLiteral("Stop %1 on %2?").arg(stopping->displayName(), badge->name);
}

} // namespace corvane
