#pragma once

// Small stand-ins for the desktop's screen saver and the login manager with one login session, served from
// a thread of their own so that the code under test may call them synchronously from the main thread.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace corvane::test {

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    std::atomic<bool> active = false;

public Q_SLOTS:
    bool GetActive() const { return active; }
};

class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    std::atomic<int> sessionLookups = 0;

public Q_SLOTS:
    QDBusObjectPath GetSession(const QString&);
};

class FakeLoginSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ isActive)
    Q_PROPERTY(bool LockedHint READ isLockedHint)

public:
    bool isActive() const { return active; }
    bool isLockedHint() const { return lockedHint; }
    std::atomic<bool> active = true;
    std::atomic<bool> lockedHint = false;
};

class FakeScreenServices {
public:
    struct Options {
        bool screenSaver = true;
        bool screenSaverActive = false;
        bool login = true;
        bool lockedHint = false;
    };
    static constexpr auto sessionPath = "/org/freedesktop/login1/session/_1";

    FakeScreenServices(QDBusConnection bus, Options options);
    ~FakeScreenServices();
    FakeScreenServices(const FakeScreenServices&) = delete;
    FakeScreenServices& operator=(const FakeScreenServices&) = delete;

    // Each sends the signal the real service sends when that happens.
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool sleeping);
    void lockSession();
    void unlockSession();
    void sessionActiveChanged(bool active);
    // Changes the lock hint without a signal.
    void setLockedHint(bool locked) { m_session->lockedHint = locked; }

private:
    void send(const QString& path, const QString& interface, const QString& name, const QVariantList& arguments);

    QDBusConnection m_bus;
    QThread m_thread;
    std::unique_ptr<FakeScreenSaver> m_screenSaver;
    std::unique_ptr<FakeLoginManager> m_manager;
    std::unique_ptr<FakeLoginSession> m_session;
};

// Hears one signal on a connection, as the code under test hears it there; signals on one connection
// arrive in the order they were sent.
class BusSignalSpy : public QObject {
    Q_OBJECT

public:
    explicit BusSignalSpy(std::function<void(bool)> heard)
        : m_heard(std::move(heard)) {}

public Q_SLOTS:
    void hear(bool value) { m_heard(value); }

private:
    std::function<void(bool)> m_heard;
};

} // namespace corvane::test
