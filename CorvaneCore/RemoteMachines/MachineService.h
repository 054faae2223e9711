#pragma once

// How the rest of the program reaches the other computers: their statuses, checking and adding a
// destination, signing in, connecting, editing, removing, and what a connected computer answers.

#include "CorvaneCore/Machines/MachineCheck.h"
#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneCore/Machines/RemoteFolderAnswer.h"
#include "CorvaneCore/Machines/RemoteTool.h"
#include "CorvaneCore/Machines/SignInCommand.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace corvane {

class GitService;
class ProjectFileSystem;

class MachineService {
public:
    virtual ~MachineService() = default;

    // The whole list first, then each list that differs; only the newest undelivered list is kept.
    virtual Channel<QList<MachineStatus>> statuses() = 0;
    // The host names the person's ssh configuration declares; none when it cannot be read.
    virtual QCoro::Task<QStringList> sshConfigHosts() = 0;
    // The checklist of a destination line by line, a sign-in request when ssh needs the person, then the
    // finish. Dropping the channel cancels the check.
    virtual Channel<MachineCheckEvent> check(const QString& destination) = 0;
    // The interactive ssh that signs the person in and becomes the destination's master.
    virtual SignInCommand signIn(const QString& destination) = 0;
    // Adds a destination whose check of that exact text found it addable, and starts connecting it.
    virtual QCoro::Task<MachineID> add(QString destination, QString name, QString icon) = 0;
    virtual QCoro::Task<void> connect(MachineID machine) = 0;
    virtual QCoro::Task<void> disconnect(MachineID machine) = 0;
    // One edit of the computer's record, saved and handed to its connection.
    virtual QCoro::Task<void> update(MachineID machine, MachineChange change) = 0;
    // Whether the path names an executable program there, and its version; never throws.
    virtual QCoro::Task<RemoteExecutableCheck> checkExecutable(QString path, ProviderID provider,
                                                               MachineID machine) = 0;
    // What removing the computer would affect; never throws.
    virtual QCoro::Task<MachineRemoval> removal(MachineID machine) = 0;
    // What removing the computer deletes on this computer, counted on the disk now; none when it cannot be
    // counted. Never throws.
    virtual QCoro::Task<std::optional<qint64>> removalBytes(MachineID machine) = 0;
    virtual QCoro::Task<void> remove(MachineID machine, bool stoppingSessions) = 0;
    // Whether the folder exists there, with the computer's own resolution of it; never throws.
    virtual QCoro::Task<RemoteFolderAnswer> folder(QString path, MachineID machine) = 0;
    virtual QCoro::Task<std::shared_ptr<ProjectFileSystem>> files(MachineID machine) = 0;
    virtual QCoro::Task<std::shared_ptr<GitService>> git(MachineID machine) = 0;
    virtual QCoro::Task<void> systemDidWake() = 0;

protected:
    MachineService() = default;
    MachineService(const MachineService&) = default;
    MachineService& operator=(const MachineService&) = default;
};

} // namespace corvane
