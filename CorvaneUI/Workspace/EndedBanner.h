#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Processes/ExitStatus.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"
#include "CorvaneUI/Workspace/WorkspaceRules.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace corvane {

class Spinner;

// The line above a held terminal whose process ended: how it ended and a button to resume the conversation.
class EndedBanner : public QWidget {
    Q_OBJECT

public:
    // `droppedSentence` words a connection that dropped.
    EndedBanner(const WorkspaceModel& app, SessionSummary session, ExitStatus exit,
                std::function<QString(const SessionSummary&)> droppedSentence, QWidget* parent = nullptr);

    const WorkspaceRules::Banner& look() const { return m_look; }
    QPushButton* button() const { return m_button; }

    // Reads the restart and the resume refusal again.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspaceModel m_app;
    SessionSummary m_session;
    ExitStatus m_exit;
    std::function<QString(const SessionSummary&)> m_droppedSentence;
    WorkspaceRules::Banner m_look;
    QLabel* m_symbol = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_button = nullptr;
};

} // namespace corvane
