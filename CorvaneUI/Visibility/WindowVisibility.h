#pragma once

#include "CorvaneUI/Visibility/ScreenBus.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace corvane {

class ScreenLockObserver;

// Which of the application's windows a person can really see now. A window is seen while its own flag
// says so (open and not covered) and the displays are awake, the screen is unlocked and the login session
// is the active one. Background work asks it to slow down while nothing is seen, and subscribes to its
// changes to catch up when a window comes back into view.
//
// Changes and subscriptions happen on the main thread; `isSeen` and `isAnythingSeen` may be asked from any
// thread. Handlers run on the main thread after the lock has been released, so a handler may ask again.
class WindowVisibility final : public QObject {
    Q_OBJECT

public:
    // A window's effective visibility became `seen`.
    struct Window {
        WindowID window;
        bool seen = false;
        bool operator==(const Window&) const = default;
    };
    // Whether at least one window is effectively seen became `seen`.
    struct Anything {
        bool seen = false;
        bool operator==(const Anything&) const = default;
    };
    using Change = std::variant<Window, Anything>;
    using Handler = std::function<void(const Change&)>;
    using ScreenReader = std::function<ScreenState()>;

    // Screen flags to replace; an absent one is kept.
    struct ScreenUpdate {
        std::optional<bool> asleep;
        std::optional<bool> locked;
        std::optional<bool> inactive;
    };

    // An instance that follows nothing but its windows' own flags: its screen flags stay false unless set.
    WindowVisibility();
    // With `watchesScreens`, reads the screens once through `screens` and then follows the displays'
    // sleep, the screen lock, the login session and the application becoming active over `buses`. An empty
    // reader reads the buses; absent buses are the desktop's.
    WindowVisibility(bool watchesScreens, ScreenReader screens, std::optional<ScreenBuses> buses = std::nullopt);
    ~WindowVisibility() override;

    // The screens' state as the desktop's buses tell it now.
    static ScreenState currentScreens();

    // Main thread.
    void opened(const WindowID& window);
    void closed(const WindowID& window);
    // Ignored for a window that is not open.
    void setSeen(bool seen, const WindowID& window);
    void setScreens(ScreenUpdate update);

    // Any thread.
    bool isSeen(const WindowID& window) const;
    bool isAnythingSeen() const;

    // Main thread. Calls `handler` with every change until `owner` has gone; there is no other way to stop.
    void observe(QObject* owner, Handler handler);

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void loginSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                       const QStringList& invalidated);

private:
    struct Flags {
        QHash<WindowID, bool> windows;
        bool screensAsleep = false;
        bool screenLocked = false;
        bool sessionInactive = false;
    };
    struct Observer {
        QPointer<QObject> owner;
        Handler handler;
    };

    void change(const std::function<void(Flags&)>& mutation);
    static QHash<WindowID, bool> effective(const Flags& flags);
    void watchScreens(const ScreenBuses& buses);
    void rereadScreens();
    void dropDeadObservers();

    mutable std::mutex m_lock;
    Flags m_flags;                    // guarded by m_lock
    std::vector<Observer> m_observers; // main thread
    ScreenReader m_readScreens;
    std::unique_ptr<ScreenLockObserver> m_lockObserver;
};

} // namespace corvane
