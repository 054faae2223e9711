/*
 * Keeps the welcome and the session list's note in step with a window model. Static functions turn
 * the model's present state into plain facts, which the widgets take whole. Signals from the
 * model's parts lead to one callback, which queues a single redraw on the event loop, and that
 * redraw reads everything afresh. Clicks that change the model go the other way, through closures
 * that first check it still exists. The sheet is a dialog around a pane and reports its closing to
 * the model.
 */
#include "CorvaneUI/Workspace/WelcomePane.h"

#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Calls `changed` on every change of what the welcome reads of the window model.
void followWelcomeInputs(const WorkspaceModel& app, QObject* owner, const std::function<void()>& changed) {
    // Each connection stores its own copy of `changed` and ends when `owner` is destroyed.
    // Anything new that the facts read needs its change signal here, or the welcome goes on
    // showing the old value.
    QObject::connect(&app.browser, &SessionBrowserModel::rowsChanged, owner, changed);
    QObject::connect(&app.browser, &SessionBrowserModel::groupsChanged, owner, changed);
    QObject::connect(&app.indexStatus, &IndexStatus::hasSettledChanged, owner, changed);
    QObject::connect(&app.layout, &WindowLayout::sidebarVisibleChanged, owner, changed);
    QObject::connect(&app.welcoming, &WindowWelcome::phoneConsoleChanged, owner, changed);
    QObject::connect(&app.welcoming, &WindowWelcome::copiesChanged, owner, changed);
    QObject::connect(&app.welcoming, &WindowWelcome::settledCountChanged, owner, changed);
    QObject::connect(&app.list, &ListPresentation::machinesChanged, owner, changed);
    QObject::connect(&app.list, &ListPresentation::settledTiersChanged, owner, changed);
    QObject::connect(&app.list, &ListPresentation::openEarlierChanged, owner, changed);
    WelcomeState& welcome = app.welcoming.welcome();
    for (const auto signal : {&WelcomeState::hasFinishedChanged, &WelcomeState::isDecidedChanged,
                              &WelcomeState::isListNoteDismissedChanged})
        QObject::connect(&welcome, signal, owner, changed);
    if (SessionRunner* runner = app.runner()) {
        for (const auto signal :
             {&SessionRunner::availabilityChanged, &SessionRunner::updatingChanged,
              &SessionRunner::runningElsewhereChanged, &SessionRunner::hostingNoticeChanged})
            QObject::connect(runner, signal, owner, changed);
    }
}

} // namespace

WelcomeView::Facts WelcomePane::facts(const WorkspaceModel& app, bool isSheet) {
    const std::optional<SessionSummary> target = app.welcoming.welcomeContinueTarget();
    // The name ends up none both without a console and with one that has no running name, since
    // `runningName` is itself optional.
    const std::optional<WindowWelcome::PhoneConsoleState> phone = app.welcoming.phoneConsole();
    return WelcomeView::Facts{
        .presentation = app.welcoming.welcomePresentation(),
        .isSheet = isSheet,
        .sidebarVisible = app.layout.sidebarVisible(),
        .sessionsOutlive = app.welcoming.welcomeSessionsOutliveTheApp(),
        .continueName = target ? std::optional<QString>(target->displayName()) : std::nullopt,
        .phoneName = phone ? phone->runningName : std::nullopt,
        .hasOtherComputers = !app.list.filterableMachines().isEmpty(),
        .newSessionKey = CommandKeys::text(CommandKeys::newSession()),
    };
}

WelcomeListNote::Facts WelcomePane::listNoteFacts(const WorkspaceModel& app) {
    const WelcomePresentation presentation = app.welcoming.welcomePresentation();
    // The count is taken only in the `found` stage: 12 sessions found give 12, and another stage
    // gives 0 whatever its `sessions` holds.
    const qsizetype sessions =
        presentation.stage.kind == WelcomePresentation::Stage::Kind::found ? presentation.stage.sessions : 0;
    return WelcomeListNote::Facts{.sessions = sessions,
                                  .providers = presentation.listedProviders,
                                  .listFoldsSomething = app.list.listFoldsSomething()};
}

