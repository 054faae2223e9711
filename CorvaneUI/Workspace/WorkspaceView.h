#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Look/Announcer.h"
#include "CorvaneUI/Workspace/SessionWorkspace.h"
#include "CorvaneUI/Workspace/WorkspaceLinks.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"
#include "CorvaneUI/Workspace/WorkspaceRules.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace corvane {

class StopNoticeView;

// The views of other parts of the window that the workspace places; an absent one leaves an empty place.
struct WorkspaceParts {
    // The strip of open sessions shown while the sidebar is hidden.
    std::function<QWidget*(QWidget* parent)> tabStrip;
    // The status bar under the front session.
    std::function<QWidget*(QWidget* parent, const SessionSummary& session)> statusBar;
    std::function<QWidget*(QWidget* parent)> overview;
    std::function<QWidget*(QWidget* parent)> welcome;
    SessionWorkspaceParts session;
    // The files workspace around the front session's side and the footer under it (the divider and the
    // status bar); absent: the two stacked.
    std::function<QWidget*(QWidget* parent, QWidget* terminal, QWidget* footer)> files;
    // Defaults to `WorkspaceLinks::standIns` of the window.
    std::optional<WorkspaceLinks> links;
    Announcer announcer = Announcer::voiceOver();
};

// The right-hand side of a window: the tab strip while the sidebar is hidden; then the front session's side
// with its status bar, else the overview, the welcome, or a word on what to do next; the stop notice floats
// over it.
class WorkspaceView : public QWidget {
    Q_OBJECT

public:
    WorkspaceView(const WorkspaceModel& app, WorkspaceParts parts, QWidget* parent = nullptr);

    const WorkspaceRules::Arrangement& arrangement() const { return m_arrangement; }
    QWidget* tabStrip() const { return m_strip; }
    SessionWorkspace* sessionSide() const { return m_session; }
    QWidget* statusBar() const { return m_statusBar; }
    QWidget* body() const { return m_body; }
    StopNoticeView* stopNotice() const { return m_notice; }
    // The empty state's advice as shown.
    QString emptyAdviceShown() const;

    // Reads the window again; model changes call it on the next turn.
    void refresh();

private:
    void refreshSoon();
    void rebuildBody();
    void refreshStrip();
    void refreshFront();

    WorkspaceModel m_app;
    WorkspaceParts m_parts;
    WorkspaceLinks m_links;
    WorkspaceRules::Arrangement m_arrangement;
    bool m_built = false;
    bool m_refreshPending = false;
    QWidget* m_stripRow = nullptr;
    QWidget* m_strip = nullptr;
    QWidget* m_area = nullptr;
    QWidget* m_body = nullptr;
    SessionWorkspace* m_session = nullptr;
    QWidget* m_statusBar = nullptr;
    QWidget* m_footer = nullptr;
    QLabel* m_advice = nullptr;
    StopNoticeView* m_notice = nullptr;
};

} // namespace corvane
