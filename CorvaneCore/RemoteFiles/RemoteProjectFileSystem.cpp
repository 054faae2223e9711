/*
 * Answers questions about files on a remote machine by running shell scripts there and reading
 * their output. An ask is first checked against the connection state; listings and stats then wait
 * in queues that join several asks into one script, while peeks, resolves and project lists each
 * run their own. connected() must have stored a link before a script can run, and a new link drops
 * what was remembered under the old one. The link and those memories are guarded by m_lock, which
 * is released before waiting for the machine. Failures reach callers as project file errors or,
 * for Open File's list, as a notice.
 */
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem_p.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/MachineConnectReading.h"
#include "CorvaneCore/Machines/RemoteChannelKind.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Mirror/RemoteFileWatcher.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteMachines/RemoteProcessSnapshot.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectList.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Files/FolderListing.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QByteArrayView>

#include <algorithm>
#include <utility>

namespace corvane {

namespace Scripts = RemoteFileScripts;
using namespace std::chrono_literals;

const RemoteProjectFileSystem::Tuning RemoteProjectFileSystem::Tuning::standard{};

namespace {

// Written in lower case and without a full stop because unlisted() can set an error's text in the
// middle of a sentence and adds the stop itself.
const QString noDialect = QStringLiteral("its find, stat or realpath isn't one Corvane can use");
const QString listingLost = QStringLiteral("the folder's listing did not come back");
const QString statLost = QStringLiteral("the stat stopped part way");

// Takes off at most one trailing slash, so "/srv/" becomes "/srv" while "/" stays as it is and
// "/srv//" keeps one slash. Roots and told folders are compared as plain strings, so both sides
// must have gone through here.
QString trimmedOnce(QString path) {
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

qint64 wholeMilliseconds(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// A result handed over once from one coroutine to the coroutines waiting for it, any thread each.
template <typename T>
struct Handover {
    std::mutex mutex;
    // Neither value nor error is written again after finish(), so a waiter that has resumed may
    // read them without taking the mutex. A failure leaves value empty and sets error.
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::vector<std::shared_ptr<Resumption>> waiting;

    // Must be called once, by the side that produces the result, on success and on failure alike;
    // without it the waiters stay suspended.
    void finish(std::optional<T> result, std::exception_ptr failure) {
        std::vector<std::shared_ptr<Resumption>> waking;
        {
            const std::lock_guard lock(mutex);
            value = std::move(result);
            error = std::move(failure);
            done = true;
            // The list is moved out under the lock and posted after it is released, because a
            // woken coroutine may lock the same mutex at once or drop its hold on this object.
            waking = std::exchange(waiting, {});
        }
        for (const auto& waiter : waking) waiter->post();
    }

    struct Awaiter {
        Handover* handover;
        std::shared_ptr<Resumption> resumption;
        // Runs with a resumption still set only if the waiting coroutine is destroyed while
        // suspended. Withdrawing it keeps a later finish() from resuming a frame that is gone.
        ~Awaiter() {
            if (resumption) resumption->withdraw();
        }
        bool await_ready() const {
            const std::lock_guard lock(handover->mutex);
            return handover->done;
        }
        bool await_suspend(std::coroutine_handle<> handle) {
            const std::lock_guard lock(handover->mutex);
            // The result may have arrived between await_ready() and this point. Looking again
            // under the lock that finish() takes closes that gap: either the waiter is in the list
            // before finish() empties it, or it sees done and carries on without suspending.
            if (handover->done) return false;
            resumption = Resumption::of(handle);
            handover->waiting.push_back(resumption);
            return true;
        }
        // Clears the resumption so that the destructor has nothing to withdraw after a normal
        // wake-up.
        void await_resume() noexcept { resumption.reset(); }
    };
};

} // namespace

// One run of the root resolution, shared by the callers that want it. The connect number tells
// which connection it belongs to, so a result from an earlier connection can be recognised and
// dropped.
struct RemoteProjectFileSystem::Resolving {
    qint64 connect = 0;
    Handover<QStringList> outcome;
};

// Both fields go into the hash, since the same folder asked with and without hidden files has two
// different answers.
size_t qHash(const RemoteProjectFileSystem::ListingAsk& ask, size_t seed) noexcept {
    return qHashMulti(seed, ask.folder, ask.showingHidden);
}

// The two queues are built from m_clock and m_serial, and members are initialised in the order the
// class declares them, so those two must stay declared ahead of the queues. A null clock is
// replaced by the system one.
RemoteProjectFileSystem::RemoteProjectFileSystem(MachineID machine, std::shared_ptr<MachineMirroring> mirror,
                                                 std::shared_ptr<const MachineFiles> staging, Admission admission,
                                                 Tuning tuning, std::shared_ptr<WallClock> clock)
    : m_id(std::move(machine)), m_mirror(std::move(mirror)), m_staging(std::move(staging)),
      m_admission(std::move(admission)), m_tuning(tuning),
      m_clock(clock ? std::move(clock) : std::make_shared<SystemWallClock>()),
      m_serial(std::make_shared<SerialQueue>(QStringLiteral("remote files"))),
      m_listings(m_clock, m_serial, tuning.listingGather, tuning.listingBatch, ProjectFileError::failed(listingLost),
                 false),
      m_stats(m_clock, m_serial, tuning.statGather, tuning.statBatch, ProjectFileError::failed(statLost), true) {}

RemoteProjectFileSystem::~RemoteProjectFileSystem() = default;

// Joining and cutting.

RemoteProjectFileSystem::Batch RemoteProjectFileSystem::batch(const QList<BatchPiece>& pieces) {
    // A single piece is sent unchanged and without marks, so its result must be read whole and not
    // handed to parts(). runListings() makes the same distinction by the number of requests.
    if (pieces.size() == 1) return {pieces.front().script, {}, pieces.front().timeout, pieces.front().outputLimit};
    const QString token = RemoteToken::make(QStringLiteral("CORVANE_FOLDER_"));
    Batch joined;
    QString body;
    // The file scripts' common preamble runs once for the whole batch: each piece's subshell inherits what it
    // sets, and its command substitution would cost every piece a process.
    const QString& preamble = RemoteFileScripts::preamble;
    // If even one piece lacks the preamble, none is shared and the bodies are left whole.
    // Otherwise it is written once at the top and sliced off each body below.
    const bool shared = std::all_of(pieces.begin(), pieces.end(),
                                    [&](const BatchPiece& piece) { return piece.script.body.startsWith(preamble); });
    if (shared) body += preamble;
    std::chrono::milliseconds longest{0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString mark = token + u'_' + QString::number(i);
        joined.marks.append(mark);
        // The parentheses make a subshell, so an exit, a changed folder or a variable set by one
        // piece doesn't reach the next one.
        body += QStringLiteral("printf '%s\\n' '") + mark + QStringLiteral("'\n(\n");
        body += QStringView(pieces[i].script.body).sliced(shared ? preamble.size() : 0);
        // The closing parenthesis needs a line of its own; put after a last line without a
        // newline, it could become part of a comment or of a here-document's end word.
        if (!body.endsWith(u'\n')) body += u'\n';
        // With its input taken from /dev/null, a piece that reads standard input gets end of file
        // at once and can't swallow input meant for the shell running the batch.
        body += QStringLiteral(") </dev/null\n");
        longest = std::max(longest, pieces[i].timeout);
    }
    const qint64 markLength = joined.marks.isEmpty() ? 0 : joined.marks.front().toUtf8().size();
    // The marks share the output with the pieces, so they are added to the limit. Two pieces of
    // 1000 bytes with a mark of 20 bytes give 2 * (1000 + 20 + 8) = 2056. The first mark's length
    // serves for all, and the 8 further bytes exceed the newline and the extra digits of a higher
    // index.
    for (const BatchPiece& piece : pieces) joined.outputLimit += piece.outputLimit + markLength + 8;
    // The slowest piece sets the base and each further piece adds two seconds. Pieces with 10, 15
    // and 10 seconds get 15 + 2 * 2 = 19 seconds together, not the 35 of their sum.
    joined.timeout = longest + std::chrono::seconds(2) * std::max<qsizetype>(pieces.size() - 1, 0);
    joined.script = RemoteScript{RemoteToken::make(QStringLiteral("CORVANE_")), body};
    return joined;
}

// Cuts a joined script's output back into one result per mark, in the order of the marks. A piece
// whose mark isn't in the output gets nullopt, which is different from an empty result: that one
// means the piece started and printed nothing.
QList<std::optional<RemoteRunResult>> RemoteProjectFileSystem::parts(const RemoteRunResult& result,
                                                                     const QStringList& marks,
                                                                     const QList<qint64>& limits) {
    const QByteArray& output = result.output;
    // Where each found mark line begins and ends.
    QList<std::optional<std::pair<qsizetype, qsizetype>>> found;
    qsizetype from = 0;
    for (const QString& mark : marks) {
        // The newline belongs to the search text, so the mark ending in _1 doesn't match inside
        // the one ending in _10. The match needn't start a line, so a piece that ends without a
        // newline doesn't hide the mark after it.
        const QByteArray line = mark.toUtf8() + '\n';
        const qsizetype at = from < output.size() ? output.indexOf(line, from) : -1;
        if (at < 0) {
            found.append(std::nullopt);
            // Moving to the end makes the later marks count as missing too. The marks are printed
            // in order, so once one is absent nothing after it can be placed reliably.
            from = output.size();
            continue;
        }
        found.append(std::pair{at, at + line.size()});
        from = at + line.size();
    }
    QList<std::optional<RemoteRunResult>> cut;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (!found[i]) {
            cut.append(std::nullopt);
            continue;
        }
        const qsizetype begin = found[i]->second;
        qsizetype end = output.size();
        // Only the last piece found can have been cut short by the limit on the whole output. A
        // piece followed by another mark was printed to its end, so the flag is cleared for it
        // below.
        bool truncated = result.isTruncated;
        for (qsizetype j = i + 1; j < found.size(); ++j) {
            if (!found[j]) continue;
            end = found[j]->first;
            truncated = false;
            break;
        }
        QByteArray bytes = output.sliced(begin, end - begin);
        const qint64 limit = i < limits.size() ? limits[i] : bytes.size();
        // The joined limit is a sum, so one piece can print more than its own share while the
        // whole still fits. Its own limit is applied here, and the piece is marked truncated as it
        // would have been had it run alone.
        if (bytes.size() > limit) {
            bytes.truncate(limit);
            truncated = true;
        }
        // The error text can't be divided by marks, so each part carries that of the whole run,
        // and likewise the whole run's elapsed time.
        cut.append(RemoteRunResult{0, std::move(bytes), result.errorText, truncated, result.elapsed, std::nullopt});
    }
    return cut;
}

// Words and mapping.

QString RemoteProjectFileSystem::unlisted(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ProjectFileError& refusal) {
        switch (refusal.kind()) {
        case ProjectFileError::Kind::machineNotConnected:
            return QStringLiteral("The computer is not connected, so its files can't be listed.");
        case ProjectFileError::Kind::machineUnreachable:
            return QStringLiteral("The computer didn't answer, so its files can't be listed.");
        case ProjectFileError::Kind::denied:
        case ProjectFileError::Kind::failed:
            return QStringLiteral("Its files can't be listed: ") + refusal.text() + u'.';
        case ProjectFileError::Kind::tooManyChannels:
            return QStringLiteral("The computer has too many open terminals for its files to be listed; close one.");
        default:
            break;
        }
    } catch (...) {
    }
    return QStringLiteral("Its files can't be listed.");
}

// Gives a short word for log lines. A kind that no case names falls out of its switch and ends as
// "other".
QString RemoteProjectFileSystem::kind(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ProjectFileError& refusal) {
        switch (refusal.kind()) {
        case ProjectFileError::Kind::machineNotConnected: return QStringLiteral("not connected");
        case ProjectFileError::Kind::machineUnreachable: return QStringLiteral("unreachable");
        case ProjectFileError::Kind::denied: return QStringLiteral("denied");
        case ProjectFileError::Kind::readOnlyFileSystem: return QStringLiteral("read-only");
        case ProjectFileError::Kind::failed: return QStringLiteral("failed");
        case ProjectFileError::Kind::notRegular: return QStringLiteral("not a regular file");
        case ProjectFileError::Kind::protected_: return QStringLiteral("protected");
        case ProjectFileError::Kind::exists: return QStringLiteral("exists");
        case ProjectFileError::Kind::corrupt: return QStringLiteral("corrupt");
        case ProjectFileError::Kind::tooManyChannels: return QStringLiteral("too many channels");
        }
    } catch (const RemoteError& failure) {
        switch (failure.kind()) {
        case RemoteError::Kind::unreachable: return QStringLiteral("unreachable");
        case RemoteError::Kind::timedOut: return QStringLiteral("timed out");
        case RemoteError::Kind::refused: return QStringLiteral("refused");
        case RemoteError::Kind::unreadable: return QStringLiteral("unreadable");
        case RemoteError::Kind::notConnected: return QStringLiteral("not connected");
        }
    } catch (const CancellationError&) {
        return QStringLiteral("cancelled");
    } catch (...) {
    }
    return QStringLiteral("other");
}

