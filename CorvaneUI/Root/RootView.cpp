#include "CorvaneUI/Root/RootView.h"

#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"

#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Menus/ProjectActions.h"
#include "CorvaneUI/Root/RootToolbar.h"
#include "CorvaneUI/Root/SheetVeil.h"
#include "CorvaneUI/Root/WindowPanes.h"
#include "CorvaneUI/Settings/UsageQuestionSheet.h"
#include "CorvaneUI/Sidebar/CompactSessionRow.h"
#include "CorvaneUI/Sidebar/ProjectsSection.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/WindowFrameBinding.h"
#include "CorvaneUI/Window/WindowFrameKeeper.h"
#include "CorvaneUI/Window/WindowRegistry.h"
#include "CorvaneUI/Workspace/CloseOrStopButton.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// The project rows' menus and the member sessions' compact rows.
ProjectsParts projectsParts(const MenuParts& menus, const SidebarModel& model,
                            const RootView::Surroundings& surroundings) {
    const MenuReach reach{.openWindow = surroundings.openWindow, .editThemes = surroundings.editThemes};
    return {
        .projectMenu =
            [menus, reach](QMenu& menu, const UserProject& project) {
                ProjectActions::fill(menu, menus, project, reach);
            },
        .sessionRow = [model, reach](QWidget* parent, const SessionSummary& session,
                                     const UserProject& project,
                                     const std::optional<QString>& folder) -> QWidget* {
            return new CompactSessionRow(model, session, project, folder, reach, parent);
        },
    };
}

SessionListView::Hooks sidebarHooks(const SidebarModel& model, const ProjectsParts& projects) {
    ListPresentation* list = &model.list;
    return {
        .isListExpanded = [list] { return list->isSessionListExpanded(); },
        .isCollapsed = [list](const ProjectGroup& group) { return list->isCollapsed(group); },
        .stepAcrossGroups = [list](int direction) { return list->stepAcrossGroups(direction); },
        .setListFold =
            [list](bool expanded, bool withSessionsOpen) {
                list->setSessionListFold(ListPresentation::SessionListFold{
                    .isExpanded = expanded, .withSessionsOpen = withSessionsOpen});
            },
        .projectsSection = [model, projects](QWidget* parent) -> QWidget* {
            return new ProjectsSection(model, projects, parent);
        },
    };
}

OpenSessionsParts openSessionsParts(const WorkspaceModel& workspace, const RootView::Surroundings& surroundings) {
    const CloseOrStopButton::Factory button = CloseOrStopButton::factory(workspace);
    return {
        .closeOrStop = [button](QWidget* parent, const SessionSummary& session,
                                bool isRunning) { return button(session, isRunning, parent); },
        .openWindow = surroundings.openWindow,
        .editThemes = surroundings.editThemes,
    };
}

QWidget* emptyArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setAutoFillBackground(true);
    return area;
}

QWidget* made(const RootParts::Factory& factory, QWidget* parent) {
    QWidget* widget = factory ? factory(parent) : nullptr;
    return widget ? widget : emptyArea(parent);
}

} // namespace

// A translucent fill over the whole view holding one floating panel; a click on the fill dismisses it.
class RootView::Backdrop final : public QWidget {
public:
    // A panel that fits its content takes the height it asks for, again at every change of it, so that its
    // top row stays put whatever its list holds; the others at least half the window.
    Backdrop(QWidget* panel, std::function<void()> dismiss, QWidget* parent, bool fitsContent = false)
        : QWidget(parent)
        , m_panel(panel)
        , m_dismiss(std::move(dismiss))
        , m_fitsContent(fitsContent) {
        panel->setParent(this);
        if (fitsContent) panel->installEventFilter(this);
        setGeometry(parent->rect());
        place();
        show();
        raise();
    }

    QWidget* panel() const { return m_panel; }

