#pragma once

#include "CorvaneCore/Machines/ControlMaster.h"
#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneCore/Machines/SignInCommand.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Projects/Machine.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class CommandRunning;
class RemoteChannelBudget;
class WallClock;

// One other computer's connection: its ssh control master kept up through the connect loop, retries with a
// growing wait, probes after network changes and silences, a new destination, removal, and the sign-in for
// when ssh needs a person. Every change of its state reaches the machines service through `changed`.
//
// A main-thread service. Its operations run one step at a time; work that resumes after another operation
// made a newer decision (raised the generation) ends quietly. The attempt and the retry hold the connection
// through its lifetime guard: dropping the connection ends nothing by itself, and they stop when they wake.
class MachineConnection final : public QObject {
public:
    // What the connect-time work found.
    struct Outcome {
        enum class Kind { connected, needsYou, unreachable };
        // Answers true while the attempt is still the connection's current one and no removal began.
        using IsCurrent = std::function<QCoro::Task<bool>()>;
        using BringUp = std::function<QCoro::Task<void>(IsCurrent)>;

        Kind kind = Kind::unreachable;
        // For `connected`: brings the computer's services up.
        BringUp bringUp;
        MachineAttention attention;
        QString reason;

        static Outcome connected(BringUp bringUp) { return {Kind::connected, std::move(bringUp), {}, {}}; }
        static Outcome needsYou(MachineAttention attention) { return {Kind::needsYou, {}, std::move(attention), {}}; }
        static Outcome unreachable(QString reason) { return {Kind::unreachable, {}, {}, std::move(reason)}; }
    };

    struct Hooks {
        // The connect-time work, once the master is up.
        std::function<QCoro::Task<Outcome>(std::shared_ptr<SSHCommandRunner>)> establish;
        // The computer's services on the connection are to be detached.
        std::function<QCoro::Task<void>()> lost;
        // After every change of the state, never for an unchanged one.
        std::function<QCoro::Task<void>(MachineState)> changed;
    };

    // The environment every ssh of the computer gets; asked afresh for each use.
    using Environment = std::function<QCoro::Task<QMap<QString, QString>>()>;

    static constexpr std::array<std::chrono::seconds, 5> backoff{std::chrono::seconds(1), std::chrono::seconds(2),
                                                                 std::chrono::seconds(5), std::chrono::seconds(15),
                                                                 std::chrono::seconds(60)};

    // `clock` gives the dates of failures and paces the retries and the channel budget; the master's own
    // short waits are on the system's clock.
    MachineConnection(Machine machine, QString controlDirectory, QString ssh, Environment environment,
                      std::shared_ptr<CommandRunning> local, Hooks hooks, std::shared_ptr<WallClock> clock,
                      std::chrono::nanoseconds probeDeadline, std::chrono::nanoseconds masterDeadline,
                      QObject* parent = nullptr);
    ~MachineConnection() override;

    const MachineID& id() const { return m_id; }
    const Machine& machine() const { return m_machine; }
    const MachineState& state() const { return m_state; }
    const std::shared_ptr<RemoteChannelBudget>& channels() const { return m_channels; }
    const std::shared_ptr<ControlMaster>& master() const { return m_master; }
    int failures() const { return m_failures; }
    // Advanced by every new attempt, reconnection and removal.
    int generation() const { return m_generation; }
    bool isRemoved() const { return m_isRemoved; }
    // How long the latest attempt took to find its master answering: the check, and the start where one was
    // needed; what the computer then does is not the sign-in's.
    std::chrono::nanoseconds signInTime() const { return m_signInTime; }

    // A runner over the master, admitted while this connection lives, is not being removed and is connecting
    // or connected; silences it meets are reported here.
    QCoro::Task<std::shared_ptr<SSHCommandRunner>> runner();

    // Starts connecting unless removed, connecting or connected.
    void connect();
    // Stops connecting and ends the master; the state becomes `off`.
    QCoro::Task<void> disconnect();
    // A changed record: a new destination connects anew.
    QCoro::Task<void> update(Machine machine);

    // Removal stands everything still; it is then either cancelled or finished.
    QCoro::Task<void> beginRemoval();
    void cancelRemoval();
    QCoro::Task<void> finishRemoval();

    // The network changed or this computer woke: retry at once, or probe a connected master.
    QCoro::Task<void> networkChanged();
    // A runner's call got no answer.
    QCoro::Task<void> callFoundUnreachable(SSHCommandRunner::Unanswered unanswered);
    // Whether the master answers one channel running "true".
    QCoro::Task<bool> probe();
    // Unreachable since the first failure, with a retry scheduled.
    QCoro::Task<void> becomeUnreachable(QString reason);

    // The interactive ssh that becomes the master once the person signed in.
    static SignInCommand signIn(SSHTransport transport, std::shared_ptr<CommandRunning> local,
                                std::function<QCoro::Task<void>()> onUp);

private:
    struct Attempt;

    QCoro::Task<SSHTransport> transport(std::optional<QString> destination = std::nullopt);
    QCoro::Task<void> publish(MachineState state);
    void begin();
    QCoro::Task<void> run(int generation, CancellationToken token);
    QCoro::Task<void> refuse(MachineAttention attention);
    void scheduleRetry();
    QCoro::Task<void> sleepThenRetry(std::chrono::seconds delay, CancellationToken token);
    void retryNow();
    QCoro::Task<void> reconnect();
    QCoro::Task<void> endMaster(std::optional<QString> destination = std::nullopt);
    QCoro::Task<void> lost();
    void cancelAttemptAndRetry();
    bool isStale(int generation, const CancellationToken& token) const;

    MachineID m_id;
    std::shared_ptr<RemoteChannelBudget> m_channels;
    Machine m_machine;
    MachineState m_state;
    QString m_controlDirectory;
    QString m_ssh;
    Environment m_environment;
    std::shared_ptr<CommandRunning> m_local;
    Hooks m_hooks;
    std::shared_ptr<WallClock> m_clock;
    std::chrono::nanoseconds m_probeDeadline;
    std::chrono::nanoseconds m_masterDeadline;
    int m_generation = 0;
    std::shared_ptr<Attempt> m_attempt;
    std::unique_ptr<CancellationSource> m_retry;
    int m_failures = 0;
    std::optional<Date> m_unreachableSince;
    bool m_isRemoved = false;
    std::chrono::nanoseconds m_signInTime{0};
    std::shared_ptr<ControlMaster> m_master;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