// Turns a failed run into the error that callers see. Project file errors and cancellations pass
// through unchanged, and a timeout keeps its duration in the text. Whatever isn't recognised,
// along with an unreachable machine and an unreadable answer, becomes machineUnreachable.
std::exception_ptr RemoteProjectFileSystem::mapped(const std::exception_ptr& error) const {
    try {
        std::rethrow_exception(error);
    } catch (const ProjectFileError&) {
        return error;
    } catch (const CancellationError&) {
        return error;
    } catch (const RemoteError& failure) {
        switch (failure.kind()) {
        case RemoteError::Kind::timedOut:
            return std::make_exception_ptr(ProjectFileError::failed(RemoteError::noAnswer(failure.duration())));
        case RemoteError::Kind::refused: return std::make_exception_ptr(ProjectFileError::tooManyChannels());
        // The machine's state is asked again here, because the connection may have gone after the
        // ask was admitted; notAdmitted() then picks between unreachable and not connected.
        case RemoteError::Kind::notConnected: return std::make_exception_ptr(notAdmitted());
        case RemoteError::Kind::unreachable:
        case RemoteError::Kind::unreadable: break;
        }
    } catch (...) {
    }
    return std::make_exception_ptr(ProjectFileError::machineUnreachable(m_id));
}

// Narrower than mapped(): a timeout, an unreachable machine, an unreadable answer, a cancellation
// or an unknown exception gives nullopt, so the caller has to deal with those itself.
std::optional<ProjectFileError> RemoteProjectFileSystem::couldNotStart(const std::exception_ptr& error) const {
    try {
        std::rethrow_exception(error);
    } catch (const ProjectFileError& refusal) {
        return refusal;
    } catch (const RemoteError& failure) {
        if (failure.kind() == RemoteError::Kind::refused) return ProjectFileError::tooManyChannels();
        if (failure.kind() == RemoteError::Kind::notConnected) return notAdmitted();
    } catch (...) {
    }
    return std::nullopt;
}

