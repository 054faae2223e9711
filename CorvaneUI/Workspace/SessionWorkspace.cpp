#include "CorvaneUI/Workspace/SessionWorkspace.h"

#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalContainerView.h"
#include "CorvaneUI/Terminal/TerminalPaddingBox.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Workspace/EndedBanner.h"
#include "CorvaneUI/Workspace/RemoteOverlayView.h"
#include "CorvaneUI/Workspace/StartingSessionView.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QEvent>
#include <QFrame>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A divider that a double-click puts back to its default place.
class ResettingHandle : public QSplitterHandle {
public:
    ResettingHandle(Qt::Orientation orientation, QSplitter* parent, std::function<void()> reset)
        : QSplitterHandle(orientation, parent)
        , m_reset(std::move(reset)) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (m_reset) m_reset();
    }

private:
    std::function<void()> m_reset;
};

class ResettingSplitter : public QSplitter {
public:
    ResettingSplitter(std::function<void()> reset, QWidget* parent)
        : QSplitter(parent)
        , m_reset(std::move(reset)) {}

protected:
    QSplitterHandle* createHandle() override { return new ResettingHandle(orientation(), this, m_reset); }

private:
    std::function<void()> m_reset;
};

QFrame* sessionDivider(QWidget* parent) {
    return new Divider(parent);
}

Qt::Orientation orientation(WindowLayout::Placement placement) {
    return placement == WindowLayout::Placement::beside ? Qt::Horizontal : Qt::Vertical;
}

} // namespace

SessionWorkspace::SessionWorkspace(const WorkspaceModel& app, SessionSummary session, WorkspaceLinks links,
                                   SessionWorkspaceParts parts, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_session(std::move(session))
    , m_links(std::move(links))
    , m_parts(std::move(parts)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new ResettingSplitter([this] { resetDivider(); }, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setOrientation(orientation(app.layout.shellPlacement()));
    layout->addWidget(m_splitter);
    m_contentArea = new QWidget(m_splitter);
    m_contentArea->installEventFilter(this);
    m_splitter->addWidget(m_contentArea);
    connect(m_splitter, &QSplitter::splitterMoved, this, &SessionWorkspace::dividerMoved);

    const auto soon = [this] { refreshSoon(); };
    connect(&app.tabs, &TabsView::terminalToFocusChanged, this, soon);
    connect(&app.actions, &WindowActions::restartingChanged, this, soon);
    connect(&app.actions, &WindowActions::resumeRequestedChanged, this, soon);
    connect(&app.layout, &WindowLayout::shellPlacementChanged, this, soon);
    connect(&app.layout, &WindowLayout::shellFractionChanged, this, soon);
    connect(&app.openSessions, &OpenSessions::sessionsChanged, this, soon);
    // A computer that goes away or comes back covers or uncovers the terminal of a session held there.
    connect(&app.list, &ListPresentation::machinesChanged, this, soon);
    if (SessionRunner* runner = app.runner()) {
        connect(runner, &SessionRunner::runningChanged, this, soon);
        connect(&runner->shells(), &SessionShells::shellsChanged, this, soon);
        // A shell still launching already shows its pane, with the placeholder until it is there.
        connect(&runner->shells(), &SessionShells::launchesChanged, this, soon);
        connect(&runner->shells(), &SessionShells::hiddenChanged, this, soon);
    }
    refresh();
}

SessionWorkspace::~SessionWorkspace() {
    // The terminal belongs to the registry: it leaves with its settings taken back.
    if (m_box) TerminalContainerView::dismantle(*m_box);
}

void SessionWorkspace::setSession(const SessionSummary& session) {
    if (session == m_session) return;
    const bool sameKey = session.key() == m_session.key();
    m_session = session;
    if (!sameKey) m_built = false;
    refresh();
}

void SessionWorkspace::refreshSoon() {
    if (m_refreshPending) return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        refresh();
    });
}

SessionWorkspace::Shape SessionWorkspace::currentShape(std::optional<RemoteOverlay>& overlay) const {
    Shape shape;
    const SessionKey held = WorkspaceRules::heldKey(m_app, m_session);
    shape.held = held;
    overlay = m_links.remoteOverlay ? m_links.remoteOverlay(m_session, std::nullopt) : std::nullopt;
    if (SessionRunner* runner = m_app.runner()) {
        shape.terminal = runner->terminalView(held);
        if (shape.terminal)
            if (const std::optional<SessionRunner::Running> entry = runner->running(held))
                shape.exit = entry->execution.exit;
    }
    const std::optional<SessionKey> target = m_links.findTarget ? m_links.findTarget() : std::nullopt;
    shape.findTargets = target == m_session.key();
    const bool starting = m_app.actions.resumeRequested().contains(m_session.key()) ||
                          m_app.actions.restarting().contains(m_session.key());
    shape.content = WorkspaceRules::content(shape.terminal != nullptr, overlay.has_value(), starting);
    if (shape.content != WorkspaceRules::Content::terminal) shape.exit.reset();
    return shape;
}

