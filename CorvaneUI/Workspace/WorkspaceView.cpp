/*
 * Keeps the right-hand side of a window in step with the window model. Model signals ask for a
 * refresh, which runs once on the next event loop turn and has WorkspaceRules decide the strip's
 * visibility and the kind of body. A changed kind replaces the whole body, while a session body
 * that stays is updated in place. The strip and the stop notice are made once and outlive the
 * bodies, and the pointers into a body are reset whenever it is replaced.
 */
#include "CorvaneUI/Workspace/WorkspaceView.h"

#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"
#include "CorvaneUI/Workspace/EndedBanner.h"
#include "CorvaneUI/Workspace/StopNoticeView.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

QFrame* workspaceDivider(QWidget* parent) {
    return new Divider(parent);
}

// An absent factory gives a blank widget rather than null, so callers can lay out and show the
// result unchecked.
QWidget* made(const std::function<QWidget*(QWidget*)>& factory, QWidget* parent) {
    return factory ? factory(parent) : new QWidget(parent);
}

} // namespace

WorkspaceView::WorkspaceView(const WorkspaceModel& app, WorkspaceParts parts, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_parts(std::move(parts))
    , m_links(m_parts.links.value_or(WorkspaceLinks::standIns(app))) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_stripRow = new QWidget(this);
    auto* stripColumn = new QVBoxLayout(m_stripRow);
    stripColumn->setContentsMargins(0, 0, 0, 0);
    stripColumn->setSpacing(0);
    m_strip = made(m_parts.tabStrip, m_stripRow);
    stripColumn->addWidget(m_strip);
    stripColumn->addWidget(workspaceDivider(m_stripRow));
    stack->addWidget(m_stripRow);
    m_area = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(m_area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_area, 1);
    // The notice is a child of the area but not in its layout, so it floats over the body and
    // survives every rebuild.
    m_notice = new StopNoticeView(app.actions, m_parts.announcer, m_area);

    const auto soon = [this] { refreshSoon(); };
    connect(&app.layout, &WindowLayout::sidebarVisibleChanged, this, soon);
    connect(&app.tabs, &TabsView::openSessionChanged, this, soon);
    connect(&app.previewing, &WindowPreview::overviewAskedChanged, this, soon);
    connect(&app.openSessions, &OpenSessions::sessionsChanged, this, soon);
    connect(&app.welcoming.welcomeState(), &WelcomeState::hasFinishedChanged, this, soon);
    connect(&app.welcoming.welcomeState(), &WelcomeState::isDecidedChanged, this, soon);
    connect(&app.browser, &SessionBrowserModel::groupsChanged, this, soon);
    connect(&app.indexStatus, &IndexStatus::hasSettledChanged, this, soon);
    // The first refresh runs directly, so a body already exists when the constructor returns.
    refresh();
}

void WorkspaceView::refreshSoon() {
    // Several signals in one turn, such as a tab change that also alters the session list, lead to
    // a single refresh.
    if (m_refreshPending) return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refreshing, so that a change signalled during the refresh schedules
        // another one.
        m_refreshPending = false;
        refresh();
    });
}

void WorkspaceView::refresh() {
    const WorkspaceRules::Arrangement arrangement = WorkspaceRules::arrangement(WorkspaceRules::facts(m_app));
    // The stored arrangement starts out as Body::empty, so without m_built a window that begins
    // empty would compare as unchanged and never get a body.
    const bool bodyChanged = !m_built || arrangement.body != m_arrangement.body;
    m_arrangement = arrangement;
    m_built = true;
    m_stripRow->setVisible(arrangement.showsStrip);
    if (bodyChanged)
        rebuildBody();
    else if (arrangement.body == WorkspaceRules::Body::session)
        refreshFront();
    // The advice can change while the body stays empty, for instance when the index settles, so it
    // is read on every refresh. A label just made by rebuildBody gets its first text here.
    if (m_advice) {
        const QString advice = WorkspaceRules::emptyAdvice(m_app);
        if (m_advice->text() != advice) m_advice->setText(advice);
    }
    // A new body is stacked above its older siblings and would cover the notice.
    m_notice->raise();
}