// Connection and admission.

RemoteProjectFileSystem::Link RemoteProjectFileSystem::admitted() const {
    // Asked before m_lock is taken, so the callback never runs under it. Without a callback there
    // is no state, and the ask is refused as not connected.
    const std::optional<MachineState> state = m_admission ? m_admission() : std::nullopt;
    if (state && state->kind == MachineState::Kind::unreachable) throw ProjectFileError::machineUnreachable(m_id);
    if (!state || (state->kind != MachineState::Kind::connecting && state->kind != MachineState::Kind::connected))
        throw ProjectFileError::machineNotConnected(m_id);
    const std::lock_guard lock(m_lock);
    if (!m_link) throw ProjectFileError::machineNotConnected(m_id);
    return *m_link;
}

ProjectFileError RemoteProjectFileSystem::notAdmitted() const {
    const std::optional<MachineState> state = m_admission ? m_admission() : std::nullopt;
    if (state && state->kind == MachineState::Kind::unreachable) return ProjectFileError::machineUnreachable(m_id);
    return ProjectFileError::machineNotConnected(m_id);
}

// Builds the new link outside the lock and then swaps it in together with the clearing of all that
// was learned through the old one, so a reader can't see the new link beside old roots or lists.
void RemoteProjectFileSystem::connected(std::shared_ptr<RemoteRunning> remote, RemoteConnectReport report,
                                        QStringList roots) const {
    std::optional<RemoteFileDialect> dialect = RemoteFileDialect::fromReport(report);
    // The dialect's home wins over the reported one, and with neither the home is empty.
    QString home = dialect && dialect->home ? *dialect->home : report.home.value_or(QString());
    const bool caseSensitive =
        dialect ? dialect->isCaseSensitive : !std::holds_alternative<RemoteConnectReport::Darwin>(report.system);
    for (QString& root : roots) root = trimmedOnce(root);
    std::optional<QString> unfollowed;
    if (const auto awk = MachineConnectReading::awkSupport(report);
        const auto* unusable = std::get_if<RemoteAwkSupport::Unusable>(&awk.value))
        unfollowed = QStringLiteral("Changes here aren't shown as they happen. ") + unusable->reason +
                     QStringLiteral(". Put mawk or gawk first on the login shell's PATH there.");
    Link link{remote ? remote->leasing(RemoteChannelKind::file) : nullptr, std::move(dialect),
              trimmedOnce(std::move(home)), caseSensitive, std::move(roots), std::move(unfollowed)};
    const std::lock_guard lock(m_lock);
    m_link = std::move(link);
    m_toldUnfollowed.clear();
    m_physical.clear();
    m_resolvedRoots.reset();
    m_resolvingRoots.reset();
    m_projectLists.clear();
    // The count marks each connection. resolveRoots() compares it after its wait, so an answer
    // begun under connection 3 isn't stored once connection 4 has started.
    ++m_connects;
}

