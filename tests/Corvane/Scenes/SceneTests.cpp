// The start-up view's states and the windows' requests to quit, offscreen.
#include "Corvane/Quitting/QuitGuard.h"
#include "Corvane/Scenes/BootstrapView.h"
#include "Corvane/Scenes/CorvaneApp.h"
#include "Corvane/Startup/Bootstrap.h"
#include "Corvane/Support/StartupHome.h"
#include "CorvaneUI/AppStatus/InstallationUpdateModel.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Settings/AgentSettingsView.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include "support/Coroutines.h"

#include <QCoro/QCoroTimer>

#include <QGuiApplication>
#include <QAbstractEventDispatcher>
#include <QLabel>
#include <QScreen>
#include <QMainWindow>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::StartupHome;

// isVisibleTo asks whether a label would show if `view` were shown, so this works on a view that
// never is. The first such label with the text decides, and it must be in plain text format: with
// another format, markup within a message could be rendered instead of read.
bool showsText(const QWidget& view, const QString& text) {
    for (const QLabel* label : view.findChildren<QLabel*>())
        if (label->isVisibleTo(&view) && label->text() == text) return label->textFormat() == Qt::PlainText;
    return false;
}

// The start-up is never run here. The states are driven by setting the bootstrap's failure
// directly.
TEST(BootstrapView, ShowsProgressThenTheFailureWithOrWithoutItsSuggestion) {
    StartupHome home;
    Bootstrap bootstrap(home.surroundings());
    BootstrapView view(bootstrap, WindowID::primary(), {});
    EXPECT_EQ(view.state(), BootstrapView::State::progress);
    EXPECT_EQ(BootstrapView::progressText, QStringLiteral("Opening your sessions") + QChar(0x2026));
    EXPECT_TRUE(showsText(view, BootstrapView::progressText));
    EXPECT_GE(view.minimumSizeHint().width(), BootstrapView::minimumContentWidth);

    // A failure with a suggestion, then one without: the title alone.
    const CorvaneError withAdvice = CorvaneError::databaseUnavailable(QStringLiteral("disk full"));
    ASSERT_TRUE(withAdvice.recoverySuggestion());
    // Set through the bindable property, so the view has followed by the next line without a turn
    // of the event loop.
    bootstrap.bindableFailure().setValue(withAdvice);
    EXPECT_EQ(view.state(), BootstrapView::State::failure);
    EXPECT_TRUE(showsText(view, withAdvice.userMessage()));
    EXPECT_TRUE(showsText(view, *withAdvice.recoverySuggestion()));
    EXPECT_EQ(view.failureDescription(), *withAdvice.recoverySuggestion());

    const CorvaneError bare = CorvaneError::invalidName();
    ASSERT_FALSE(bare.recoverySuggestion());
    // Replaces one failure with another. The earlier suggestion must be cleared, not left under
    // the new title.
    bootstrap.bindableFailure().setValue(bare);
    EXPECT_EQ(view.failureTitle(), bare.userMessage());
    EXPECT_TRUE(view.failureDescription().isEmpty());
}

TEST(BootstrapView, ShowsTheRootViewOnceTheRegistryExistsEvenAfterAFailure) {
    StartupHome home;
    Bootstrap bootstrap(home.surroundings());
    QList<const AppModel*> rooted;
    // The root view is made in two steps: this callback gets the model and returns a second
    // function, which makes the widget. `rooted` is filled in the first step, so its size counts
    // how often the making began.
    BootstrapView view(bootstrap, WindowID::primary(), [&](AppModel& model) -> BootstrapView::RootViewStep {
        rooted.append(&model);
        return [](AppModel&) -> QWidget* { return new QLabel(QStringLiteral("the root view")); };
    });
    test::runTask(bootstrap.run(), std::chrono::seconds(60));
    ASSERT_TRUE(bootstrap.windows());
    EXPECT_EQ(view.state(), BootstrapView::State::root);
    EXPECT_EQ(rooted, QList<const AppModel*>{&bootstrap.windows()->model(WindowID::primary())});
    // A failure that arrives once the registry exists must neither hide the root view nor have it
    // made again.
    bootstrap.bindableFailure().setValue(CorvaneError::databaseUnavailable(QStringLiteral("late")));
    EXPECT_EQ(view.state(), BootstrapView::State::root);
    EXPECT_EQ(rooted.size(), 1) << "the root view is made once";
}

