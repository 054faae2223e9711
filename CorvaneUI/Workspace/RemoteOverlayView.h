#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Workspace/WorkspaceLinks.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"
#include "CorvaneUI/Workspace/WorkspaceRules.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace corvane {

class TerminalButton;

// The card over, or in place of, the terminal of a session whose computer is not connected, offering to
// connect it. It takes every click in its rectangle, so nothing reaches or focuses the terminal under it.
class RemoteOverlayView : public QWidget {
    Q_OBJECT

public:
    RemoteOverlayView(const WorkspaceModel& app, SessionSummary session, RemoteOverlay overlay,
                      bool coversLastScreen, std::function<void(const SessionSummary&)> connectMachine,
                      QWidget* parent = nullptr);

    // The backdrop lets the terminal's last screen show through, dimmed.
    static double backdropOpacity(bool coversLastScreen) { return coversLastScreen ? 0.72 : 1.0; }
    static QString actionTitle(RemoteOverlay::Action action);

    const RemoteOverlay& overlay() const { return m_overlay; }
    void setOverlay(const RemoteOverlay& overlay);
    bool coversLastScreen() const { return m_coversLastScreen; }
    // None when the overlay offers nothing to press.
    TerminalButton* button() const { return m_button; }
    QWidget* card() const { return m_card; }
    // Whether the card shows the computer's symbol.
    bool showsMachineIcon() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void rebuild();

    WorkspaceModel m_app;
    SessionSummary m_session;
    RemoteOverlay m_overlay;
    bool m_coversLastScreen = false;
    std::function<void(const SessionSummary&)> m_connectMachine;
    WorkspaceRules::TerminalColors m_colors;
    QWidget* m_card = nullptr;
    QLabel* m_machineIcon = nullptr;
    TerminalButton* m_button = nullptr;
};

} // namespace corvane
