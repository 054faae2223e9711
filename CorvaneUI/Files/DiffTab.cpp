/*
 * Runs the asynchronous work behind one diff view: reading through git, watching the file, and
 * staging or unstaging it. Events arrive through changed() or listed(), which start a cancellable
 * delay on a live tab and otherwise leave a read owed; the delay ends in read(), whose result
 * reaches the observed fields through take(). The coroutines are static and hold the tab weakly,
 * so it may be destroyed while they are suspended. m_serial decides which read may still deliver,
 * m_pending holds the delay in progress and m_watch the current watch.
 */
#include "CorvaneUI/Files/DiffTab.h"

#include "CorvaneCore/Git/GitWriting.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/Editors/BufferStore.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMetaObject>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(logDiffs, "app.corvane.Corvane.diffs")

bool showsSomething(const std::optional<GitDiffOutcome>& outcome) {
    // A failed read and an empty diff both count as something shown; only a missing or unavailable
    // outcome does not.
    return outcome && outcome->kind() != GitDiffOutcome::Kind::unavailable;
}

} // namespace

DiffTab::DiffTab(GitDiffTarget target, FileServices& services, WallClock& clock,
                 std::chrono::milliseconds refreshDelay)
    : m_target(std::move(target))
    , m_side(m_target.side)
    , m_services(services)
    , m_clock(&clock)
    , m_refreshDelay(refreshDelay) {}

DiffTab::~DiffTab() {
    // The tasks would notice a vanished tab only when they next resume, so the watch and the delay
    // are ended here.
    stopWatching();
    cancelPending();
}

FileLocation DiffTab::fileLocation() const {
    return FileLocation{m_target.worktree.machine,
                        FilePathText::joined(m_target.worktree.path, m_target.path)};
}

// -- reading --

void DiffTab::read() {
    if (m_isClosed) return;
    // This read covers whatever the running delay was waiting for, so letting it go on would only
    // read twice.
    cancelPending();
    // Raised before the decision, so an answer taken from the listing also outdates a read still
    // in flight. If read 4 is waiting on git and the listing now reports a conflict, the serial
    // becomes 5 and the late result of read 4 is dropped.
    const qint64 serial = ++m_serial;
    enum class Decision { read, noChanges, conflicted };
    Decision decision = Decision::read;
    GitDiffSide side = m_target.side;
    // A tab that was never listed skips this and asks git for the target's own side.
    if (m_lastListed) {
        const auto& record = *m_lastListed;
        if (!record) {
            decision = Decision::noChanges;
        } else if (record->conflict) {
            decision = Decision::conflicted;
        } else if (m_target.side == GitDiffSide::staged) {
            // A file with only unstaged changes has nothing to show on a staged tab, which is
            // known without asking git.
            if (!record->staged) decision = Decision::noChanges;
        } else {
            // Chosen anew for each read, because a file can go from untracked to tracked between
            // two listings while m_target stays the same.
            side = record->isUntracked ? GitDiffSide::untracked : GitDiffSide::unstaged;
        }
    }
    switch (decision) {
    case Decision::conflicted:
        // The previous outcome stays in m_outcome during a conflict; the flag alone marks it,
        // until take() accepts a later result and clears it.
        setStaleBecause(std::nullopt);
        setConflicted(true);
        return;
    case Decision::noChanges:
        take(GitDiffOutcome::noChanges(), m_side);
        return;
    case Decision::read:
        break;
    }
    // Counts only the reads that go to git, whereas m_serial also counts those the listing
    // answered.
    ++m_reads;
    reading(weak_from_this(), m_services.gitWriting(), m_target, side, unavailableWords(), serial);
}

