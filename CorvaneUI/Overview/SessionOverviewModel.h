#pragma once

#include "CorvaneUI/Overview/OverviewExcerpt.h"

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace corvane {

class TranscriptReader;
class WakeableSleep;
class WindowVisibility;

// The latest prompt and reply of every session an overview shows, read from the transcripts and kept
// current while an overview is on screen. One for the program: every window registers as a viewer while
// its overview shows, and one reading loop serves them all. Each sweep reads the sessions of one viewer
// that is on screen, one transcript at a time, then pauses; working sessions are read again only when
// their file changed, failed reads back off, and nothing is read while no window is seen.
//
// Main thread only.
class SessionOverviewModel final : public QObject {
    Q_OBJECT
public:
    // The turns read of a transcript for its excerpt.
    static constexpr qint64 turnsRead = 4;
    static constexpr std::chrono::seconds standardInterval{2};
    // How often a settled, working session's file is looked at.
    static constexpr std::chrono::seconds fileLookInterval{6};
    // The longest wait after failures, and the pause while nothing is seen.
    static constexpr std::chrono::seconds longestBackOff{60};
    static constexpr std::chrono::seconds unseenPause{3600};

    // What a card shows for one session.
    struct Content {
        // The excerpt of the last successful read.
        struct Read {
            OverviewExcerpt excerpt;
            bool operator==(const Read&) const = default;
        };
        // The transcript lives on that computer and has not been copied here yet.
        struct NotCopiedYet {
            MachineID machine;
            bool operator==(const NotCopiedYet&) const = default;
        };
        std::variant<Read, NotCopiedYet> value;

        template <class T>
        const T* as() const {
            return std::get_if<T>(&value);
        }
        bool operator==(const Content&) const = default;
    };

    // What a viewer hands in for one session.
    struct Source {
        // Whose transcript is read; it names the computer of a copy not made yet.
        SessionKey transcript;
        // Only compared: another value means the session changed.
        Date lastActivity;
        std::optional<ReportedActivity> activity;
        bool isLive = false;

        bool operator==(const Source&) const = default;
    };

    using Sources = QHash<SessionKey, Source>;
    using Contents = QHash<SessionKey, Content>;
    using ReadTurns = std::function<QCoro::Task<ConversationTurns>(SessionKey, qint64)>;
    using Look = std::function<QCoro::Task<std::optional<FileMetadata>>(SessionKey)>;
    using SourcesFunction = std::function<Sources()>;
    using IsListed = std::function<bool(const SessionKey&)>;
    using IsActive = std::function<bool()>;
    // A viewer's identity: the address of the object that shows the overview.
    using ViewerID = const void*;

    // Either call may be absent: without `read` nothing is read, without `look` no file is looked at.
    SessionOverviewModel(ReadTurns read, Look look, std::chrono::milliseconds interval,
                         std::shared_ptr<WallClock> clock, QObject* parent = nullptr);
    // Over the program's transcript reader (none: nothing is read), pausing `standardInterval`.
    SessionOverviewModel(TranscriptReader* reader, std::shared_ptr<WallClock> clock,
                         QObject* parent = nullptr);
    ~SessionOverviewModel() override;

    const Contents& contents() const { return m_contents; }

    // Registers `viewer`, or counts it again keeping its first functions; starts the loop or wakes it.
    void start(ViewerID viewer, SourcesFunction sources, IsListed isListed, IsActive isActive);
    // Counts `viewer` down; the last stop removes it, and the loop ends with the last viewer.
    void stop(ViewerID viewer);
    // The loop sleeps while nothing is seen, and wakes at every change of what is seen.
    void follow(WindowVisibility& visibility);

    // One sweep over exactly `sources`.
    QCoro::Task<void> refresh(Sources sources);
    // One sweep over what `sources` gives; `isListed` (else `sources` again) says whether a session read
    // is still shown.
    QCoro::Task<void> refresh(SourcesFunction sources, IsListed isListed,
                              CancellationToken token = CancellationToken());

    bool isLooping() const { return m_loop != nullptr; }

Q_SIGNALS:
    void contentsChanged();

private:
    struct Viewer {
        ViewerID id = nullptr;
        int count = 0;
        SourcesFunction sources;
        IsListed isListed;
        IsActive isActive;
    };
    struct Settled {
        Source source;
        Date at;
        std::optional<FileMetadata> file;
    };
    struct Failure {
        Source source;
        int count = 1;
        Date at;
    };
    enum class Due { notDue, readNow, checkFile };
    enum class Outcome { readDone, readFailed, copyPending };
    struct ReadResult {
        std::optional<Content> content;
        Outcome outcome = Outcome::readDone;
    };

    static QCoro::Task<void> runLoop(QPointer<SessionOverviewModel> model, CancellationToken token);
    Due due(const SessionKey& key, const Source& source, Date now) const;
    QCoro::Task<ReadResult> read(Source source, std::optional<Content> keeping);
    void setContent(const SessionKey& key, const Content& content);

    ReadTurns m_readTurns;
    Look m_look;
    std::chrono::milliseconds m_interval;
    std::shared_ptr<WallClock> m_clock;
    Contents m_contents;
    QHash<SessionKey, Settled> m_lastRead;
    QHash<SessionKey, Failure> m_failures;
    // In the order they first started.
    std::vector<Viewer> m_viewers;
    QPointer<WindowVisibility> m_visibility;
    std::unique_ptr<WakeableSleep> m_pause;
    // Cancels the reading loop; none while there is no loop.
    std::unique_ptr<CancellationSource> m_loop;
    // Cancelled when the model goes: sweeps started by `refresh` end with it.
    CancellationSource m_gone;
};

} // namespace corvane