bool RemoteProjectFileSystem::hasConnected() const {
    const std::lock_guard lock(m_lock);
    return m_connects > 0;
}

// Tells only whether a link is stored. Unlike admitted(), it doesn't ask for the machine's present
// state.
bool RemoteProjectFileSystem::isConnected() const {
    const std::lock_guard lock(m_lock);
    return m_link.has_value();
}

QString RemoteProjectFileSystem::home() const {
    const std::lock_guard lock(m_lock);
    return m_link ? m_link->home : QString();
}

bool RemoteProjectFileSystem::isCaseSensitive() const {
    const std::lock_guard lock(m_lock);
    return m_link ? m_link->isCaseSensitive : true;
}

// No link and no dialect also give nullopt, so an empty answer doesn't by itself mean that files
// can be written.
std::optional<ReadOnlyCause> RemoteProjectFileSystem::readOnlyCause() const {
    const std::lock_guard lock(m_lock);
    if (!m_link || !m_link->dialect) return std::nullopt;
    return m_link->dialect->readOnlyCause();
}

// Listings.

QCoro::Task<FolderListing> RemoteProjectFileSystem::list(QString path, bool showingHidden) const {
    // Called for its exceptions alone, so that an ask without a connection fails at once and takes
    // no place in the queue. runListings() checks again when the batch starts, since the
    // connection can change while asks are gathered.
    admitted();
    std::weak_ptr<const RemoteProjectFileSystem> weak = weak_from_this();
    auto asking = m_listings.ask(ListingAsk{path, showingHidden}, [weak](QList<ListingAsk> asks)
                                                                      -> QCoro::Task<Listings::Answers> {
        auto self = weak.lock();
        if (!self) co_return Listings::Answers{};
        auto running = self->runListings(std::move(asks));
        // Held only weakly while the script runs: a file system that goes meanwhile answers nobody.
        self.reset();
        try {
            co_return co_await std::move(running);
        } catch (const CancellationError&) {
            co_return Listings::Answers{};
        }
    });
    FolderListing listing = co_await std::move(asking);
    // Said once for the outermost folder listed: a folder's tree lists that first.
    if (const std::optional<QString> unfollowed = unfollowedNotice(path))
        listing.notice = listing.notice ? *listing.notice + u'\n' + *unfollowed : *unfollowed;
    co_return listing;
}