QCoro::Task<> DiffTab::reading(std::weak_ptr<DiffTab> tab, FileServices::GitWritingLookup git,
                               GitDiffTarget target, GitDiffSide side, QString words, qint64 serial) {
    std::optional<GitDiffOutcome> outcome;
    try {
        std::shared_ptr<GitWriting> writer;
        if (git) {
            auto lookup = git(target.worktree.machine);
            writer = co_await std::move(lookup);
        }
        // No writer means unavailable, which lets take() keep an older diff on show; an exception
        // becomes a failure, which replaces it.
        if (!writer) {
            outcome = GitDiffOutcome::unavailable(words);
        } else {
            auto diff = writer->diff(target.path, side, target.worktree.path);
            outcome = co_await std::move(diff);
        }
    } catch (const std::exception& error) {
        outcome = GitDiffOutcome::failed(QString::fromUtf8(error.what()));
    }
    // Everything may have changed during the awaits, so the tab must still exist, be open and have
    // started no newer read before the result is applied.
    const auto alive = tab.lock();
    if (!alive || alive->m_isClosed || alive->m_serial != serial) co_return;
    alive->take(*outcome, side);
}

void DiffTab::take(const GitDiffOutcome& outcome, GitDiffSide side) {
    // Losing git does not wipe a diff already on show: the outcome, side and conflict flag stay,
    // and only the reason for their being stale is set. With nothing to keep, the unavailable
    // outcome itself is stored below.
    if (outcome.kind() == GitDiffOutcome::Kind::unavailable && showsSomething(m_outcome)) {
        setStaleBecause(outcome.text());
        return;
    }
    setStaleBecause(std::nullopt);
    setConflicted(false);
    // Set before the outcome, so a slot on outcomeChanged() already reads the side that belongs to
    // it.
    setSide(side);
    setOutcome(outcome);
}

QString DiffTab::unavailableWords() const {
    const auto& machine = m_target.worktree.machine;
    if (!machine) return QStringLiteral("Git is not available here, so the diff can’t be read.");
    const BufferStore& store = m_services.buffers();
    std::optional<QString> name;
    if (const MachinesModel* machines = store.machines()) name = machines->name(*machine);
    // Stands in when there is no machines model, the machine has no name there, or the name is
    // empty.
    if (!name || name->isEmpty()) name = QStringLiteral("its computer");
    return MachineWording::notConnectedClause(*name, store.machineState(*machine)) +
           QStringLiteral(", so the diff can’t be read.");
}

// -- changes --

void DiffTab::changed() {
    if (m_isClosed) return;
    // No timer runs for a tab that is not live; any number of changes collapse into one owed read.
    if (!m_isLive) {
        m_isOwed = true;
        return;
    }
    // Each change restarts the delay, so a burst gives one read. With a delay of 300 ms, changes
    // at 0, 100 and 200 ms lead to a single read at about 500 ms.
    cancelPending();
    m_pending = std::make_shared<CancellationSource>();
    waiting(weak_from_this(), m_clock, m_refreshDelay, m_pending->token());
}

QCoro::Task<> DiffTab::waiting(std::weak_ptr<DiffTab> tab, WallClock* clock, std::chrono::milliseconds delay,
                               CancellationToken cancelled) {
    auto sleeping = clock->sleep(delay, cancelled);
    const bool reached = co_await std::move(sleeping);
    // The token is asked as well, so a cancel that comes once the sleep has run out still prevents
    // the read.
    if (!reached || cancelled.isCancelled()) co_return;
    if (const auto alive = tab.lock()) alive->read();
}

void DiffTab::listed(std::optional<GitChange> record) {
    // The first listing always passes, even one without a record, because the outer optional is
    // still empty. The record is stored before changed() so that the read it leads to decides by
    // it.
    if (m_lastListed && *m_lastListed == record) return;
    m_lastListed = std::move(record);
    changed();
}

void DiffTab::pause() {
    // Set ahead of the live check, so pausing a tab that is already paused still leaves it owing a
    // read. A read already sent to git is not cancelled and may still deliver.
    m_isOwed = true;
    if (!m_isLive) return;
    m_isLive = false;
    stopWatching();
    cancelPending();
}

void DiffTab::cancelPending() {
    if (m_pending) m_pending->cancel();
    m_pending.reset();
}

