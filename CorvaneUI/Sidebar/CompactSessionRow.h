#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Menus/MenuReach.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace corvane {

class InFrontHighlight;
class LiveDot;
class MachineIcon;
class ShownElsewhereBadge;

// One line of a session inside the block of one of the person's projects: its live dot, agent mark, name,
// optionally its folder, and marks for attention, computer and another window. A click reveals the session,
// a double click opens and resumes it, its context menu is the session's actions menu and it drags as a
// session tab. It keeps nothing but what it last read of the window model.
class CompactSessionRow : public QWidget {
    Q_OBJECT

public:
    // What the row reads of the window model each time it is drawn.
    struct Reading {
        bool isRunning = false;
        // Only while running, with a runner.
        std::optional<ReportedActivity> activity;
        bool hasUnreadTurn = false;
        bool isShownElsewhere = false;
        bool isInFront = false;
        // Only while in front.
        std::optional<TerminalTheme> frontTheme;
        // None for this computer.
        std::optional<MachineBadge> machine;
        QString help;
        bool operator==(const Reading&) const = default;
    };

    static constexpr auto resumeAction = "Resume";

    static Reading read(const SidebarModel& model, const SessionSummary& session);
    // The spoken label: its name, agent, folder, missing folder, computer, pin, state and other window,
    // joined by ", ".
    static QString accessibilityLabel(const SessionSummary& session, const std::optional<QString>& folder,
                                      const Reading& reading);

    CompactSessionRow(SidebarModel model, SessionSummary session, std::optional<UserProject> project,
                      std::optional<QString> folder, MenuReach reach, QWidget* parent = nullptr);
    ~CompactSessionRow() override;

    const SessionSummary& session() const { return m_session; }
    const Reading& reading() const { return m_reading; }
    // Reads the window model again; redraws only on a change.
    void refresh();
    // The click, the double click (and the accessibility actions) the row answers.
    void reveal();
    void resume();
    // The context menu's items.
    void fillMenu(class QMenu& menu);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();
    void scheduleRefresh();

    SidebarModel m_model;
    SessionSummary m_session;
    std::optional<UserProject> m_project;
    std::optional<QString> m_folder;
    MenuReach m_reach;
    Reading m_reading;
    std::optional<QPoint> m_pressedAt;
    bool m_refreshQueued = false;

    InFrontHighlight* m_highlight = nullptr;
    LiveDot* m_dot = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_folderLabel = nullptr;
    QLabel* m_attention = nullptr;
    MachineIcon* m_machine = nullptr;
    ShownElsewhereBadge* m_elsewhere = nullptr;
};

} // namespace corvane
