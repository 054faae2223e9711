/*
 * Lays out the window's three panes in one row and keeps their widths in step with the layout
 * model. The constructor builds the widgets once. After that the model's signals and the widget's
 * own resizes all end in relayout, which reads everything afresh, so it can run at any time and in
 * any order.
 */
#include "CorvaneUI/Root/WindowPanes.h"

#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Root/SidebarResizer.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

// The order of the tests matters: hidden wins over any width, and an infinite width, which means
// no resize has come yet, never reaches the window-dependent calculation.
double WindowPanes::shownSidebarWidth(const WindowLayout& layout, double width) {
    if (!layout.sidebarVisible()) return 0;
    if (std::isinf(width)) return layout.sidebarWidth();
    return layout.sidebarWidthInWindowOf(width);
}

WindowPanes::WindowPanes(const WorkspaceModel& app, QWidget* sidebar, QWidget* workspace,
                         NoticeColumn::Sources notices, QWidget* parent)
    : QWidget(parent)
    , m_layout(app.layout) {
    setObjectName(QStringLiteral("windowPanes"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("sidebarColumn"));
    // The palette's window colour stands for the platform's sidebar material.
    m_sidebar->setAutoFillBackground(true);
    auto* sidebarLayout = new QVBoxLayout(m_sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebar->setParent(m_sidebar);
    sidebarLayout->addWidget(sidebar);
    row->addWidget(m_sidebar);

    m_divider = new Divider(this, Qt::Vertical);
    row->addWidget(m_divider);

    m_workspace = new QWidget(this);
    m_workspace->setObjectName(QStringLiteral("workspaceColumn"));
    auto* column = new QVBoxLayout(m_workspace);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_notices = new NoticeColumn(app, std::move(notices), m_workspace);
    column->addWidget(m_notices);
    workspace->setParent(m_workspace);
    column->addWidget(workspace, 1);
    row->addWidget(m_workspace, 1);

    connect(&app.layout, &WindowLayout::sidebarVisibleChanged, this, &WindowPanes::relayout);
    connect(&app.layout, &WindowLayout::sidebarWidthChanged, this, &WindowPanes::relayout);
    // The least width follows the panes that show: the file panel, the editor and the shells beside.
    app.menuStateChanged(this, [this] { relayout(); });
    connect(&app.layout, &WindowLayout::shellPlacementChanged, this, &WindowPanes::relayout);
    // No resize has arrived yet, so this first pass uses the stored sidebar width.
    relayout();
}

void WindowPanes::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Stored before relayout, which reads it, as does the resizer's callback.
    m_width = event->size().width();
    relayout();
}

void WindowPanes::relayout() {
    // Rounded up, so a least width of 700.2 gives 701 and never falls below the model's figure.
    setMinimumWidth(int(std::ceil(m_layout.minimumWindowWidth())));
    const bool visible = m_layout.sidebarVisible();
    const int width = int(std::round(shownSidebarWidth(m_layout, m_width)));
    m_sidebar->setFixedWidth(width);
    // Hidden, the column also leaves the accessibility tree.
    m_sidebar->setVisible(visible);
    m_divider->setVisible(visible);
    if (visible && !m_handle) {
        m_handle = new SidebarResizer(
            m_layout, [this] { return m_width; }, this);
        m_handle->show();
    } else if (!visible && m_handle) {
        // Hidden at once but deleted from the event loop, so a handle still inside its own event
        // handler is not destroyed under it.
        m_handle->hide();
        m_handle->deleteLater();
        m_handle = nullptr;
    }
    if (m_handle) {
        // The handle is outside the row's layout and straddles the sidebar's edge: with a hit
        // width of 8 and a sidebar of 240 it would start at 236.
        m_handle->setGeometry(width - SidebarResizer::hitWidth / 2, 0, SidebarResizer::hitWidth, height());
        m_handle->raise();
    }
}

} // namespace corvane