// Returns the notice for a folder not yet covered by a told one, and again when a told folder
// itself is listed anew. After "/home/a" has been told, "/home/a/src" stays silent and "/home/b"
// gets the notice.
std::optional<QString> RemoteProjectFileSystem::unfollowedNotice(const QString& folder) const {
    const std::lock_guard lock(m_lock);
    if (!m_link || !m_link->unfollowed) return std::nullopt;
    const QString key = trimmedOnce(folder);
    for (const QString& told : std::as_const(m_toldUnfollowed)) {
        if (told == key) return m_link->unfollowed;
        // The added slash keeps "/home/ab" from counting as inside "/home/a". For a told "/" none
        // is added, as "//" would match no ordinary path.
        if (key.startsWith(told.endsWith(u'/') ? told : told + u'/')) return std::nullopt;
    }
    m_toldUnfollowed.append(key);
    return m_link->unfollowed;
}

QCoro::Task<RemoteProjectFileSystem::Listings::Answers>
RemoteProjectFileSystem::runListings(QList<ListingAsk> asks) const {
    Listings::Answers answers;
    Link link;
    try {
        link = admitted();
    } catch (...) {
        for (const ListingAsk& ask : asks) answers.insert(ask, std::current_exception());
        co_return answers;
    }
    if (!link.dialect) {
        const auto refusal = std::make_exception_ptr(ProjectFileError::failed(noDialect));
        for (const ListingAsk& ask : asks) answers.insert(ask, refusal);
        co_return answers;
    }
    // sent and requests grow together, so index i means the same folder in both. They can be
    // shorter than asks, because building a request may throw and that ask is then answered on the
    // spot.
    QList<ListingAsk> sent;
    QList<RemoteFileRequest<FolderListing>> requests;
    for (const ListingAsk& ask : asks) {
        try {
            requests.append(Scripts::list(ask.folder, ask.showingHidden, *link.dialect));
            sent.append(ask);
        } catch (...) {
            answers.insert(ask, std::current_exception());
        }
    }
    if (requests.isEmpty()) co_return answers;

    const MonotonicInstant start = m_clock->monotonicNow();
    const Batch joined = batch(requests);
    std::optional<RemoteRunResult> result;
    std::exception_ptr failure;
    try {
        auto running = link.remote->run(joined.script, joined.timeout, joined.outputLimit);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::exception_ptr error = mapped(failure);
        qCWarning(Log::files(), "files on %s: a listing of %lld folders got no answer: %s",
                  qUtf8Printable(m_id.rawValue()), static_cast<long long>(requests.size()), qUtf8Printable(kind(error)));
        for (const ListingAsk& ask : sent) answers.insert(ask, error);
        co_return answers;
    }

    QList<std::optional<RemoteRunResult>> cut;
    if (requests.size() == 1) {
        cut.append(*result);
    } else {
        QList<qint64> limits;
        for (const auto& request : requests) limits.append(request.outputLimit);
        cut = parts(*result, joined.marks, limits);
    }
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (!cut[i]) {
            // The script stopped, or its output ended, before this folder's mark was printed, so
            // nothing is known about the folder and it gets an error, not an empty listing.
            answers.insert(sent[i], std::make_exception_ptr(ProjectFileError::failed(listingLost)));
            continue;
        }
        try {
            answers.insert(sent[i], requests[i].answer(*cut[i]));
        } catch (...) {
            answers.insert(sent[i], std::current_exception());
        }
    }
    qsizetype refused = 0;
    for (const auto& answered : std::as_const(answers)) refused += std::holds_alternative<std::exception_ptr>(answered);
    qCInfo(Log::files(), "files on %s: %lld folders listed in one script, %lld refused, %lld ms",
           qUtf8Printable(m_id.rawValue()), static_cast<long long>(requests.size()), static_cast<long long>(refused),
           static_cast<long long>(wholeMilliseconds(m_clock->monotonicNow() - start)));
    co_return answers;
}

// Stats, peeks and resolves.

QCoro::Task<std::optional<FileStat>> RemoteProjectFileSystem::stat(QString path) const {
    const Link link = admitted();
    if (!link.dialect) throw ProjectFileError::failed(noDialect);
    // Checked before the path joins the queue because runStats() builds one request for all its
    // paths: an exception thrown there would be given to the whole batch.
    Scripts::checkAbsolute(path);
    std::weak_ptr<const RemoteProjectFileSystem> weak = weak_from_this();
    auto asking = m_stats.ask(path, [weak](QList<QString> paths) -> QCoro::Task<Stats::Answers> {
        auto self = weak.lock();
        if (!self) co_return Stats::Answers{};
        auto running = self->runStats(std::move(paths));
        self.reset();
        try {
            co_return co_await std::move(running);
        } catch (const CancellationError&) {
            co_return Stats::Answers{};
        }
    });
    co_return co_await std::move(asking);
}

