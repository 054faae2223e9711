#include "support/screen/PrivateXServer.h"

#include <QThread>

#include <X11/Xlib.h>

#include <chrono>

namespace corvane::test {

namespace {

// Whether a client can open the display now.
bool answers(const QString& display) {
    Display* connection = XOpenDisplay(display.toLocal8Bit().constData());
    if (!connection) return false;
    XCloseDisplay(connection);
    return true;
}

} // namespace

PrivateXServer::PrivateXServer(QSize size, int depth) {
    // Servers that pick their display side by side (other tests' own, on a loaded machine) can leave one that
    // has named its display but takes no client there: such a one is ended and another started.
    for (int attempt = 0; attempt < 5 && m_display.isEmpty(); ++attempt) {
        if (attempt > 0) end();
        const QString display = start(size, depth);
        if (display.isEmpty()) continue;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answers(display) && m_server.state() == QProcess::Running &&
               std::chrono::steady_clock::now() < deadline)
            QThread::msleep(50);
        if (answers(display)) m_display = display;
        m_log += QString::fromLocal8Bit(m_server.readAllStandardError());
    }
}

QString PrivateXServer::start(QSize size, int depth) {
    // The server writes the display number it chose to the descriptor given, here its standard output,
    // once it accepts connections: no guessed number, no lock file race with other tests. It listens on the
    // abstract socket alone, which no other server can take over: the socket files in /tmp/.X11-unix are
    // unlinked and bound again by every server that tries their number while it picks its own.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x%3").arg(size.width()).arg(size.height()).arg(depth),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-nolisten"),
                    QStringLiteral("unix")});
    if (!m_server.waitForStarted(10000)) return {};
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running) m_server.waitForReadyRead(10000);
    bool number = false;
    const int display = m_server.readLine().trimmed().toInt(&number);
    return number ? QStringLiteral(":%1").arg(display) : QString();
}

void PrivateXServer::end() {
    if (m_server.state() == QProcess::NotRunning) return;
    m_server.terminate();
    if (!m_server.waitForFinished(10000)) {
        m_server.kill();
        m_server.waitForFinished(10000);
    }
}

PrivateXServer::~PrivateXServer() {
    end();
}

QString PrivateXServer::log() {
    m_log += QString::fromLocal8Bit(m_server.readAllStandardError());
    return m_log;
}

QProcessEnvironment PrivateXServer::environment() const {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    return environment;
}

} // namespace corvane::test
