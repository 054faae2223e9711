#pragma once

#include "CorvaneUI/Root/NoticeColumn.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QWidget>

#include <limits>

class QFrame;

namespace corvane {

class WindowLayout;
class SidebarResizer;

// The window's row of panes: the session list as a sidebar, its drag handle, and the workspace column with
// the notice bars above the workspace. The row is never narrower than the window model's least width.
class WindowPanes final : public QWidget {
    Q_OBJECT

public:
    // The sidebar's width in panes `width` wide: 0 while hidden; as stored until the panes are measured.
    static double shownSidebarWidth(const WindowLayout& layout, double width);

    // Takes `sidebar` and `workspace`.
    WindowPanes(const WorkspaceModel& app, QWidget* sidebar, QWidget* workspace,
                NoticeColumn::Sources notices, QWidget* parent = nullptr);

    // The last measured width; infinite until the first measurement.
    double measuredWidth() const { return m_width; }
    QWidget* sidebarColumn() const { return m_sidebar; }
    // None while the sidebar is hidden.
    SidebarResizer* handle() const { return m_handle; }
    NoticeColumn& notices() const { return *m_notices; }
    QWidget* workspaceColumn() const { return m_workspace; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    WindowLayout& m_layout;
    double m_width = std::numeric_limits<double>::infinity();
    QWidget* m_sidebar = nullptr;
    QFrame* m_divider = nullptr;
    SidebarResizer* m_handle = nullptr;
    NoticeColumn* m_notices = nullptr;
    QWidget* m_workspace = nullptr;
};

} // namespace corvane
