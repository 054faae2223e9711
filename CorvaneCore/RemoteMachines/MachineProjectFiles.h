#pragma once

#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Processes/RemoteRunning.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class MachineFiles;
class MachineMirroring;

// The project files of another computer as the machines service drives them: the save staging files a
// connection is to remove, and the connection itself once one is up.
class MachineProjectFiles : public ProjectFileSystem {
public:
    // The computer's state while it is admitted for work; none when it is gone or being removed.
    using Admission = std::function<std::optional<MachineState>()>;

    // Staging files earlier saves left there, as recorded here.
    virtual QCoro::Task<QList<RemoteStagingFile>> stagingFilesToClean() const = 0;
    // The connect script was given `files` and kept `kept` (their paths): the records of the others go.
    virtual QCoro::Task<void> cleaned(QList<RemoteStagingFile> files, QStringList kept) const = 0;
    // Works over this connection from now on, with the report's dialect and home and these protected roots.
    virtual void connected(std::shared_ptr<RemoteRunning> remote, RemoteConnectReport report,
                           QStringList roots) const = 0;
    // Whether it holds a connection.
    virtual bool isConnected() const = 0;
    // The paths this program itself wrote there, as it writes them; by default none, a channel finished at
    // once.
    virtual Channel<QString> writes() const;
};

// Another computer's folder-to-project resolver as the machines service drives it.
class MachineProjectResolver : public MachineProjectResolving {
public:
    // Asks the computer over `remote` from now on; a git path other than the last empties what it knew.
    virtual QCoro::Task<void> connected(std::shared_ptr<RemoteRunning> remote,
                                        std::optional<QString> gitPath) = 0;
    // The connection is gone: nothing is asked until the next `connected`.
    virtual void dropRunner() = 0;
};

// Makes a computer's project files over its mirror, its staging records and an admission.
using MachineProjectFilesMaker = std::function<std::shared_ptr<MachineProjectFiles>(
    const MachineID&, std::shared_ptr<MachineMirroring>, std::shared_ptr<const MachineFiles>,
    MachineProjectFiles::Admission)>;
// Makes a computer's resolver.
using MachineProjectResolverMaker = std::function<std::shared_ptr<MachineProjectResolver>(const MachineID&)>;

} // namespace corvane
