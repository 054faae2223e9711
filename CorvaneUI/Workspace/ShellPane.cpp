#include "CorvaneUI/Workspace/ShellPane.h"

#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalContainerView.h"
#include "CorvaneUI/Terminal/TerminalPaddingBox.h"
#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Workspace/ShellTabBar.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Takes every click so that none reaches or focuses the terminal beneath.
class ShellBareCover : public QWidget {
public:
    explicit ShellBareCover(QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
};

} // namespace

QColor ShellPane::placeholderColor(const TerminalTheme& sessionTheme) {
    const ThemeColor shade = sessionTheme.shellShade().background();
    return QColor::fromRgbF(shade.red / 255.0, shade.green / 255.0, shade.blue / 255.0, 1.0);
}

ShellPane::ShellPane(const WorkspaceModel& model, QWidget* parent, Parts parts)
    : QWidget(parent)
    , m_model(model)
    , m_parts(std::move(parts)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ShellTabBar(m_model, this);
    column->addWidget(m_bar);
    column->addWidget(new Divider(this));

    auto* stack = new QWidget(this);
    auto* layers = new QGridLayout(stack);
    layers->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new QWidget(stack);
    m_placeholder->setAutoFillBackground(true);
    m_placeholder->setAccessibleName(QStringLiteral("Starting a terminal"));
    auto* centred = new QGridLayout(m_placeholder);
    auto* spinner = new Spinner(16, m_placeholder);
    spinner->setObjectName(QStringLiteral("shellPlaceholderSpinner"));
    centred->addWidget(spinner, 0, 0, Qt::AlignCenter);
    m_box = TerminalContainerView::makeBox(stack);
    layers->addWidget(m_placeholder, 0, 0);
    layers->addWidget(m_box, 0, 0);
    column->addWidget(stack, 1);

    connect(&m_model.tabs, &TabsView::openSessionChanged, this, [this] { scheduleRefresh(); });
    connect(&m_model.shells, &WindowShells::shellToFocusChanged, this, [this] { scheduleRefresh(); });
    if (SessionShells* registry = m_model.shells.shells()) {
        for (auto signal : {&SessionShells::shellsChanged, &SessionShells::frontChanged})
            connect(registry, signal, this, [this] { scheduleRefresh(); });
    }
    refresh();
}

ShellPane::~ShellPane() {
    TerminalContainerView::dismantle(*m_box);
}

bool ShellPane::showsPlaceholder() const {
    return m_placeholder->isVisibleTo(const_cast<ShellPane*>(this));
}

bool ShellPane::isCovered() const {
    return m_cover && m_cover->isVisibleTo(const_cast<ShellPane*>(this));
}

void ShellPane::scheduleRefresh() {
    if (m_refreshPending) return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_refreshPending) refresh();
        },
        Qt::QueuedConnection);
}

void ShellPane::refresh() {
    m_refreshPending = false;
    const std::optional<SessionSummary> session = m_model.tabs.openSession();
    const std::optional<SessionKey> owner = m_model.shells.frontShellOwner();
    const TerminalTheme theme = session ? m_model.running.theme(*session) : TerminalTheme::corvaneLight();
    m_bar->setOwner(owner, theme);

    QPalette shade = m_placeholder->palette();
    shade.setColor(QPalette::Window, placeholderColor(theme));
    // The spinner in the shade's own ink, so that it shows on a dark shade too.
    const ThemeColor ink = theme.shellShade().foreground();
    shade.setColor(QPalette::WindowText, QColor(ink.red, ink.green, ink.blue));
    m_placeholder->setPalette(shade);

    SessionShells* registry = m_model.shells.shells();
    const std::optional<SessionShells::Shell> front =
        registry && owner ? registry->frontShell(*owner) : std::nullopt;
    CorvaneTerminalView* view = front ? registry->terminalView(front->id()) : nullptr;
    if (!view) {
        TerminalContainerView::dismantle(*m_box);
        m_box->hide();
        m_placeholder->show();
        if (m_cover) m_cover->hide();
        return;
    }
    const ExecutionID id = front->id();
    const bool outOfReach = m_model.remoteCovers.shellOverlay(*front).has_value();
    const std::optional<ExecutionID> toFocus = m_model.shells.shellToFocus();
    TerminalContainerView{
        .terminal = view,
        .focuses = toFocus == id,
        .onFocused =
            [shells = QPointer<WindowShells>(&m_model.shells), id] {
                if (shells) shells->shellTookFocus(id);
            },
        .onOpenLink = m_model.windowFiles.linkOpener(id),
        .refusesInput = outOfReach,
        .refusesKeys = false,
        .onRefusedDrop = m_model.windowFiles.dropRefusal(id),
        .machine = front->execution.host.machine(),
    }
        .update(*m_box);
    m_placeholder->hide();
    m_box->show();

    if (outOfReach && session) {
        if (!m_cover || m_coveredFor != session->key()) {
            delete m_cover;
            m_cover =
                m_parts.remoteOverlay ? m_parts.remoteOverlay(*session, m_box->parentWidget()) : nullptr;
            if (!m_cover) m_cover = new ShellBareCover(m_box->parentWidget());
            static_cast<QGridLayout*>(m_box->parentWidget()->layout())->addWidget(m_cover, 0, 0);
            m_coveredFor = session->key();
        }
        m_cover->show();
        m_cover->raise();
    } else if (m_cover) {
        m_cover->hide();
    }
}

} // namespace corvane
