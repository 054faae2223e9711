#pragma once

#include "Corvane/Scenes/BootstrapView.h"
#include "Corvane/Startup/Bootstrap.h"
#include "CorvaneUI/Menus/CorvaneCommands.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QHash>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <memory>

class QSessionManager;

namespace corvane {

class QuitGuard;

// The program's windows: one main window per window identity, each showing the start-up view, the settings
// window, and the requests to quit that reach the quit guard (the Quit command, the last window's close, the
// session manager, the stop-everything command). It owns the one start-up object, made on first use, and
// the quit guard. Main thread; needs a QApplication.
class CorvaneApp final : public QObject {
    Q_OBJECT

public:
    static constexpr QLatin1StringView title{"Corvane"};
    static constexpr QSize defaultSize{1440, 900};
    static constexpr int minimumHeight = 400;

    CorvaneApp(Bootstrap::Surroundings surroundings, BootstrapView::RootViewFactory rootView,
               QObject* parent = nullptr);
    ~CorvaneApp() override;

    // Made on first use; the same object for the life of the program.
    Bootstrap& bootstrap();
    QuitGuard& quitGuard() const { return *m_quitGuard; }

    // Settles the launch: when this copy goes on, opens the first window and starts start-up; when another
    // copy runs, ends the event loop with status 0 once that copy has been asked to come forward.
    void start();

    // The window group's open action: opens the identity's window, or brings it forward.
    QMainWindow* openWindow(const WindowID& window);
    QMainWindow* window(const WindowID& window) const { return m_windows.value(window); }
    QList<QMainWindow*> windows() const;
    // Opens the settings window at the tab, or brings it forward; without one, at the tab last shown in this
    // run (General at first).
    SettingsView* openSettings(std::optional<SettingsTab> tab = std::nullopt);
    SettingsView* settingsWindow() const { return m_settings; }

    // The menus' requests.
    void requestQuit();
    void stopEverythingAndQuit();

    // The first window's size: the default when the screen's available area holds it, else that area.
    static QSize firstWindowSize(const QRect& available);

private:
    class MainWindow;

    // The quit is decided: windows keep their places, then the event loop ends.
    void terminating();
    void registryMade();
    // What the menus ask of the program.
    CorvaneCommands::Parts menuParts();
    // The window's menus act on its model once the registry exists.
    void bindMenus(QMainWindow& window, const WindowID& identity);
    void closing(MainWindow& window, QCloseEvent* event);
    void raiseFront();
    void commitData(QSessionManager& manager);

    Bootstrap::Surroundings m_surroundings;
    BootstrapView::RootViewFactory m_rootView;
    std::unique_ptr<QuitGuard> m_quitGuard;
    std::unique_ptr<Bootstrap> m_bootstrap;
    QHash<WindowID, QPointer<QMainWindow>> m_windows;
    // What start-up has made so far, for the settings window.
    SettingsView::Models settingsModels();
    void settingsModelsChanged();

    QPointer<SettingsView> m_settings;
    SettingsTab m_settingsTab = SettingsTab::general;
    bool m_opened = false;
};

} // namespace corvane
