#include "Corvane/Scenes/BootstrapView.h"

#include "Corvane/Startup/Bootstrap.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Root/RootModel.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

const QString BootstrapView::progressText = QStringLiteral("Opening your sessions\u2026");

namespace {

// A column of the given widgets, at least `width` wide, centred in a widget that fills the window.
QWidget* centred(const QList<QWidget*>& items, int width) {
    auto* area = new QWidget;
    auto* outer = new QVBoxLayout(area);
    outer->addStretch(1);
    auto* column = new QWidget(area);
    column->setMinimumWidth(width);
    auto* inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(10);
    for (QWidget* item : items)
        inner->addWidget(item, 0, Qt::AlignHCenter);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return area;
}

QLabel* plainLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

BootstrapView::BootstrapView(Bootstrap& bootstrap, WindowID window, RootViewFactory rootView, QWidget* parent)
    : QWidget(parent)
    , m_bootstrap(bootstrap)
    , m_window(std::move(window))
    , m_rootView(std::move(rootView)) {
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_progress = makeProgress();
    m_stack->addWidget(m_progress);
    m_bootstrap.expectWindow(m_window);
    connect(&m_bootstrap, &Bootstrap::windowsChanged, this, &BootstrapView::follow);
    connect(&m_bootstrap, &Bootstrap::failureChanged, this, &BootstrapView::follow);
    follow();
}

BootstrapView::~BootstrapView() {
    // A root view built in the turn before this view went was never put in its stack.
    if (m_root && !m_root->parent()) delete m_root;
}

void BootstrapView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first window to appear starts start-up; later ones find it under way or done.
    if (!std::exchange(m_started, true)) m_bootstrap.run();
}

void BootstrapView::follow() {
    if (m_bootstrap.windows()) {
        if (m_state == State::root || m_rootComing) return;
        // The model starts at once, so that its lists are read while the view is built. The view is built
        // in two turns of its own, past what the registry's turn queued (the menus, the model's first reads),
        // put in hidden in the next, and shown once the list draws what it keeps, so that no one turn of the
        // main thread holds two of these and the view's first frame is the one that stays.
        m_rootComing = true;
        startWindowModel(m_bootstrap.windows()->model(m_window));
        later([this] {
            later([this] {
                beginRoot();
                later([this] {
                    m_root = makeRoot();
                    later([this] {
                        if (m_root) m_stack->addWidget(m_root);
                        showRootWithList();
                    });
                });
            });
        });
        return;
    }
    if (const std::optional<CorvaneError> failure = m_bootstrap.failure()) {
        if (!m_failure) {
            m_failure = makeFailure();
            m_stack->addWidget(m_failure);
        }
        m_failureTitle->setText(failure->userMessage());
        const std::optional<QString> suggestion = failure->recoverySuggestion();
        m_failureDescription->setText(suggestion.value_or(QString()));
        m_failureDescription->setVisible(suggestion.has_value());
        m_stack->setCurrentWidget(m_failure);
        m_state = State::failure;
        return;
    }
    m_stack->setCurrentWidget(m_progress);
    m_state = State::progress;
}

QWidget* BootstrapView::makeProgress() {
    auto* spinner = new Spinner(32);
    spinner->setObjectName(QStringLiteral("progressSpinner"));
    QWidget* area = centred({spinner, plainLabel(progressText)}, minimumContentWidth);
    area->setObjectName(QStringLiteral("progress"));
    return area;
}

QWidget* BootstrapView::makeFailure() {
    auto* symbol = new QLabel;
    const int side = 48;
    symbol->setPixmap(SymbolIcons::icon(QString(failureSymbol), palette().color(QPalette::WindowText), side)
                          .pixmap(side, side));
    m_failureTitle = plainLabel({});
    QFont bold = m_failureTitle->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    m_failureTitle->setFont(bold);
    m_failureTitle->setWordWrap(true);
    m_failureDescription = plainLabel({});
    m_failureDescription->setWordWrap(true);
    QWidget* area = centred({symbol, m_failureTitle, m_failureDescription}, minimumContentWidth);
    area->setObjectName(QStringLiteral("failure"));
    return area;
}

void BootstrapView::later(std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void BootstrapView::showRootWithList() {
    WindowRegistry* windows = m_bootstrap.windows();
    if (!windows) {
        showRoot();
        return;
    }
    AppModel& model = windows->model(m_window);
    // The first frame is the one that stays: the list with its Earlier rows where they will be, unfolded
    // as the restored state and the welcome leave it, and the window's restored front session rather than
    // the overview of its adopted sessions.
    const auto ready = [&model] {
        const bool listIn = !model.browser().isObserving() || model.list().drawsSettledList();
        return listIn && model.record().hasRestored() &&
               model.welcoming().welcomePane() != WindowWelcome::WelcomePane::waiting;
    };
    if (ready()) {
        // The list view takes what came in a queued refresh: shown after it, the view's first frame holds it.
        later([this] { showRoot(); });
        return;
    }
    // Once all of it is in; the connections go with it, and a second is nothing to the root shown.
    auto* waiting = new QObject(this);
    const auto done = [this, waiting] {
        waiting->deleteLater();
        later([this] { showRoot(); });
    };
    const auto check = [ready, done] {
        if (ready()) done();
    };
    connect(&model.browser(), &SessionBrowserModel::answered, waiting, check);
    connect(&model.list(), &ListPresentation::pageChanged, waiting, check);
    connect(&model.list(), &ListPresentation::tiersSettled, waiting, check);
    // Whether a page fills the screen depends on the folders it draws open.
    connect(&model.list(), &ListPresentation::welcomeOpenedGroupsChanged, waiting, check);
    connect(&model.list(), &ListPresentation::groupFoldsChanged, waiting, check);
    connect(&model.record(), &WindowRecord::hasRestoredChanged, waiting, check);
    connect(&model.welcoming().welcome(), &WelcomeState::isDecidedChanged, waiting, check);
    connect(&model.welcoming().welcome(), &WelcomeState::hasFinishedChanged, waiting, check);
    // A list slow to come leaves the window no longer behind the progress view than start-up waits for it.
    QTimer::singleShot(Bootstrap::firstListWait, waiting, done);
}

void BootstrapView::showRoot() {
    if (m_state == State::root || !m_root) return;
    // The layouts the root's widgets ask for as they first show are done before the window draws again,
    // so that no frame holds them half laid out (a list at half its height, a scroll bar that goes).
    QWidget* window = this->window();
    window->setUpdatesEnabled(false);
    m_stack->setCurrentWidget(m_root);
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->setUpdatesEnabled(true);
    m_state = State::root;
    m_rootComing = false;
}

void BootstrapView::beginRoot() {
    if (m_rootView) m_rootStep = m_rootView(m_bootstrap.windows()->model(m_window));
}

QWidget* BootstrapView::makeRoot() {
    AppModel& model = m_bootstrap.windows()->model(m_window);
    // What the first share made goes with the step once it is taken, or unused with it.
    const RootViewStep step = std::exchange(m_rootStep, nullptr);
    QWidget* root = step ? step(model) : nullptr;
    if (!root) {
        // Until the window shell's root view exists, the window's own colour.
        root = new QWidget;
        root->setAutoFillBackground(true);
    }
    root->setObjectName(QStringLiteral("root"));
    return root;
}

QString BootstrapView::failureTitle() const {
    return m_state == State::failure ? m_failureTitle->text() : QString();
}

QString BootstrapView::failureDescription() const {
    return m_state == State::failure && m_failureDescription->isVisibleTo(m_failure)
               ? m_failureDescription->text()
               : QString();
}

} // namespace corvane