// A window that waits has its list read while the sessions left in tmux are taken back, not after: its
// model is made and its list observed by the time the registry is told. A start-up without a window makes
// no model of its own.
TEST(BootstrapView, AWaitingWindowsListIsReadBeforeTheRegistryIsTold) {
    for (const bool withView : {true, false}) {
        SCOPED_TRACE(withView ? "a window waits" : "no window");
        StartupHome home;
        Bootstrap bootstrap(home.surroundings());
        // Left empty until the signal comes, so a signal that never came differs from a registry
        // with zero models, which is the expected result without a window.
        std::optional<qsizetype> modelsAtRegistry;
        std::optional<bool> observingAtRegistry;
        // Connected before the view's own follower, so that it sees what the registry's making left.
        QObject::connect(&bootstrap, &Bootstrap::windowsChanged, [&] {
            const QList<AppModel*> models = bootstrap.windows()->models();
            modelsAtRegistry = models.size();
            // Stays empty when there is no model, which is why it is checked for the run with a
            // view and not for the other.
            if (!models.isEmpty()) observingAtRegistry = models.first()->browser().isObserving();
        });
        std::optional<BootstrapView> view;
        if (withView) view.emplace(bootstrap, WindowID::primary(), BootstrapView::RootViewFactory());
        test::runTask(bootstrap.run(), std::chrono::seconds(60));
        ASSERT_TRUE(bootstrap.windows());
        EXPECT_EQ(modelsAtRegistry, std::optional<qsizetype>(withView ? 1 : 0));
        if (withView) EXPECT_EQ(observingAtRegistry, std::optional(true));
    }
}

// The window's list is what the person waits for: the console and the indexer, which read the index hard,
// begin once it has come, and the view is built in turns of its own after its model started and shown once
// the list is in.
TEST(BootstrapView, TheConsoleAndTheIndexerBeginOnceTheWindowsFirstListCame) {
    StartupHome home;
    auto surroundings = home.surroundings();
    // The indexer callback must be set before the bootstrap is constructed from `surroundings`,
    // yet it needs that bootstrap. It goes through this pointer, which is filled in before the
    // start-up runs.
    Bootstrap* started = nullptr;
    std::optional<bool> answeredAtIndexer;
    // Stands in for the indexer and records, at the moment it is started, whether the window's
    // list has had its first answer.
    surroundings.startIndexer = [&](const CoreServices&) -> QCoro::Task<void> {
        answeredAtIndexer = started->windows()->model(WindowID::primary()).browser().hasAnswered();
        co_return;
    };
    Bootstrap bootstrap(surroundings);
    started = &bootstrap;
    std::optional<bool> observingAtRoot;
    // Whether the list's first page or its rows were in when the root view was shown.
    std::optional<bool> listAtShow;
    // A widget gets ShowToParent when it is shown within its parent, even while the parent is
    // hidden, as the view is here because the test never shows it. Returning false lets the event
    // go on to the widget.
    struct ShowWatch : QObject {
        std::function<void()> shown;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::ShowToParent) shown();
            return false;
        }
    } showWatch;
    // The turns of the event loop, as the main thread's watch counts them, at the registry and at each step.
    int turns = 0;
    const QObject turnWatch;
    // Both ends of a turn raise the counter, so its value is no exact number of turns. Two equal
    // readings mean that neither signal came between them, and a larger one that the event loop
    // moved on. `turnWatch` is declared after `turns`, so the connections end before the counter
    // does.
    for (const auto ended : {&QAbstractEventDispatcher::aboutToBlock, &QAbstractEventDispatcher::awake})
        QObject::connect(QAbstractEventDispatcher::instance(), ended, &turnWatch, [&turns] { ++turns; });
    std::optional<int> registryTurn;
    std::optional<int> firstStepTurn;
    std::optional<int> secondStepTurn;
    BootstrapView view(bootstrap, WindowID::primary(), [&](AppModel& model) -> BootstrapView::RootViewStep {
        firstStepTurn = turns;
        observingAtRoot = model.browser().isObserving();
        return [&](AppModel& same) -> QWidget* {
            secondStepTurn = turns;
            showWatch.shown = [&] {
                // Keeps what held at the first showing; a later one, when the list is in anyway,
                // must not cover up an early one.
                if (!listAtShow) listAtShow = same.browser().hasAnswered() || same.list().drawsPage();
            };
            auto* root = new QLabel(QStringLiteral("the root view"));
            // Installed before the widget is handed over, so the view can't show it unseen.
            root->installEventFilter(&showWatch);
            return root;
        };
    });
    // Starts as true so that the check below fails if the signal never comes.
    bool rootAtRegistry = true;
    // Connected after the view was made, so it reads the state once any slot the view connected in
    // its constructor has run. Building the root view there would be caught.
    QObject::connect(&bootstrap, &Bootstrap::windowsChanged, &view, [&] {
        rootAtRegistry = view.state() == BootstrapView::State::root;
        if (bootstrap.windows() && !registryTurn) registryTurn = turns;
    });
    test::runTask(bootstrap.run(), std::chrono::seconds(60));
    // Guards the dereferences that follow: a step that never ran leaves its turn empty.
    ASSERT_TRUE(registryTurn && firstStepTurn && secondStepTurn);
    EXPECT_LT(*registryTurn, *firstStepTurn) << "the view is begun past the registry's turn";
    EXPECT_LT(*firstStepTurn, *secondStepTurn) << "the view's two shares are made in turns of their own";
    EXPECT_EQ(answeredAtIndexer, std::optional(true));
    // value(0) gives an empty string for an empty list, so missing tasks fail the comparison
    // rather than read out of range.
    EXPECT_EQ(bootstrap.followUpTasks().value(0), QString(Bootstrap::consoleTask));
    EXPECT_EQ(observingAtRoot, std::optional(true)) << "the list is read while the view is built";
    EXPECT_FALSE(rootAtRegistry) << "the view is not built in the registry's turn";
    EXPECT_EQ(view.state(), BootstrapView::State::root);
    EXPECT_EQ(listAtShow, std::optional(true)) << "the view's first frame holds the list";
}

