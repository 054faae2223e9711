#pragma once

#include "CorvaneCore/Machines/HostKeys.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Processes/Command.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class CommandRunning;
class ProcessInspecting;
class WallClock;

// How starting a master ended.
struct MasterStart {
    enum class Kind { needsYou, unreachable, up };
    Kind kind = Kind::up;
    // ssh's own line for `needsYou`, the reason for `unreachable`; empty for `up`.
    QString line;
    // The computer showed another host key than the one ssh keeps for it: signing in cannot mend that, so
    // the start is `unreachable`, with this and a sentence that says so.
    std::optional<HostKeyChange> changedHostKey;

    static MasterStart needsYou(QString line) { return {Kind::needsYou, std::move(line), {}}; }
    static MasterStart unreachable(QString reason) { return {Kind::unreachable, std::move(reason), {}}; }
    static MasterStart up() { return {Kind::up, {}, {}}; }
    static MasterStart hostKeyChanged(HostKeyChange change);
    bool operator==(const MasterStart&) const = default;
};

// The master process as a check last saw it: its pid and its start in clock ticks, which tell a reused
// pid apart.
struct MasterProcess {
    qint32 pid = 0;
    quint64 startTicks = 0;
    bool operator==(const MasterProcess&) const = default;
};

// One computer's ssh control master: the background ssh that holds the connection and its control
// socket. It is started and asked through ssh itself ("-O check", "-O exit", "-G"); a signal is only ever
// sent to the process a check named, and only while that pid still belongs to the same process.
//
// One per connection, on the main thread. An ending holds the master alive until it is done, so a
// connection that goes mid-way still sees its master ended.
class ControlMaster : public std::enable_shared_from_this<ControlMaster> {
public:
    // How long the answer to "-O check" may take when the caller names nothing.
    static constexpr std::chrono::seconds checkDeadline{5};
    static constexpr std::chrono::seconds exitDeadline{2};
    static constexpr std::chrono::seconds configurationDeadline{5};

    // `clock` paces the waits for a master to go; `id` names the computer in the log.
    static std::shared_ptr<ControlMaster> make(MachineID id, std::shared_ptr<CommandRunning> local,
                                               std::shared_ptr<WallClock> clock);

    // Whether a master answers on the transport's socket (5 s), once any end of a master under way is over;
    // on the way, the process the check names is recorded when its pid and start can be read. Anything else
    // leaves the record as it was.
    QCoro::Task<bool> answers(SSHTransport transport);

    // Ends the transport's master: asks it to exit, then, only for the recorded process, SIGTERM and
    // SIGKILL when it stays, each after about a second; a socket nobody listens on is removed after.
    // Never fails; without a record only the exit request is sent.
    QCoro::Task<void> end(SSHTransport transport);

    const std::optional<MasterProcess>& recorded() const { return m_process; }
    // A master known from elsewhere (a check made by another owner) counts as seen.
    void record(std::optional<MasterProcess> process) { m_process = process; }

    // The same question without recording, with `deadline` as its time limit.
    static QCoro::Task<bool> answers(SSHTransport transport, std::shared_ptr<CommandRunning> local,
                                     std::chrono::nanoseconds deadline);
    // Starts a master for the transport and judges how it went; cancelling `token` stops the start.
    static QCoro::Task<MasterStart> start(SSHTransport transport, std::shared_ptr<CommandRunning> local,
                                          std::chrono::nanoseconds deadline, CancellationToken token = {});
    // Removes the transport's control socket when nobody listens on it. Never fails.
    static QCoro::Task<void> removeStaleSocket(SSHTransport transport, std::shared_ptr<CommandRunning> local);

    // The first "pid=N" of a check's error text, when N fits 32 bits and is above 1.
    static std::optional<qint32> masterPID(const QString& checkErrorText);
    // Whether ssh's error line asks for a person: a password, a passphrase, a host key, a code, a touch.
    static bool wantsAPerson(const QString& line);

    // Each command as the master operations run it.
    static Command command(const SSHTransport& transport, QStringList arguments, std::chrono::nanoseconds timeout);

private:
    ControlMaster(MachineID id, std::shared_ptr<CommandRunning> local, std::shared_ptr<WallClock> clock);

    // Whether `process` is still the same live, unreaped process.
    static bool isStill(const MasterProcess& process);
    // Up to a second, polling; true when the process went.
    QCoro::Task<bool> waitForGoing(MasterProcess process);

    MachineID m_id;
    std::shared_ptr<CommandRunning> m_local;
    std::shared_ptr<WallClock> m_clock;
    std::optional<MasterProcess> m_process;
    // Ends under way: a check waits for them.
    int m_endings = 0;
};

} // namespace corvane
