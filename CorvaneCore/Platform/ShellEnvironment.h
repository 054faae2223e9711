#pragma once

#include "CorvaneModel/Processes/CommandRunning.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

// The person's login environment, asked once per run of the program from their login shell and kept
// for the rest of it. Lives on the main thread.
class ShellEnvironment {
public:
    using Environment = QMap<QString, QString>;

    // `shell` absent: `defaultShell()`. Starts nothing.
    explicit ShellEnvironment(std::shared_ptr<CommandRunning> runner,
                              std::optional<QString> shell = std::nullopt);

    // $SHELL when it is set and not empty, else /bin/sh.
    static QString defaultShell();

    const QString& shell() const { return m_shell; }

    // The captured environment. The first call starts the capture; every later or concurrent call
    // gets the same map. Never fails: when no shell answers, the program's own environment is used.
    QCoro::Task<Environment> values();
    QCoro::Task<std::optional<QString>> value(QString name);

    // The script given to the interactive login shell: the environment between two fences, so that
    // greetings and prompts around it are ignored.
    static const QString& fencedScript();
    // NUL-separated name=value pieces; later names win; pieces without "=" or with no name are skipped.
    static Environment parsePlain(const QByteArray& output);
    // Only what lies between the fences; none when either fence is missing.
    static std::optional<Environment> parseFenced(const QByteArray& output);

private:
    struct Capture;
    static QCoro::Task<void> capture(std::shared_ptr<CommandRunning> runner, QString shell,
                                     std::shared_ptr<Capture> capture);

    std::shared_ptr<CommandRunning> m_runner;
    QString m_shell;
    std::shared_ptr<Capture> m_capture;
};

} // namespace corvane
