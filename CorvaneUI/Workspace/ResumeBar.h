#pragma once

#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"
#include "CorvaneUI/Workspace/WorkspaceRules.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QShortcut;

namespace corvane {

class TerminalButton;

// The foot of a session's preview: whether and how it can be taken up again, in its terminal's colours.
// Folders are asked through the window model's folder chooser.
class ResumeBar : public QWidget {
    Q_OBJECT

public:
    // `findTarget` names the session conversation find searches in; none: find is closed.
    ResumeBar(const WorkspaceModel& app, SessionSummary session,
              std::function<std::optional<SessionKey>()> findTarget = {}, QWidget* parent = nullptr);

    const WorkspaceRules::ResumeBar& look() const { return m_look; }
    // The button that resumes, or resumes in another folder; none while resuming is refused.
    TerminalButton* mainButton() const { return m_main; }
    TerminalButton* locateButton() const { return m_locate; }
    QShortcut* returnKey() const { return m_return; }

    // Asks the chooser for another folder and resumes there; nothing when it is cancelled.
    void resumeElsewhere();
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    WorkspaceModel m_app;
    SessionSummary m_session;
    std::function<std::optional<SessionKey>()> m_findTarget;
    std::optional<WorkspaceRules::ResumeBar> m_shown;
    WorkspaceRules::ResumeBar m_look;
    WorkspaceRules::TerminalColors m_colors;
    TerminalButton* m_main = nullptr;
    TerminalButton* m_locate = nullptr;
    QShortcut* m_return = nullptr;
    QShortcut* m_enter = nullptr;
};

} // namespace corvane
