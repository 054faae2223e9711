#include "CorvaneUI/Workspace/WelcomePane.h"

#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Calls `changed` on every change of what the welcome reads of the window model.
void followWelcomeInputs(AppModel& app, QObject* owner, const std::function<void()>& changed) {
    QObject::connect(&app.browser(), &SessionBrowserModel::rowsChanged, owner, changed);
    QObject::connect(&app.browser(), &SessionBrowserModel::groupsChanged, owner, changed);
    QObject::connect(&app.indexStatus(), &IndexStatus::hasSettledChanged, owner, changed);
    QObject::connect(&app.layout(), &WindowLayout::sidebarVisibleChanged, owner, changed);
    QObject::connect(&app, &AppModel::phoneConsoleChanged, owner, changed);
    QObject::connect(&app.list(), &ListPresentation::machinesChanged, owner, changed);
    QObject::connect(&app.list(), &ListPresentation::settledTiersChanged, owner, changed);
    QObject::connect(&app.list(), &ListPresentation::openEarlierChanged, owner, changed);
    WelcomeState& welcome = app.welcome();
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

WelcomeView::Facts WelcomePane::facts(const AppModel& app, bool isSheet) {
    const std::optional<SessionSummary> target = app.welcomeContinueTarget();
    const std::optional<AppModel::PhoneConsoleState> phone = app.phoneConsole();
    return WelcomeView::Facts{
        .presentation = app.welcomePresentation(),
        .isSheet = isSheet,
        .sidebarVisible = app.layout().sidebarVisible(),
        .sessionsOutlive = app.welcomeSessionsOutliveTheApp(),
        .continueName = target ? std::optional<QString>(target->displayName()) : std::nullopt,
        .phoneName = phone ? phone->runningName : std::nullopt,
        .hasOtherComputers = !app.list().filterableMachines().isEmpty(),
        .newSessionKey = CommandKeys::text(CommandKeys::newSession()),
    };
}

WelcomeListNote::Facts WelcomePane::listNoteFacts(const AppModel& app) {
    const WelcomePresentation presentation = app.welcomePresentation();
    const qsizetype sessions =
        presentation.stage.kind == WelcomePresentation::Stage::Kind::found ? presentation.stage.sessions : 0;
    return WelcomeListNote::Facts{.sessions = sessions,
                                  .providers = presentation.listedProviders,
                                  .listFoldsSomething = app.list().listFoldsSomething()};
}

WelcomePane::WelcomePane(AppModel& app, QWidget* parent, bool isSheet)
    : QWidget(parent)
    , m_app(app)
    , m_isSheet(isSheet) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QPointer<AppModel> model(&app);
    m_view = new WelcomeView(facts(app, isSheet),
                             WelcomeView::Actions{
                                 .resumeLast =
                                     [model] {
                                         if (!model) return;
                                         if (const std::optional<SessionSummary> target =
                                                 model->welcomeContinueTarget())
                                             model->actions().resume(*target);
                                     },
                                 .newSession =
                                     [model] {
                                         // With no folder set beforehand.
                                         if (!model) return;
                                         model->setNewSessionMachine(std::nullopt);
                                         model->setNewSessionDirectory(std::nullopt);
                                         model->setNewSessionProject(std::nullopt);
                                         model->setNewSessionVisible(true);
                                     },
                                 // The settings window is not part of the program yet.
                                 .openSettings = [] {},
                                 .done = [this] { Q_EMIT doneClicked(); },
                             },
                             this);
    layout->addWidget(m_view);
    followWelcomeInputs(app, this, [this] { scheduleRefresh(); });
}

void WelcomePane::scheduleRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void WelcomePane::refresh() {
    m_refreshQueued = false;
    m_view->setFacts(facts(m_app, m_isSheet));
}

QWidget* WelcomePane::makeListNote(AppModel& app, QWidget* parent) {
    const QPointer<AppModel> model(&app);
    auto* note = new WelcomeListNote(
        listNoteFacts(app),
        [model] {
            if (model) model->welcome().dismissListNote();
        },
        parent);
    note->setVisible(app.showsWelcomeListNote());
    auto queued = std::make_shared<bool>(false);
    followWelcomeInputs(app, note, [note, model, queued] {
        if (*queued) return;
        *queued = true;
        QMetaObject::invokeMethod(
            note,
            [note, model, queued] {
                *queued = false;
                if (!model) return;
                note->setFacts(listNoteFacts(*model));
                note->setVisible(model->showsWelcomeListNote());
            },
            Qt::QueuedConnection);
    });
    return note;
}

WelcomeSheet::WelcomeSheet(AppModel& app, QWidget* parent)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Welcome to Corvane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pane = new WelcomePane(app, this, true);
    layout->addWidget(m_pane);
    resize(620, 680);
    connect(m_pane, &WelcomePane::doneClicked, this, &QDialog::accept);
    const QPointer<AppModel> model(&app);
    connect(this, &QDialog::finished, this, [model] {
        if (model) model->setWelcomeSheetVisible(false);
    });
}

} // namespace corvane
