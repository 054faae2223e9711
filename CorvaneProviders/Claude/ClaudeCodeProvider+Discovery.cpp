// Discovery: the first scan (the history and its sessions), the later passes over changed and backlog
// transcripts, and the prompts of one source; their file work runs on a worker thread.

#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"

#include "CorvaneCore/Concurrency/ForEachInParallel.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneProviders/Claude/ClaudeIndexState.h"
#include "CorvaneProviders/Claude/ClaudeProjectFolder.h"
#include "CorvaneProviders/Reading/OwnFolders.h"
#include "CorvaneProviders/Reading/StampsReadAhead.h"

#include <algorithm>
#include <vector>

namespace corvane {

namespace ClaudeCodePrivate {
namespace {

// A backlog's first slice, the newest sessions, is kept small so that they are listed soon; the
// slices after it are larger, since each pass's write costs the same whatever it holds.
constexpr qsizetype firstBacklogFilesPerPass = 64;
constexpr qsizetype backlogFilesPerPass = 256;
// Whichever limit is reached first ends a slice, the file count or these 67,108,864 bytes. The
// first file is exempt from the byte limit, so a single larger transcript still gets read.
constexpr quint64 backlogBytesPerPass = 64ull * 1024 * 1024;

// "/p/x/a.jsonl" gives "/p/x". A file directly under the root, or a path without a slash, gives
// "/" and not an empty string.
QString transcriptFolder(const QString& file) {
    const qsizetype slash = file.lastIndexOf(u'/');
    return slash > 0 ? file.left(slash) : QStringLiteral("/");
}

// Cuts at the last dot only, so "/p/a.b.jsonl" gives "a.b". A name that merely starts with its
// only dot, such as ".jsonl", stays whole.
QString transcriptStem(const QString& path) {
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) name.truncate(dot);
    return name;
}

// Newest first: modification time, then path, both descending.
bool newerFirst(const TranscriptFile& a, const TranscriptFile& b) {
    // The path breaks ties, so that files with equal times keep the same order in each pass. The
    // frontier depends on this: isOlderThan has to compare by the same two values in the same
    // order.
    if (a.modifiedAt != b.modifiedAt) return b.modifiedAt < a.modifiedAt;
    return b.path < a.path;
}

// The listing of one index pass in pass order (newest first), with each file's prompt-source key. A
// backlog is worked off in many discoveries of one pass, each of which would otherwise sort thousands of
// files and make their keys again. The files point into the listing kept here, which nothing changes.
struct OrderedTranscripts {
    // Owns the files that the pointers below refer to, so it must live as long as they do and stay
    // unmodified.
    TranscriptListing listing;
    std::vector<const TranscriptFile*> files;
    // Runs parallel to files: sourceKeys[i] is the key of *files[i].
    std::vector<QString> sourceKeys;
};

std::shared_ptr<const OrderedTranscripts> orderedTranscripts(const ClaudeCodeProvider& provider,
                                                             IndexPass& pass) {
    // Asked for first: the memo is not re-entrant.
    TranscriptListing listing = transcriptListing(provider, pass);
    return pass.value<std::shared_ptr<const OrderedTranscripts>>(
        QStringLiteral("claude:transcripts:ordered"), [&listing] {
            auto ordered = std::make_shared<OrderedTranscripts>();
            // The listing has to reach its final place before pointers into it are taken. The
            // object is on the heap, so handing on the shared pointer later does not move it.
            ordered->listing = std::move(listing);
            // Read through a const reference because a non-const iteration could detach the
            // implicitly shared hash and copy its entries.
            const QHash<QString, TranscriptFile>& files = std::as_const(ordered->listing).files;
            ordered->files.reserve(size_t(files.size()));
            for (const TranscriptFile& file : files)
                ordered->files.push_back(&file);
            std::sort(ordered->files.begin(), ordered->files.end(),
                      [](const TranscriptFile* a, const TranscriptFile* b) { return newerFirst(*a, *b); });
            ordered->sourceKeys.reserve(ordered->files.size());
            // Made after the sort, or the indexes of the two vectors would not agree.
            for (const TranscriptFile* file : ordered->files)
                ordered->sourceKeys.push_back(transcriptSource(file->sessionID, file->url).key);
            return std::shared_ptr<const OrderedTranscripts>(std::move(ordered));
        });
}

// What reading one transcript of a discovery gave.
struct TranscriptOutcome {
    // The cursor is filled in before the parallel reading. After it, a failure has set error and a
    // success may have set read; when both are empty, the transcript gave nothing to add.
    std::optional<IngestCursor> cursor;
    std::optional<TranscriptRead> read;
    std::optional<QString> error;
};

// Strictly older, in the order of newerFirst. With a frontier at 10:00 and "/b", a file of 10:00
// at "/a" is older, but "/b" itself is not, so the last file of a slice does not enter the backlog
// again by this test.
bool isOlderThan(const TranscriptFile& file, const ClaudeIndexState::Frontier& frontier) {
    if (file.modifiedAt != frontier.modifiedAt) return file.modifiedAt < frontier.modifiedAt;
    return file.path < frontier.path;
}

// The state is encoded again, not dropped, so sessions that wait for a folder survive a start
// without a history file.
DiscoveryBatch emptyBatch(Date lastSeenAt, const ClaudeIndexState& state) {
    DiscoveryBatch batch;
    batch.hasMoreToRead = false;
    batch.cursor = IndexCursor{lastSeenAt, state.encoded()};
    return batch;
}

// Builds sessions from the history alone and looks up their transcripts in the listing without
// opening them. Their prompts travel in one chunk for the shared history.
DiscoveryBatch bootstrapBatch(const ClaudeCodeProvider& provider, const std::optional<IndexCursor>& from,
                              IndexPass& pass, Date lastSeenAt) {
    ClaudeIndexState state = ClaudeIndexState::from(from);
    std::optional<HistoryPass> history = readHistory(provider, state.history);
    if (!history) return emptyBatch(lastSeenAt, state);

    // Sessions that waited for a folder come back with what this read learnt of them.
    QHash<QString, SessionFacts> sessions = history->sessions;
    // The history cursor has already passed the lines of these sessions, so this state is the only
    // place they can come back from. They are tried again even when the history has nothing new.
    for (auto it = state.waitingHistory.cbegin(); it != state.waitingHistory.cend(); ++it) {
        const ClaudeIndexState::WaitingSession& waiting = it.value();
        auto found = sessions.find(it.key());
        if (found == sessions.end()) {
            sessions.insert(it.key(), SessionFacts{waiting.workingDirectory, waiting.firstSeen,
                                                   waiting.lastSeen, waiting.folders});
            continue;
        }
        // The folder just read wins over the remembered one. The times widen to cover both: 09:00
        // waiting and 10:00 read now make 09:00 the first sighting.
        if (!found->workingDirectory) found->workingDirectory = waiting.workingDirectory;
        if (waiting.firstSeen)
            found->firstSeen =
                found->firstSeen ? std::min(*found->firstSeen, *waiting.firstSeen) : *waiting.firstSeen;
        found->lastSeen = std::max(found->lastSeen, waiting.lastSeen);
        // All folders are kept, since couldBeUnlisted has to test each place where the transcript
        // might be.
        found->folders.unite(waiting.folders);
    }

    // The tree is surveyed only for sessions to place: a start whose history has not grown lists nothing.
    const TranscriptListing listing =
        sessions.isEmpty() ? TranscriptListing() : transcriptListing(provider, pass);
    DiscoveryBatch batch;
    QHash<QString, ClaudeIndexState::WaitingSession> waitingHistory;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        const QString& identifier = it.key();
        const SessionFacts& facts = it.value();
        std::optional<QString> transcript;
        // A listed file is preferred. An unsure one still supplies a path, so its session counts
        // as having a transcript.
        if (const auto file = listing.files.constFind(identifier); file != listing.files.cend())
            transcript = file->url;
        else if (const auto unsure = listing.unsure.constFind(identifier); unsure != listing.unsure.cend())
            transcript = *unsure;
        // A missing transcript is reported as deleted only when no unlisted folder could hold it.
        // Otherwise the session is left out of the batch and carried in the state to the next
        // start.
        if (!transcript && !listing.unlisted.isEmpty() &&
            couldBeUnlisted(provider, facts, listing.unlisted)) {
            waitingHistory.insert(identifier,
                                  {facts.workingDirectory, facts.firstSeen, facts.lastSeen, facts.folders});
            continue;
        }
        std::optional<QString> projectDirectory;
        // The home is worked out from two hints, the working directory and the name of the folder
        // the transcript lies in: for "/r/projects/p1/s.jsonl" that name is "p1". Without either
        // hint the project directory stays empty.
        if (facts.workingDirectory && transcript) {
            const QString folder = transcriptFolder(*transcript);
            projectDirectory =
                ClaudeProjectFolder::home(*facts.workingDirectory, folder.mid(folder.lastIndexOf(u'/') + 1));
        }
        DiscoveredSession session{
            .key = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(identifier)),
            .provider = ProviderID::claudeCode,
            .providerSessionID = ProviderSessionID(identifier),
            .workingDirectory = facts.workingDirectory,
            .projectDirectory = projectDirectory,
            .transcriptPath = transcript,
            .providerTitle = std::nullopt,
            .gitBranch = std::nullopt,
            .createdAt = facts.firstSeen,
            .lastActivityAt = facts.lastSeen,
            .origin = isOwnFolder(provider.context(), facts.workingDirectory) ? SessionOrigin::automated
                                                                              : SessionOrigin::interactive,
            .availability = transcript ? SessionAvailability::ok : SessionAvailability::transcriptDeleted,
            .conversationID = std::nullopt,
        };
        batch.sessions.append(std::move(session));
    }
    // Compared with the count of the previous state, so this has to come before that state is
    // overwritten. An unchanged count is not logged again at each start.
    if (!waitingHistory.isEmpty() && waitingHistory.size() != state.waitingHistory.size()) {
        qCInfo(Log::providers(),
               "%lld of Claude Code's sessions wait for a project folder that would not list",
               static_cast<long long>(waitingHistory.size()));
    }
    // Saved together with the history cursor: moving the cursor on without these sessions would
    // lose them, as their lines are not read again from there.
    state.waitingHistory = std::move(waitingHistory);
    state.history = history->cursor;