void SessionWorkspace::refresh() {
    std::optional<RemoteOverlay> overlay;
    const Shape shape = currentShape(overlay);
    if (!m_built || shape != m_shape) {
        m_shape = shape;
        m_built = true;
        rebuildContent(overlay);
    } else if (shape.content == WorkspaceRules::Content::terminal) {
        updateTerminal(overlay);
    }
    if (m_splitter->orientation() != orientation(m_app.layout.shellPlacement()))
        m_splitter->setOrientation(orientation(m_app.layout.shellPlacement()));
    refreshShells();
}

void SessionWorkspace::discard(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

void SessionWorkspace::clearContent() {
    if (m_box) TerminalContainerView::dismantle(*m_box);
    discard(m_column);
    discard(m_overlay);
    discard(m_starting);
    discard(m_preview);
    discard(m_findPane);
    if (m_tick) m_tick->deleteLater();
    m_column = nullptr;
    m_box = nullptr;
    m_banner = nullptr;
    m_overlay = nullptr;
    m_starting = nullptr;
    m_preview = nullptr;
    m_findPane = nullptr;
    m_tick = nullptr;
}

void SessionWorkspace::rebuildContent(const std::optional<RemoteOverlay>& overlay) {
    // Moving the terminal into the new box hides it, which takes the keyboard from it.
    QPointer<CorvaneTerminalView> refocus;
    if (m_box && m_box->holdsTerminal()) {
        const QWidget* focus = window()->focusWidget();
        CorvaneTerminalView* terminal = m_box->terminal();
        if (focus && (focus == terminal || terminal->isAncestorOf(focus))) refocus = terminal;
    }
    clearContent();
    using Content = WorkspaceRules::Content;
    // Each part is placed before it is shown: shown first, it would lay its terminal out at a size of
    // its own for a moment, and the terminal would tell its program that size.
    const QRect area = m_contentArea->rect();
    switch (m_shape.content) {
    case Content::terminal: {
        m_column = new QWidget(m_contentArea);
        auto* column = new QVBoxLayout(m_column);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (m_shape.exit) {
            m_banner =
                new EndedBanner(m_app, m_session, *m_shape.exit, m_links.connectionDroppedSentence, m_column);
            column->addWidget(m_banner);
            column->addWidget(sessionDivider(m_column));
        }
        m_box = TerminalContainerView::makeBox(m_column);
        column->addWidget(m_box, 1);
        m_column->setGeometry(area);
        if (m_shape.findTargets && m_parts.findPane) m_findPane = m_parts.findPane(m_contentArea, m_session);
        updateTerminal(overlay);
        m_column->show();
        if (refocus && refocus == m_shape.terminal && !refocus->hasFocus()) refocus->setFocus(Qt::OtherFocusReason);
        break;
    }
    case Content::overlay:
        m_tick = new QTimer(this);
        m_tick->setInterval(overlayTickMilliseconds);
        connect(m_tick, &QTimer::timeout, this, &SessionWorkspace::tick);
        m_tick->start();
        m_overlay =
            new RemoteOverlayView(m_app, m_session, *overlay, false, m_links.connectMachine, m_contentArea);
        m_overlay->setGeometry(area);
        m_overlay->show();
        break;
    case Content::preview:
        m_preview = m_parts.preview ? m_parts.preview(m_contentArea, m_session) : new QWidget(m_contentArea);
        m_preview->setGeometry(area);
        m_preview->show();
        break;
    case Content::starting:
        m_starting = new StartingSessionView(m_app, m_session, m_contentArea);
        m_starting->setGeometry(area);
        m_starting->show();
        if (m_shape.findTargets && m_parts.findPane) m_findPane = m_parts.findPane(m_contentArea, m_session);
        break;
    }
    if (m_findPane) {
        m_findPane->show();
        m_findPane->raise();
    }
    placeOverlays();
    Q_EMIT bannerChanged(m_banner);
}

void SessionWorkspace::updateTerminal(const std::optional<RemoteOverlay>& overlay) {
    if (!m_box || !m_shape.held) return;
    const SessionKey held = *m_shape.held;
    const QPointer<Tabs> tabs(&m_app.tabs);
    TerminalContainerView{
        .terminal = m_shape.terminal,
        .focuses = m_app.tabs.terminalToFocus() == held,
        .onFocused =
            [tabs, held] {
                if (tabs) tabs->terminalTookFocus(held);
            },
        .onOpenLink = m_links.linkOpener ? m_links.linkOpener(held) : std::function<bool(const QString&)>(),
        .refusesInput = overlay.has_value(),
        .refusesKeys = m_shape.findTargets,
        .onRefusedDrop = m_links.dropRefusal ? m_links.dropRefusal(held) : std::function<void()>(),
        .machine = m_links.terminalMachine ? m_links.terminalMachine(held) : held.machine(),
    }
        .update(*m_box);
    if (overlay && !m_overlay) {
        m_overlay =
            new RemoteOverlayView(m_app, m_session, *overlay, true, m_links.connectMachine, m_contentArea);
        m_overlay->show();
        m_overlay->raise();
        placeOverlays();
    } else if (overlay) {
        m_overlay->setOverlay(*overlay);
    } else if (m_overlay) {
        discard(m_overlay);
        m_overlay = nullptr;
    }
}

void SessionWorkspace::tick() {
    if (!m_overlay) return;
    const std::optional<RemoteOverlay> overlay =
        m_links.remoteOverlay ? m_links.remoteOverlay(m_session, m_app.clock.now()) : std::nullopt;
    if (overlay) m_overlay->setOverlay(*overlay);
    m_overlay->setVisible(overlay.has_value());
}

void SessionWorkspace::placeOverlays() {
    const QRect area = m_contentArea->rect();
    for (QWidget* filling : std::initializer_list<QWidget*>{m_column, m_starting, m_preview})
        if (filling) filling->setGeometry(area);
    if (m_overlay) {
        // Over a terminal the card covers the terminal alone, not the banner above it.
        const QRect covered = m_box ? QRect(m_box->mapTo(m_contentArea, QPoint(0, 0)), m_box->size()) : area;
        m_overlay->setGeometry(m_box && m_column ? covered : area);
        m_overlay->raise();
    }
    if (m_findPane) {
        const QSize size = m_findPane->sizeHint().boundedTo(area.size());
        m_findPane->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
        m_findPane->raise();
        if (m_overlay) m_overlay->raise();
    }
}

bool SessionWorkspace::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_contentArea &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        placeOverlays();
        // The terminal's box settles its place in the column after the area's own resize.
        QTimer::singleShot(0, this, [this] { placeOverlays(); });
    }
    return QWidget::eventFilter(watched, event);
}

