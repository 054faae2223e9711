/*
 * Starts the daemon and reads the address it prints, which connect then uses; the address stays
 * empty if the start fails, and isRunning goes by that alone.
 */
#include "PrivateBus.h"

#include <QUuid>

namespace corvane::test {

PrivateBus::PrivateBus() {
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the direct child that the destructor terminates;
    // descriptor 1 is its standard output, where readLine finds the address.
    m_daemon.setArguments({"--session", "--nofork", "--nopidfile", "--print-address=1"});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(10000)) return;
    while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running) m_daemon.waitForReadyRead(10000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    // The connections are closed first, while the daemon can still be running.
    for (const auto& name : m_connections) QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(10000);
    }
}

QDBusConnection PrivateBus::connect(const QString& name) {
    // Connections are shared by name in the whole process: each bus gets names of its own.
    const auto unique = name + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_connections.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}

} // namespace corvane::test
