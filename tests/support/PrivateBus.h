#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace corvane::test {

// A `dbus-daemon --session` of the test's own, ended when this goes, with a connection to it that the test
// hands to the code under test as both its session and its system bus.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    // A connection of its own under `name`, which this bus closes when it goes.
    QDBusConnection connect(const QString& name);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace corvane::test
