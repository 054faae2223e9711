#pragma once

// The D-Bus services the screen's state is read from: the screen saver on the session bus, and the login
// manager with this program's login session on the system bus.

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace corvane {

namespace screenbus {
inline constexpr auto screenSaverService = "org.freedesktop.ScreenSaver";
inline constexpr auto screenSaverPath = "/org/freedesktop/ScreenSaver";
inline constexpr auto screenSaverInterface = "org.freedesktop.ScreenSaver";
inline constexpr auto loginService = "org.freedesktop.login1";
inline constexpr auto loginManagerPath = "/org/freedesktop/login1";
inline constexpr auto loginManagerInterface = "org.freedesktop.login1.Manager";
inline constexpr auto loginSessionInterface = "org.freedesktop.login1.Session";
inline constexpr auto propertiesInterface = "org.freedesktop.DBus.Properties";
} // namespace screenbus

// What the screen's state is read from. Either bus may be unconnected: nothing read from it is ever
// asleep, locked or inactive.
struct ScreenBuses {
    QDBusConnection session;
    QDBusConnection system;

    // The desktop's session bus and the system bus.
    static ScreenBuses standard();
};

// Whether the displays sleep and the screen is locked.
struct ScreenState {
    bool asleep = false;
    bool locked = false;
    bool operator==(const ScreenState&) const = default;
};

// The object path of this program's login session on `system`; empty when the login manager does not answer.
QString loginSessionPath(const QDBusConnection& system);

// Whether a screen saver answers on `session`: then its lock state is the one to follow.
bool hasScreenSaver(const QDBusConnection& session);

// The screen saver's answer to whether it is active; none when it does not answer.
std::optional<bool> screenSaverActive(const QDBusConnection& session);

// The login session's lock hint; none when the session or its property cannot be read.
std::optional<bool> loginSessionLocked(const QDBusConnection& system, const QString& loginSession);

// The displays' and the lock's state now. A monitor's own power saving has no signal that every desktop
// gives, so the displays read as awake; the lock is the screen saver's, else the login session's lock hint,
// else not locked.
ScreenState readScreenState(const ScreenBuses& buses, const QString& loginSession);

} // namespace corvane
