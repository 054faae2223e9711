#pragma once

// Header only: used by the tests of the window library, which link it.

#include "CorvaneCore/RemoteMachines/MachineService.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"

#include <QHash>
#include <QList>

#include <exception>
#include <functional>

namespace corvane::test {

// A machine service whose status lists the test publishes; every call is recorded and the answers are the
// test's to script.
class FakeMachineService final : public MachineService {
public:
    // Sends the list to every subscriber still reading, as the service's newest list.
    void publish(const QList<MachineStatus>& list) {
        last = list;
        hasPublished = true;
        for (auto it = senders.begin(); it != senders.end();) {
            if (it->send(list))
                ++it;
            else
                it = senders.erase(it);
        }
    }
    // Ends every subscription, as a service that stops.
    void finishStatuses() {
        for (auto& sender : senders)
            sender.finish();
        senders.clear();
    }

    Channel<QList<MachineStatus>> statuses() override {
        ++statusCalls;
        Channel<QList<MachineStatus>> channel(ChannelBuffering::newestOnly);
        auto sender = channel.sender();
        if (hasPublished) sender.send(last);
        senders.append(std::move(sender));
        return channel;
    }
    QCoro::Task<QStringList> sshConfigHosts() override { co_return hosts; }
    // Each check's sender stays in `checks` for the test to push events to and finish.
    Channel<MachineCheckEvent> check(const QString& destination) override {
        Channel<MachineCheckEvent> channel;
        checks.append({destination, channel.sender()});
        return channel;
    }
    SignInCommand signIn(const QString& destination) override {
        signIns.append(destination);
        return {};
    }
    // `addAnswer` answers (or throws); without it every add is refused as unchecked.
    QCoro::Task<MachineID> add(QString destination, QString name, QString icon) override {
        adds.append({destination, name, icon});
        if (!addAnswer) throw MachineServiceError::notChecked(destination);
        co_return addAnswer(destination);
    }
    QCoro::Task<void> connect(MachineID machine) override {
        connects.append(machine);
        co_return;
    }
    QCoro::Task<void> disconnect(MachineID machine) override {
        disconnects.append(machine);
        co_return;
    }
    // `updateAnswer`, when set, is awaited and may throw as the service refuses.
    QCoro::Task<void> update(MachineID machine, MachineChange change) override {
        updates.append({machine, change});
        if (updateAnswer) {
            auto answering = updateAnswer(machine, change);
            co_await std::move(answering);
        }
    }
    QCoro::Task<RemoteExecutableCheck> checkExecutable(QString path, ProviderID provider,
                                                       MachineID machine) override {
        executableChecks.append({path, provider});
        if (!executableAnswer) co_return RemoteExecutableCheck{};
        auto answering = executableAnswer(path, provider, machine);
        co_return co_await std::move(answering);
    }
    QCoro::Task<MachineRemoval> removal(MachineID machine) override {
        removals.append(machine);
        if (!removalAnswer) co_return MachineRemoval{};
        auto answering = removalAnswer(machine);
        co_return co_await std::move(answering);
    }
    // `removalCount` while one is set, else none.
    QCoro::Task<std::optional<qint64>> removalBytes(MachineID machine) override {
        removalCounts.append(machine);
        co_return removalCount;
    }
    // Throws `removeFailure` when one is set, else ends at once.
    QCoro::Task<void> remove(MachineID machine, bool stoppingSessions) override {
        removes.append({machine, stoppingSessions});
        if (removeFailure) std::rethrow_exception(removeFailure);
        co_return;
    }
    QCoro::Task<RemoteFolderAnswer> folder(QString path, MachineID machine) override {
        folders.append({path, machine});
        co_return folderAnswer ? folderAnswer(path, machine) : RemoteFolderAnswer{};
    }
    QCoro::Task<std::shared_ptr<ProjectFileSystem>> files(MachineID machine) override {
        co_return fileSystems.value(machine);
    }
    QCoro::Task<std::shared_ptr<GitService>> git(MachineID machine) override { co_return gitServices.value(machine); }
    QCoro::Task<void> systemDidWake() override {
        ++wakes;
        co_return;
    }

    struct Check {
        QString destination;
        ChannelSender<MachineCheckEvent> sender;
    };
    struct Add {
        QString destination, name, icon;
    };
    QStringList hosts;
    QList<Check> checks;
    QStringList signIns;
    QList<Add> adds;
    std::function<MachineID(const QString&)> addAnswer;
    int statusCalls = 0;
    int wakes = 0;
    QList<MachineID> connects;
    QList<MachineID> disconnects;
    QList<std::pair<MachineID, bool>> removes;
    QList<std::pair<QString, MachineID>> folders;
    std::exception_ptr removeFailure;
    QList<std::pair<MachineID, MachineChange>> updates;
    std::function<QCoro::Task<void>(MachineID, MachineChange)> updateAnswer;
    QList<std::pair<QString, ProviderID>> executableChecks;
    std::function<QCoro::Task<RemoteExecutableCheck>(QString, ProviderID, MachineID)> executableAnswer;
    QList<MachineID> removals;
    std::function<QCoro::Task<MachineRemoval>(MachineID)> removalAnswer;
    QList<MachineID> removalCounts;
    std::optional<qint64> removalCount;
    std::function<RemoteFolderAnswer(const QString&, const MachineID&)> folderAnswer;
    QHash<MachineID, std::shared_ptr<ProjectFileSystem>> fileSystems;
    QHash<MachineID, std::shared_ptr<GitService>> gitServices;

private:
    QList<MachineStatus> last;
    bool hasPublished = false;
    QList<ChannelSender<QList<MachineStatus>>> senders;
};

} // namespace corvane::test