    QueryChunk chunk;
    chunk.source =
        QuerySource{QString(historySourceKey), ProviderID::claudeCode, QuerySource::Kind::sharedHistory,
                    provider.root() + QStringLiteral("/history.jsonl")};
    chunk.queries = std::move(history->queries);
    chunk.mode = history->mode;
    chunk.cursor = history->cursor;
    chunk.health = history->health;
    // Appended even when it holds no prompts, so the chunk still carries the cursor and health of
    // this read.
    batch.queryChunks.append(std::move(chunk));
    batch.hasMoreToRead = false;
    batch.cursor = IndexCursor{lastSeenAt, state.encoded()};
    return batch;
}

// Divides the listed files into changed ones, which are all read now, a backlog, of which one
// slice is read, and the rest, which are left alone. The new state records how far the backlog got
// and which files need another try.
DiscoveryBatch discoverBatch(const ClaudeCodeProvider& provider, const std::optional<IndexCursor>& since,
                             const SourceCursors& sourceCursors, IndexPass& pass, Date sinceDate) {
    // Asked for before the listing and sorting, and collected with get() only where the stamps are
    // first needed.
    auto stampsReading = stampsReadAhead(sourceCursors);
    ClaudeIndexState state = ClaudeIndexState::from(since);
    const std::shared_ptr<const OrderedTranscripts> ordered = orderedTranscripts(provider, pass);
    const TranscriptListing& listing = ordered->listing;
    const std::vector<const TranscriptFile*>& files = ordered->files;

    // The names and folders are passed as a callback, so building the list costs nothing unless
    // note calls it.
    state.waiting.note(listing.unsure.keys(), listing.unlisted, [&] {
        WaitingFiles::Listed listed;
        for (const TranscriptFile* file : files)
            listed.append({file->sessionID.rawValue, transcriptFolder(file->url)});
        return listed;
    });

    // A waiting file that the store has read up to its present size and time waits no longer.
    QSet<QString> reread;
    // Files newer than sinceDate are passed over here because they are read as changed anyway.
    // What remains either proves to be read and leaves the waiting names, or goes into reread and
    // so joins the backlog whatever the frontier says.
    if (!state.waiting.names.isEmpty()) {
        for (size_t index = 0; index < files.size(); ++index) {
            const TranscriptFile& file = *files[index];
            if (sinceDate < file.modifiedAt || !state.waiting.names.contains(file.sessionID.rawValue))
                continue;
            const std::optional<IngestCursor> stored = sourceCursors.find(ordered->sourceKeys[index]);
            // Size and time must both match. A file of unknown size cannot prove this and is read
            // again.
            if (stored && file.size && stored->size == *file.size && stored->modifiedAt == file.modifiedAt)
                state.waiting.names.remove(file.sessionID.rawValue);
            else
                reread.insert(file.sessionID.rawValue);
        }
    }

    // A file's time alone misses lines appended within the file system's time granularity, and a
    // file put in place by a rename or restored with an older time: a file that is not the one its
    // cursor read to its end has changed too, and so has one the index holds no cursor for.
    const QHash<QString, IngestCursor> stamps = stampsReading.get();
    // A file that failed with the same size and identity does not count as changed, otherwise it
    // would be read in vain at each pass. Once either value differs, it is tried again.
    const auto changedSinceRead = [&](size_t index) {
        const TranscriptFile& file = *files[index];
        const auto stamp = stamps.constFind(ordered->sourceKeys[index]);
        return (stamp == stamps.cend() || !stamp->hasRead(file.size, file.identity)) &&
               !state.waiting.failedAsListed(file.sessionID.rawValue, file.size, file.identity);
    };
    std::vector<const TranscriptFile*> changed;
    std::vector<const TranscriptFile*> backlog;
    // With sinceDate at 12:00 and the frontier at 10:00, a file of 12:30 is changed, one of 09:00
    // is backlog, and one of 11:00 is read only if it waits or its stamp does not cover it.
    // Without a frontier, everything up to 12:00 is backlog. No file lands in both lists.
    for (size_t index = 0; index < files.size(); ++index) {
        const TranscriptFile* file = files[index];
        if (sinceDate < file->modifiedAt) {
            changed.push_back(file);
        } else if (!state.enrichedThrough || isOlderThan(*file, *state.enrichedThrough) ||
                   reread.contains(file->sessionID.rawValue)) {
            // Read with the backlog even when it changed: the frontier then moves past it.
            backlog.push_back(file);
        } else if (changedSinceRead(index)) {
            changed.push_back(file);
        }
    }
    std::vector<const TranscriptFile*> slice;
    quint64 sliceBytes = 0;
    const qsizetype filesPerPass = state.enrichedThrough ? backlogFilesPerPass : firstBacklogFilesPerPass;
    // The slice must stay a prefix of the backlog, hence break and not continue: skipping a large
    // file would let the frontier pass it unread. Files of 40, 20 and 10 MiB give a slice of two,
    // as the third would make 70 MiB.
    for (const TranscriptFile* file : backlog) {
        if (static_cast<qsizetype>(slice.size()) >= filesPerPass) break;
        const quint64 size = file->size.value_or(0);
        if (!slice.empty() && sliceBytes + size > backlogBytesPerPass) break;
        sliceBytes += size;
        slice.push_back(file);
    }

    // The files are read side by side, each with its own cursor, and their answers taken in order.
    std::vector<const TranscriptFile*> toRead = changed;
    toRead.insert(toRead.end(), slice.begin(), slice.end());
    // Sized in advance, so each parallel call writes only to its own element and needs no lock.
    // The cursors are looked up before the parallel part, which keeps sourceCursors out of it.
    std::vector<TranscriptOutcome> outcomes(toRead.size());
    for (size_t index = 0; index < toRead.size(); ++index)
        outcomes[index].cursor =
            sourceCursors.find(transcriptSource(toRead[index]->sessionID, toRead[index]->url).key);
    forEachInParallel(qsizetype(toRead.size()), [&](qsizetype index) {
        TranscriptOutcome& outcome = outcomes[size_t(index)];
        // Caught for each file, so that one unreadable transcript costs only its own sessions and
        // prompts.
        try {
            outcome.read = readTranscript(provider, *toRead[size_t(index)], outcome.cursor);
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
        }
    });

    DiscoveryBatch batch;
    qint64 failed = 0;
    for (size_t index = 0; index < toRead.size(); ++index) {
        const TranscriptFile& file = *toRead[index];
        TranscriptOutcome& outcome = outcomes[index];
        const QString& name = file.sessionID.rawValue;
        // Taken off the waiting names before the result is known; only a first failure puts the
        // name back below.
        state.waiting.names.remove(name);
        if (outcome.error) {
            ++failed;
            qCCritical(Log::providers(), "%s: transcript could not be read, skipping it: %s %s", "claude",
                       qPrintable(Log::privateText(file.url.mid(file.url.lastIndexOf(u'/') + 1))),
                       qPrintable(Log::privateText(*outcome.error)));
            // Tried once more at the next pass, so that its prompts wait for a passing failure only.
            if (!reread.contains(name)) state.waiting.names.insert(name);
            // The size and identity kept here are what changedSinceRead compares with, so after
            // the second failure the file rests until one of them changes.
            state.waiting.failed.insert(name, {file.size, file.identity});
            continue;
        }
        state.waiting.failed.remove(name);
        // No error and nothing read: the file adds nothing to the batch, but its earlier failure
        // is cleared all the same.
        if (!outcome.read) continue;
        batch.sessions.append(std::move(outcome.read->session));
        batch.queryChunks.append(std::move(outcome.read->chunk));
    }

    // The frontier only moves towards older files. If a slice ends with a waiting file of 11:00
    // while the frontier is at 10:00, it stays at 10:00. Files that failed are passed too; their
    // waiting names bring them back.
    if (!slice.empty()) {
        const TranscriptFile& last = *slice.back();
        if (!state.enrichedThrough || isOlderThan(last, *state.enrichedThrough))
            state.enrichedThrough = ClaudeIndexState::Frontier{last.modifiedAt, last.path};
    }
    // Also true for an empty backlog. Otherwise hasMoreToRead announces that further slices
    // remain.
    state.backfillComplete = slice.size() == backlog.size();
    batch.hasMoreToRead = !state.backfillComplete;

    // Done after the results are taken in, since that loop removes names.
    for (auto it = listing.unsure.cbegin(); it != listing.unsure.cend(); ++it)
        state.waiting.names.insert(it.key());
    // A name missing from the listing is forgotten only when every folder could be listed; until
    // then its file may lie in a folder that would not list.
    if (listing.unlisted.isEmpty()) {
        state.waiting.names.removeIf([&](const QString& name) {
            return !listing.files.contains(name) && !listing.unsure.contains(name);
        });
        state.waiting.failed.removeIf([&](const auto& failure) { return !listing.files.contains(failure.key()); });
    }

    // The files are in newest-first order, so the front one has the latest time. A file may be
    // changed by its stamp and yet be older than sinceDate, so the maximum keeps the date from
    // going backwards.
    const Date newestChanged = changed.empty() ? Date::distantPast() : changed.front()->modifiedAt;
    batch.cursor = IndexCursor{std::max(newestChanged, sinceDate), state.encoded()};
    batch.health.filesFailedToRead = failed;
    return batch;
}

