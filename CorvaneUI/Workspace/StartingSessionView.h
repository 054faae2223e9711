#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"

#include <QWidget>

class QLabel;

namespace corvane {

class AppModel;

// What stands in the terminal's place while a session is resumed or restarted: its agent's mark, a spinner
// and "Resuming Claude Code…", in the session's terminal colours.
class StartingSessionView : public QWidget {
    Q_OBJECT

public:
    StartingSessionView(AppModel& app, SessionSummary session, QWidget* parent = nullptr);

    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& m_app;
    SessionSummary m_session;
    QLabel* m_text = nullptr;
    QColor m_background;
};

} // namespace corvane
