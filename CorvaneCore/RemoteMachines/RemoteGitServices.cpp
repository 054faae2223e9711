/*
 * Gives a git service what it needs to work on another computer: a record of callbacks that ask
 * the machines service about one machine, and runners that send commands over its connection. The
 * callbacks carry a raw service pointer beside a lifetime watch and ask the watch before touching
 * the pointer. The runners hold the connection weakly and look it up again for each command. A git
 * service may therefore outlive both.
 */
#include "CorvaneCore/RemoteMachines/RemoteGitServices.h"

#include "CorvaneCore/Machines/MachineConnection.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneModel/Concurrency/Channel.h"

#include <QCoro/QCoroAsyncGenerator>

namespace corvane::RemoteGitServices {

namespace {

QString gitServicesNoName() {
    return QStringLiteral("the computer");
}

// Yields one path for each value the channel gives and ends when next() answers nullopt. The
// shared pointer lives in the coroutine's frame, so the channel lasts as long as the generator.
QCoro::AsyncGenerator<QString> gitServicesWrites(std::shared_ptr<Channel<QString>> channel) {
    for (;;) {
        auto next = channel->next();
        std::optional<QString> path = co_await std::move(next);
        if (!path) co_return;
        co_yield *path;
    }
}

} // namespace

QCoro::Task<CommandResult> ConnectionRunner::run(Command command) {
    // A copy in this frame: the callable's coroutine reads its captures after suspending, so they
    // must not depend on this object still being there.
    const Make make = m_make;
    auto making = make();
    const std::shared_ptr<SSHCommandRunner> runner = co_await std::move(making);
    if (!runner) throw RemoteError::notConnected();
    auto running = runner->run(std::move(command));
    co_return co_await std::move(running);
}

std::shared_ptr<CommandRunning> runner(const std::shared_ptr<MachineConnection>& connection,
                                       RemoteChannelKind kind) {
    std::weak_ptr<MachineConnection> weak = connection;
    return std::make_shared<ConnectionRunner>(
        [weak, kind]() -> QCoro::Task<std::shared_ptr<SSHCommandRunner>> {
            // The strong reference lasts while the runner is being made, so the connection cannot
            // go in the middle of it.
            const std::shared_ptr<MachineConnection> held = weak.lock();
            if (!held) co_return std::shared_ptr<SSHCommandRunner>();
            auto asking = held->runner();
            const std::shared_ptr<SSHCommandRunner> made = co_await std::move(asking);
            if (!made) co_return std::shared_ptr<SSHCommandRunner>();
            co_return made->leased(kind);
        });
}

GitServiceMachine machine(MachineID id, std::shared_ptr<GitMachineWatching> watcher, RemoteMachines& machines,
                          const std::shared_ptr<MachineConnection>& connection) {
    const LifetimeGuard::Watch alive = machines.lifetime();
    RemoteMachines* service = &machines;
    GitServiceMachine made;
    made.name = [alive, service, id]() -> QCoro::Task<QString> {
        if (alive.isGone()) co_return gitServicesNoName();
        co_return service->displayName(id).value_or(gitServicesNoName());
    };
    made.watcher = std::move(watcher);
    made.writes = [alive, service, id]() -> QCoro::Task<std::optional<QCoro::AsyncGenerator<QString>>> {
        if (alive.isGone()) co_return std::nullopt;
        std::shared_ptr<ProjectFileSystem> files;
        try {
            auto asking = service->files(id);
            // The service may go during this wait; the cancellation then ends as "no writes"
            // instead of reaching the git service.
            files = co_await alive(std::move(asking));
        } catch (const CancellationError&) {
            co_return std::nullopt;
        }
        // A null file system, which files() gives for a machine that is off or being removed,
        // fails this cast as well.
        const auto* own = dynamic_cast<const MachineProjectFiles*>(files.get());
        if (!own) co_return std::nullopt;
        co_return gitServicesWrites(std::make_shared<Channel<QString>>(own->writes()));
    };
    made.isUnreachable = [alive, service, id]() -> QCoro::Task<bool> {
        co_return !alive.isGone() && service->isUnreachable(id);
    };
    made.pulse = GitPulse{std::chrono::seconds(4), std::chrono::seconds(30)};
    made.runtimeFolder = [alive, service, id]() -> QCoro::Task<std::optional<QString>> {
        if (alive.isGone()) co_return std::nullopt;
        co_return service->runtimeFolder(id);
    };
    made.stopRunner = runner(connection, RemoteChannelKind::stop);
    return made;
}

} // namespace corvane::RemoteGitServices