// -- watching --

void DiffTab::startWatching() {
    // The staged diff compares HEAD with the index, so edits to the working file cannot alter it.
    if (m_target.side == GitDiffSide::staged) return;
    const FileLocation file = fileLocation();
    QString path = file.path;
    QString folder = file.path;
    // Only a path on this computer can be resolved against the local file system; a remote one is
    // watched as given.
    if (!file.machine) {
        path = FilePaths::key(FilePaths::resolved(file.path));
        folder = FilePathText::parent(path);
        // A file lying directly in the home folder, or in a folder above it, gets no watch; its
        // refreshes come from listings and writes.
        if (FilePaths::isHomeOrAbove(folder, QDir::homePath())) return;
    }
    stopWatching();
    ++m_watches;
    auto watch = std::make_shared<Watch>();
    m_watch = watch;
    startingWatch(watch, weak_from_this(), m_services.fileSystems(), file.machine, path, folder);
}

QCoro::Task<> DiffTab::startingWatch(std::shared_ptr<Watch> watch, std::weak_ptr<DiffTab> tab,
                                     FileSystems fileSystems, std::optional<MachineID> machine, QString path,
                                     QString folder) {
    std::shared_ptr<const ProjectFileSystem> fileSystem;
    try {
        auto lookup = fileSystems.fileSystem(machine);
        fileSystem = co_await std::move(lookup);
    } catch (...) {
        fileSystem.reset();
    }
    if (!fileSystem || watch->cancelled || tab.expired()) co_return;
    // The loop's frame shares ownership of the Watch that owns the loop, a ring that resetting the
    // loop breaks.
    watch->loop = watching(watch, std::move(tab), std::move(fileSystem), std::move(path), std::move(folder));
}

OwnedTask DiffTab::watching(std::shared_ptr<Watch> watch, std::weak_ptr<DiffTab> tab,
                            std::shared_ptr<const ProjectFileSystem> fileSystem, QString path,
                            QString folder) {
    try {
        const QString key = fileSystem->matchKey(path);
        const bool folding = !fileSystem->isCaseSensitive();
        QCoro::AsyncGenerator<ProjectFileEvent> events = fileSystem->eventsFiles({path});
        auto event = co_await events.begin();
        // Set only once the first event has arrived; from here on endWatch() may destroy the loop
        // while it is suspended.
        watch->started = true;
        while (event != events.end() && !watch->cancelled) {
            const auto hint = BufferStore::hint(*event, folder, folding);
            // A hint covering everything names no single file, so it must count as a change to
            // this one too.
            if (hint && (hint->everything || hint->keys.contains(key))) {
                // Locked only inside this block, so a loop waiting for its next event does not
                // keep the tab alive.
                const auto alive = tab.lock();
                if (!alive) break;
                alive->changed();
            }
            co_await ++event;
        }
    } catch (...) {
        qCWarning(logDiffs) << "a diff tab's watch ended";
    }
    // A coroutine cannot destroy its own frame while running in it, so the reset is queued for the
    // event loop; the lambda keeps the Watch alive until then.
    if (watch->cancelled)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [watch] { watch->loop.reset(); }, Qt::QueuedConnection);
}

void DiffTab::stopWatching() {
    if (m_watch) endWatch(std::move(m_watch));
    m_watch.reset();
}

// The caller has already let go of the Watch, so a new one can start while a cancelled loop is
// still waiting to end.
void DiffTab::endWatch(std::shared_ptr<Watch> watch) {
    // A stream that has not given its first event may be awaiting a worker and must not be destroyed then:
    // the loop ends itself at that event.
    if (watch->started || watch->loop.isDone())
        watch->loop.reset();
    else
        watch->cancelled = true;
}

// -- writing --

void DiffTab::write(Write kind) {
    // A second request during a write is dropped, not queued.
    if (m_isClosed || m_writing) return;
    setWriting(kind);
    // Cleared up front, so the same failure text twice in a row still notifies the second time.
    setWriteFailure(std::nullopt);
    writing(weak_from_this(), m_services.gitWriting(), m_target, kind, unavailableWords());
}

