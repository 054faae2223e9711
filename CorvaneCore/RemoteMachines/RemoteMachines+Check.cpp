/*
 * Checks a destination step by step before it may be added as a machine, then adds it. The check
 * runs as a detached coroutine that reports through a channel: pending lines first, then the ssh
 * link with a possible wait for sign-in, then the computer's identity, its tools and a closing
 * Finished event. A check that gets through to the end with an identity leaves its result in
 * m_checked under the destination. Adding requires such a result with canAdd set, and uses it up
 * once the machine is saved.
 */
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Machines/ControlDirectory.h"
#include "CorvaneCore/Machines/ControlMaster.h"
#include "CorvaneCore/Machines/MachineConnectReading.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneCore/Store/MachineStore.h"
#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Processes/CommandRunning.h"

namespace corvane {

namespace {

constexpr auto checkCommandTimeout = std::chrono::seconds(5);
constexpr qint64 checkCommandOutputLimit = 16 * 1024 * 1024;
constexpr auto checkSignInWait = std::chrono::seconds(900);
constexpr auto checkSignInPause = std::chrono::milliseconds(500);

QString checkSystemText(const RemoteConnectReport& report) {
    if (report.isLinux()) return QStringLiteral("linux");
    if (report.isDarwin()) return QStringLiteral("darwin");
    return std::get<RemoteConnectReport::Unsupported>(report.system).name;
}

// Keeps a lone slash: "/srv/data//" becomes "/srv/data", while "/" stays as it is.
QString checkWithoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

MachineCheckEvent checkLine(MachineCheck check) {
    return MachineCheckEvent{MachineCheckEvent::Line{std::move(check)}};
}

MachineCheckEvent checkUnreachable(QString text, bool needsSignIn = false) {
    return checkLine(MachineCheck{MachineCheck::Unreachable{std::move(text), needsSignIn}});
}

} // namespace

// Hands back the channel for the caller to read while the check goes on. Being unbounded, it keeps
// the events sent before the caller starts reading.
Channel<MachineCheckEvent> RemoteMachines::check(const QString& destination) {
    Channel<MachineCheckEvent> channel(ChannelBuffering::unbounded);
    startDetached(runCheck(m_lifetime.watch(), this, destination, channel.sender()));
    return channel;
}

QCoro::Task<void> RemoteMachines::runCheck(LifetimeGuard::Watch alive, RemoteMachines* self, QString destination,
                                           ChannelSender<MachineCheckEvent> events) {
    const QString suggested = SSHTransport::suggestedName(destination);
    // Uses this frame's values and nothing of self, because it also runs when the service has gone
    // in the middle of a step.
    const auto failed = [&] {
        events.send(MachineCheckEvent{MachineCheckEvent::Finished{false, std::nullopt, suggested}});
        events.finish();
    };
    // However the check ends, the stream ends with one finish.
    try {
        co_await self->checkSteps(alive, destination, suggested, events);
    } catch (...) {
        if (!events.isConsumerGone()) failed();
        co_return;
    }
}

QCoro::Task<void> RemoteMachines::checkSteps(LifetimeGuard::Watch alive, QString destination, QString suggested,
                                             ChannelSender<MachineCheckEvent> events) {
    // Cancelled when the reader drops the channel. It is passed to the master's start and to the
    // pauses, so that a check nobody reads does not wait on.
    const CancellationToken dropped = events.consumerGone();
    const auto finish = [&](bool canAdd, std::optional<QString> identity) {
        events.send(MachineCheckEvent{MachineCheckEvent::Finished{canAdd, std::move(identity), suggested}});
        events.finish();
    };
    // A check that stops early sends nothing more about the items it did not reach, so this
    // pending line remains the last word on them.
    for (const MachineCheck::Item item : MachineCheck::allCases)
        events.send(checkLine(MachineCheck{MachineCheck::Pending{item}}));

    // Tested before the destination is put into ssh arguments.
    if (!SSHTransport::isUsableDestination(destination)) {
        events.send(checkUnreachable(QStringLiteral("\u201C") + destination
                                     + QStringLiteral("\u201D is not a destination ssh can be given")));
        co_return finish(false, std::nullopt);
    }
    const QString folder = m_configuration.controlDirectory;
    try {
        ControlDirectory::prepare(folder);
    } catch (const ControlDirectory::Refusal& refusal) {
        events.send(checkUnreachable(checkWithoutTrailingSlash(folder) + u' ' + refusal.description()));
        co_return finish(false, std::nullopt);
    }

    auto environmentReading = loginEnvironment();
    const QMap<QString, QString> environment = co_await alive(std::move(environmentReading));
    const SSHTransport transport{m_configuration.ssh, destination, folder, environment};
    const Command checkCommand{.executable = transport.executable,
                               .arguments = transport.checkArguments(),
                               .environment = environment,
                               .timeout = checkCommandTimeout,
                               .outputLimit = checkCommandOutputLimit,
                               .inheritsEnvironment = true};
    const std::shared_ptr<CommandRunning> local = m_local;
    // Tells whether the transport's check command exits with 0. A timeout, a failed start or
    // another exception counts as "no", so the callers need no handling of their own. The runner
    // and the command are captured by value and do not depend on the service while the command
    // runs.
    const auto answers = [local, checkCommand]() -> QCoro::Task<bool> {
        try {
            auto running = local->run(checkCommand);
            const CommandResult result = co_await std::move(running);
            co_return result.exitCode == 0;
        } catch (...) {
            co_return false;
        }
    };
    // The link's own time: the person's time in the sign-in sheet and the pauses between looks are not its.
    auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration beforeSignIn{0};

    auto firstCheck = answers();
    // When a master for this destination already answers, starting one is skipped, and so is the
    // sign-in.
    if (!co_await alive(std::move(firstCheck))) {
        auto starting = ControlMaster::start(transport, local, masterDeadline, dropped);
        const MasterStart start = co_await alive(std::move(starting));
        if (start.kind == MasterStart::Kind::unreachable) {
            events.send(checkUnreachable(start.line));
            co_return finish(false, std::nullopt);
        }
        if (start.kind == MasterStart::Kind::needsYou) {
            beforeSignIn = std::chrono::steady_clock::now() - started;
            events.send(checkUnreachable(start.line, true));
            events.send(MachineCheckEvent{MachineCheckEvent::NeedsSignIn{start.line}});
            const auto deadline = std::chrono::steady_clock::now() + checkSignInWait;
            for (;;) {
                // Looked at before each try, so a try begun just before the deadline still runs to
                // its end, up to its own 5 seconds more.
                if (dropped.isCancelled() || std::chrono::steady_clock::now() >= deadline)
                    co_return finish(false, std::nullopt);
                // Restarted for each try, so that the try that succeeds is the one counted.
                started = std::chrono::steady_clock::now();
                auto again = answers();
                if (co_await alive(std::move(again))) break;
                // A reference of its own keeps the clock alive through the pause even if the
                // service goes meanwhile.
                const std::shared_ptr<WallClock> clock = m_clock;
                auto pausing = clock->sleep(checkSignInPause, dropped);
                co_await alive(std::move(pausing));
            }
        }
    }
    // For example, 2 s until the master asked for sign-in, 40 s of signing in and a last try of
    // 0.3 s give 2.3 s. Without a sign-in beforeSignIn is zero and the whole time since the first
    // check counts.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(beforeSignIn + (std::chrono::steady_clock::now() - started));

    auto runner = std::make_shared<SSHCommandRunner>(transport, local);
    auto reading = readMachine(runner, std::nullopt, ConnectScript::LookOnly{}, {});
    const Answer<ConnectReading> read = co_await alive(std::move(reading));
    if (!read.isRead()) {
        events.send(checkUnreachable(read.reason()));
        co_return finish(false, std::nullopt);
    }
    const RemoteConnectReport report = read.readValue().report;
    events.send(checkLine(MachineCheck{MachineCheck::Reachable{
        report.user.value_or(QString()), elapsed,
        report.home ? std::optional<QString>(checkWithoutTrailingSlash(*report.home)) : std::nullopt}}));
    events.send(checkLine(MachineConnectReading::systemLine(report)));
    const bool supported = !MachineConnectReading::systemRefusal(report);

    bool canAdd = false;
    std::optional<QString> identity;
    // Without an identity the computer can be compared neither with this one nor with the stored
    // machines. canAdd stays false and nothing is written to m_checked, but the remaining steps
    // still report what was read.
    if (!report.identity) {
        events.send(checkLine(MachineCheck{MachineCheck::ThisMacUnknown{
            QStringLiteral("the computer did not say which computer it is")}}));
        events.send(checkLine(MachineCheck{MachineCheck::NotAddedYet{}}));
    } else {
        identity = report.identity->description();
        // Kept only when the reading succeeds, so a failed one is tried again at the next check.
        if (!m_cachedThisMac) {
            auto asking = m_thisMac();
            const std::optional<QString> thisMac = co_await alive(std::move(asking));
            if (thisMac) m_cachedThisMac = thisMac;
        }
        // Stays false when this computer's own id is unknown too: a computer that cannot be told
        // apart from this one cannot be added.
        bool notThisMac = false;
        if (!m_cachedThisMac) {
            events.send(checkLine(MachineCheck{MachineCheck::ThisMacUnknown{
                QStringLiteral("this computer's own hardware id could not be read")}}));
        } else if (report.identity->hardwarePart().compare(*m_cachedThisMac, Qt::CaseInsensitive) == 0) {
            events.send(checkLine(MachineCheck{MachineCheck::IsThisMac{}}));
        } else {
            events.send(checkLine(MachineCheck{MachineCheck::NotThisMac{}}));
            notThisMac = true;
        }
        QList<Machine> stored;
        try {
            const std::shared_ptr<MachineStore> store = m_store;
            auto listing = store->machines();
            stored = co_await alive(std::move(listing));
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // An unreadable store counts as holding no machines here. add() lists the machines
            // again and lets such a failure through, so a duplicate is still caught before saving.
            stored.clear();
        }
        std::optional<MachineID> added;
        for (const Machine& machine : stored) {
            if (machine.identity() == *identity) {
                added = machine.id();
                break;
            }
        }
        if (added)
            events.send(checkLine(MachineCheck{MachineCheck::AlreadyAdded{*added}}));
        else
            events.send(checkLine(MachineCheck{MachineCheck::NotAddedYet{}}));
        // A known identity is not enough: the computer must differ from this one, run a supported
        // system and match no stored machine.
        canAdd = notThisMac && supported && !added;
    }

    QMap<ProviderID, RemoteTool> tools;
    // Otherwise the tools stay empty, and the checklist is made from the report alone.
    if (supported && report.identity) {
        auto probing = probeTools(runner, report, {});
        const Answer<ToolAnswers> probed = co_await alive(std::move(probing));
        if (!probed.isRead()) {
            // A link lost at this point is reported as unreachable although Reachable was sent
            // before, and the check ends before m_checked is written.
            events.send(checkUnreachable(probed.reason()));
            co_return finish(false, std::nullopt);
        }
        tools = probed.readValue().tools;
    }
    const Date now = m_clock->now();
    // These facts serve the checklist below and are not stored; makeEntry() works from the machine
    // record, not from them.
    MachineFacts facts;
    facts.system = checkSystemText(report);
    facts.systemName = report.systemName.value_or(QString());
    facts.user = report.user.value_or(QString());
    facts.home = report.home ? checkWithoutTrailingSlash(*report.home) : QString();
    facts.tmux = MachineConnectReading::tmuxSupport(report);
    facts.tools = tools;
    if (const auto git = report.toolPaths.constFind(QStringLiteral("git")); git != report.toolPaths.cend())
        facts.gitPath = *git;
    // Skew is 0 when the computer gave no time, or when no skew can be worked out from it.
    facts.clockSkew = report.now ? report.clockSkew(now).value_or(0) : 0;
    facts.connectedAt = now;
    for (const MachineCheck& line : MachineConnectReading::checklist(facts, report)) events.send(checkLine(line));

    // The key is the destination exactly as given, so "host" and "user@host" are separate results.
    // A later check of the same text replaces the earlier result, including its canAdd.
    if (identity) m_checked.insert(destination, Checked{*identity, canAdd});
    finish(canAdd, identity);
}

} // namespace corvane

