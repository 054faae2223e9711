#pragma once

#include "CorvaneCore/Git/GitMachine.h"
#include "CorvaneCore/Mirror/RemoteWatchLists.h"
#include "CorvaneCore/Mirror/RemoteWatchState.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Files/FileTime.h"
#include "CorvaneModel/Files/ProjectFileEvent.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

// Another computer's watch channel turned into file events for whoever watches folders and files there: the
// watcher fills the computer's watch lists as subscribers come and go, and makes each tick's watched part into
// at most one event per subscriber. It also remembers, for a short while, the stamp last reported for each
// watched file.
//
// Made with `make` and shared. Its lock is taken before the lists' lock, never the other way; events,
// slow marks and `watchingChanged` go out after it is released.
class RemoteFileWatcher final : public GitMachineWatching, public std::enable_shared_from_this<RemoteFileWatcher> {
public:
    // A folder listed with more entries goes on the lists' slow set; a counted one comes off below `smallAgain`.
    static constexpr qint64 bigFolder = 5000;
    static constexpr qint64 smallAgain = 4500;

    struct FolderStatus {
        std::optional<qint64> entryCount;
        // 1, or the lists' `slowEvery` for a slow folder.
        int listedEvery = 1;
        bool isMissing = false;
        // Listed in full since it was first watched, in a dirs list the loop reported reading.
        bool isListed = false;
        bool operator==(const FolderStatus&) const = default;
    };

    static std::shared_ptr<RemoteFileWatcher> make(std::shared_ptr<RemoteWatchLists> lists,
                                                   std::shared_ptr<WallClock> clock, double stampsLastFor = 6);
    ~RemoteFileWatcher() override;
    RemoteFileWatcher(const RemoteFileWatcher&) = delete;
    RemoteFileWatcher& operator=(const RemoteFileWatcher&) = delete;

    // One changes event per tick that concerns the subscriber; the watch ends when the stream is dropped. Ends
    // at once when no path could be watched.
    QCoro::AsyncGenerator<ProjectFileEvent> events(const QStringList& folders, const QStringList& files,
                                                   bool keepsFastTick);
    QCoro::AsyncGenerator<ProjectFileEvent> eventsUnder(const QStringList& folders) {
        return events(folders, {}, true);
    }
    QCoro::AsyncGenerator<ProjectFileEvent> eventsFiles(const QStringList& files) { return events({}, files, true); }
    QCoro::AsyncGenerator<ProjectFileEvent> gitEvents(QStringList folders, QStringList files) override {
        return events(folders, files, false);
    }
    bool isAtFastTick() const override { return channelIsAtFastTick(); }

    // Every tick of the channel, in order.
    void receive(const RemoteWatchUpdate& update);
    // The one way the lists are connected.
    void connected(std::shared_ptr<RemoteRunning> remote, const RemoteConnectReport& report);
    void connected(std::shared_ptr<RemoteRunning> remote, std::optional<QString> runtimeFolder, bool isReady);
    // Sends nothing: the next channel's first tick brings every subscriber up to date.
    void disconnected();

    std::optional<FileStamp> knownStamp(const QString& path) const;
    std::optional<FolderStatus> status(const QString& folder) const;
    bool keepsFastTick() const;
    bool channelIsAtFastTick() const;
    bool isWatching() const;
    void setWatchingChanged(std::function<void()> callback);
    void setChannelTicksFast(bool fast);

    const std::shared_ptr<RemoteWatchLists>& lists() const { return m_lists; }

private:
    RemoteFileWatcher(std::shared_ptr<RemoteWatchLists> lists, std::shared_ptr<WallClock> clock, double stampsLastFor);

    struct Subscriber {
        QSet<QString> folders;
        QSet<QString> files;
        bool keepsFastTick = false;
        ChannelSender<ProjectFileEvent> continuation;
    };
    struct Folder {
        std::optional<qint64> entryCount;
        bool isMissing = false;
        bool isListed = false;
    };
    // Ends the subscription when the stream's frame goes, whether or not it was ever read.
    struct Termination {
        std::weak_ptr<RemoteFileWatcher> watcher;
        QUuid id;
        QStringList folders;
        QStringList files;
        Termination() = default;
        Termination(const Termination&) = delete;
        Termination& operator=(const Termination&) = delete;
        ~Termination();
    };

    static QCoro::AsyncGenerator<ProjectFileEvent> stream(std::unique_ptr<Channel<ProjectFileEvent>> channel,
                                                          std::unique_ptr<Termination> termination);
    void end(const Termination& termination);
    bool anyKeepsFastTick() const;

    const std::shared_ptr<RemoteWatchLists> m_lists;
    const std::shared_ptr<WallClock> m_clock;
    const double m_stampsLastFor;

    mutable std::mutex m_lock;
    QHash<QUuid, Subscriber> m_subscribers;
    // Who watches each folder and file, so that a tick's paths find their subscribers at once.
    QHash<QString, QList<QUuid>> m_folderWatchers;
    QHash<QString, QList<QUuid>> m_fileWatchers;
    std::function<void()> m_watchingChanged;
    bool m_channelTicksFast = false;
    QHash<QString, Folder> m_folders;
    std::optional<quint64> m_lastDirsGeneration;
    QHash<QString, FileStamp> m_stamps;
    std::optional<Date> m_filesAnsweredAt;
};

size_t qHash(const RemoteFileWatcher::FolderStatus& status, size_t seed = 0) noexcept;

} // namespace corvane
