#pragma once

#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

class ShellTabBar;
class TerminalPaddingBox;

// The pane of login shells beside the front session: the tab bar, a divider, and the front shell's terminal,
// covered while its computer is not connected, or a "starting" placeholder.
class ShellPane : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        // What covers a terminal whose computer is not connected; a bare cover that takes every click when none.
        std::function<QWidget*(const SessionSummary& session, QWidget* parent)> remoteOverlay;
    };

    // The placeholder's colour: the shell shade's background, opaque.
    static QColor placeholderColor(const TerminalTheme& sessionTheme);

    // The pane follows the window's front session and its shells.
    ShellPane(const WorkspaceModel& model, QWidget* parent = nullptr, Parts parts = {});
    ~ShellPane() override;

    ShellTabBar* tabBar() const { return m_bar; }
    // The placeholder shows (no runner, no front shell or no view for it yet).
    bool showsPlaceholder() const;
    bool isCovered() const;
    TerminalPaddingBox* terminalBox() const { return m_box; }
    void refresh();

private:
    void scheduleRefresh();

    WorkspaceModel m_model;
    Parts m_parts;
    ShellTabBar* m_bar;
    QWidget* m_placeholder;
    TerminalPaddingBox* m_box;
    QWidget* m_cover = nullptr;
    std::optional<SessionKey> m_coveredFor;
    bool m_refreshPending = false;
};

} // namespace corvane
