#include "CorvaneCore/Platform/ShellEnvironment.h"

#include "CorvaneModel/Foundation/Log.h"

#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"

#include <QLoggingCategory>
#include <QProcessEnvironment>

#include <coroutine>
#include <vector>

namespace corvane {

namespace {

constexpr auto attemptTimeout = std::chrono::seconds(5);
const QByteArray openingFence = QByteArrayLiteral("__CORVANE_ENVIRONMENT__");
const QByteArray closingFence = QByteArrayLiteral("__CORVANE_ENVIRONMENT_END__");

using Environment = ShellEnvironment::Environment;
using Parser = std::optional<Environment> (*)(const QByteArray&);

std::optional<Environment> parsePlainOptional(const QByteArray& output) {
    return ShellEnvironment::parsePlain(output);
}

// One question to the shell; none when it did not give a usable answer (each reason logged).
QCoro::Task<std::optional<Environment>> attempt(std::shared_ptr<CommandRunning> runner, QString shell,
                                                QStringList arguments, const char* name, Parser parse,
                                                CancellationToken token) {
    Command command{.executable = shell, .arguments = arguments, .timeout = attemptTimeout};
    CommandResult result;
    try {
        if (auto* local = dynamic_cast<SystemCommandRunner*>(runner.get()))
            result = co_await local->run(std::move(command), token);
        else
            result = co_await runner->run(std::move(command));
    } catch (...) {
        qCCritical(Log::process, "%s did not answer (<private>)", name);
        co_return std::nullopt;
    }
    if (token.isCancelled()) co_return std::nullopt;
    if (result.exitCode != 0) {
        qCCritical(Log::process, "%s exited %d", name, int(result.exitCode));
        co_return std::nullopt;
    }
    auto variables = parse(result.standardOutput);
    if (!variables || variables->isEmpty()) {
        qCCritical(Log::process, "%s returned no variables", name);
        co_return std::nullopt;
    }
    qCInfo(Log::process, "captured %lld variables from the %s", qlonglong(variables->size()), name);
    co_return variables;
}

Environment processEnvironment() {
    Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}

} // namespace

// The one capture of a ShellEnvironment: its result once known, and the callers waiting for it.
struct ShellEnvironment::Capture {
    std::optional<Environment> result;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        std::shared_ptr<Capture> capture;
        bool await_ready() const noexcept { return capture->result.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { capture->waiters.push_back(handle); }
        Environment await_resume() const { return *capture->result; }
    };

    void finish(Environment environment) {
        result = std::move(environment);
        for (auto waiter : std::exchange(waiters, {}))
            waiter.resume();
    }
};

ShellEnvironment::ShellEnvironment(std::shared_ptr<CommandRunning> runner, std::optional<QString> shell)
    : m_runner(std::move(runner))
    , m_shell(shell.value_or(defaultShell())) {}

QString ShellEnvironment::defaultShell() {
    const QString shell = qEnvironmentVariable("SHELL");
    return shell.isEmpty() ? QStringLiteral("/bin/sh") : shell;
}

const QString& ShellEnvironment::fencedScript() {
    static const QString script =
        QStringLiteral("/usr/bin/printf '__CORVANE_ENVIRONMENT__\\0'; /usr/bin/env -0; "
                       "/usr/bin/printf '__CORVANE_ENVIRONMENT_END__'");
    return script;
}

Environment ShellEnvironment::parsePlain(const QByteArray& output) {
    Environment environment;
    for (const QByteArray& piece : output.split('\0')) {
        if (piece.isEmpty()) continue;
        const QString text = QString::fromUtf8(piece);
        const qsizetype equals = text.indexOf(u'=');
        if (equals <= 0) continue;
        environment.insert(text.left(equals), text.mid(equals + 1));
    }
    return environment;
}

std::optional<Environment> ShellEnvironment::parseFenced(const QByteArray& output) {
    const QByteArray opening = openingFence + '\0';
    const qsizetype start = output.indexOf(opening);
    if (start < 0) return std::nullopt;
    const qsizetype from = start + opening.size();
    const qsizetype end = output.indexOf(closingFence, from);
    if (end < 0) return std::nullopt;
    return parsePlain(output.mid(from, end - from));
}

QCoro::Task<void> ShellEnvironment::capture(std::shared_ptr<CommandRunning> runner, QString shell,
                                            std::shared_ptr<Capture> capture) {
    // Both questions start at once; the interactive shell's answer is preferred.
    CancellationSource loginShellStop;
    auto interactive = attempt(runner, shell, {QStringLiteral("-ilc"), fencedScript()},
                               "interactive login shell", &ShellEnvironment::parseFenced, {});
    auto login = attempt(runner, shell, {QStringLiteral("-lc"), QStringLiteral("env -0")}, "login shell",
                         &parsePlainOptional, loginShellStop.token());
    std::optional<Environment> answer = co_await std::move(interactive);
    if (answer) {
        loginShellStop.cancel();
        co_await std::move(login);
    } else {
        answer = co_await std::move(login);
    }
    if (!answer) {
        qCCritical(Log::process, "no shell answered; using the process environment");
        answer = processEnvironment();
    }
    capture->finish(std::move(*answer));
}

QCoro::Task<Environment> ShellEnvironment::values() {
    if (!m_capture) {
        // Stored before anything suspends, so that a second caller waits for this capture.
        m_capture = std::make_shared<Capture>();
        capture(m_runner, m_shell, m_capture);
    }
    // A named awaiter: g++ 12 destroys a temporary one twice.
    Capture::Awaiter awaiter{m_capture};
    co_return co_await awaiter;
}

QCoro::Task<std::optional<QString>> ShellEnvironment::value(QString name) {
    const Environment environment = co_await values();
    const auto found = environment.constFind(name);
    if (found == environment.constEnd()) co_return std::nullopt;
    co_return found.value();
}

} // namespace corvane
