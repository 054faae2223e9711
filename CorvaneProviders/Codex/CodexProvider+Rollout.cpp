// Reading Codex's files: the rollout tree's listing, the thread index with the threads' names, a
// rollout's header, its prompts from the stored cursor, and the last turns of a conversation.

#include "CorvaneProviders/Codex/CodexProvider_p.h"

#include "CorvaneCore/Concurrency/ForEachInParallel.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Providers/PromptRules.h"
#include "CorvaneProviders/Codex/CodexDates.h"
#include "CorvaneProviders/Codex/CodexIndexState.h"
#include "CorvaneProviders/Reading/FileLookup.h"
#include "CorvaneProviders/Reading/JSONLFile.h"
#include "CorvaneProviders/Reading/SessionIDRule.h"
#include "CorvaneProviders/Reading/TolerantDecoder.h"
#include "CorvaneProviders/Reading/TranscriptTail.h"

#include <algorithm>
#include <vector>

namespace corvane {

namespace CodexPrivate {
namespace {

// The file name alone follows this prefix in rolloutSource, so the text does not change when the
// rollout's folder does.
constexpr QLatin1StringView rolloutSourcePrefix{"codex:rollout:"};
constexpr qint64 rolloutPieceSize = 4 * 1024 * 1024;
// Each further read in readSessionMeta doubles this: 32, 64, 128, 256 and 512 KiB, then 1 MiB, so
// a header costs six reads at most.
constexpr qint64 firstHeaderRead = 32 * 1024;
// Inclusive: a read of exactly this size is still made. If it comes back full and holds no line
// feed, the rollout counts as having no header.
constexpr qint64 headerCeiling = 1024 * 1024;

// The standard 8-4-4-4-12 form in either letter case.
bool isUUIDText(QStringView text) {
    // Comes first, so that the loop can index 36 units without a bounds check of its own.
    if (text.size() != 36) return false;
    for (qsizetype i = 0; i < 36; ++i) {
        // Compared as plain ASCII ranges below; QChar's own digit test would also take the digits
        // of other scripts.
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

// Absent text and text that does not parse both come out as no date, so a caller that has to tell
// them apart must test the text itself, as sessionOf does.
std::optional<Date> rolloutDate(const std::optional<QString>& text) {
    return text ? CodexDates::date(*text) : std::nullopt;
}

// The (id, name) pairs of the lines that name a thread, in file order; a last line without its line
// feed included.
QList<std::pair<QString, QString>> namedThreads(QByteArrayView lines) {
    // Repeats are kept: an id named on two lines gives two pairs, and the order lets names settle
    // on the later one.
    QList<std::pair<QString, QString>> named;
    qsizetype from = 0;
    while (from < lines.size()) {
        const std::optional<qsizetype> newline = JSONLines::firstNewline(lines, from);
        const qsizetype stop = newline ? *newline : lines.size();
        const QByteArrayView line = lines.sliced(from, stop - from);
        // Steps over the line feed. In "a\n\nb" the lines run from 0 to 1, from 2 to 2, which is
        // empty and skipped, and from 3 to 4; from is then 5, past the size of 4, and the loop
        // ends.
        from = stop + 1;
        if (line.isEmpty()) continue;
        // The try stands inside the loop so that one line that does not decode costs only its own
        // name and not those after it.
        try {
            const CodexIndexRecord record = CodexIndexRecord::decode(line);
            // Both optionals are dereferenced on the strength of namesThread alone, so it may hold
            // only when id and thread_name are both there.
            if (record.namesThread()) named.append({*record.id, *record.thread_name});
        } catch (const DecodingError&) {
        }
    }
    return named;
}

// lastActivity is a parameter because the callers know it differently: readHeader has only the
// file's modification time, while readRollout has the times of the lines it went through.
DiscoveredSession sessionOf(const CodexSessionMeta& header, const ProviderSessionID& id,
                            const RolloutFile& rollout, const QHash<QString, QString>& names,
                            Date lastActivity) {
    // Looked up with constFind and not value, so that a thread without a name gives no title at
    // all instead of an empty one.
    const auto title = names.constFind(id.rawValue);
    return DiscoveredSession{
        .key = SessionKey::session(ProviderID::codex, id),
        .provider = ProviderID::codex,
        .providerSessionID = id,
        .workingDirectory = header.payload ? header.payload->cwd : std::nullopt,
        .projectDirectory = std::nullopt,
        .transcriptPath = rollout.url,
        .providerTitle = title == names.cend() ? std::nullopt : std::optional<QString>(*title),
        .gitBranch = std::nullopt,
        // The payload's own time decides by its presence, even when it does not parse.
        .createdAt = header.payload && header.payload->timestamp ? rolloutDate(header.payload->timestamp)
                                                                 : rolloutDate(header.timestamp),
        .lastActivityAt = lastActivity,
        .origin = sessionOrigin(header.payload ? header.payload->source : std::nullopt),
        .availability = SessionAvailability::ok,
        .conversationID = std::nullopt,
    };
}

// The id a header gives its session: the payload's own, else the file name's; none when the payload's
// id would read as an option on the command line.
std::optional<ProviderSessionID> headerID(const CodexSessionMeta& header, const RolloutFile& rollout) {
    if (!header.payload || !header.payload->id) return rollout.idFromFileName();
    // A refused id does not fall back to the file name. The rollout then has no session, and both
    // readHeader and readRollout return nothing for it.
    if (!isAgentSessionID(*header.payload->id)) return std::nullopt;
    return ProviderSessionID(*header.payload->id);
}

} // namespace
} // namespace CodexPrivate

// ---- Rollout files and their listing

CodexPrivate::RolloutFile CodexPrivate::RolloutFile::at(const QString& url, Date modifiedAt,
                                                        std::optional<quint64> size,
                                                        std::optional<FileIdentity> identity) {
    return {url, modifiedAt, size, url, lastPathComponent(url), identity};
}

// Looks only at the end of the name, whatever stands before it. In
// rollout-x-11111111-2222-3333-4444-555555555555.jsonl the stem has 46 characters and its last 36
// are the id.
std::optional<ProviderSessionID> CodexPrivate::idFromFileName(const QString& fileName) {
    // A dot in first place is no extension, so such a name is kept whole.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    if (stem.size() < 36) return std::nullopt;
    const QString tail = stem.right(36);
    if (!isUUIDText(tail)) return std::nullopt;
    return ProviderSessionID(tail);
}

// Goes down the folders level by level, then looks into the last level in parallel and sorts what
// it found, newest first. Folders that could not be listed and files that could not be looked at
// are reported apart, so a caller can tell a rollout that is gone from one that was merely out of
// reach.
CodexPrivate::RolloutListing CodexPrivate::rolloutListing(const CodexProvider& provider) {
    const FileSystemReading& fileSystem = *provider.context().fileSystem;
    RolloutListing listing;
    const auto list = [&](const QString& folder) -> QStringList {
        const FolderLookup found = lookupFolder(fileSystem, folder);
        if (found.kind == FolderLookup::Kind::found) return found.entries;
        // An entry that is a plain file simply has nothing below it.
        if (found.kind == FolderLookup::Kind::unknown && folder.endsWith(u'/'))
            listing.unlisted.append(folder);
        // Anything not found gives no entries, so what lies below it is left out and the walk goes
        // on with its siblings.
        return {};
    };

    // The final slash marks a folder in the checks on unlisted; without it, a sessions folder that
    // cannot be listed would go unreported.
    QStringList level{provider.root() + u'/' + sessionsFolderName + u'/'};
    // Each round replaces the folders with their entries, so three rounds lead from the sessions
    // folder to the day folders. Their files are one level further and are not listed here.
    for (int depth = 0; depth < 3; ++depth) {
        QStringList next;
        for (const QString& folder : std::as_const(level))
            next.append(list(folder));
        level = std::move(next);
    }
    // The day folders are looked at side by side (years of rollouts are thousands of files, each looked at
    // by every pass) and their findings joined in the order the folders were listed.
    struct DayListing {
        // What one day folder gave. Each parallel call fills only its own, and the shared listing
        // is not touched until they are joined.
        FolderLookup folder;
        QList<RolloutFile> files;
        QStringList unsure;
    };
    // Sized before the parallel part, because the calls write to days[index] without a lock and
    // that needs a vector that does not grow meanwhile.
    std::vector<DayListing> days(level.size());
    forEachInParallel(level.size(), [&](qsizetype index) {
        DayListing& day = days[index];
        day.folder = lookupFolder(fileSystem, level[index]);
        for (const QString& entry : std::as_const(day.folder.entries)) {
            // A final slash marks a folder, which is passed over even if its name contains .jsonl.
            // Nothing is asked of the name's beginning.
            if (entry.endsWith(u'/') || !entry.endsWith(QStringLiteral(".jsonl"))) continue;
            const FileLookup found = lookup(fileSystem, entry);
            // A file that is gone by the time it is looked up lands in neither list, since nothing
            // about it is in doubt.
            if (found.kind == FileLookup::Kind::found)
                day.files.append(RolloutFile::at(entry, found.metadata->modifiedAt, found.metadata->size,
                                                 found.metadata->identity()));
            else if (found.kind == FileLookup::Kind::unknown)
                day.unsure.append(entry);
        }
    });
    // Repeats the test on unlisted that list makes, because the day folders were looked up
    // directly: list writes to the shared listing and so cannot be called from the parallel part.
    for (qsizetype index = 0; index < level.size(); ++index) {
        const DayListing& day = days[index];
        if (day.folder.kind == FolderLookup::Kind::unknown && level[index].endsWith(u'/'))
            listing.unlisted.append(level[index]);
        listing.files.append(day.files);
        listing.unsure.append(day.unsure);
    }
    // The path settles ties. Without it, std::sort could leave rollouts of the same time in any
    // order, and two passes over the same files might differ.
    std::sort(listing.files.begin(), listing.files.end(), [](const RolloutFile& a, const RolloutFile& b) {
        if (a.modifiedAt != b.modifiedAt) return a.modifiedAt > b.modifiedAt;
        return a.path > b.path;
    });
    return listing;
}

CodexPrivate::RolloutListing CodexPrivate::rolloutListing(const CodexProvider& provider, IndexPass& pass) {
    // The lambda makes the listing when the pass asks for it; the key sets it apart from the
    // thread index, which goes through the same pass.
    return pass.value<RolloutListing>(QStringLiteral("codex:rollouts"),
                                      [&provider] { return rolloutListing(provider); });
}

// ---- The thread index

CodexPrivate::ThreadIndex CodexPrivate::threadIndex(const CodexProvider& provider) {
    const FileSystemReading& fileSystem = *provider.context().fileSystem;
    const QString url = provider.root() + u'/' + indexFileName;
    const FileLookup found = lookup(fileSystem, url);
    if (found.kind == FileLookup::Kind::gone) return {ThreadIndex::Kind::gone, {}, {}};
    // Kept apart from gone: here it is not known whether threads have names, while a missing file
    // settles that there are none to read. A read that fails below gives the same answer.
    if (found.kind == FileLookup::Kind::unknown) return {};
    try {
        // The metadata was taken before the bytes, so lines added in between are in the bytes but
        // not in the metadata's size. namesAdded counts the bytes themselves for that reason.
        return {ThreadIndex::Kind::read, fileSystem.read(url), *found.metadata};
    } catch (const std::exception&) {
        return {};
    }
}

CodexPrivate::ThreadIndex CodexPrivate::threadIndex(const CodexProvider& provider, IndexPass& pass) {
    return pass.value<ThreadIndex>(QStringLiteral("codex:threadIndex"),
                                   [&provider] { return threadIndex(provider); });
}

// No table and an empty table differ: the first means the names could not be learned, the second
// that there is no index to name a thread.
std::optional<QHash<QString, QString>> CodexPrivate::names(const ThreadIndex& index) {
    switch (index.kind) {
    case ThreadIndex::Kind::unknown:
        return std::nullopt;
    case ThreadIndex::Kind::gone:
        return QHash<QString, QString>();
    case ThreadIndex::Kind::read:
        break;
    }
    QHash<QString, QString> byID;
    // QHash::insert replaces, so the last line that names a thread wins: if an id is called A and
    // later B, B remains.
    for (const auto& [id, name] : namedThreads(index.bytes))
        byID.insert(id, name);
    return byID;
}

// Finds the threads named since the cursor and makes the cursor to hand in next time. An unknown
// index gives no result at all, so it cannot be taken for one without new names.
std::optional<CodexPrivate::NamesAdded> CodexPrivate::namesAdded(const std::optional<IngestCursor>& since,
                                                                 const ThreadIndex& index) {
    if (index.kind == ThreadIndex::Kind::unknown) return std::nullopt;
    if (index.kind == ThreadIndex::Kind::gone) return NamesAdded{};
    const quint64 count = quint64(index.bytes.size());
    quint64 start = 0;
    // The stored offset holds only for the same inode, and only if the file still reaches it;
    // otherwise reading starts over at 0. With an offset of 500, a file of 500 bytes or more goes
    // on from there, and one of 300 is read whole.
    if (since && since->inode == index.metadata.inode && count >= since->byteOffset)
        start = since->byteOffset;
    // A last line without its line feed is left for a later pass.
    const qsizetype lastNewline = index.bytes.lastIndexOf('\n');
    // Never before start, or the unsigned end - start would wrap. With start at 500 and the last
    // line feed at 499, end is 500 and the slice is empty; with the line feed at 649, end is 650.
    const quint64 end = std::max(start, lastNewline < 0 ? 0 : quint64(lastNewline + 1));

    // Collects ids only. The name a thread now has comes from names, which goes over the whole
    // index.
    NamesAdded added;
    for (const auto& pair :
         namedThreads(QByteArrayView(index.bytes).sliced(qsizetype(start), qsizetype(end - start))))
        added.threads.insert(pair.first);
    IngestCursor cursor;
    cursor.inode = index.metadata.inode;
    // The size counts all the bytes read, while byteOffset stops after the last complete line.
    // They differ by the unfinished line, which the next call then reads from its beginning.
    cursor.size = count;
    cursor.modifiedAt = index.metadata.modifiedAt;
    cursor.byteOffset = end;
    added.cursor = cursor;
    return added;
}

// ---- Headers

std::optional<CodexSessionMeta> CodexPrivate::readSessionMeta(const CodexProvider& provider,
                                                              const QString& rollout) {
    QByteArray line;
    // Each round reads again from the start of the file, so bytes holds the line from its first
    // byte and nothing has to be pieced together.
    for (qint64 wanted = firstHeaderRead;; wanted *= 2) {
        if (wanted > headerCeiling) return std::nullopt;
        // An exception from this read is not caught here and reaches the caller; a line that does
        // not decode merely gives no header.
        const QByteArray bytes = provider.context().fileSystem->read(rollout, 0, wanted);
        if (const std::optional<qsizetype> newline = JSONLines::firstNewline(bytes, 0)) {
            line = bytes.left(*newline);
            break;
        }
        // Fewer bytes than asked for are taken as the end of the file, so a single line without a
        // line feed is complete and a larger read would add nothing.
        if (bytes.size() < wanted) {
            if (bytes.isEmpty()) return std::nullopt;
            line = bytes;
            break;
        }
    }
    try {
        CodexSessionMeta meta = CodexSessionMeta::decode(line);
        if (!meta.isHeader()) return std::nullopt;
        return meta;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Reads no further than the header, so the file's modification time has to serve as the last
// activity. A missing header, a subagent's thread and an unusable id all give nothing, without
// telling which.
std::optional<DiscoveredSession> CodexPrivate::readHeader(const CodexProvider& provider,
                                                          const RolloutFile& rollout,
                                                          const QHash<QString, QString>& names) {
    const std::optional<CodexSessionMeta> header = readSessionMeta(provider, rollout.url);
    if (!header || header->isSubagentThread()) return std::nullopt;
    const std::optional<ProviderSessionID> id = headerID(*header, rollout);
    if (!id) return std::nullopt;
    return sessionOf(*header, *id, rollout, names, rollout.modifiedAt);
}

// ---- Reading a rollout's prompts

QuerySource CodexPrivate::rolloutSource(const QString& rollout) {
    // Both readRollout and querySource build their source here, so a rollout's chunk and its
    // session's source agree.
    return QuerySource{rolloutSourcePrefix + lastPathComponent(rollout), ProviderID::codex,
                       QuerySource::Kind::transcript, rollout};
}

// Goes once through the lines the pass hands out and gathers the header, the prompts and the
// latest time. The result is nothing when there is no pass or no id for the session, a chunk
// without a session for a subagent's thread, and otherwise the session with its chunk.
std::optional<CodexPrivate::RolloutRead> CodexPrivate::readRollout(const CodexProvider& provider,
                                                                   const RolloutFile& rollout,
                                                                   const QHash<QString, QString>& names,
                                                                   const std::optional<IngestCursor>& after) {
    const JSONLFile file{rollout.url, provider.context().fileSystem, rolloutPieceSize};
    // Whether reading starts over is the pass's decision, so the code below asks its mode and not
    // whether a cursor was given.
    std::optional<JSONLFile::Pass> pass = file.read(after);
    if (!pass) return std::nullopt;
    const QuerySource source = rolloutSource(rollout.url);

    // A subagent's thread is never read: its cursor only follows the file's end.
    const auto skipped = [&](QueryChunk::Mode mode) {
        QueryChunk chunk;
        chunk.source = source;
        chunk.mode = mode;
        chunk.cursor.inode = pass->metadata().inode;
        chunk.cursor.device = pass->metadata().device;
        chunk.cursor.size = pass->metadata().size;
        chunk.cursor.modifiedAt = pass->metadata().modifiedAt;
        // Put at the end of the file although the lines were not read, so the next pass does not
        // meet them again.
        chunk.cursor.byteOffset = pass->metadata().size;
        // A pass that appends starts after the header and could not tell a subagent's thread from
        // its lines, so the cursor carries that knowledge to the check below.
        chunk.cursor.providerState = CodexRolloutState{true}.encoded();
        return RolloutRead{std::nullopt, std::move(chunk)};
    };
    const bool fromStart = pass->mode() == QueryChunk::Mode::replaceAll;
    if (!fromStart) {
        const std::optional<CodexRolloutState> state = CodexRolloutState::from(after);
        if (state && state->isSubagentThread) return skipped(QueryChunk::Mode::append);
    }

    TolerantDecoder decoder;
    QList<UserQuery> prompts;
    std::optional<CodexSessionMeta> header;
    std::optional<Date> latest;
    bool readAny = false;
    bool first = true;
    while (const std::optional<QByteArrayView> line = pass->nextLine()) {
        readAny = true;
        // Only the first line of a pass from the start can be the header. When it is not one, it
        // falls through and is read as an event, so a prompt on the first line is not lost.
        if (first && fromStart) {
            first = false;
            try {
                CodexSessionMeta meta = CodexSessionMeta::decode(*line);
                if (meta.isHeader()) {
                    if (meta.isSubagentThread()) return skipped(QueryChunk::Mode::replaceAll);
                    header = std::move(meta);
                    continue;
                }
            } catch (const DecodingError&) {
            }
        }
        first = false;
        const std::optional<CodexEventRecord> record =
            decoder.decode(*line, [](QByteArrayView bytes) { return CodexEventRecord::decode(bytes); });
        if (!record) continue;
        const std::optional<Date> time = rolloutDate(record->timestamp);
        // Stands before the checks on the type, so events other than prompts count as activity
        // too. The greater time is kept, as lines need not be in order: 10:05 followed by 10:03
        // leaves 10:05. The header never gets here, so a rollout with nothing else falls back on
        // its modification time.
        if (time && (!latest || *time > *latest)) latest = time;
        if (!record->type || *record->type != u"event_msg") {
            decoder.skip(record->type);
            continue;
        }
        const std::optional<QString> prompt = record->userMessage();
        if (!prompt) {
            const std::optional<QString> type = record->payload ? record->payload->type : std::nullopt;
            decoder.skip(QStringLiteral("event_msg:") + type.value_or(QStringLiteral("?")));
            continue;
        }
        if (PromptRules::isExcluded(*prompt)) {
            decoder.skip(QStringLiteral("event_msg:not-a-query"));
            continue;
        }
        // Numbered by the prompts kept so far, so excluded ones leave no gap. The count starts at
        // 0 in each pass, also in one that appends.
        prompts.append(UserQuery(prompts.size(), *prompt, *prompt, time));
    }

    const Date lastActivity = latest.value_or(rollout.modifiedAt);
    std::optional<DiscoveredSession> session;
    // A pass that appends has not seen the header, so its session comes from the file name and
    // lacks folder, title and creation time. For both kinds of pass to use one key, the file name
    // has to end in the header's id.
    if (header) {
        const std::optional<ProviderSessionID> id = headerID(*header, rollout);
        if (!id) return std::nullopt;
        session = sessionOf(*header, *id, rollout, names, lastActivity);
    } else if (const std::optional<ProviderSessionID> id = rollout.idFromFileName()) {
        session = DiscoveredSession{
            .key = SessionKey::session(ProviderID::codex, *id),
            .provider = ProviderID::codex,
            .providerSessionID = *id,
            .workingDirectory = std::nullopt,
            .projectDirectory = std::nullopt,
            .transcriptPath = rollout.url,
            .providerTitle = std::nullopt,
            .gitBranch = std::nullopt,
            .createdAt = std::nullopt,
            .lastActivityAt = lastActivity,
            .origin = SessionOrigin::unknown,
            .availability = SessionAvailability::ok,
            .conversationID = std::nullopt,
        };
    } else {
        return std::nullopt;
    }

    ParseHealth health = decoder.health;
    // An appended part without prompts is ordinary and says nothing of the session, so only a
    // reading from the start is counted.
    if (fromStart && prompts.isEmpty()) ++health.sessionsWithoutQueries;
    // readAny keeps an empty file out of this, as it has no first line that could be wrong.
    if (fromStart && readAny && !header) {
        ParseHealth unread;
        unread.notUnderstood.append(
            UnreadTranscript{rollout.url, rollout.modifiedAt, std::nullopt,
                             QStringLiteral("a rollout does not begin with the session header "
                                            "Corvane reads")});
        health = health + unread;
    }

    QueryChunk chunk;
    chunk.source = source;
    // The session is there on every path that gets here, since each branch above sets it or
    // returns. Without prompts, queries gets no entry for the key.
    if (!prompts.isEmpty()) chunk.queries.insert(session->key, prompts);
    chunk.mode = pass->mode();
    chunk.cursor = pass->cursor();
    chunk.health = health;
    return RolloutRead{std::move(session), std::move(chunk)};
}

namespace CodexPrivate {
namespace {

// The part of readQueries that runs on the worker. It has no empty result: a missing file, a
// rollout without a usable id and a thread skipped as a subagent's all end in an exception.
QueryChunk queryChunk(const CodexProvider& provider, const QuerySource& source,
                      const std::optional<IngestCursor>& after) {
    const std::optional<FileMetadata> metadata = provider.context().fileSystem->metadata(source.url);
    if (!metadata)
        throw CorvaneError::providerDataUnreadable(ProviderID::codex, source.url,
                                                   QStringLiteral("the rollout is not there"));
    // The size can be left out because readRollout takes it from the metadata of its own pass.
    const RolloutFile rollout = RolloutFile::at(source.url, metadata->modifiedAt, std::nullopt);
    // An index that could not be read counts as an empty one here: names reach only the session's
    // title, and the prompts are read all the same.
    const QHash<QString, QString> threadNames =
        names(threadIndex(provider)).value_or(QHash<QString, QString>());
    std::optional<RolloutRead> read = readRollout(provider, rollout, threadNames, after);
    if (!read || !read->session)
        throw CorvaneError::providerDataUnreadable(ProviderID::codex, source.url,
                                                   QStringLiteral("the rollout could not be read"));
    return std::move(read->chunk);
}

} // namespace
} // namespace CodexPrivate

QCoro::Task<QueryChunk> CodexProvider::readQueries(QuerySource source,
                                                   std::optional<IngestCursor> after) const {
    // A copy of the adapter goes to the worker: this one may go while it runs.
    auto work = [provider = *this, source = std::move(source), after = std::move(after)] {
        return CodexPrivate::queryChunk(provider, source, after);
    };
    // The source and the cursor were moved into the work, so the worker does not refer to objects
    // of the caller.
    auto running = runOnWorker(std::move(work));
    co_return co_await std::move(running);
}

std::optional<QuerySource> CodexProvider::querySource(const DiscoveredSession& session) const {
    if (!session.transcriptPath) return std::nullopt;
    return CodexPrivate::rolloutSource(*session.transcriptPath);
}

// ---- Conversation turns

ConversationTurns CodexProvider::turns(const ProviderSessionID&, const QString& transcript,
                                       std::optional<qint64> limit) const {
    // The path alone tells which file to read, so the session's id goes unused. The lambda judges
    // one line at a time: a line is a turn only when it decodes and has both a role and a text.
    return TranscriptTail::turns(
        transcript, *m_context.fileSystem, limit,
        [](QByteArrayView line) -> std::optional<TranscriptTail::DecodedTurn> {
            std::optional<CodexPreviewRecord> record;
            try {
                record = CodexPreviewRecord::decode(line);
            } catch (const DecodingError&) {
                return std::nullopt;
            }
            const std::optional<ConversationTurn::Role> role = record->role();
            if (!role) return std::nullopt;
            const std::optional<QString> text = record->text();
            if (!text) return std::nullopt;
            // Asked only of the user's turns; a text of the same form in another role stays.
            if (*role == ConversationTurn::Role::user && CodexPreviewRecord::isInjected(*text))
                return std::nullopt;
            return TranscriptTail::DecodedTurn{*role, *text, CodexPrivate::rolloutDate(record->timestamp)};
        });
}

} // namespace corvane