// `m_app` copies the struct, but its reference members still name the window's own parts, so the
// pane sees later changes without keeping those parts alive.
WelcomePane::WelcomePane(const WorkspaceModel& app, QWidget* parent, bool isSheet,
                         std::function<void()> openSettings)
    : QWidget(parent)
    , m_app(app)
    , m_isSheet(isSheet) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Becomes null when the welcome part is destroyed. The references in a copied `app` cannot
    // tell that, so the closures test this pointer first.
    const QPointer<WindowWelcome> model(&app.welcoming);
    m_view = new WelcomeView(facts(app, isSheet),
                             WelcomeView::Actions{
                                 .resumeLast =
                                     [model, app] {
                                         if (!model) return;
                                         // Asked again at the click, so the session resumed is the
                                         // one that fits now, not the one last drawn; none does
                                         // nothing.
                                         if (const std::optional<SessionSummary> target =
                                                 app.welcoming.welcomeContinueTarget())
                                             app.actions.resume(*target);
                                     },
                                 .newSession =
                                     [model, app] {
                                         // With no folder set beforehand.
                                         if (!model) return;
                                         // All three presets are emptied before the visible flag
                                         // is set, so whatever reacts to that flag does not find
                                         // values from an earlier request.
                                         app.newSessions.setNewSessionMachine(std::nullopt);
                                         app.newSessions.setNewSessionDirectory(std::nullopt);
                                         app.newSessions.setNewSessionProject(std::nullopt);
                                         app.newSessions.setNewSessionVisible(true);
                                     },
                                 .openSettings =
                                     [openSettings = std::move(openSettings)] {
                                         if (openSettings) openSettings();
                                     },
                                 .done = [this] { Q_EMIT doneClicked(); },
                             },
                             this);
    layout->addWidget(m_view);
    followWelcomeInputs(app, this, [this] { scheduleRefresh(); });
}

// Folds a burst into one redraw: if rows, groups and tiers change together, the first call queues
// `refresh` and the other two return. With `this` as context, the queued call is dropped if the
// pane is destroyed first.
void WelcomePane::scheduleRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void WelcomePane::refresh() {
    // Cleared before the facts are read, so a change signalled during `setFacts` queues another
    // redraw instead of being lost.
    m_refreshQueued = false;
    m_view->setFacts(facts(m_app, m_isSheet));
}

QWidget* WelcomePane::makeListNote(const WorkspaceModel& app, QWidget* parent) {
    const QPointer<WindowWelcome> model(&app.welcoming);
    auto* note = new WelcomeListNote(
        listNoteFacts(app),
        [model, app] {
            if (model) app.welcoming.welcome().dismissListNote();
        },
        parent);
    note->setVisible(app.welcoming.showsWelcomeListNote());
    // Shared because every connection gets its own copy of the closure: a plain captured bool
    // would be one flag per signal, and a burst would queue several updates.
    auto queued = std::make_shared<bool>(false);
    followWelcomeInputs(app, note, [note, model, app, queued] {
        if (*queued) return;
        *queued = true;
        QMetaObject::invokeMethod(
            note,
            [note, model, app, queued] {
                *queued = false;
                // Tested here and not when queueing, since the model can go in between.
                if (!model) return;
                note->setFacts(listNoteFacts(app));
                note->setVisible(app.welcoming.showsWelcomeListNote());
            },
            Qt::QueuedConnection);
    });
    return note;
}

WelcomeSheet::WelcomeSheet(const WorkspaceModel& app, QWidget* parent, std::function<void()> openSettings)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Welcome to Corvane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pane = new WelcomePane(app, this, true, std::move(openSettings));
    layout->addWidget(m_pane);
    resize(620, 680);
    connect(m_pane, &WelcomePane::doneClicked, this, &QDialog::accept);
    const QPointer<WindowWelcome> model(&app.welcoming);
    // `finished` follows reject as well as accept, so Done, Escape and the close button all clear
    // the visible flag in the model.
    connect(this, &QDialog::finished, this, [model, app] {
        if (model) app.welcoming.setWelcomeSheetVisible(false);
    });
}

} // namespace corvane