    // Within the insets, the panel takes the width it may have, centred over the window.
    void place() {
        const QRect area = rect().adjusted(panelSideInset, panelTopInset, -panelSideInset, 0);
        const int width = std::max(0, std::min(area.width(), m_panel->maximumWidth()));
        const int wanted = m_panel->sizeHint().height();
        const int height =
            std::min(area.height(), m_fitsContent ? wanted : std::max(wanted, area.height() / 2));
        m_panel->setGeometry(area.x() + (area.width() - width) / 2, area.y(), width, std::max(0, height));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Qt Widgets has no blur: a veil of the window's colour stands for the frosted material.
        painter.fillRect(rect(), SheetVeil::fill(palette()));
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (m_dismiss) m_dismiss();
    }
    void resizeEvent(QResizeEvent*) override { place(); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_panel && event->type() == QEvent::LayoutRequest) place();
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget* m_panel;
    std::function<void()> m_dismiss;
    bool m_fitsContent = false;
};

QString RootView::plainWindowTitle(const QString& title) {
    // Qt reads "[*]" as the modified mark; a doubled one shows as itself.
    return QString(title).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

RootView::RootView(const RootModel& app, Surroundings surroundings, RootParts parts, QWidget* parent)
    : QWidget(parent)
    , m_model(app)
    , m_app(&app.menus.lifetime)
    , m_windowID(app.windowID)
    , m_surroundings(std::move(surroundings))
    , m_parts(std::move(parts)) {
    // The first frame waits for the sidebar's rows: their reading runs while the parts are built, and the
    // rest of the opening waits for the showing.
    if (m_surroundings.startsModel) app.sidebar.browser.start();
    setObjectName(QStringLiteral("rootView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new RootToolbar(app.menus, this);
    column->addWidget(m_toolbar);

    QWidget* sidebar = m_parts.sidebar ? m_parts.sidebar(nullptr) : nullptr;
    if (!sidebar) sidebar = makeSidebar(app, m_surroundings);
    QWidget* workspace = made(m_parts.workspace, nullptr);
    m_panes = new WindowPanes(app.workspace, sidebar, workspace, m_parts.notices, this);
    column->addWidget(m_panes, 1);

    m_sheets = new SessionSheets(app.menus, this, m_parts.sheets);
    for (const auto& alerts : {m_parts.fileAlerts, m_parts.changesAlerts})
        if (alerts) alerts(this);
    m_veil = new SheetVeil(this);
    m_usageQuestion = new UsageQuestionSheet(*this, m_windowID, m_surroundings.usageQuestion);

    m_keeper = new WindowFrameKeeper(this);
    const QPointer<QObject> held(&app.menus.lifetime);
    bindFrameKeeper(
        *m_keeper, app.workspace.layout, app.windowID, m_surroundings.windows,
        [held, place = app.placeCloseShortcut] {
            if (held) place();
        },
        [held, running = &app.workspace.running](bool visible) {
            if (held) running->windowVisibilityChanged(visible);
        });

    // A model the registry drops while this view waits for its deferred deletion takes the views that read it
    // along at once, with whatever they had queued.
    connect(&app.menus.lifetime, &QObject::destroyed, this, &RootView::dropContent);
    connect(&app.workspace.tabs, &TabsView::openSessionChanged, this, &RootView::followTitle);
    app.menus.watchMenuState(this, [this] { followTitle(); });
    connect(&app.workspace.tabs, &TabsView::windowToRaiseChanged, this, &RootView::followRaise);
    connect(&app.workspace.newSessions, &NewSessions::switcherVisibleChanged, this, &RootView::followPanels);
    connect(&app.workspace.windowFiles.files(), &WorkspaceFiles::isFinderVisibleChanged, this,
            &RootView::followPanels);
    followTitle();
    followPanels();
}

QWidget* RootView::makeSidebar(const RootModel& app, const Surroundings& surroundings) {
    const SidebarModel& parts = app.sidebar;
    return new SessionListView(parts, sidebarHooks(parts, projectsParts(app.menus, parts, surroundings)),
                               openSessionsParts(app.workspace, surroundings));
}

RootView::~RootView() {
    closed();
}

AppModel* RootView::model() const {
    return m_app ? &m_model.menus.window : nullptr;
}

QWidget* RootView::switcherBackdrop() const {
    return m_switcherBackdrop;
}

QWidget* RootView::finderBackdrop() const {
    return m_finderBackdrop;
}

QWidget* RootView::topWindow() const {
    return window();
}

bool RootView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) followTitle();
    return QWidget::event(event);
}

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followTitle();
    if (!std::exchange(m_opened, true)) open();
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePanels();
}

