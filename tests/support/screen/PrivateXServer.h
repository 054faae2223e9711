#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

namespace corvane::test {

// An Xvfb of the test's own on a display number the server picks itself among the free ones, ended when
// this goes: for a test that needs a screen nobody else draws on, or of another size. Running means a client
// has opened its display. Programs the test starts there get `environment()`.
class PrivateXServer {
public:
    explicit PrivateXServer(QSize size = {1920, 1080}, int depth = 24);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool isRunning() const { return !m_display.isEmpty() && m_server.state() == QProcess::Running; }
    // ":N"; empty when the server did not start.
    const QString& display() const { return m_display; }
    // This process's environment with DISPLAY set to this server and the xcb platform.
    QProcessEnvironment environment() const;
    // What the servers started have written to their standard error so far, for a failure's message.
    QString log();

private:
    // Starts one server; the display it named, or nothing.
    QString start(QSize size, int depth);
    void end();

    QProcess m_server;
    QString m_display;
    QString m_log;
};

} // namespace corvane::test