QCoro::Task<> DiffTab::writing(std::weak_ptr<DiffTab> tab, FileServices::GitWritingLookup git,
                               GitDiffTarget target, Write kind, QString words) {
    std::optional<GitWriteOutcome> outcome;
    try {
        std::shared_ptr<GitWriting> writer;
        if (git) {
            auto lookup = git(target.worktree.machine);
            writer = co_await std::move(lookup);
        }
        if (!writer) {
            outcome = GitWriteOutcome::unavailable(words);
        } else if (kind == Write::staging) {
            auto staging = writer->stage({target.path}, target.worktree.path);
            outcome = co_await std::move(staging);
        } else {
            auto unstaging = writer->unstage({target.path}, target.worktree.path);
            outcome = co_await std::move(unstaging);
        }
    } catch (const std::exception& error) {
        outcome = GitWriteOutcome::failed(QString::fromUtf8(error.what()));
    }
    const auto alive = tab.lock();
    if (!alive) co_return;
    alive->setWriting(std::nullopt);
    if (outcome->kind() == GitWriteOutcome::Kind::done) {
        // Success does not touch the shown diff directly; it goes through changed(), so a paused
        // tab only owes the read.
        alive->changed();
    } else if (!alive->m_isClosed) {
        alive->setWriteFailure(outcome->text());
    }
}

// -- drag URLs --

const QString& DiffTab::dragMarker() {
    static const QString marker = QStringLiteral("corvane-diff-tab=");
    return marker;
}

QUrl DiffTab::dragURL(const QUrl& url, const QUuid& tab) {
    if (!url.isValid()) return url;
    QUrl marked = url;
    // Replaces any fragment the URL had; a.txt becomes a.txt#corvane-diff-tab= followed by the
    // upper-case id.
    marked.setFragment(dragMarker() + tab.toString(QUuid::WithoutBraces).toUpper());
    return marked.isValid() ? marked : url;
}

QUrl DiffTab::fileURL(const QUrl& url) {
    if (!url.isLocalFile()) return url;
    const QString fragment = url.fragment(QUrl::FullyDecoded);
    if (!fragment.startsWith(dragMarker())) return url;
    // The marker alone is not enough: without a valid, non-null id after it, the fragment is taken
    // as the file's own and kept.
    if (QUuid::fromString(QStringView(fragment).mid(dragMarker().size())).isNull()) return url;
    QUrl plain = url;
    // A null string removes the fragment together with its "#"; an empty but non-null one would
    // leave a bare "#".
    plain.setFragment(QString());
    return plain;
}

// -- observed fields --

void DiffTab::setOutcome(std::optional<GitDiffOutcome> outcome) {
    // The setters all compare, store and then emit, so a slot reads the new value.
    if (m_outcome == outcome) return;
    m_outcome = std::move(outcome);
    Q_EMIT outcomeChanged();
}

void DiffTab::setSide(GitDiffSide side) {
    if (m_side == side) return;
    m_side = side;
    Q_EMIT sideChanged();
}

void DiffTab::setConflicted(bool conflicted) {
    if (m_isConflicted == conflicted) return;
    m_isConflicted = conflicted;
    Q_EMIT isConflictedChanged();
}

void DiffTab::setStaleBecause(std::optional<QString> why) {
    if (m_staleBecause == why) return;
    m_staleBecause = std::move(why);
    Q_EMIT staleBecauseChanged();
}

void DiffTab::setWriting(std::optional<Write> writing) {
    if (m_writing == writing) return;
    m_writing = writing;
    Q_EMIT writingChanged();
}

void DiffTab::setWriteFailure(std::optional<QString> failure) {
    if (m_writeFailure == failure) return;
    m_writeFailure = std::move(failure);
    Q_EMIT writeFailureChanged();
}

} // namespace corvane
