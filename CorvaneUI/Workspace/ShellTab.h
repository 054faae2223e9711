#pragma once

#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QWidget>

class QAbstractButton;

namespace corvane {

class InFrontHighlight;

// One tab of the shell pane's bar: the shell's title, pressed to bring it to the front, and a close button in
// a slot that keeps its size whether the button shows.
class ShellTab : public QWidget {
    Q_OBJECT

public:
    static constexpr int closeSide = 14;

    // The close button shows while the tab is in front or under the pointer.
    static bool showsClose(bool isFront, bool hovering) { return isFront || hovering; }

    ShellTab(const WorkspaceModel& model, SessionShells::Shell shell, QString title, bool isFront,
             TerminalTheme theme, QWidget* parent = nullptr);

    // Equal inputs change nothing.
    void setInputs(const SessionShells::Shell& shell, const QString& title, bool isFront, const TerminalTheme& theme);
    const SessionShells::Shell& shell() const { return m_shell; }
    const QString& title() const { return m_title; }
    bool isFront() const { return m_isFront; }
    QAbstractButton* closeButton() const { return m_close; }
    QAbstractButton* tabButton() const { return m_button; }
    QWidget* closeSlot() const { return m_slot; }
    void setHovering(bool hovering);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();

    WorkspaceModel m_model;
    SessionShells::Shell m_shell;
    QString m_title;
    bool m_isFront;
    TerminalTheme m_theme;
    bool m_hovering = false;
    QAbstractButton* m_button;
    QWidget* m_slot;
    QAbstractButton* m_close;
    InFrontHighlight* m_highlight;
};

} // namespace corvane
