/*
 * Builds the window title from the session in front, or from the preview state without one.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"

namespace corvane {

QString AppModel::windowTitle() const {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (!front)
        return m_previewing->isShowingOverview() ? QStringLiteral("All Sessions") : QStringLiteral("Corvane");
    // Session "Notes" in project "Site" gives "Notes — Site"; without a project, just "Notes".
    QString title = front->displayName();
    if (const std::optional<ProjectRef>& project = front->project())
        title += QStringLiteral(" \u2014 ") + project->displayName();
    return title;
}

} // namespace corvane
