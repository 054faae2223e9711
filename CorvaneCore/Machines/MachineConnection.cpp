/*
 * Keeps one computer's ssh control master going through numbered attempts. connect(), the timed
 * retry and the reconnects all end in begin(), which raises m_generation and starts run(): the
 * folder check, the master, the connect-time work, then a published state. A failure goes to
 * becomeUnreachable(), which ends the master and schedules another attempt, while a refusal
 * schedules none and waits for a person. Because each co_await may let another operation in, run()
 * and other steps compare the generation they began with against m_generation before they go on.
 * probe() decides whether a connected master still answers.
 */
#include "CorvaneCore/Machines/MachineConnection.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/ControlDirectory.h"
#include "CorvaneCore/Machines/LinkProgress.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <QProcessEnvironment>

#include <algorithm>

namespace corvane {

namespace {

using namespace std::chrono_literals;


// Runner callbacks: plain functions over copies, so that nothing a suspended call needs lives in the
// std::function that started it.
QCoro::Task<bool> admitsWhile(LifetimeGuard::Watch alive, MachineConnection* connection) {
    // The guard is asked before the pointer is touched, since the runner can outlive the
    // connection. `connecting` is admitted too, because the connect-time work and the bring-up use
    // the runner before `connected` is published.
    if (alive.isGone()) co_return false;
    const auto kind = connection->state().kind;
    co_return !connection->isRemoved()
        && (kind == MachineState::Kind::connecting || kind == MachineState::Kind::connected);
}

QCoro::Task<void> reportTo(LifetimeGuard::Watch alive, MachineConnection* connection,
                           SSHCommandRunner::Unanswered unanswered) {
    if (alive.isGone()) co_return;
    auto reporting = connection->callFoundUnreachable(std::move(unanswered));
    co_await alive(std::move(reporting));
}

// The pointers lead into the connection itself, so they may be read only after the guard says it
// is still there. An attempt numbered 4 gets false as soon as the generation reads 5.
QCoro::Task<bool> isCurrentWhile(LifetimeGuard::Watch alive, const int* generation, const bool* isRemoved,
                                 int expected) {
    if (alive.isGone()) co_return false;
    co_return *generation == expected && !*isRemoved;
}

// Takes its arguments by value and touches no connection, so it works for a sign-in that has none
// at hand. `onUp` is awaited before the answer, so its work is done when the caller hears true.
QCoro::Task<bool> signedInMaster(SSHTransport transport, std::shared_ptr<CommandRunning> local,
                                 std::function<QCoro::Task<void>()> onUp) {
    if (!co_await ControlMaster::answers(transport, local, 3s)) co_return false;
    if (onUp) {
        auto noting = onUp();
        co_await std::move(noting);
    }
    co_return true;
}

} // namespace

// One run of the connect loop. `cancellation` tells it to stop, and `done` lets beginRemoval()
// wait until it really has.
struct MachineConnection::Attempt {
    CancellationSource cancellation;
    // Finishes when the attempt's task has ended, its sender being dropped with the task's frame.
    Channel<int> done;
};

// Members are initialised in the order the class declares them, and this relies on it: the id is
// read before `machine` is moved away, the budget takes `clock` before m_clock does, and the
// master needs m_id and m_local already set.
MachineConnection::MachineConnection(Machine machine, QString controlDirectory, QString ssh, Environment environment,
                                     std::shared_ptr<CommandRunning> local, Hooks hooks,
                                     std::shared_ptr<WallClock> clock, std::chrono::nanoseconds probeDeadline,
                                     std::chrono::nanoseconds masterDeadline, QObject* parent)
    : QObject(parent)
    , m_id(machine.id())
    , m_channels(RemoteChannelBudget::make(clock))
    , m_machine(std::move(machine))
    , m_controlDirectory(std::move(controlDirectory))
    , m_ssh(std::move(ssh))
    , m_environment(std::move(environment))
    , m_local(std::move(local))
    , m_hooks(std::move(hooks))
    , m_clock(std::move(clock))
    , m_probeDeadline(probeDeadline)
    , m_masterDeadline(masterDeadline)
    , m_master(ControlMaster::make(m_id, m_local, std::make_shared<SystemWallClock>())) {}

MachineConnection::~MachineConnection() {
    // The attempt and the retry see the guard gone when they wake; cancelling them wakes them now, so that
    // no ssh they wait on is left running for nobody.
    cancelAttemptAndRetry();
}

// Two ways to be out of date: a newer decision raised the generation, or this attempt's own token
// was cancelled. run() asks after its waits, before acting on what they brought.
bool MachineConnection::isStale(int generation, const CancellationToken& token) const {
    return generation != m_generation || token.isCancelled();
}

// The destination defaults to the machine's current one; update() passes the old one, to reach a
// master started before the change. Without an environment hook the transport's environment stays
// empty.
QCoro::Task<SSHTransport> MachineConnection::transport(std::optional<QString> destination) {
    SSHTransport made{m_ssh, destination.value_or(m_machine.destination), m_controlDirectory, {}};
    if (m_environment) {
        auto asking = m_environment();
        made.environment = co_await m_lifetime(std::move(asking));
    }
    co_return made;
}

QCoro::Task<std::shared_ptr<SSHCommandRunner>> MachineConnection::runner() {
    SSHTransport over = co_await transport();
    // The callbacks hold a watch beside the raw pointer, so a runner kept by someone else does not
    // keep the connection alive and can tell when it is gone.
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    co_return std::make_shared<SSHCommandRunner>(
        std::move(over), m_local, [alive, self = this] { return admitsWhile(alive, self); },
        [alive, self = this](SSHCommandRunner::Unanswered unanswered) {
            return reportTo(alive, self, std::move(unanswered));
        },
        false, m_channels);
}

QCoro::Task<void> MachineConnection::publish(MachineState state) {
    if (state == m_state) co_return;
    // Stored before the hook is told, so that whoever reads state() from within the hook sees the
    // new one.
    m_state = state;
    if (!m_hooks.changed) co_return;
    auto telling = m_hooks.changed(std::move(state));
    co_await m_lifetime(std::move(telling));
}

QCoro::Task<void> MachineConnection::lost() {
    if (!m_hooks.lost) co_return;
    auto telling = m_hooks.lost();
    co_await m_lifetime(std::move(telling));
}

// Does not raise the generation; disconnect(), update() and beginRemoval() do so themselves just
// before. The cancelled attempt may still be unwinding when this returns.
void MachineConnection::cancelAttemptAndRetry() {
    if (m_attempt) m_attempt->cancellation.cancel();
    m_attempt.reset();
    if (m_retry) m_retry->cancel();
    m_retry.reset();
}

void MachineConnection::connect() {
    const auto kind = m_state.kind;
    if (m_isRemoved || kind == MachineState::Kind::connecting || kind == MachineState::Kind::connected) return;
    if (m_retry) m_retry->cancel();
    m_retry.reset();
    // An asked-for connect starts the waits over, unlike retryNow(), which keeps the count so that
    // they go on growing.
    m_failures = 0;
    begin();
}

void MachineConnection::begin() {
    if (m_isRemoved) return;
    // Raised before the new task starts, so an older attempt that wakes later finds itself stale
    // even if it had already passed its last cancellable wait.
    ++m_generation;
    if (m_attempt) m_attempt->cancellation.cancel();
    auto attempt = std::make_shared<Attempt>();
    m_attempt = attempt;
    // The sender lives in the task's frame: the attempt's `done` finishes when the task ends, however it ends.
    startDetached([](MachineConnection* self, int generation, CancellationToken token,
                     ChannelSender<int> running) -> QCoro::Task<void> {
        (void)running;
        // Everything arrives as a parameter, which the coroutine copies into its frame; captures
        // would die with the lambda object while the task was still suspended.
        co_await self->run(generation, std::move(token));
    }(this, m_generation, attempt->cancellation.token(), attempt->done.sender()));
}

QCoro::Task<void> MachineConnection::run(int generation, CancellationToken token) {
    const MachineState connecting = MachineState::connecting();
    co_await publish(connecting);
    if (isStale(generation, token)) co_return;

    // Carried out of the handler in a variable, because C++ allows no co_await inside a catch
    // block.
    std::optional<QString> refused;
    try {
        ControlDirectory::prepare(m_controlDirectory);
    } catch (const ControlDirectory::Refusal& refusal) {
        refused = refusal.description();
    }
    if (refused) {
        const MachineAttention unsafe{MachineAttention::Kind::unsafeControlFolder,
                                      m_controlDirectory + QLatin1Char(' ') + *refused};
        if (generation == m_generation) co_await refuse(unsafe);
        co_return;
    }

    const SSHTransport over = co_await transport();
    if (isStale(generation, token)) co_return;

    // The sign-in's own time: the master's check, and its start where none answered.
    const auto signingIn = std::chrono::steady_clock::now();
    auto asking = m_master->answers(over);
    const bool answered = co_await m_lifetime(std::move(asking));
    if (isStale(generation, token)) co_return;
    // A master that already answers, such as one left by an interactive sign-in, is taken on as it
    // is, and no second one is started.
    if (!answered) {
        auto starting = ControlMaster::start(over, m_local, m_masterDeadline, token);
        const MasterStart start = co_await m_lifetime(std::move(starting));
        if (isStale(generation, token)) co_return;
        // Looked at before the kind, so a changed host key goes to the person with its details
        // whatever kind the start reported, and is not retried as a mere failure.
        if (start.changedHostKey) {
            const MachineAttention changed{MachineAttention::Kind::hostKeyChanged,
                                           HostKeys::changedReason(*start.changedHostKey), start.changedHostKey};
            co_await refuse(changed);
            co_return;
        }
        switch (start.kind) {
        case MasterStart::Kind::needsYou:
        {
            const MachineAttention signIn{MachineAttention::Kind::signIn, start.line};
            co_await refuse(signIn);
        }
            co_return;
        case MasterStart::Kind::unreachable:
            co_await becomeUnreachable(start.line);
            co_return;
        case MasterStart::Kind::up:
            // Records the new master's process; the answer itself is known.
        {
            auto recording = m_master->answers(over);
            co_await m_lifetime(std::move(recording));
        }
            if (isStale(generation, token)) co_return;
            // Told only when this attempt started the master; one that was found answering keeps
            // the budget as it stood.
            m_channels->newMaster();
            break;
        }
    }
    // Reached only with a master up, so an attempt that fails to sign in leaves the previous
    // figure in place.
    m_signInTime = std::chrono::steady_clock::now() - signingIn;

    const std::shared_ptr<SSHCommandRunner> overMaster = co_await runner();
    if (isStale(generation, token)) co_return;
    // Without an `establish` hook a master that is up is enough: the outcome is connected, with
    // nothing to bring up.
    Outcome outcome = Outcome::connected({});
    if (m_hooks.establish) {
        auto establishing = m_hooks.establish(overMaster);
        outcome = co_await m_lifetime(std::move(establishing));
    }
    if (isStale(generation, token)) co_return;

    switch (outcome.kind) {
    case Outcome::Kind::needsYou:
        co_await refuse(std::move(outcome.attention));
        co_return;
    case Outcome::Kind::unreachable:
        co_await becomeUnreachable(std::move(outcome.reason));
        co_return;
    case Outcome::Kind::connected:
        // Cleared once the connect-time work succeeded, not when the master came up. A computer
        // whose master starts but whose work keeps failing therefore still gets growing waits.
        m_failures = 0;
        m_unreachableSince.reset();
        if (outcome.bringUp) {
            // The bring-up can take long and may ask repeatedly whether it is still wanted. The
            // question is built from a watch and pointers, so asking it stays valid after the
            // connection is gone.
            const LifetimeGuard::Watch alive = m_lifetime.watch();
            const int* current = &m_generation;
            const bool* removed = &m_isRemoved;
            Outcome::IsCurrent isCurrent = [alive, current, removed, generation] {
                return isCurrentWhile(alive, current, removed, generation);
            };
            auto bringing = outcome.bringUp(std::move(isCurrent));
            co_await m_lifetime(std::move(bringing));
        }
        const MachineState connected = MachineState::connected();
        // Published after the bring-up, so `connected` means the services were brought up. A newer
        // decision made during it keeps its own state.
        if (generation == m_generation) co_await publish(connected);
        co_return;
    }
}

// No retry is scheduled, since repeating the attempt would meet the same question. The master is
// ended only for a different machine; in the other cases it is left alone.
QCoro::Task<void> MachineConnection::refuse(MachineAttention attention) {
    m_unreachableSince.reset();
    qCInfo(Log::remote, "%s needs a person", qUtf8Printable(m_id.rawValue()));
    if (attention.kind == MachineAttention::Kind::differentMachine) co_await endMaster();
    const MachineState needsYou = MachineState::needsYou(std::move(attention));
    co_await publish(needsYou);
    co_await lost();
}

QCoro::Task<void> MachineConnection::becomeUnreachable(QString reason) {
    // Kept from the first failure on: if attempts fail at 10:00, 10:01 and 10:03, the state says
    // 10:00 each time.
    if (!m_unreachableSince) m_unreachableSince = m_clock->now();
    // Raising the generation makes any attempt still running stale, and gives this call a number
    // by which to notice a newer connect further down.
    const int generation = ++m_generation;
    const MachineState unreachable = MachineState::unreachable(*m_unreachableSince, std::move(reason));
    co_await publish(unreachable);
    co_await lost();
    // A connect begun meanwhile (the network came back) has taken the master on and retries by itself:
    // ending the master now would leave that connection without one.
    if (generation != m_generation) co_return;
    co_await endMaster();
    scheduleRetry();
}

void MachineConnection::scheduleRetry() {
    if (m_isRemoved) return;
    // The count picks the wait and stops at the last entry: 0 failures so far gives 1 s, then 2, 5
    // and 15 s, and from 4 on 60 s.
    const auto delay = backoff[static_cast<size_t>(std::min<int>(m_failures, static_cast<int>(backoff.size()) - 1))];
    ++m_failures;
    if (m_retry) m_retry->cancel();
    m_retry = std::make_unique<CancellationSource>();
    startDetached(sleepThenRetry(delay, m_retry->token()));
}

QCoro::Task<void> MachineConnection::sleepThenRetry(std::chrono::seconds delay, CancellationToken token) {
    const auto clock = m_clock;
    auto sleeping = clock->sleep(delay, token);
    const bool slept = co_await m_lifetime(std::move(sleeping));
    // A sleep cut short or a cancelled token means someone else has taken the decision, so the
    // retry is dropped.
    if (!slept || token.isCancelled()) co_return;
    retryNow();
}

void MachineConnection::retryNow() {
    // Checked again on waking: only an unreachable connection is retried, so one that was switched
    // off or needs a person stays as it is.
    if (m_state.kind != MachineState::Kind::unreachable || m_isRemoved) return;
    m_retry.reset();
    begin();
}

QCoro::Task<void> MachineConnection::endMaster(std::optional<QString> destination) {
    const SSHTransport over = co_await transport(std::move(destination));
    // A copy of its own keeps the master object alive for as long as the ending is suspended.
    const auto master = m_master;
    auto ending = master->end(over);
    co_await m_lifetime(std::move(ending));
}

QCoro::Task<bool> MachineConnection::probe() {
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    const SSHTransport over = co_await transport();
    const auto channels = m_channels;
    const auto local = m_local;
    const auto deadline = m_probeDeadline;
    // The wait for a channel counts against the probe's own limit.
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::shared_ptr<RemoteChannelLease> lease;
    try {
        auto leasing = channels->lease(RemoteChannelKind::probe, deadline);
        lease = co_await m_lifetime(std::move(leasing));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // Probed without a lease: the question matters more than the count.
    }
    // With a limit of 10 s and 4 s spent waiting for a channel, the command gets 6 s. When nothing
    // is left it still gets 1 ms, so the limit is never zero or negative.
    const auto left = std::max<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now(), 1ms);
    Command command = ControlMaster::command(over, over.channelArguments(QStringLiteral("true"), false), left);
    std::optional<CommandResult> result;
    try {
        // Behind a copy on a narrow link the answer waits its turn: silence is a link that stood still.
        auto running = LinkProgress::run(channels->link(), local, std::move(command));
        result = co_await std::move(running);
    } catch (...) {
    }
    // Given back before the guard is asked, because throwIfGone() leaves the function and the
    // lease must be returned even when the connection has gone.
    if (lease) lease->release(false);
    alive.throwIfGone();
    if (!result) co_return false;
    // ssh exits with 255 for its own errors. A refused session still shows a master that answered,
    // so the probe counts it as alive and tells the budget that the channels ran out.
    if (result->exitCode == 255 && SSHTransport::isRefusedSession(result->errorText())) {
        channels->noteRefused();
        co_return true;
    }
    co_return result->exitCode == 0;
}