// The window comes up before start-up is done, and the registry made later must hold that same
// window. Opening its identity again returns the existing one.
TEST(CorvaneApp, OpensThePrimaryWindowFirstAtItsSizeAndOnePerIdentity) {
    StartupHome home;
    CorvaneApp app(home.surroundings(), {});
    // Replaced so that a quit reached during the test can't end the test process.
    app.quitGuard().terminate = [] {};
    app.start();
    ASSERT_TRUE(test::runUntil([&] { return app.window(WindowID::primary()) != nullptr; }));
    QMainWindow* first = app.window(WindowID::primary());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Corvane"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Corvane"))
        << "dialogs without a title of their own are titled so";
    EXPECT_EQ(first->minimumHeight(), CorvaneApp::minimumHeight);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(first->frameGeometry().topLeft()))
        << "the new window is placed on its screen";
    EXPECT_EQ(app.openWindow(WindowID::primary()), first) << "an open identity is brought forward";
    EXPECT_EQ(app.windows().size(), 1);
    ASSERT_TRUE(
        test::runUntil([&] { return app.bootstrap().windows() != nullptr; }, std::chrono::seconds(60)));
    EXPECT_EQ(app.bootstrap().windows()->window(WindowID::primary()), first);

    struct Case {
        QRect available;
        QSize size;
    };
    // Width and height are limited separately, to the smaller of 1440 by 900 and the space
    // available. 1920 by 1050 holds the full size, 1280 by 770 cuts both sides, and 1600 by 800
    // cuts the height alone: 1440 by 800.
    for (const Case& c : {Case{{0, 0, 1920, 1050}, {1440, 900}}, Case{{0, 0, 1280, 770}, {1280, 770}},
                          Case{{0, 0, 1600, 800}, {1440, 800}}})
        EXPECT_EQ(CorvaneApp::firstWindowSize(c.available), c.size);
}

// Opened before start-up has made the runner, the settings window fills in as it comes, and keeps the tab
// last shown in the run.
TEST(CorvaneApp, TheSettingsWindowFillsInAndKeepsItsTabForTheRun) {
    StartupHome home;
    home.loginSleeps(1);
    CorvaneApp app(home.surroundings(), {});
    app.quitGuard().terminate = [] {};
    SettingsView* settings = app.openSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(settings->currentTab(), SettingsTab::general);
    // Before `start` there is neither a runner nor an updates model. The window must open without
    // them, with the agent's update row hidden.
    EXPECT_EQ(settings->models().runner, nullptr);
    EXPECT_EQ(settings->models().updates, nullptr);
    settings->showTab(SettingsTab::agents);
    EXPECT_TRUE(settings->agents()->section(ProviderID::codex).updateRow->isHidden());

    app.start();
    ASSERT_TRUE(
        test::runUntil([&] { return app.bootstrap().updates() != nullptr; }, std::chrono::seconds(60)));
    // The updates model must work on the bootstrap's own runner, the one that the settings window
    // is given too.
    EXPECT_EQ(&app.bootstrap().updates()->runner(), app.bootstrap().runner());
    EXPECT_EQ(settings->models().runner, app.bootstrap().runner()) << "filled in without reopening";
    EXPECT_EQ(settings->models().updates, app.bootstrap().updates());
    EXPECT_FALSE(settings->agents()->section(ProviderID::codex).updateRow->isHidden());
    EXPECT_EQ(app.openSettings(), settings) << "brought forward, not made again";

    settings->close();
    ASSERT_TRUE(test::runUntil([&] {
        // Carries out pending deleteLater calls at once, without waiting for an event loop to get
        // to them. Until the closed window is gone, opening the settings could bring it forward,
        // and the next check would say nothing about a remembered tab.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return app.settingsWindow() == nullptr;
    })) << "a closed window goes";
    EXPECT_EQ(app.openSettings()->currentTab(), SettingsTab::agents) << "the tab last shown in this run";
    EXPECT_EQ(app.openSettings(SettingsTab::claudeApp)->currentTab(), SettingsTab::claudeApp);
    EXPECT_EQ(app.openSettings(SettingsTab::remoteComputers)->currentTab(), SettingsTab::general)
        << "a tab that is not there gives way to General";
}