void WorkspaceView::rebuildBody() {
    if (m_body) {
        // Deletion waits for the event loop; hiding takes the old body out of view and out of the
        // layout's space until then.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = nullptr;
    m_session = nullptr;
    m_statusBar = nullptr;
    m_footer = nullptr;
    m_advice = nullptr;
    using Body = WorkspaceRules::Body;
    switch (m_arrangement.body) {
    case Body::session: {
        const SessionSummary& front = *m_app.tabs.openSession();
        // The divider and the status bar, under the terminal and the editor alike.
        auto* footer = new QWidget(m_area);
        auto* rows = new QVBoxLayout(footer);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        rows->addWidget(workspaceDivider(footer));
        m_statusBar = m_parts.statusBar ? m_parts.statusBar(footer, front) : new QWidget(footer);
        rows->addWidget(m_statusBar);
        m_footer = footer;
        m_session = new SessionWorkspace(m_app, front, m_links, m_parts.session, m_area);
        connect(m_session, &SessionWorkspace::bannerChanged, m_notice, &StopNoticeView::keepClearOf);
        // The signal tells only of later changes, so the banner as it stands is passed on by hand.
        m_notice->keepClearOf(m_session->banner());
        if (m_parts.files) {
            // Both widgets are still children of the area here. The factory has to take them into
            // the widget it returns, or they would stay behind when that body is deleted.
            m_body = m_parts.files(m_area, m_session, footer);
            break;
        }
        m_body = new QWidget(m_area);
        auto* column = new QVBoxLayout(m_body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(m_session, 1);
        column->addWidget(footer);
        break;
    }
    case Body::overview:
        m_body = made(m_parts.overview, m_area);
        break;
    case Body::waiting:
        m_body = new QWidget(m_area);
        break;
    case Body::welcome:
        m_body = made(m_parts.welcome, m_area);
        break;
    case Body::empty: {
        m_body = new QWidget(m_area);
        auto* column = new QVBoxLayout(m_body);
        column->setSpacing(8);
        column->addStretch();
        const QColor secondary = NamedColor::secondary().resolved(palette());
        auto* symbol = new QLabel(m_body);
        symbol->setPixmap(SymbolIcons::icon(QStringLiteral("terminal"), secondary, 40).pixmap(40, 40));
        column->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* title = new QLabel(WorkspaceRules::emptyTitle, m_body);
        QFont bold = title->font();
        bold.setPointSizeF(bold.pointSizeF() * 1.4);
        bold.setBold(true);
        title->setFont(bold);
        column->addWidget(title, 0, Qt::AlignHCenter);
        m_advice = new QLabel(m_body);
        // Keeps QLabel from guessing at rich text, so the advice appears literally.
        m_advice->setTextFormat(Qt::PlainText);
        QPalette muted = m_advice->palette();
        muted.setColor(QPalette::WindowText, secondary);
        m_advice->setPalette(muted);
        column->addWidget(m_advice, 0, Qt::AlignHCenter);
        column->addStretch();
        break;
    }
    }
    m_area->layout()->addWidget(m_body);
    m_body->show();
}

void WorkspaceView::refreshFront() {
    const std::optional<SessionSummary> front = m_app.tabs.openSession();
    if (!front || !m_session) return;
    // Compared before setSession, which replaces the key being compared against.
    const bool newKey = front->key() != m_session->session().key();
    m_session->setSession(*front);
    if (newKey && m_statusBar && m_footer) {
        // The status bar is made for one session.
        auto* column = static_cast<QVBoxLayout*>(m_footer->layout());
        QWidget* replacement =
            m_parts.statusBar ? m_parts.statusBar(m_footer, *front) : new QWidget(m_footer);
        // replaceWidget hands back the old layout item, which the caller owns; the old status bar
        // itself is not deleted with it.
        delete column->replaceWidget(m_statusBar, replacement);
        m_statusBar->hide();
        m_statusBar->deleteLater();
        m_statusBar = replacement;
        m_statusBar->show();
    }
}

// Null whenever the body is not the empty one, since only that body has the label.
QString WorkspaceView::emptyAdviceShown() const {
    return m_advice ? m_advice->text() : QString();
}

} // namespace corvane