QCoro::Task<void> MachineConnection::reconnect() {
    // The generation is not raised here, only by begin(). If two callers get this far together,
    // the first to begin makes the other stop at its next check.
    const int generation = m_generation;
    co_await endMaster();
    if (generation != m_generation || m_isRemoved) co_return;
    co_await lost();
    if (generation != m_generation || m_isRemoved) co_return;
    m_failures = 0;
    begin();
}

QCoro::Task<void> MachineConnection::networkChanged() {
    switch (m_state.kind) {
    case MachineState::Kind::needsYou:
    case MachineState::Kind::off:
    case MachineState::Kind::connecting:
        co_return;
    case MachineState::Kind::unreachable:
        // The wait is skipped but the failure count stays: with 3 failures counted, another
        // failure now leads to a wait of 15 s, not 1 s.
        if (m_retry) m_retry->cancel();
        m_retry.reset();
        begin();
        co_return;
    case MachineState::Kind::connected: {
        const int generation = m_generation;
        const bool answered = co_await probe();
        // The probe suspends, so its answer counts only if no newer decision was made and the
        // state is still connected.
        if (!answered && generation == m_generation && m_state.kind == MachineState::Kind::connected) {
            qCInfo(Log::remote, "%s did not answer after a change; reconnecting", qUtf8Printable(m_id.rawValue()));
            co_await reconnect();
        }
        co_return;
    }
    }
}

