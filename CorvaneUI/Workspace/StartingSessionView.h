#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QWidget>

class QLabel;

namespace corvane {

// What stands in the terminal's place while a session is resumed or restarted: its agent's mark, a spinner
// and "Resuming Claude Code…", in the session's terminal colours.
class StartingSessionView : public QWidget {
    Q_OBJECT

public:
    StartingSessionView(const WorkspaceModel& app, SessionSummary session, QWidget* parent = nullptr);

    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    WorkspaceModel m_app;
    SessionSummary m_session;
    QLabel* m_text = nullptr;
    QColor m_background;
};

} // namespace corvane
