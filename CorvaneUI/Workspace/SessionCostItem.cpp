/*
 * Puts the cost of a session into a label: setSession stores the session, refresh asks for its
 * report anew and hides the label when there is no session, wording or report.
 */
#include "CorvaneUI/Workspace/SessionCostItem.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

namespace corvane {

SessionCostItem::SessionCostItem(const WorkspaceModel& model, QWidget* parent, CostText costText,
                                 HasPlan hasPlan)
    : QLabel(parent)
    , m_model(model)
    , m_costText(std::move(costText))
    , m_hasPlan(std::move(hasPlan)) {
    // Keeps QLabel from guessing that a text with angle brackets is rich text.
    setTextFormat(Qt::PlainText);
    hide();
}

void SessionCostItem::setSession(const std::optional<SessionSummary>& session) {
    m_session = session;
    refresh();
}

void SessionCostItem::refresh() {
    std::optional<std::pair<QString, QString>> shown;
    if (m_session && m_costText)
        if (const std::optional<SessionReport> report = m_model.running.report(*m_session))
            shown = m_costText(*report, m_hasPlan ? m_hasPlan(report->provider) : std::nullopt);
    setVisible(shown.has_value());
    if (!shown) return;
    // Setting an equal text would still make the label update its geometry.
    if (text() != shown->first) setText(shown->first);
    setToolTip(PlainText::toolTip(shown->second));
}

} // namespace corvane
