/*
 * Reads files on another computer by running a script there and parsing what it prints, within
 * size caps, at a shared pace and with a second try for a file that keeps changing. A plain read
 * and an open both send their script through one helper, which runs it over the link and parses
 * the answer on a worker. Each takes a pace from the mirror before its script and gives it back
 * once, after the last step that can fail. For that reason failures are kept as exception pointers
 * and rethrown only after the pace is returned.
 */
#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem_p.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"

#include <limits>

namespace corvane {

namespace {

namespace ReadScripts = RemoteFileScripts;

// Compared by equality with the refusal a read's answer carries. Only a refusal equal to this one
// earns a second try, so a change here has to keep that match.
const ProjectFileError changedTwice = ProjectFileError::failed(QStringLiteral("changed while being read twice"));
// For a read cut short by this side's own cap, not by the limit the caller asked for.
const ProjectFileError largerThanRead =
    ProjectFileError::failed(QStringLiteral("it is larger than Corvane reads from another computer"));

// The pointer must not be null, as rethrowing a null one is undefined; the caller tests for a
// failure first.
bool isChangedTwice(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ProjectFileError& refusal) {
        return refusal == changedTwice;
    } catch (...) {
    }
    return false;
}

// Lets two spellings of a folder compare equal: "/a/" becomes "/a", while "/" alone stays, since
// chopping it would leave an empty path. Only one slash goes, so "/a//" becomes "/a/".
QString withoutTrailingSlash(QString path) {
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

// A read's script run at the transfer's pace, its time-out stretched to the bytes it may bring, a failed run
// in the words of this file system; the answer is parsed on a worker, as inflating and checking megabytes is
// no work for the main thread.
template <typename A>
QCoro::Task<A> pacedAnswer(const RemoteProjectFileSystem& files, RemoteFileRequest<A> request,
                           RemoteProjectFileSystem::Link link, std::optional<TransferPace> pace, qint64 bytes,
                           LifetimeGuard::Watch alive) {
    std::optional<RemoteRunResult> result;
    try {
        auto running = link.remote->run(request.script,
                                        remoteFiles::pacedTimeout(request.timeout, pace, double(bytes), 6),
                                        request.outputLimit, pace ? pace->pace : nullptr, nullptr);
        result = co_await alive(std::move(running));
    } catch (const CancellationError&) {
        // Passed on unmapped, so that callers can still tell a cancelled read from a failed one.
        throw;
    } catch (...) {
        std::rethrow_exception(files.mapped(std::current_exception()));
    }
    // The request and the result are copied into the worker's function, so the parsing does not
    // lean on this coroutine's frame.
    auto parsing = runOnWorker([request, ran = *result] { return request.answer(ran); });
    A answered = co_await alive(std::move(parsing));
    co_return answered;
}

} // namespace

namespace remoteFiles {

// Hands the pace back in a task of its own, which the reader's end does not reach.
void endTransfer(const std::shared_ptr<MachineMirroring>& mirror, const std::optional<TransferPace>& pace) {
    if (!mirror || !pace) return;
    // The mirror and the pace are parameters, not captures: a coroutine keeps its parameters in
    // its own frame, while captures would die with the temporary lambda at the end of this
    // statement.
    startDetached([](std::shared_ptr<MachineMirroring> mirror, std::shared_ptr<OutputPace> pace) -> QCoro::Task<void> {
        try {
            auto ending = mirror->endTransfer(std::move(pace));
            co_await std::move(ending);
        } catch (...) {
            // The mirror forgets a transfer it cannot end when it goes.
        }
    }(mirror, pace->pace));
}

// Twenty seconds plus factor times the time the bytes take at the attached rate, and never less
// than the given time-out. With 1,000,000 bytes, a factor of 6 and a rate of 100,000 a second,
// that is 20 + 60 = 80 seconds: a time-out of 30 seconds grows to 80, one of 120 stays.
std::chrono::milliseconds pacedTimeout(std::chrono::milliseconds timeout, const std::optional<TransferPace>& pace,
                                       double bytes, double factor) {
    // A rate of zero or below would make the division meaningless, so it counts as no rate.
    if (!pace || !pace->attachedRate || *pace->attachedRate <= 0) return timeout;
    const auto slow = std::chrono::milliseconds(20000) +
                      std::chrono::milliseconds(static_cast<qint64>(factor * bytes / *pace->attachedRate * 1000.0));
    return std::max(timeout, slow);
}

} // namespace remoteFiles

// Runs the read script once, and once more after a pause if the first run says the file changed
// twice. An answer without a reading is returned as it came and logged as 0 bytes.
QCoro::Task<std::optional<FileReading>> RemoteProjectFileSystem::read(QString path, qint64 limit) const {
    const auto clock = m_clock;
    const MonotonicInstant start = clock->monotonicNow();
    const Link link = admitted();
    if (!link.dialect) throw ProjectFileError::failed(remoteFiles::unusableTools());
    // The largest qint64 is the caller's way to ask for the whole file, and it selects a cap of
    // its own.
    const bool wholeFile = limit == std::numeric_limits<qint64>::max();
    // With a largestRead of 4 MB, a limit of 10 MB becomes 4 MB, 1 MB stays and -5 becomes 0.
    const qint64 effective = wholeFile ? m_tuning.wholeFileRead : std::min(std::max<qint64>(limit, 0), m_tuning.largestRead);
    // Copied before the first wait, so that the pace can be handed back and a failure rethrown
    // without touching a member.
    const auto mirror = m_mirror;
    const auto pause = m_tuning.rereadPause;
    const auto alive = m_lifetime.watch();

    std::optional<TransferPace> pace;
    if (mirror) {
        auto beginning = mirror->beginTransfer(m_tuning.unpacedBytes);
        pace = co_await alive(std::move(beginning));
    }
    int scripts = 1;
    std::optional<FileReading> reading;
    std::exception_ptr failure;
    for (;;) {
        // Cleared for each round; otherwise the first round's refusal would be thrown even after a
        // good second read.
        failure = nullptr;
        try {
            auto answering = pacedAnswer(*this, ReadScripts::read(path, effective, *link.dialect), link, pace,
                                         effective, alive);
            reading = co_await std::move(answering);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || scripts > 1 || !isChangedTwice(failure)) break;
        auto pausing = clock->sleep(pause, alive.token());
        const bool slept = co_await std::move(pausing);
        if (!slept) {
            // Stored, not thrown, so that the way out still passes endTransfer.
            failure = std::make_exception_ptr(CancellationError());
            break;
        }
        scripts = 2;
    }
    // Refused only if the cap cut the reading, not the caller. With a cap of 4 MB and a file of 7
    // MB, a limit of 10 MB is refused, while a limit of 3 MB gets its 3 MB with isWhole false.
    if (!failure && reading && !reading->isWhole && !wholeFile && effective < limit)
        failure = std::make_exception_ptr(largerThanRead);
    remoteFiles::endTransfer(mirror, pace);
    if (failure) std::rethrow_exception(failure);
    qCInfo(Log::files(), "files on %s: read %lld bytes in %lld ms, %lld scripts", qUtf8Printable(m_id.rawValue()),
           static_cast<long long>(reading ? reading->data.size() : 0),
           static_cast<long long>(remoteFiles::millisecondsOf(clock->monotonicNow() - start)),
           static_cast<long long>(scripts));
    co_return reading;
}

QCoro::Task<OpenedReading> RemoteProjectFileSystem::openReading(QString path, qint64 limit) const {
    const Link link = admitted();
    if (!link.dialect) throw ProjectFileError::failed(remoteFiles::unusableTools());
    const auto alive = m_lifetime.watch();
    // Kept for later asks; its answer and failure do not matter here, but the open waits for it.
    auto roots = currentProtectedRoots();
    std::optional<OpenedReading> opened;
    // Held back until the roots have been waited for, so that a failed open does not leave that
    // task behind.
    std::exception_ptr failure;
    try {
        auto opening = openReadingAfterRoots(path, limit, link);
        opened = co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await std::move(roots);
    } catch (...) {
    }
    if (failure) std::rethrow_exception(failure);
    alive.throwIfGone();
    co_return std::move(*opened);
}

// The link must carry a dialect, which openReading has checked. A refusal found in the answer is
// returned inside the result, beside the resolved path and the link flag; a failed run is thrown.
QCoro::Task<OpenedReading> RemoteProjectFileSystem::openReadingAfterRoots(QString path, qint64 limit, Link link) const {
    const auto clock = m_clock;
    const MonotonicInstant start = clock->monotonicNow();
    const auto alive = m_lifetime.watch();
    const RemoteFileDialect dialect = *link.dialect;

    // Without a runtime folder the read script is not sent, but the caller still learns where the
    // path leads, together with the refusal.
    if (!dialect.runtimeFolder) {
        auto resolving = resolve(path);
        const QString resolved = withoutTrailingSlash(co_await std::move(resolving));
        bool isLink = false;
        // A link in a parent folder also makes the paths differ, so the difference only decides
        // whether to ask; the stat of the path itself settles isLink. If that stat fails, isLink
        // stays false.
        if (resolved != withoutTrailingSlash(path)) {
            try {
                auto statting = stat(path);
                const std::optional<FileStat> stat = co_await std::move(statting);
                isLink = stat && stat->symlinkTarget;
            } catch (const CancellationError&) {
                throw;
            } catch (...) {
            }
        }
        co_return OpenedReading{resolved, isLink,
                                ProjectFileError::failed(
                                    QStringLiteral("the computer has no runtime folder to read files through"))};
    }

    const bool wholeFile = limit == std::numeric_limits<qint64>::max();
    const qint64 effective = wholeFile ? m_tuning.wholeFileRead : std::min(std::max<qint64>(limit, 0), m_tuning.largestRead);
    const auto mirror = m_mirror;
    const auto pause = m_tuning.rereadPause;
    std::optional<TransferPace> pace;
    if (mirror) {
        auto beginning = mirror->beginTransfer(m_tuning.unpacedBytes);
        pace = co_await alive(std::move(beginning));
    }
    std::optional<OpenedReading> opened;
    std::exception_ptr failure;
    try {
        auto answering =
            pacedAnswer(*this, ReadScripts::openRead(path, effective, dialect), link, pace, effective, alive);
        const RemoteOpenedRead answered = co_await std::move(answering);
        opened = OpenedReading{withoutTrailingSlash(answered.resolved), answered.isLink, answered.reading};
        const auto* refusal = std::get_if<ProjectFileError>(&opened->reading);
        if (refusal && *refusal == changedTwice) {
            auto pausing = clock->sleep(pause, alive.token());
            // Thrown inside the outer try, which catches it, so the pace is still returned.
            if (!co_await std::move(pausing)) throw CancellationError();
            try {
                // Reads the resolved path with the caller's own limit, as read applies the caps
                // and the size refusal itself. It also takes a pace of its own while this one is
                // still held.
                auto reading = read(opened->resolved, limit);
                opened->reading = co_await std::move(reading);
            } catch (const ProjectFileError& error) {
                // Put into the result so that the resolved path and the link flag are not lost;
                // other exceptions leave the open altogether.
                opened->reading = error;
            }
        } else if (const auto* read = std::get_if<std::optional<FileReading>>(&opened->reading);
                   read && *read && !(*read)->isWhole && !wholeFile && effective < limit) {
            opened->reading = largerThanRead;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    remoteFiles::endTransfer(mirror, pace);
    if (failure) std::rethrow_exception(failure);
    // Null when the reading is a refusal, which is then logged as 0 bytes.
    const auto* read = std::get_if<std::optional<FileReading>>(&opened->reading);
    qCInfo(Log::files(), "files on %s: opened a file of %lld bytes in %lld ms", qUtf8Printable(m_id.rawValue()),
           static_cast<long long>(read && *read ? (*read)->data.size() : 0),
           static_cast<long long>(remoteFiles::millisecondsOf(clock->monotonicNow() - start)));
    co_return std::move(*opened);
}

} // namespace corvane