QCoro::Task<void> MachineConnection::callFoundUnreachable(SSHCommandRunner::Unanswered unanswered) {
    if (m_state.kind != MachineState::Kind::connected) co_return;
    // A probe that went unanswered has already put the question, so the reconnect starts at once.
    // Any other silent call may be the fault of that one command, and is checked with a probe
    // first.
    if (unanswered.wasProbe) {
        qCInfo(Log::remote, "%s did not answer a probe; reconnecting", qUtf8Printable(m_id.rawValue()));
        co_await reconnect();
        co_return;
    }
    const int generation = m_generation;
    const bool answered = co_await probe();
    if (!answered && generation == m_generation && m_state.kind == MachineState::Kind::connected)
        co_await becomeUnreachable(std::move(unanswered.reason));
}

QCoro::Task<void> MachineConnection::update(Machine machine) {
    // The new record is stored first, whatever the state, so later attempts use it; the old one is
    // kept to compare destinations and to reach the old master.
    const Machine old = std::exchange(m_machine, std::move(machine));
    if (old.destination == m_machine.destination || m_isRemoved) co_return;
    switch (m_state.kind) {
    case MachineState::Kind::needsYou:
    case MachineState::Kind::unreachable:
        connect();
        co_return;
    case MachineState::Kind::off:
        co_return;
    case MachineState::Kind::connecting:
    case MachineState::Kind::connected:
        qCInfo(Log::remote, "%s's destination changed; connecting anew", qUtf8Printable(m_id.rawValue()));
        // Raised before the first wait, so that a disconnect or removal arriving during the
        // teardown shows as a further change.
        const int generation = ++m_generation;
        cancelAttemptAndRetry();
        co_await lost();
        co_await endMaster(old.destination);
        // A disconnect or a removal meanwhile has the last word.
        if (generation != m_generation) co_return;
        m_failures = 0;
        m_unreachableSince.reset();
        begin();
        co_return;
    }
}