// Reads the prompts of one source again from the given cursor. Unlike the passes above, it reports
// failure by throwing, and a source of a kind other than transcript is read as the shared history.
QueryChunk queryChunk(const ClaudeCodeProvider& provider, const QuerySource& source,
                      const std::optional<IngestCursor>& after) {
    if (source.kind == QuerySource::Kind::transcript) {
        const std::optional<FileMetadata> metadata = provider.context().fileSystem->metadata(source.url);
        // The session id is taken from the file name: "/p/s1.jsonl" gives "s1".
        const ProviderSessionID session(transcriptStem(source.url));
        const SessionKey key = SessionKey::session(ProviderID::claudeCode, session);
        if (!metadata) throw CorvaneError::transcriptDeleted(key);
        const TranscriptFile file{source.url, metadata->modifiedAt, std::nullopt, source.url, session};
        std::optional<TranscriptRead> read = readTranscript(provider, file, after);
        // The file can still vanish between the metadata call and the reading, so an empty result
        // is reported in the same way.
        if (!read) throw CorvaneError::transcriptDeleted(key);
        return std::move(read->chunk);
    }
    // The path read comes from the provider's root, not from source.url, which serves only the
    // error message. The sessions that this read finds are not used.
    std::optional<HistoryPass> history = readHistory(provider, after);
    if (!history)
        throw CorvaneError::providerDataUnreadable(ProviderID::claudeCode, source.url,
                                                   QStringLiteral("history.jsonl is not there"));
    QueryChunk chunk;
    chunk.source = source;
    chunk.queries = std::move(history->queries);
    chunk.mode = history->mode;
    chunk.cursor = history->cursor;
    chunk.health = history->health;
    return chunk;
}

} // namespace
} // namespace ClaudeCodePrivate

