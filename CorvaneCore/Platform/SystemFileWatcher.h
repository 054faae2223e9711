#pragma once

#include "CorvaneModel/Files/FileSystemWatching.h"

#include <chrono>

namespace corvane {

// This computer's file watching: every subscription shares one inotify instance of the program, which
// watches each folder tree recursively and reports changes under the paths the subscription gave (a
// folder reached through a symbolic link and through its target is reported under both). Changes are
// merged per path over the latency: the first change of a quiet period goes out at once, later ones in
// one batch when the latency has passed, each path once. Lost events (a queue overflow) arrive as "must
// rescan" at the roots, after which the trees are walked again; a tree the per-user watch limit kept
// from being watched completely arrives as "must rescan" and "watch incomplete". A root that moves away
// or is deleted is reported as "root changed" and waits for its path again; a root that does not exist
// yet is watched from its nearest existing parent, and reported when it appears.
class SystemFileWatcher final : public FileSystemWatching {
public:
    explicit SystemFileWatcher(std::chrono::milliseconds latency);

    std::chrono::milliseconds latency() const { return m_latency; }

    // The changed paths below the folders, one at a time; the folders themselves are not reported.
    QCoro::AsyncGenerator<FileChange> changes(QStringList folders) override;
    // One event per delivered batch, the folders themselves included; nothing below an excluded folder.
    QCoro::AsyncGenerator<FileWatchEvent> events(QStringList folders, QStringList excluding) override;

    // While one lives, the program reads no changes, as when it is too busy to keep up: changes queue
    // up in the kernel until they overflow. Taking one waits until the subscriptions made before are
    // watched; releasing it reads every change made before. For tests.
    class ReadingHold {
    public:
        ReadingHold();
        ~ReadingHold();
        ReadingHold(const ReadingHold&) = delete;
        ReadingHold& operator=(const ReadingHold&) = delete;
    };

    // While one lives, the program places at most `count` watches more than it holds when it is taken,
    // as if the per-user limit of watches were reached then. Taking one waits until the subscriptions
    // made before are watched. For tests.
    class WatchLimit {
    public:
        explicit WatchLimit(int count);
        ~WatchLimit();
        WatchLimit(const WatchLimit&) = delete;
        WatchLimit& operator=(const WatchLimit&) = delete;
    };

private:
    std::chrono::milliseconds m_latency;
};

} // namespace corvane
