/*
 * Supplies the launching tests with an agent provider whose register the test scripts, a remote
 * runner that replays canned answers or runs a script body in a local shell, and builders for
 * machines, sessions, register rows and registry ports. Tests steer the doubles through public
 * fields, which are read while a call runs, and afterwards check the counters and kept scripts. No
 * field is locked.
 */
#pragma once

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "support/FakeProcessTable.h"
#include "support/MinimalProvider.h"

#include <QCoro/QCoroTimer>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace corvane::test {

// An agent whose register answers what the test put there, optionally after a pause (so that a test
// can destroy what waits on it) or by throwing.
class RegisterProvider final : public MinimalProvider {
public:
    explicit RegisterProvider(ProviderID id, LiveSessionSurvey survey = {})
        : MinimalProvider(id)
        , register_(std::move(survey)) {}

    QCoro::Task<LiveSessionSurvey> liveSessions() const override {
        // The method is const, so the count sits behind a shared pointer, whose target can still
        // change. It rises before the pause and the throw, so failed or abandoned calls count too.
        ++*asked;
        if (pause.count() > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(pause);
            co_await timer;
        }
        if (fails) throw std::runtime_error("the register broke");
        co_return register_;
    }

    LiveSessionSurvey register_;
    std::chrono::milliseconds pause{0};
    bool fails = false;
    std::shared_ptr<int> asked = std::make_shared<int>(0);
};

// Runs remote scripts with a local shell, as another computer's runner would.
class LocalShellRunner final : public RemoteRunning {
public:
    explicit LocalShellRunner(QString shell = QStringLiteral("/bin/sh"))
        : m_shell(std::move(shell)) {}

    using RemoteRunning::run;

    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        ++runs;
        scripts.append(script);
        // A set error wins over queued answers and leaves the queue untouched. The call is already
        // counted and its script kept by then.
        if (failWith) throw *failWith;
        if (!answers.isEmpty()) co_return RemoteRunResult{.output = answers.takeFirst()};
        QProcess shell;
        shell.start(m_shell, {QStringLiteral("-c"), script.body});
        // Blocks the thread, so the coroutine does not suspend here and event loop timers stand
        // still meanwhile.
        const bool finished = shell.waitForFinished(static_cast<int>(timeout.count()));
        if (!finished) throw RemoteError::timedOut(timeout);
        co_return RemoteRunResult{.exitStatus = shell.exitCode(),
                                  .output = shell.readAllStandardOutput().left(outputLimit),
                                  .errorText = QString::fromUtf8(shell.readAllStandardError())};
    }

    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript&) override {
        throw RemoteError::refused(QStringLiteral("a local shell keeps no long-lived channel"));
        // Never reached, but it makes this function a coroutine, so the refusal is held in the
        // task and surfaces when that is awaited, not at the call.
        co_return std::shared_ptr<RemoteChannel>{};
    }

    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return nullptr; }

    std::optional<RemoteError> failWith;
    // Printed in turn instead of running the scripts, while there are any.
    QList<QByteArray> answers;
    QList<RemoteScript> scripts;
    int runs = 0;

private:
    QString m_shell;
};

inline MachineID otherMachine() { return *MachineID::fromRaw(QStringLiteral("0123456789ab")); }

inline SessionSummary listedSession(const QString& key, std::optional<QString> conversation = std::nullopt) {
    // The key must parse, since the result is dereferenced unchecked. Any prefix but codex gives
    // claudeCode, so a "launch:..." key counts as Claude too.
    const auto parsed = *SessionKey::fromRaw(key);
    return SessionSummary({.key = parsed,
                           .provider = parsed.prefix() == u"codex" ? ProviderID::codex : ProviderID::claudeCode,
                           .conversationID = std::move(conversation)});
}

inline LiveSessionRecord registerRow(qint32 pid, std::optional<QString> session,
                                     std::optional<QString> conversation = std::nullopt) {
    LiveSessionRecord record;
    record.pid = pid;
    // Without a session the field stays unset, which differs from holding an empty ID.
    if (session) record.sessionID = ProviderSessionID(*session);
    record.conversationID = std::move(conversation);
    return record;
}

inline ProviderRegistry::MachinePorts portsWith(std::shared_ptr<ProcessInspecting> inspector,
                                                std::optional<ProviderRegistry::MachineLink> link = std::nullopt) {
    return {.fileSystem = nullptr, .watcher = nullptr, .processInspector = std::move(inspector), .link = std::move(link)};
}

} // namespace corvane::test
