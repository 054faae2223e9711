#pragma once

// A temporary home in which the program can start: its login shell is a fixture that gives a chosen search
// path (and can make start-up wait), and programs beside the program are in a folder of the test's own. The
// tmux server that a start makes there is ended when the home goes.

#include "Corvane/Startup/Bootstrap.h"

#include "support/FixturesDir.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace corvane::test {

class StartupHome : public TemporaryHome {
public:
    StartupHome() {
        environment().set("SHELL", fixturePath(QStringLiteral("program/login-shell")));
        environment().unset("CORVANE_TEST_LOGIN_SLEEP");
        QDir().mkpath(auxiliaryFolder());
        loginPath({QStringLiteral("tmux"), QStringLiteral("git")});
    }
    ~StartupHome() {
        QProcess::execute(QStringLiteral("tmux"),
                          {QStringLiteral("-S"), tmuxSocket(), QStringLiteral("kill-server")});
    }

    // The login shell's search path: a folder holding only the named programs of this computer (and `env`,
    // `sleep`, `sh`, which the capture itself runs).
    void loginPath(const QStringList& programs) {
        const QString folder = filePath(QStringLiteral("bin-%1").arg(++m_paths));
        QDir().mkpath(folder);
        for (const QString& program : programs + QStringList{"env", "sleep", "sh"})
            QFile::link(QStringLiteral("/usr/bin/") + program, folder + u'/' + program);
        environment().set("CORVANE_TEST_LOGIN_PATH", folder);
        m_pathFolder = folder;
    }
    // Puts the scripted agent on the login shell's search path as `claude`.
    void scriptedClaude() {
        QFile::link(fixturePath(QStringLiteral("agents/scripted")), m_pathFolder + QStringLiteral("/claude"));
    }
    // The scripted agent's data folder, where its steps go and its notes come.
    QString claudeData() const { return filePath(QStringLiteral("claude")); }
    void loginSleeps(double seconds) {
        environment().set("CORVANE_TEST_LOGIN_SLEEP", QString::number(seconds));
    }
    // The folder of programs beside the program.
    QString auxiliaryFolder() const { return filePath(QStringLiteral("beside")); }
    void putBeside(const QString& program) {
        QFile::link(QStringLiteral("/usr/bin/") + program, auxiliaryFolder() + u'/' + program);
    }
    // The built helper beside the program, as the build places it.
    void helperBeside(const QString& helper) {
        QFile::link(helper, auxiliaryFolder() + QStringLiteral("/corvane-hook"));
    }
    // Start-up here: its programs beside it, its runtime folder, raster terminals and no screen watching.
    Bootstrap::Surroundings surroundings() const {
        return Bootstrap::Surroundings{.auxiliaryFolder = auxiliaryFolder(),
                                       .runtimeFolder = filePath(QStringLiteral("runtime")),
                                       .renderer = TerminalViewRegistry::Renderer::raster,
                                       .watchesScreens = false};
    }
    QString tmuxSocket() const { return filePath(QStringLiteral("data/Corvane/tmux.sock")); }

private:
    int m_paths = 0;
    QString m_pathFolder;
};

} // namespace corvane::test