void SessionWorkspace::refreshShells() {
    SessionRunner* runner = m_app.runner();
    const std::optional<SessionKey> owner = m_app.shells.frontShellOwner();
    const bool shows = WorkspaceRules::showsShells(owner.has_value(), runner != nullptr,
                                                   runner && owner && runner->shells().isShowing(*owner));
    if (!shows || owner != m_shellOwner) {
        discard(m_shellPane);
        m_shellPane = nullptr;
        m_shellOwner.reset();
    }
    if (shows && !m_shellPane) {
        m_shellOwner = owner;
        m_shellPane =
            m_parts.shellPane ? m_parts.shellPane(m_splitter, *owner, m_session) : new QWidget(m_splitter);
        m_shellPane->setMinimumWidth(WorkspaceRules::shellsMinimumWidth);
        m_splitter->addWidget(m_shellPane);
        m_shellPane->show();
    }
    applyFraction();
}

void SessionWorkspace::applyFraction() {
    if (!m_shellPane) return;
    const QList<int> sizes = m_splitter->sizes();
    // Before the first layout the splitter keeps proportions, so any total will do.
    const int laidOut = sizes.value(0) + sizes.value(1);
    const int total = laidOut > 0 ? laidOut : 1000;
    const int second = int(std::lround(total * m_app.layout.shellFraction()));
    if (sizes.value(1) == second) return;
    m_applyingFraction = true;
    m_splitter->setSizes({total - second, second});
    m_applyingFraction = false;
}

void SessionWorkspace::dividerMoved() {
    if (m_applyingFraction || !m_shellPane) return;
    const QList<int> sizes = m_splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (total <= 0) return;
    m_app.layout.setShellFraction(double(sizes.value(1)) / total);
}

void SessionWorkspace::resetDivider() {
    m_app.layout.setShellFraction(WindowLayout::defaultShellFraction);
    applyFraction();
}

} // namespace corvane
