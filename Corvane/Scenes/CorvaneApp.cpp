#include "Corvane/Scenes/CorvaneApp.h"

#include "Corvane/Quitting/QuitGuard.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppStatus/AppUpdates.h"
#include "CorvaneUI/Menus/FileActions.h"
#include "CorvaneUI/Menus/WindowMenuBar.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"
#include "CorvaneUI/Window/WindowFrameKeeper.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <QWindow>

namespace corvane {

// A main window bound to one identity; its close is a request to quit when it is the last one open.
class CorvaneApp::MainWindow final : public QMainWindow {
public:
    MainWindow(CorvaneApp& app, WindowID window)
        : identity(std::move(window))
        , m_app(app) {}

    const WindowID identity;

protected:
    void closeEvent(QCloseEvent* event) override { m_app.closing(*this, event); }

private:
    CorvaneApp& m_app;
};

CorvaneApp::CorvaneApp(Bootstrap::Surroundings surroundings, BootstrapView::RootViewFactory rootView,
                       QObject* parent)
    : QObject(parent)
    , m_surroundings(std::move(surroundings))
    , m_rootView(std::move(rootView))
    , m_quitGuard(std::make_unique<QuitGuard>()) {
    // Closing the last window asks the guard; it never quits on its own.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Dialogs without a title of their own are titled with the program's name, not its file's; the window
    // manager finds the desktop entry by the application identifier.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Corvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.corvane.Corvane"));
    m_quitGuard->beforeTerminate = [this] { terminating(); };
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this, &CorvaneApp::commitData);
    // A quit that Qt itself begins still takes both will-terminate steps; they run once.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (m_bootstrap && m_bootstrap->windows()) m_bootstrap->windows()->applicationWillTerminate();
        m_quitGuard->applicationWillTerminate();
    });
}

CorvaneApp::~CorvaneApp() {
    // The windows' views read the start-up object.
    for (const QPointer<QMainWindow>& window : std::as_const(m_windows))
        delete window.data();
    delete m_settings.data();
    m_bootstrap.reset();
}

Bootstrap& CorvaneApp::bootstrap() {
    if (!m_bootstrap) {
        m_bootstrap = std::make_unique<Bootstrap>(m_surroundings);
        m_bootstrap->setQuitGuard(m_quitGuard.get());
        connect(m_bootstrap.get(), &Bootstrap::windowsChanged, this, &CorvaneApp::registryMade);
        connect(m_bootstrap.get(), &Bootstrap::raiseRequested, this, &CorvaneApp::raiseFront);
        // The settings window fills in as start-up makes what it shows.
        for (const auto made :
             {&Bootstrap::runnerChanged, &Bootstrap::updatesChanged, &Bootstrap::themesChanged,
              &Bootstrap::phoneChanged, &Bootstrap::windowsChanged})
            connect(m_bootstrap.get(), made, this, &CorvaneApp::settingsModelsChanged);
    }
    return *m_bootstrap;
}

void CorvaneApp::start() {
    Bootstrap& startup = bootstrap();
    connect(&startup, &Bootstrap::launchSettled, this, [this](bool goesOn) {
        if (!goesOn) {
            // The copy that runs already has been asked to come forward. Queued: the answer may come before
            // the event loop runs.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
            return;
        }
        if (!std::exchange(m_opened, true)) openWindow(WindowID::primary());
    });
    startup.run();
}

QList<QMainWindow*> CorvaneApp::windows() const {
    QList<QMainWindow*> open;
    for (const QPointer<QMainWindow>& window : m_windows)
        if (window) open.append(window.data());
    return open;
}

QSize CorvaneApp::firstWindowSize(const QRect& available) {
    if (available.isEmpty()) return defaultSize;
    return available.size().boundedTo(defaultSize);
}

QMainWindow* CorvaneApp::openWindow(const WindowID& identity) {
    if (QMainWindow* open = m_windows.value(identity)) {
        open->showNormal();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* window = new MainWindow(*this, identity);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString(title));
    auto* view = new BootstrapView(bootstrap(), identity, m_rootView);
    window->setCentralWidget(view);
    window->setMinimumHeight(minimumHeight);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    window->resize(firstWindowSize(available));
    // Placed by the program rather than the window manager, whose cascade can push it off the screen's
    // bottom; a restored frame replaces this one, and is kept inside the screen too.
    if (!available.isEmpty()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(available.center());
        window->move(WindowFrameKeeper::fittedFrame(frame, available).topLeft());
    }

    // The window's own menus, over its own model once start-up has made the registry.
    window->setMenuBar(new WindowMenuBar(menuParts(), window));
    bindMenus(*window, identity);

    m_windows.insert(identity, window);
    if (m_bootstrap && m_bootstrap->windows()) m_bootstrap->windows()->attach(window, identity);
    window->show();
    // Showing posts each widget's update for later. Taken now, they join the frame the window's exposure
    // paints, rather than asking for a second whole frame just after it, which waits for the display to
    // have taken the first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    return window;
}

SettingsView::Models CorvaneApp::settingsModels() {
    Bootstrap& startup = bootstrap();
    return SettingsView::Models{.settings = &startup.settings(),
                                .planUsage = &startup.planUsage(),
                                .runner = startup.runner(),
                                .updates = startup.updates(),
                                .machines = startup.machines(),
                                .appUpdates = &startup.appUpdates(),
                                .themes = startup.themes(),
                                .phone = startup.phone(),
                                .saving = &startup.settingsSaving()};
}

void CorvaneApp::settingsModelsChanged() {
    if (m_settings) m_settings->setModels(settingsModels());
}