QCoro::Task<void> MachineConnection::disconnect() {
    m_unreachableSince.reset();
    // Makes stale whatever is suspended elsewhere: a becomeUnreachable() waiting in lost(), for
    // example, then schedules no retry after `off`.
    ++m_generation;
    cancelAttemptAndRetry();
    const MachineState off = MachineState::off();
    co_await publish(off);
    co_await lost();
    co_await endMaster();
}

QCoro::Task<void> MachineConnection::beginRemoval() {
    m_isRemoved = true;
    ++m_generation;
    // Held here because cancelAttemptAndRetry() drops the member, and with it the channel that is
    // waited on below.
    const std::shared_ptr<Attempt> attempt = m_attempt;
    cancelAttemptAndRetry();
    if (!attempt) co_return;
    auto ended = attempt->done.next();
    // Returns once the attempt's task has ended, so that no attempt is still at work when the
    // removal goes on. The published state is left as it was, for cancelRemoval() to read.
    co_await m_lifetime(ended);
}

void MachineConnection::cancelRemoval() {
    if (!m_isRemoved) return;
    m_isRemoved = false;
    // These two states lost their retry or attempt to beginRemoval() and would otherwise stay
    // stuck. A connected one still has its master, and the others were waiting for a person
    // anyway.
    if (m_state.kind == MachineState::Kind::unreachable || m_state.kind == MachineState::Kind::connecting) {
        m_failures = 0;
        begin();
    }
}

QCoro::Task<void> MachineConnection::finishRemoval() {
    co_await endMaster();
    const MachineState off = MachineState::off();
    co_await publish(off);
}

SignInCommand MachineConnection::signIn(SSHTransport transport, std::shared_ptr<CommandRunning> local,
                                        std::function<QCoro::Task<void>()> onUp) {
    QMap<QString, QString> environment;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& name : own.keys()) environment.insert(name, own.value(name));
    // Laid over this process's own variables: a name found in both takes the transport's value,
    // and the rest pass through unchanged.
    for (auto it = transport.environment.begin(); it != transport.environment.end(); ++it)
        environment.insert(it.key(), it.value());
    SignInCommand command;
    command.executable = transport.executable;
    command.arguments = transport.signInArguments();
    command.environment = std::move(environment);
    // Captures copies only, so the command can be kept and asked after the caller's objects are
    // gone.
    command.masterIsUp = [transport, local, onUp] { return signedInMaster(transport, local, onUp); };
    return command;
}

} // namespace corvane