// Each operation works on a copy of the provider (its collaborators are shared), so the worker never
// reaches an adapter that went while it ran.

QCoro::Task<DiscoveryBatch> ClaudeCodeProvider::bootstrap(std::optional<IndexCursor> from,
                                                          std::shared_ptr<IndexPass> pass) const {
    // Taken before from is moved into the closure. A first start uses the present time, so
    // discover later treats the transcripts already there as backlog and not as changed.
    const Date lastSeenAt = from ? from->lastSeenAt : m_context.clock->now();
    auto work = [provider = *this, from = std::move(from), pass = std::move(pass), lastSeenAt] {
        return ClaudeCodePrivate::bootstrapBatch(provider, from, *pass, lastSeenAt);
    };
    auto running = runOnWorker(std::move(work));
    co_return co_await std::move(running);
}

QCoro::Task<DiscoveryBatch> ClaudeCodeProvider::discover(std::optional<IndexCursor> since,
                                                         SourceCursors sourceCursors,
                                                         std::shared_ptr<IndexPass> pass) const {
    // Also read before the move below. Without a cursor the present time stands in, which sends
    // files up to now through the sliced backlog.
    const Date sinceDate = since ? since->lastSeenAt : m_context.clock->now();
    auto work = [provider = *this, since = std::move(since), sourceCursors = std::move(sourceCursors),
                 pass = std::move(pass), sinceDate] {
        return ClaudeCodePrivate::discoverBatch(provider, since, sourceCursors, *pass, sinceDate);
    };
    auto running = runOnWorker(std::move(work));
    co_return co_await std::move(running);
}

QCoro::Task<QueryChunk> ClaudeCodeProvider::readQueries(QuerySource source,
                                                        std::optional<IngestCursor> after) const {
    auto work = [provider = *this, source = std::move(source), after = std::move(after)] {
        return ClaudeCodePrivate::queryChunk(provider, source, after);
    };
    auto running = runOnWorker(std::move(work));
    co_return co_await std::move(running);
}

// Uses the same transcriptSource as the discovery passes, so the key matches the one their cursors
// are looked up by. A session without a transcript has no source of its own.
std::optional<QuerySource> ClaudeCodeProvider::querySource(const DiscoveredSession& session) const {
    if (!session.transcriptPath) return std::nullopt;
    return ClaudeCodePrivate::transcriptSource(session.providerSessionID, *session.transcriptPath);
}

} // namespace corvane