SettingsView* CorvaneApp::openSettings(std::optional<SettingsTab> tab) {
    if (tab) m_settingsTab = *tab;
    if (!m_settings) {
        auto* settings = new SettingsView(settingsModels());
        // A window of the program's own that belongs to a main window (its transient), never a child of it.
        settings->setWindowFlags(Qt::Dialog);
        settings->setAttribute(Qt::WA_DeleteOnClose);
        connect(settings, &SettingsView::tabShown, this,
                [this](SettingsTab shown) { m_settingsTab = shown; });
        m_settings = settings;
        m_settings->showTab(m_settingsTab);
        // Placed by the program over the screen's middle, as the main windows are, inside the screen.
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (const QRect available = screen ? screen->availableGeometry() : QRect(); !available.isEmpty()) {
            QRect frame(QPoint(), settings->size());
            frame.moveCenter(available.center());
            settings->move(WindowFrameKeeper::fittedFrame(frame, available).topLeft());
        }
    }
    m_settings->showTab(m_settingsTab);
    // It belongs to the main window it is opened from: a window manager keeps it over that window and gives
    // it the keyboard, so that opened again it never comes up behind it while the keys go on into the main
    // window.
    QWidget* from = QApplication::activeWindow();
    if (!qobject_cast<QMainWindow*>(from)) from = nullptr;
    if (!from && !windows().isEmpty()) from = windows().last();
    if (from && from->windowHandle()) {
        m_settings->winId();
        if (QWindow* handle = m_settings->windowHandle()) handle->setTransientParent(from->windowHandle());
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
    return m_settings;
}

void CorvaneApp::requestQuit() {
    m_quitGuard->request(QuitGuard::Source::command);
}

void CorvaneApp::stopEverythingAndQuit() {
    m_quitGuard->stopsEverything = true;
    m_quitGuard->request(QuitGuard::Source::command);
    // Whatever became of the request, the flag is never left set.
    m_quitGuard->stopsEverything = false;
}

CorvaneCommands::Parts CorvaneApp::menuParts() {
    // Given only to a copy that looks for updates, so the item is enabled exactly then.
    std::function<void()> checkForUpdates;
    if (bootstrap().appUpdates().canCheck()) {
        const QPointer<AppUpdates> updates(&bootstrap().appUpdates());
        checkForUpdates = [updates] {
            if (updates) updates->checkNow();
        };
    }
    return {
        .quit = [this] { requestQuit(); },
        .stopEverythingAndQuit = [this] { stopEverythingAndQuit(); },
        .openSettings = [this] { openSettings(); },
        .editThemes = [this] { openSettings(SettingsTab::themes); },
        .checkForUpdates = std::move(checkForUpdates),
        .showWelcome = [](const MenuParts& model) { model.welcoming.showWelcome(); },
        .files =
            [](const MenuParts& model, CorvaneCommands::FileCommand command) {
                FileActions::perform(model.windowFiles, command);
            },
        .changes =
            [](const MenuParts& model, CorvaneCommands::ChangesCommand command) {
                FileActions::perform(model.windowFiles, command);
            },
        // Both enumerations carry the text finder's raw values.
        .find =
            [](const MenuParts& model, CorvaneCommands::FindAction action) {
                model.finding.performFind(WindowFind::FindAction(int(action)));
            },
        .undoTarget = [](const MenuParts& model) { return FileActions::undoTarget(model.windowFiles); },
    };
}

void CorvaneApp::bindMenus(QMainWindow& window, const WindowID& identity) {
    auto* bar = qobject_cast<WindowMenuBar*>(window.menuBar());
    WindowRegistry* registry = m_bootstrap ? m_bootstrap->windows() : nullptr;
    if (!bar || !registry) return;
    bar->setWindowOperations(
        CorvaneCommands::WindowOperations::of(registry, [this](const WindowID& other) { openWindow(other); }));
    bar->setModel(&registry->model(identity));
}

void CorvaneApp::registryMade() {
    WindowRegistry* registry = m_bootstrap->windows();
    if (!registry) return;
    for (auto window = m_windows.cbegin(); window != m_windows.cend(); ++window)
        if (window.value()) {
            registry->attach(window.value(), window.key());
            bindMenus(*window.value(), window.key());
        }
    // The windows of the last run that were open besides the main one.
    for (const WindowID& reopening : registry->takeWindowsToReopen())
        openWindow(reopening);
}

void CorvaneApp::terminating() {
    if (m_bootstrap && m_bootstrap->windows()) m_bootstrap->windows()->applicationWillTerminate();
}

void CorvaneApp::closing(MainWindow& window, QCloseEvent* event) {
    const bool last =
        std::none_of(m_windows.cbegin(), m_windows.cend(), [&](const QPointer<QMainWindow>& other) {
            return other && other != &window && other->isVisible();
        });
    if (last && !m_quitGuard->isDecided()) {
        // Closing the last window is a request to quit; the window stays until the answer.
        event->ignore();
        m_quitGuard->request(QuitGuard::Source::lastWindow);
        return;
    }
    event->accept();
    m_windows.remove(window.identity);
    if (m_bootstrap && m_bootstrap->windows()) m_bootstrap->windows()->windowClosed(window.identity);
}

void CorvaneApp::raiseFront() {
    QWidget* front = QApplication::activeWindow();
    if (!front) {
        const QList<QMainWindow*> open = windows();
        if (open.isEmpty()) return;
        front = open.last();
    }
    front->showNormal();
    front->raise();
    front->activateWindow();
}

void CorvaneApp::commitData(QSessionManager& manager) {
    if (!manager.allowsInteraction()) {
        m_quitGuard->request(QuitGuard::Source::silentSessionManager);
        return;
    }
    m_quitGuard->request(QuitGuard::Source::sessionManager);
    manager.release();
    if (!m_quitGuard->isDeciding() && !m_quitGuard->isDecided()) manager.cancel();
}

} // namespace corvane
