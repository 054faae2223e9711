/*
 * Puts the fake screen saver and login manager on the bus and plays their signals. The constructor
 * sets up the services chosen in the options and moves their objects to `m_thread`, where incoming
 * D-Bus calls are answered. The signal methods run on the caller's thread, and those with state to
 * change store it in an atomic field before they send.
 */
#include "FakeScreenServices.h"

#include <QDBusMessage>

namespace corvane::test {

QDBusObjectPath FakeLoginManager::GetSession(const QString&) {
    // Runs on the service thread, hence the atomic counter; whatever is asked for, the answer is
    // the one fake session.
    ++sessionLookups;
    return QDBusObjectPath(FakeScreenServices::sessionPath);
}

FakeScreenServices::FakeScreenServices(QDBusConnection bus, Options options)
    : m_bus(std::move(bus)) {
    m_thread.start();
    constexpr auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
    if (options.screenSaver) {
        m_screenSaver = std::make_unique<FakeScreenSaver>();
        m_screenSaver->active = options.screenSaverActive;
        m_screenSaver->moveToThread(&m_thread);
        // The object goes up before the name, so a client that sees the service appear also finds
        // its object.
        m_bus.registerObject("/org/freedesktop/ScreenSaver", m_screenSaver.get(), exported);
        m_bus.registerService("org.freedesktop.ScreenSaver");
    }
    if (options.login) {
        m_manager = std::make_unique<FakeLoginManager>();
        m_session = std::make_unique<FakeLoginSession>();
        m_session->lockedHint = options.lockedHint;
        m_manager->moveToThread(&m_thread);
        m_session->moveToThread(&m_thread);
        m_bus.registerObject("/org/freedesktop/login1", m_manager.get(), exported);
        m_bus.registerObject(sessionPath, m_session.get(), exported);
        m_bus.registerService("org.freedesktop.login1");
    }
}

// Names and objects leave the bus before the thread stops, so no new call is routed to a stopped
// thread. The objects themselves are deleted after `wait()`, when the members are destroyed.
FakeScreenServices::~FakeScreenServices() {
    m_bus.unregisterService("org.freedesktop.ScreenSaver");
    m_bus.unregisterService("org.freedesktop.login1");
    m_bus.unregisterObject("/org/freedesktop/ScreenSaver");
    m_bus.unregisterObject("/org/freedesktop/login1");
    m_bus.unregisterObject(sessionPath);
    m_thread.quit();
    m_thread.wait();
}

void FakeScreenServices::send(const QString& path, const QString& interface, const QString& name,
                              const QVariantList& arguments) {
    auto signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    // Broadcast without waiting for anyone to receive it, so tests have to wait for the effect.
    m_bus.send(signal);
}

void FakeScreenServices::screenSaverActiveChanged(bool active) {
    // Needs the `screenSaver` option, since the pointer is null without it. The state changes
    // first, so a client that answers the signal with `GetActive` reads the new value.
    m_screenSaver->active = active;
    send("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {active});
}

void FakeScreenServices::prepareForSleep(bool sleeping) {
    send("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {sleeping});
}

void FakeScreenServices::lockSession() {
    m_session->lockedHint = true;
    send(sessionPath, "org.freedesktop.login1.Session", "Lock", {});
}

void FakeScreenServices::unlockSession() {
    m_session->lockedHint = false;
    send(sessionPath, "org.freedesktop.login1.Session", "Unlock", {});
}

void FakeScreenServices::sessionActiveChanged(bool active) {
    m_session->active = active;
    // The new value travels in the map, and the empty list names no invalidated properties. The
    // lock hint is not included, so a client has to read it for itself.
    send(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
         {QStringLiteral("org.freedesktop.login1.Session"), QVariantMap{{"Active", active}}, QStringList()});
}

} // namespace corvane::test