void RootView::open() {
    if (!m_app) return;
    if (m_surroundings.startsModel) m_model.start();
    // The editor's keys and the close key follow the keyboard in this window.
    m_model.workspace.windowFiles.watchKeyboard(topWindow());
    // The window's own menu bar: Ctrl+Shift+W goes to the right close item now and whenever items come.
    if (auto* main = qobject_cast<QMainWindow*>(topWindow()))
        if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget())) {
            MenuShortcuts::claimCloseShortcut(bar);
            if (!m_closeKeeper) m_closeKeeper = MenuShortcuts::keepCloseShortcut(bar);
        }
    if (m_windowID.isPrimary() && m_surroundings.windows) {
        // Emptied by the taking: opening the main window again in this run reopens nothing.
        const QList<WindowID> reopening = m_surroundings.windows->takeWindowsToReopen();
        if (m_surroundings.openWindow)
            for (const WindowID& window : reopening)
                m_surroundings.openWindow(window);
    }
    m_usageQuestion->appeared();
}

void RootView::closed() {
    // A model the registry has already taken back is gone, and nothing is left to do.
    if (!m_app) return;
    m_app = nullptr;
    if (m_surroundings.windows)
        m_surroundings.windows->windowClosed(m_windowID);
    else
        m_model.stop();
}

void RootView::dropContent() {
    delete std::exchange(m_sheets, nullptr);
    delete std::exchange(m_switcherBackdrop, nullptr);
    delete std::exchange(m_finderBackdrop, nullptr);
    delete std::exchange(m_panes, nullptr);
    delete std::exchange(m_toolbar, nullptr);
}

void RootView::followTitle() {
    if (!m_app) return;
    topWindow()->setWindowTitle(plainWindowTitle(m_model.windowTitle()));
}

void RootView::followRaise() {
    if (!m_app) return;
    const std::optional<WindowID> raising = m_model.workspace.tabs.windowToRaise();
    if (!raising) return;
    if (m_surroundings.openWindow) m_surroundings.openWindow(*raising);
    if (m_app) m_model.workspace.tabs.windowRaised(*raising);
}

void RootView::followPanels() {
    if (!m_panes) return;
    const bool switcher = m_app && m_model.workspace.newSessions.switcherVisible();
    const bool finder = m_parts.finderVisible && m_parts.finderVisible();
    if (switcher && !m_switcherBackdrop) {
        const QPointer<QObject> held = m_app;
        m_switcherBackdrop = new Backdrop(
            made(m_parts.switcherPanel, nullptr),
            [held, newSessions = &m_model.workspace.newSessions] {
                if (held) newSessions->hideSwitcher();
            },
            this, true);
    } else if (!switcher && m_switcherBackdrop) {
        m_switcherBackdrop->hide();
        m_switcherBackdrop->deleteLater();
        m_switcherBackdrop = nullptr;
    }
    if (finder && !m_finderBackdrop) {
        m_finderBackdrop = new Backdrop(made(m_parts.finderPanel, nullptr), m_parts.hideFinder, this, true);
    } else if (!finder && m_finderBackdrop) {
        m_finderBackdrop->hide();
        m_finderBackdrop->deleteLater();
        m_finderBackdrop = nullptr;
    }
    // The finder lies above the switcher.
    if (m_finderBackdrop) m_finderBackdrop->raise();
    // A sheet's veil lies over every panel.
    if (m_veil->isVisible()) m_veil->raise();
    const bool covered = m_switcherBackdrop || m_finderBackdrop;
    m_panes->setEnabled(!covered);
    m_toolbar->setEnabled(!covered);
}

void RootView::placePanels() {
    for (Backdrop* backdrop : {m_switcherBackdrop, m_finderBackdrop})
        if (backdrop) backdrop->setGeometry(rect());
}

} // namespace corvane
