#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Workspace/SessionCostItem.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace corvane {

class GitSegment;
class MachineGitSegment;
class MachineIcon;

// The one-line bar at the foot of the front session's workspace: where it works, its git state, its
// artifacts, passing notes, its live state, its cost and its agent. It tells the window model when the
// window becomes active again.
class StatusBar : public QWidget {
    Q_OBJECT

public:
    // The items other parts of the window make; each defaults to nothing.
    struct Parts {
        std::function<QWidget*(QWidget* parent)> artifacts;
        std::function<QWidget*(QWidget* parent)> programCopy;
        std::function<QWidget*(QWidget* parent)> remoteNote;
        std::function<QWidget*(QWidget* parent)> outsideReload;
        std::function<QWidget*(QWidget* parent)> unsavedFiles;
        SessionCostItem::CostText costText;
        SessionCostItem::HasPlan hasPlan;
        // Tells `changed`, for as long as `receiver` lives, whenever what `hasPlan` answers may change.
        std::function<void(QObject* receiver, std::function<void()> changed)> hasPlanChanged;
    };

    struct StateElement {
        QString title;
        QString symbol;
        // None: the secondary style, as the bar's text.
        std::optional<NamedColor> color;
        QString help;
        bool operator==(const StateElement&) const = default;
    };
    // What the bar shows for a session, worked out without drawing.
    struct Content {
        std::optional<QString> folder;
        QString folderHelp;
        std::optional<MachineBadge> badge;
        bool folderMissing = false;
        std::optional<StateElement> state;
        QString agent;
        bool operator==(const Content&) const = default;
    };

    // A local folder: "~" for the home folder itself, "~/" and the rest inside it, anything else whole.
    static QString abbreviated(const QString& path, const QString& home);
    // Unknown running state outranks running; nothing when neither.
    static std::optional<StateElement> stateElement(bool isUnknown, const std::optional<QString>& machineName,
                                                    bool isRunning, const std::optional<ReportedActivity>& activity);
    static Content content(const WorkspaceModel& model, const SessionSummary& session);

    StatusBar(const WorkspaceModel& model, QWidget* parent = nullptr, Parts parts = {});

    // The bar shows the window's front session unless told another.
    void setSession(const std::optional<SessionSummary>& session);
    std::optional<SessionSummary> session() const;
    const Content& shown() const { return m_shown; }
    GitSegment* gitSegment() const { return m_git; }
    MachineGitSegment* machineGitSegment() const { return m_machineGit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class StateLabel;
    void scheduleRefresh();
    void refresh();
    void refreshGit(const SessionSummary& session);

    WorkspaceModel m_model;
    std::optional<SessionSummary> m_session;
    bool m_followsFront = true;
    Content m_shown;
    bool m_refreshPending = false;
    bool m_watchingWindow = false;
    bool m_skipsNextActivation = false;
    QWidget* m_folderRow;
    MachineIcon* m_folderIcon = nullptr;
    QWidget* m_folder;
    GitSegment* m_git;
    MachineGitSegment* m_machineGit;
    QLabel* m_missing;
    StateLabel* m_state;
    SessionCostItem* m_cost;
    QWidget* m_agentMark = nullptr;
    QHBoxLayout* m_agentRow;
    QLabel* m_agent;
};

} // namespace corvane
