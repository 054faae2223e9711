#pragma once

#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Processes/RemoteRunning.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

// The two lists of extra paths one computer's watch loop looks at: folders ("dirs") and single files
// ("files"), reference counted for their callers. Whenever a list's membership changes it is written whole
// into the computer's runtime folder under a generation never used before; the loop's echo of the generation
// it read tells an outdated list and whether a folder's report can be trusted yet.
//
// Made with `make` and shared; every operation takes the one lock for its body and never waits for the
// computer. The writes run later, one loop at a time, on the event loop.
class RemoteWatchLists : public std::enable_shared_from_this<RemoteWatchLists> {
public:
    enum class List { dirs, files };
    // The listing cadence written for a slow folder; every other folder is written with 1.
    static constexpr int slowEvery = 5;

    struct Options {
        // The wait at the start of every write pass, so that a burst of changes goes out in one script.
        std::chrono::milliseconds coalesce{300};
        // The waits after failed writes; the last repeats.
        QList<std::chrono::milliseconds> retryDelays{std::chrono::seconds(2), std::chrono::seconds(5),
                                                     std::chrono::seconds(15), std::chrono::seconds(30)};
        // What the waits sleep on; the system's clock when none.
        std::shared_ptr<WallClock> clock;
        // The first list's generation; the wall clock in milliseconds when none. 0 becomes 1.
        std::optional<quint64> firstGeneration;
    };

    static std::shared_ptr<RemoteWatchLists> make(Options options);
    static std::shared_ptr<RemoteWatchLists> make() { return make(Options{}); }
    ~RemoteWatchLists();
    RemoteWatchLists(const RemoteWatchLists&) = delete;
    RemoteWatchLists& operator=(const RemoteWatchLists&) = delete;

    // The normalised paths now held for the caller, in its order, repeats included; the caller later gives
    // exactly this list to the matching release. Paths a list cannot carry are left out (and counted in the log).
    QStringList retainFolders(const QStringList& paths);
    QStringList retainFiles(const QStringList& paths);
    void releaseFolders(const QStringList& paths);
    void releaseFiles(const QStringList& paths);

    // A slow folder is listed at most every `slowEvery` ticks. The path is taken as given.
    void setSlow(const QString& folder, bool slow);
    bool isSlow(const QString& folder) const;
    // The loop has reported reading a dirs list at least as new as the first written list that carried the folder.
    bool isAuthoritative(const QString& folder, quint64 echoed) const;

    // Starts writing into the runtime folder: only one the connect report gave as ready and absolute.
    void connected(std::shared_ptr<RemoteRunning> remote, const RemoteConnectReport& report);
    void connected(std::shared_ptr<RemoteRunning> remote, std::optional<QString> runtimeFolder, bool isReady);
    void disconnected();
    // The generations the loop reported on its latest tick.
    void noteEchoed(quint64 dirs, quint64 files);

    struct Generations {
        std::optional<quint64> echoed;
        std::optional<quint64> written;
        bool operator==(const Generations&) const = default;
    };
    Generations generations(List list) const;
    QSet<QString> folders() const;
    QSet<QString> files() const;
    quint64 firstGeneration() const { return m_firstGeneration; }

    // One list of a writing script: its generation and the lines after the generation line.
    struct ScriptList {
        List list = List::dirs;
        quint64 generation = 0;
        QStringList lines;
    };
    // The script that replaces each list file whole through a temporary file and a rename.
    static RemoteScript script(const QString& runtimeFolder, const QList<ScriptList>& lists);
    // The same with the start mark and the temporary files' token given.
    static RemoteScript script(const QString& runtimeFolder, const QList<ScriptList>& lists, QString startMark,
                               const QString& token);
    // The path without trailing "/" while it is longer than one character.
    static QString withoutTrailingSlash(const QString& path);

private:
    explicit RemoteWatchLists(Options options);

    struct Target {
        std::shared_ptr<RemoteRunning> remote;
        QString runtimeFolder;
        qint64 session = 0;
    };
    struct JobList {
        List list = List::dirs;
        quint64 generation = 0;
        QStringList entries;
        QStringList lines;
    };
    struct Job {
        qint64 session = 0;
        std::shared_ptr<RemoteRunning> remote;
        QString runtimeFolder;
        QList<JobList> lists;
    };
    struct Written {
        quint64 generation = 0;
        QSet<QString> entries;
    };
    enum class Outcome { stop, goOn, retry };

    QStringList change(List list, const QStringList& paths, bool adding);
    // Lock held; the id of a loop to start once the lock is released.
    std::optional<QUuid> scheduleWrite(bool restart);
    void startLoop(std::optional<QUuid> id);
    static QCoro::Task<void> writeLoop(std::weak_ptr<RemoteWatchLists> weak, QUuid id, Options options,
                                       CancellationToken token);
    std::optional<Job> takeJob(const QUuid& id);
    Outcome finishJob(const QUuid& id, const Job& job, bool succeeded);
    static QCoro::Task<bool> write(Job job);
    QHash<QString, qint64>& counts(List list) { return list == List::dirs ? m_folderCounts : m_fileCounts; }

    const Options m_options;
    const quint64 m_firstGeneration;
    CancellationSource m_lifetime;

    mutable std::mutex m_lock;
    QHash<QString, qint64> m_folderCounts;
    QHash<QString, qint64> m_fileCounts;
    QSet<QString> m_slow;
    quint64 m_nextGeneration = 0;
    QSet<List> m_dirty;
    std::optional<Target> m_target;
    qint64 m_session = 0;
    std::optional<QUuid> m_writer;
    QHash<List, Written> m_written;
    QHash<QString, quint64> m_addedIn;
    // By list: read every tick, so kept out of hash tables.
    std::array<qint64, 2> m_behind{};
    std::array<std::optional<quint64>, 2> m_lastEchoed;
};

// "dirs", "files": the file's name and the list's name in answers and logs.
QString toRaw(RemoteWatchLists::List list);

inline size_t qHash(RemoteWatchLists::List list, size_t seed = 0) noexcept {
    return qHashEnum(list, seed);
}

} // namespace corvane
