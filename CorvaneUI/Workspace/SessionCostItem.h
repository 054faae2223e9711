#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Providers/SessionReport.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QLabel>

#include <functional>
#include <optional>
#include <utility>

namespace corvane {

// What the session has cost, from the latest report of its live process, in the status bar. The wording of
// a cost is the plan-usage presentation's; until it is handed one the item shows nothing.
class SessionCostItem : public QLabel {
    Q_OBJECT

public:
    // The text and help for a report; `hasPlan` is absent when no plan watch can tell.
    using CostText = std::function<std::optional<std::pair<QString, QString>>(const SessionReport& report,
                                                                              std::optional<bool> hasPlan)>;
    // Whether the agent's account is known to have a plan; none when nothing tells.
    using HasPlan = std::function<std::optional<bool>(ProviderID provider)>;

    SessionCostItem(const WorkspaceModel& model, QWidget* parent = nullptr, CostText costText = {},
                    HasPlan hasPlan = {});
    // Shows the cost of the session, or nothing.
    void setSession(const std::optional<SessionSummary>& session);
    void refresh();

private:
    WorkspaceModel m_model;
    CostText m_costText;
    HasPlan m_hasPlan;
    std::optional<SessionSummary> m_session;
};

} // namespace corvane