namespace {

// Changes the scripts' form of a result into the queue's, where an error is an exception pointer.
// An empty optional is a regular answer and passes through as one.
ScriptQueue<QString, std::optional<FileStat>>::Result statResult(const RemoteFileScripts::StatResult& result) {
    if (const auto* error = std::get_if<ProjectFileError>(&result)) return std::make_exception_ptr(*error);
    return std::get<std::optional<FileStat>>(result);
}

} // namespace

// Tries all paths in one script and falls back to asking them singly only if that script times
// out, so that one path that hangs doesn't cost the others their answers.
QCoro::Task<RemoteProjectFileSystem::Stats::Answers> RemoteProjectFileSystem::runStats(QList<QString> paths) const {
    Stats::Answers answers;
    Link link;
    try {
        link = admitted();
    } catch (...) {
        for (const QString& path : paths) answers.insert(path, std::current_exception());
        co_return answers;
    }
    if (!link.dialect) {
        const auto refusal = std::make_exception_ptr(ProjectFileError::failed(noDialect));
        for (const QString& path : paths) answers.insert(path, refusal);
        co_return answers;
    }
    if (paths.isEmpty()) co_return answers;
    if (paths.size() == 1) {
        auto alone = statAlone(paths.front(), link);
        answers.insert(paths.front(), co_await std::move(alone));
        co_return answers;
    }

    std::exception_ptr failure;
    try {
        const auto request = Scripts::stats(paths, *link.dialect);
        // The deadline grows with the batch: 20 paths add 20 * 100 ms, or two seconds, to the
        // base.
        const auto deadline = m_tuning.statBatchDeadline + 100ms * paths.size();
        auto running = link.remote->run(request.script, deadline, request.outputLimit);
        const RemoteRunResult result = co_await m_lifetime(std::move(running));
        const QList<StatResult> read = request.answer(result);
        // Answers match paths by position. If fewer come back than were asked, the remaining paths
        // get no entry in the table.
        for (qsizetype i = 0; i < paths.size() && i < read.size(); ++i) answers.insert(paths[i], statResult(read[i]));
        qCInfo(Log::files(), "files on %s: %lld paths stat'ed in one script", qUtf8Printable(m_id.rawValue()),
               static_cast<long long>(paths.size()));
        co_return answers;
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // The error is carried out of the handler because C++ doesn't allow co_await inside a
        // catch block, and the retry below has to wait.
        failure = std::current_exception();
    }
    bool timedOut = false;
    try {
        std::rethrow_exception(failure);
    } catch (const RemoteError& error) {
        timedOut = error.kind() == RemoteError::Kind::timedOut;
    } catch (...) {
    }
    if (!timedOut) {
        const std::exception_ptr error = mapped(failure);
        for (const QString& path : paths) answers.insert(path, error);
        co_return answers;
    }

    qCWarning(Log::files(), "files on %s: %lld paths stat'ed together ran past their deadline; asked one by one",
              qUtf8Printable(m_id.rawValue()), static_cast<long long>(paths.size()));
    // Every path alone, all at once; the table is filled here, in this one task, as the answers come.
    struct Gathering {
        Handover<bool> all;
        qsizetype left = 0;
    };
    const auto gathering = std::make_shared<Gathering>();
    // Set to the full number before the first task starts. A task may finish while the loop is
    // still starting others, and a count built up along the way could reach zero too early.
    gathering->left = paths.size();
    const auto table = std::make_shared<Stats::Answers>();
    for (const QString& path : paths) {
        // The lambda captures nothing and takes all it needs as parameters, because a coroutine
        // copies its parameters into its frame, while captures would vanish with the temporary
        // lambda at the end of the statement.
        startDetached([](const RemoteProjectFileSystem* self, QString path, Link link,
                         std::shared_ptr<Gathering> gathering,
                         std::shared_ptr<Stats::Answers> table) -> QCoro::Task<void> {
            Stats::Result result = std::make_exception_ptr(ProjectFileError::failed(statLost));
            try {
                auto alone = self->statAlone(path, std::move(link));
                result = co_await std::move(alone);
            } catch (...) {
                // The file system went; the path keeps the unanswered error.
            }
            table->insert(path, std::move(result));
            // Reached on success and failure alike, since the exceptions are caught above. The
            // task that brings the count to zero wakes runStats().
            if (--gathering->left == 0) gathering->all.finish(true, nullptr);
        }(this, path, link, gathering, table));
    }
    {
        Handover<bool>::Awaiter all{&gathering->all, {}};
        co_await all;
    }
    co_return *table;
}