namespace corvane {

// Saves a checked destination as a machine and starts connecting to it. Throws notChecked when
// there is no result that allows adding, and alreadyAdded when the store already has the identity.
// The identity comes from the check, not from the caller.
QCoro::Task<MachineID> RemoteMachines::add(QString destination, QString name, QString icon) {
    const auto checkedEntry = m_checked.constFind(destination);
    if (checkedEntry == m_checked.cend() || !checkedEntry->canAdd) throw MachineServiceError::notChecked(destination);
    // Copied before the first wait, since another check may change m_checked and leave the
    // iterator invalid.
    const QString identity = checkedEntry->identity;
    const std::shared_ptr<MachineStore> store = m_store;
    // Listed anew because a machine with this identity may have been added since the check, for
    // instance through another destination.
    auto listing = store->machines();
    const QList<Machine> stored = co_await m_lifetime(std::move(listing));
    for (const Machine& machine : stored)
        if (machine.identity() == identity) throw MachineServiceError::alreadyAdded(machine.id());

    const Machine machine(identity, std::move(name), destination, std::move(icon), true, {}, m_clock->now());
    auto saving = store->saveMachine(machine);
    co_await m_lifetime(std::move(saving));
    // Done after the save, so that a failed save can be tried again without a new check.
    m_checked.remove(destination);
    auto making = makeEntry(machine);
    co_await m_lifetime(std::move(making));
    publish();
    // Looked up after the waits, as the entry may be gone by now; the id is returned in either
    // case.
    if (Entry* made = find(machine.id())) made->connection->connect();
    co_return machine.id();
}

} // namespace corvane
