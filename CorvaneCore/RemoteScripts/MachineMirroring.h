#pragma once

// How the rest of the system holds one other computer's transcript mirror. Main thread: every stream is a
// channel made for the call.

#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneCore/Machines/MirrorRecords.h"
#include "CorvaneCore/RemoteScripts/HostingTick.h"
#include "CorvaneModel/Concurrency/Channel.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

class FileSystemReading;
class FileSystemWatching;
class ProcessInspecting;
class OutputPace;
class GitMachineWatching;
// Defined with the mirror.
class RemoteFileWatcher;

class MachineMirroring {
public:
    // A reader of progress that falls behind sees the newest 64 steps, of channel endings the newest 8.
    static constexpr std::size_t progressKept = 64;
    static constexpr std::size_t endingsKept = 8;

    virtual ~MachineMirroring();

    // The copies of the computer's transcript folders, read-only.
    virtual std::shared_ptr<FileSystemReading> fileSystem() const = 0;
    // Change events of the copies.
    virtual std::shared_ptr<FileSystemWatching> watcher() const = 0;
    // The computer's processes as its watch channel last reported them.
    virtual std::shared_ptr<ProcessInspecting> processInspector() const = 0;

    virtual QCoro::Task<void> connected(MirrorSession session) = 0;
    virtual QCoro::Task<void> disconnected() = 0;
    // The computer is removed: stops and deletes the copies and the state file. May throw.
    virtual QCoro::Task<void> remove() = 0;
    // The current progress at once, then each change.
    virtual Channel<MirrorProgress> progress() = 0;
    // The bytes its copies, with the rest of the computer's folder here that removing it deletes, take on
    // this computer now, counted on the disk. None when they cannot be counted; by default none.
    virtual QCoro::Task<std::optional<qint64>> bytesOnDisk();
    // One value each time the watch channel ends.
    virtual Channel<std::monostate> channelEnded() = 0;
    // One read of the computer's state now, applied as a tick. May throw.
    virtual QCoro::Task<void> refreshNow() = 0;
    virtual QCoro::Task<void> setViewerAttached(bool attached) = 0;
    // Keeps the watch channel's tick fast while the computer holds live sessions of this computer.
    virtual QCoro::Task<void> setHostsSessions(bool hosts) = 0;
    // The hosting digest of every tick; by default a channel finished at once.
    virtual Channel<HostingTick> hostingTicks();
    // The project-file events of the computer, fed from the watch channel.
    virtual std::shared_ptr<RemoteFileWatcher> fileWatcher() const = 0;
    // The same watcher as the git record sees it; none by default.
    virtual std::shared_ptr<GitMachineWatching> gitWatcher() const;
    // A paced transfer of project files over the computer's connection; by default none: not paced.
    virtual QCoro::Task<std::optional<TransferPace>> beginTransfer(qint64 allowance);
    // The mirror forgets that transfer's pace; by default nothing.
    virtual QCoro::Task<void> endTransfer(std::shared_ptr<OutputPace> pace);
    // Each mirrored root and the path it resolved to there.
    virtual QCoro::Task<QMap<QString, QString>> physicalRoots() = 0;

protected:
    MachineMirroring() = default;
    MachineMirroring(const MachineMirroring&) = default;
    MachineMirroring& operator=(const MachineMirroring&) = default;
};

} // namespace corvane
