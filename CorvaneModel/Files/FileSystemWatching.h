#pragma once

#include "CorvaneModel/Files/FileChange.h"
#include "CorvaneModel/Files/FileWatchEvent.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QStringList>

namespace corvane {

// Streams of changes below folders. Each call starts an independent watch that lives exactly as long
// as its generator: when the consumer stops iterating and drops the generator, the watch stops.
// Elements are produced by the watcher and consumed by whoever iterates the stream; a watch that
// ends (the watcher finished, or the watch failed) ends its stream.
class FileSystemWatching {
public:
    virtual ~FileSystemWatching();

    // One element per changed path below any of the folders.
    virtual QCoro::AsyncGenerator<FileChange> changes(QStringList folders) = 0;

    // One `changes` event per delivery from the platform; a watch that cannot start yields one
    // `startFailed` and ends. Leaving folders out is best effort, so consumers must tolerate changes
    // below an excluded folder.
    //
    // The default, for a watcher that supplies only `changes`, forwards each change as an event of its
    // own, ignores the exclusions and never reports startFailed.
    virtual QCoro::AsyncGenerator<FileWatchEvent> events(QStringList folders, QStringList excluding);

protected:
    FileSystemWatching() = default;
    FileSystemWatching(const FileSystemWatching&) = default;
    FileSystemWatching& operator=(const FileSystemWatching&) = default;
};

} // namespace corvane