// Goes through both ways a request can leave the call: turned down at once, and accepted with the
// runner still at work. In both the flag must be down when the call returns, or a later plain quit
// would count as one that stops everything.
TEST(CorvaneApp, TheStopEverythingFlagNeverOutlivesItsRequest) {
    StartupHome home;
    CorvaneApp app(home.surroundings(), {});
    QuitGuard& guard = app.quitGuard();
    guard.terminate = [] {};
    bool release = false;
    guard.runner = QuitGuard::Sessions{.quitPrompt = [] { return std::optional<QuitPrompt>(); },
                                       .stopEverythingPrompt =
                                           [](auto) {
                                               // One session named "a" gives the guard something to
                                               // ask about.
                                               return std::optional(StopEverythingPrompt::make(
                                                   {{.name = QStringLiteral("a")}}, 0, false, false, 0));
                                           },
                                       .quit = [&](QuitPrompt::Choice) -> QCoro::Task<bool> {
                                           // Holds the runner in the middle of stopping for as
                                           // long as the test wants. It looks at `release` every
                                           // 10 milliseconds and then answers false, so the
                                           // program stays.
                                           while (!release)
                                               co_await QCoro::sleepFor(std::chrono::milliseconds(10));
                                           co_return false;
                                       }};
    // Cancelled.
    guard.ask = [](auto&&...) { return std::optional(1); };
    // No event loop runs before the two checks, so a refusal has to be settled within this call.
    app.stopEverythingAndQuit();
    EXPECT_FALSE(guard.stopsEverything);
    EXPECT_FALSE(guard.isDeciding());
    // Postponed: the runner is still stopping.
    guard.ask = [](auto&&...) { return std::optional(0); };
    app.stopEverythingAndQuit();
    // The decision is still open although the call has returned, so the flag was lowered without
    // waiting for the runner.
    EXPECT_TRUE(guard.isDeciding());
    EXPECT_FALSE(guard.stopsEverything);
    release = true;
    ASSERT_TRUE(test::runUntil([&] { return !guard.isDeciding(); }));
    EXPECT_FALSE(guard.isDecided()) << "the runner answered that the program stays";
}

TEST(CorvaneApp, ClosingTheLastWindowAsksAndTheWindowStaysUntilTheAnswer) {
    StartupHome home;
    CorvaneApp app(home.surroundings(), {});
    QuitGuard& guard = app.quitGuard();
    int terminated = 0;
    guard.terminate = [&] { ++terminated; };
    // The app isn't started, so the window exists without a registry, and the runner below is set
    // by hand.
    QMainWindow* window = app.openWindow(WindowID::primary());
    guard.runner = QuitGuard::Sessions{
        .quitPrompt = [] { return QuitPrompt::make({{.name = QStringLiteral("a")}}, std::nullopt, 0, {}); },
        .stopEverythingPrompt = [](auto) { return std::optional<StopEverythingPrompt>(); },
        .quit = [](QuitPrompt::Choice) -> QCoro::Task<bool> { co_return true; }};
    int asked = 0;
    guard.ask = [&](auto&&...) {
        ++asked;
        // No button at all counts as a refusal, so the close is turned down.
        return std::optional<int>();
    };
    EXPECT_FALSE(window->close()) << "cancelled: the window stays open";
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(app.window(WindowID::primary()));
    guard.ask = [&](auto&&...) {
        ++asked;
        return std::optional(0);
    };
    // The result isn't checked, since the runner answers through a coroutine. The test waits for
    // the decision instead.
    window->close();
    ASSERT_TRUE(test::runUntil([&] { return guard.isDecided(); }));
    EXPECT_EQ(terminated, 1);
    // One question for each of the two closes so far; the close below must not add a third.
    EXPECT_EQ(asked, 2);
    // Once the quit is decided, the window's close is no request.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace corvane
