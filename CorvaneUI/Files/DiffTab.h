#pragma once

#include "CorvaneCore/Git/GitWriteOutcomes.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Projects/GitChange.h"
#include "CorvaneModel/Projects/GitDiffTarget.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Terminal/OwnedTask.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class WallClock;

// The git diff of one file of a worktree on one side, as one editor tab shows it: what there is to show
// from the last status listing, the read through git, the watch that keeps a live tab current, staging and
// unstaging. Main thread only; made through `std::make_shared`, its tasks hold it weakly. The owner makes
// it live, takes owed reads and closes it (pause, then `close()`) before dropping it.
class DiffTab final : public QObject, public std::enable_shared_from_this<DiffTab> {
    Q_OBJECT

public:
    enum class Write { staging, unstaging };

    // `clock` times the wait before a re-read and outlives the tab.
    DiffTab(GitDiffTarget target, FileServices& services, WallClock& clock,
            std::chrono::milliseconds refreshDelay);
    ~DiffTab() override;

    const GitDiffTarget& target() const { return m_target; }
    // The worktree's computer and the file's path.
    FileLocation fileLocation() const;

    // -- observed; each notifies only on a real change --
    const std::optional<GitDiffOutcome>& outcome() const { return m_outcome; }
    GitDiffSide side() const { return m_side; }
    bool isConflicted() const { return m_isConflicted; }
    const std::optional<QString>& staleBecause() const { return m_staleBecause; }
    std::optional<Write> writing() const { return m_writing; }
    const std::optional<QString>& writeFailure() const { return m_writeFailure; }

    // -- the owner's --
    bool isLive() const { return m_isLive; }
    void setLive(bool live) { m_isLive = live; }
    bool isOwed() const { return m_isOwed; }
    void setOwed(bool owed) { m_isOwed = owed; }
    bool isClosed() const { return m_isClosed; }
    // Final: after it nothing starts.
    void close() { m_isClosed = true; }
    // Outer none: never listed; inner none: listed without a change.
    const std::optional<std::optional<GitChange>>& lastListed() const { return m_lastListed; }
    void setLastListed(std::optional<std::optional<GitChange>> listed) { m_lastListed = std::move(listed); }
    qint64 reads() const { return m_reads; }
    qint64 watches() const { return m_watches; }
    bool isWatching() const { return m_watch != nullptr; }

    // Decides what to show and, when git must be asked, starts a read.
    void read();
    // Something that may change the diff happened: a live tab re-reads after the delay, another owes a read.
    void changed();
    // The file's record in a status listing that could tell; none: listed without a change.
    void listed(std::optional<GitChange> record);
    void pause();
    void stage() { write(Write::staging); }
    void unstage() { write(Write::unstaging); }
    void startWatching();

    // The URL a diff tab is dragged as: the file URL with the tab marked in its fragment.
    static QUrl dragURL(const QUrl& url, const QUuid& tab);
    // A dragged diff tab's URL as its plain file URL; any other URL unchanged.
    static QUrl fileURL(const QUrl& url);
    static const QString& dragMarker();

Q_SIGNALS:
    void outcomeChanged();
    void sideChanged();
    void isConflictedChanged();
    void staleBecauseChanged();
    void writingChanged();
    void writeFailureChanged();

private:
    struct Watch {
        OwnedTask loop;
        bool started = false;
        bool cancelled = false;
    };

    void take(const GitDiffOutcome& outcome, GitDiffSide side);
    QString unavailableWords() const;
    void write(Write kind);
    void stopWatching();
    void cancelPending();

    void setOutcome(std::optional<GitDiffOutcome> outcome);
    void setSide(GitDiffSide side);
    void setConflicted(bool conflicted);
    void setStaleBecause(std::optional<QString> why);
    void setWriting(std::optional<Write> writing);
    void setWriteFailure(std::optional<QString> failure);

    static QCoro::Task<> reading(std::weak_ptr<DiffTab> tab, FileServices::GitWritingLookup git,
                                 GitDiffTarget target, GitDiffSide side, QString words, qint64 serial);
    static QCoro::Task<> waiting(std::weak_ptr<DiffTab> tab, WallClock* clock,
                                 std::chrono::milliseconds delay, CancellationToken cancelled);
    static QCoro::Task<> writing(std::weak_ptr<DiffTab> tab, FileServices::GitWritingLookup git,
                                 GitDiffTarget target, Write kind, QString words);
    static OwnedTask watching(std::shared_ptr<Watch> watch, std::weak_ptr<DiffTab> tab,
                              std::shared_ptr<const ProjectFileSystem> fileSystem, QString path,
                              QString folder);
    static QCoro::Task<> startingWatch(std::shared_ptr<Watch> watch, std::weak_ptr<DiffTab> tab,
                                       FileSystems fileSystems, std::optional<MachineID> machine,
                                       QString path, QString folder);
    static void endWatch(std::shared_ptr<Watch> watch);

    const GitDiffTarget m_target;
    std::optional<GitDiffOutcome> m_outcome;
    GitDiffSide m_side;
    bool m_isConflicted = false;
    std::optional<QString> m_staleBecause;
    std::optional<Write> m_writing;
    std::optional<QString> m_writeFailure;
    FileServices& m_services;
    WallClock* m_clock;
    const std::chrono::milliseconds m_refreshDelay;
    bool m_isLive = false;
    bool m_isOwed = true;
    bool m_isClosed = false;
    std::optional<std::optional<GitChange>> m_lastListed;
    std::shared_ptr<Watch> m_watch;
    std::shared_ptr<CancellationSource> m_pending;
    qint64 m_serial = 0;
    qint64 m_reads = 0;
    qint64 m_watches = 0;
};

} // namespace corvane