// Hands failures back inside the result, leaving only cancellation to be thrown, so runStats() can
// store what it gets directly in its table.
QCoro::Task<RemoteProjectFileSystem::Stats::Result> RemoteProjectFileSystem::statAlone(QString path, Link link) const {
    std::optional<RemoteFileRequest<std::optional<FileStat>>> request;
    try {
        request = Scripts::stat(path, *link.dialect);
    } catch (...) {
        // Named: a task's bare exception_ptr would be taken for its own failure.
        co_return Stats::Result(std::current_exception());
    }
    std::optional<RemoteRunResult> result;
    std::exception_ptr failure;
    try {
        auto running = link.remote->run(request->script, m_tuning.statDeadline, request->outputLimit);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return Stats::Result(mapped(failure));
    try {
        co_return Stats::Result(request->answer(*result));
    } catch (...) {
        co_return Stats::Result(std::current_exception());
    }
}

QCoro::Task<std::optional<FilePeek>> RemoteProjectFileSystem::peek(QString path) const {
    const Link link = admitted();
    if (!link.dialect) throw ProjectFileError::failed(noDialect);
    auto request = Scripts::peek(path, *link.dialect);
    auto answering = answer(std::move(request), link);
    co_return co_await std::move(answering);
}

QCoro::Task<QString> RemoteProjectFileSystem::resolve(QString path) const {
    const Link link = admitted();
    if (!link.dialect) throw ProjectFileError::failed(noDialect);
    auto request = Scripts::resolve(path, *link.dialect);
    auto answering = answer(std::move(request), link);
    const QString resolved = co_await std::move(answering);
    try {
        // Refreshes the protected roots before the resolved path is returned. A failure here is
        // swallowed because the path itself was resolved; only cancellation ends the call.
        auto roots = currentProtectedRoots();
        co_await std::move(roots);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // The roots are asked again by the next operation that needs them.
    }
    co_return resolved;
}

std::optional<FileStamp> RemoteProjectFileSystem::knownStamp(const QString& path) const {
    if (!m_mirror) return std::nullopt;
    const auto watcher = m_mirror->fileWatcher();
    return watcher ? watcher->knownStamp(path) : std::nullopt;
}

// Protected roots.

QStringList RemoteProjectFileSystem::protectedRootsLocked() const {
    QStringList roots = m_link ? m_link->roots : QStringList();
    const auto add = [&roots](const QStringList& more) {
        for (const QString& root : more)
            if (!roots.contains(root)) roots.append(root);
    };
    add(m_physical);
    if (m_resolvedRoots) add(*m_resolvedRoots);
    return roots;
}

QStringList RemoteProjectFileSystem::protectedRoots() const {
    const std::lock_guard lock(m_lock);
    return protectedRootsLocked();
}

// Brings the real paths of the roots up to date and returns them with the configured ones. The
// mirror is asked on each call, whereas the script runs only while this connection has no resolved
// roots.
QCoro::Task<QStringList> RemoteProjectFileSystem::currentProtectedRoots() const {
    QMap<QString, QString> physical;
    if (m_mirror) {
        auto asking = m_mirror->physicalRoots();
        physical = co_await m_lifetime(std::move(asking));
    }
    std::optional<Link> link;
    qint64 connect = 0;
    {
        const std::lock_guard lock(m_lock);
        QStringList real;
        const QStringList configured = m_link ? m_link->roots : QStringList();
        // The map leads from a root as configured to its physical path. Entries for paths that
        // aren't roots of the present link are left out, which also covers roots that changed
        // during the wait above.
        for (auto it = physical.cbegin(); it != physical.cend(); ++it)
            if (configured.contains(trimmedOnce(it.key()))) real.append(trimmedOnce(it.value()));
        std::sort(real.begin(), real.end());
        m_physical = real;
        if (m_resolvedRoots || !m_link || !m_link->dialect) co_return protectedRootsLocked();
        link = m_link;
        // Copied under the same lock as the link, so the number and the link describe the same
        // connection.
        connect = m_connects;
    }
    auto resolving = resolveRoots(*link, connect);
    co_await std::move(resolving);
    co_return protectedRoots();
}

// Lets callers of the same connection share one script: the first starts it and the others wait
// for its outcome.
QCoro::Task<void> RemoteProjectFileSystem::resolveRoots(Link link, qint64 connect) const {
    std::shared_ptr<Resolving> resolving;
    bool starts = false;
    {
        const std::lock_guard lock(m_lock);
        if (m_resolvingRoots && m_resolvingRoots->connect == connect) {
            resolving = m_resolvingRoots;
        } else {
            resolving = std::make_shared<Resolving>();
            resolving->connect = connect;
            m_resolvingRoots = resolving;
            starts = true;
        }
    }
    // Started after the lock is released, because a detached task may run at once on this thread
    // and finish before the call returns.
    if (starts) startDetached(runRootResolution(resolving, link));
    {
        typename Handover<QStringList>::Awaiter waiting{&resolving->outcome, {}};
        co_await m_lifetime(waiting);
    }
    {
        const std::lock_guard lock(m_lock);
        // Each waiter passes through here, but the first to arrive does the work. Clearing the
        // finished run lets the next caller try again after a failure. If the machine has
        // reconnected, the result belongs to the old link and isn't stored.
        if (m_connects == connect) {
            if (m_resolvingRoots == resolving) m_resolvingRoots.reset();
            if (resolving->outcome.value && !m_resolvedRoots) m_resolvedRoots = resolving->outcome.value;
        }
    }
    if (resolving->outcome.error) std::rethrow_exception(resolving->outcome.error);
}

// Puts both success and failure into the outcome, since as a detached task it has no caller to
// throw to and the waiters depend on finish().
QCoro::Task<void> RemoteProjectFileSystem::runRootResolution(std::shared_ptr<Resolving> resolving, Link link) const {
    try {
        QStringList kept;
        if (!link.roots.isEmpty()) {
            auto request = Scripts::resolveAll(link.roots, *link.dialect);
            auto answering = answer(std::move(request), link);
            const QList<std::optional<QString>> resolved = co_await std::move(answering);
            for (qsizetype i = 0; i < link.roots.size() && i < resolved.size(); ++i) {
                // One root without a real path fails the whole run, so an incomplete list isn't
                // stored as if all roots were known.
                if (!resolved[i]) throw ProjectFileError::failed(QStringLiteral("the path could not be resolved"));
                const QString real = trimmedOnce(*resolved[i]);
                // Only names that differ are kept. Roots "/home/a" and "/srv" resolved to
                // "/data/a" and "/srv" leave just "/data/a". An empty list still counts as
                // resolved, so the script isn't run again.
                if (real != link.roots[i]) kept.append(real);
            }
        }
        resolving->outcome.finish(kept, nullptr);
    } catch (...) {
        resolving->outcome.finish(std::nullopt, std::current_exception());
    }
}

// What later versions bring.

// Open File's list, change events and process folders.

QCoro::Task<ProjectFileLister::Listing> RemoteProjectFileSystem::listProject(QString path, bool showingHidden) const {
    // Never throws: a failure is the list's notice.
    std::exception_ptr failure;
    try {
        const Link link = admitted();
        if (!link.dialect) throw ProjectFileError::failed(noDialect);
        auto request = Scripts::listProject(path, showingHidden, *link.dialect);
        auto answering = answer(std::move(request), link);
        ProjectFileLister::Listing listing = co_await std::move(answering);
        // Only complete lists are remembered, so recentProjectList() can't offer a partial one.
        // The age is counted from the arrival of the answer, not from the ask.
        if (listing.isComplete) {
            const std::lock_guard lock(m_lock);
            m_projectLists.insert(ListingAsk{path, showingHidden}, RememberedList{m_clock->monotonicNow(), listing});
        }
        co_return listing;
    } catch (const CancellationError&) {
        // Cancellation is passed on as an exception and gets no notice.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    qCWarning(Log::files(), "files on %s: Open File's list got no answer: %s", qUtf8Printable(m_id.rawValue()),
              qUtf8Printable(kind(failure)));
    co_return ProjectFileLister::Listing{{}, false, unlisted(failure)};
}

std::optional<ProjectFileLister::Listing>
RemoteProjectFileSystem::recentProjectList(const QString& path, bool showingHidden,
                                           std::chrono::milliseconds maxAge) const {
    const MonotonicInstant now = m_clock->monotonicNow();
    const std::lock_guard lock(m_lock);
    const auto found = m_projectLists.constFind(ListingAsk{path, showingHidden});
    // A list exactly maxAge old still counts. One that is too old stays in the table until a newer
    // complete list replaces it or connected() clears them all.
    if (found == m_projectLists.cend() || now - found->at > maxAge) return std::nullopt;
    return found->listing;
}

namespace {

// A generator that ends at once, so a caller can loop over it without a special case for a missing
// watcher or an empty set of paths.
QCoro::AsyncGenerator<ProjectFileEvent> noEvents() {
    co_return;
}

} // namespace

// Not a coroutine itself: the watcher is looked up at the moment of the call, not when the first
// event is asked for, and one that appears later isn't picked up by this generator.
QCoro::AsyncGenerator<ProjectFileEvent> RemoteProjectFileSystem::eventsUnder(QStringList folders) const {
    const auto watcher = m_mirror ? m_mirror->fileWatcher() : nullptr;
    if (!watcher || folders.isEmpty()) return noEvents();
    return watcher->events(folders, {}, true);
}

QCoro::AsyncGenerator<ProjectFileEvent> RemoteProjectFileSystem::eventsFiles(QStringList files) const {
    const auto watcher = m_mirror ? m_mirror->fileWatcher() : nullptr;
    if (!watcher || files.isEmpty()) return noEvents();
    return watcher->events({}, files, true);
}

QCoro::Task<std::optional<QString>> RemoteProjectFileSystem::folderOfProcess(qint32 pid) const {
    // Read from the tables that the inspector already holds, without running a script. An
    // inspector of another type makes the cast null, which gives the same empty answer as missing
    // tables or a process that isn't among the agents.
    const auto snapshot =
        m_mirror ? std::dynamic_pointer_cast<RemoteProcessSnapshot>(m_mirror->processInspector()) : nullptr;
    if (!snapshot) co_return std::nullopt;
    const std::optional<RemoteWatchTables> tables = snapshot->current();
    if (!tables) co_return std::nullopt;
    const auto agent = tables->agents.constFind(pid);
    if (agent == tables->agents.cend()) co_return std::nullopt;
    co_return agent->workingDirectory;
}

} // namespace corvane
