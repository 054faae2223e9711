#include "support/screen/PrivateXServer.h"

namespace corvane::test {

PrivateXServer::PrivateXServer(QSize size, int depth) {
    // The server writes the display number it chose to the descriptor given, here its standard output,
    // once it accepts connections: no guessed number, no lock file race with other tests.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x%3").arg(size.width()).arg(size.height()).arg(depth),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(10000)) return;
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running) m_server.waitForReadyRead(10000);
    bool number = false;
    const int display = m_server.readLine().trimmed().toInt(&number);
    if (number) m_display = QStringLiteral(":%1").arg(display);
}

PrivateXServer::~PrivateXServer() {
    if (m_server.state() == QProcess::NotRunning) return;
    m_server.terminate();
    if (!m_server.waitForFinished(10000)) {
        m_server.kill();
        m_server.waitForFinished(10000);
    }
}

QString PrivateXServer::log() {
    return QString::fromLocal8Bit(m_server.readAllStandardError());
}

QProcessEnvironment PrivateXServer::environment() const {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    return environment;
}

} // namespace corvane::test
