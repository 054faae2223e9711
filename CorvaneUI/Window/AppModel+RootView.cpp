#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

namespace corvane {

QString AppModel::windowTitle() const {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (!front)
        return m_previewing->isShowingOverview() ? QStringLiteral("All Sessions") : QStringLiteral("Corvane");
    QString title = front->displayName();
    if (const std::optional<ProjectRef>& project = front->project())
        title += QStringLiteral(" \u2014 ") + project->displayName();
    return title;
}

QString AppModel::stopQuestionTitle() const {
    const std::optional<SessionSummary> stopping = m_actions->stoppingSession();
    if (!stopping) return QStringLiteral("Stop this session?");
    return m_covers->stopTitle(*stopping);
}

} // namespace corvane
