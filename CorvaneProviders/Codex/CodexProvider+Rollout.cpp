#include "CorvaneProviders/Codex/CodexProvider.h"

#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Providers/PromptRules.h"
#include "CorvaneProviders/Codex/CodexDates.h"
#include "CorvaneProviders/Codex/CodexIndexState.h"
#include "CorvaneProviders/Reading/FileLookup.h"
#include "CorvaneProviders/Reading/JSONLFile.h"
#include "CorvaneProviders/Reading/TolerantDecoder.h"
#include "CorvaneProviders/Reading/TranscriptTail.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr qint64 firstHeaderRead = 32 * 1024;
constexpr qint64 headerCeiling = 1024 * 1024;

// The standard 8-4-4-4-12 form in either letter case.
bool isUUIDText(QStringView text) {
    if (text.size() != 36) return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

std::optional<Date> dateOf(const std::optional<QString>& text) {
    return text ? CodexDates::date(*text) : std::nullopt;
}

} // namespace

// ---- Rollout files and their listing

CodexProvider::RolloutFile CodexProvider::RolloutFile::at(const QString& url, Date modifiedAt,
                                                          std::optional<quint64> size) {
    return {url, modifiedAt, size, url, lastPathComponent(url)};
}

std::optional<ProviderSessionID> CodexProvider::idFromFileName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    if (stem.size() < 36) return std::nullopt;
    const QString tail = stem.right(36);
    if (!isUUIDText(tail)) return std::nullopt;
    return ProviderSessionID(tail);
}

CodexProvider::RolloutListing CodexProvider::rolloutListing() const {
    const FileSystemReading& fileSystem = *m_context.fileSystem;
    RolloutListing listing;
    const auto list = [&](const QString& folder) -> QStringList {
        const FolderLookup found = lookupFolder(fileSystem, folder);
        if (found.kind == FolderLookup::Kind::found) return found.entries;
        // An entry that is a plain file simply has nothing below it.
        if (found.kind == FolderLookup::Kind::unknown && folder.endsWith(u'/'))
            listing.unlisted.append(folder);
        return {};
    };

    QStringList level{root() + u'/' + sessionsFolderName + u'/'};
    for (int depth = 0; depth < 3; ++depth) {
        QStringList next;
        for (const QString& folder : std::as_const(level))
            next.append(list(folder));
        level = std::move(next);
    }
    for (const QString& folder : std::as_const(level)) {
        for (const QString& entry : list(folder)) {
            if (entry.endsWith(u'/') || !entry.endsWith(QStringLiteral(".jsonl"))) continue;
            const FileLookup found = lookup(fileSystem, entry);
            if (found.kind == FileLookup::Kind::found)
                listing.files.append(
                    RolloutFile::at(entry, found.metadata->modifiedAt, found.metadata->size));
            else if (found.kind == FileLookup::Kind::unknown)
                listing.unsure.append(entry);
        }
    }
    std::sort(listing.files.begin(), listing.files.end(), [](const RolloutFile& a, const RolloutFile& b) {
        if (a.modifiedAt != b.modifiedAt) return a.modifiedAt > b.modifiedAt;
        return a.path > b.path;
    });
    return listing;
}

CodexProvider::RolloutListing CodexProvider::rolloutListing(IndexPass& pass) const {
    return pass.value<RolloutListing>(QStringLiteral("codex:rollouts"), [this] { return rolloutListing(); });
}

// ---- The thread index

CodexProvider::ThreadIndex CodexProvider::threadIndex() const {
    const QString url = root() + u'/' + indexFileName;
    const FileLookup found = lookup(*m_context.fileSystem, url);
    if (found.kind == FileLookup::Kind::gone) return {ThreadIndex::Kind::gone, {}, {}};
    if (found.kind == FileLookup::Kind::unknown) return {};
    try {
        return {ThreadIndex::Kind::read, m_context.fileSystem->read(url), *found.metadata};
    } catch (const std::exception&) {
        return {};
    }
}

CodexProvider::ThreadIndex CodexProvider::threadIndex(IndexPass& pass) const {
    return pass.value<ThreadIndex>(QStringLiteral("codex:threadIndex"), [this] { return threadIndex(); });
}

QList<std::pair<QString, QString>> CodexProvider::records(QByteArrayView lines) {
    QList<std::pair<QString, QString>> named;
    qsizetype from = 0;
    while (from < lines.size()) {
        const std::optional<qsizetype> newline = JSONLines::firstNewline(lines, from);
        const qsizetype stop = newline ? *newline : lines.size();
        const QByteArrayView line = lines.sliced(from, stop - from);
        from = stop + 1;
        if (line.isEmpty()) continue;
        try {
            const CodexIndexRecord record = CodexIndexRecord::decode(line);
            if (record.namesThread()) named.append({*record.id, *record.thread_name});
        } catch (const DecodingError&) {
        }
    }
    return named;
}

std::optional<QHash<QString, QString>> CodexProvider::names(const ThreadIndex& index) {
    switch (index.kind) {
    case ThreadIndex::Kind::unknown:
        return std::nullopt;
    case ThreadIndex::Kind::gone:
        return QHash<QString, QString>();
    case ThreadIndex::Kind::read:
        break;
    }
    QHash<QString, QString> byID;
    for (const auto& [id, name] : records(index.bytes))
        byID.insert(id, name);
    return byID;
}

std::optional<CodexProvider::NamesAdded> CodexProvider::namesAdded(const std::optional<IngestCursor>& since,
                                                                   const ThreadIndex& index) {
    if (index.kind == ThreadIndex::Kind::unknown) return std::nullopt;
    if (index.kind == ThreadIndex::Kind::gone) return NamesAdded{};
    const quint64 count = quint64(index.bytes.size());
    quint64 start = 0;
    if (since && since->inode == index.metadata.inode && count >= since->byteOffset)
        start = since->byteOffset;
    // A last line without its line feed is left for a later pass.
    const qsizetype lastNewline = index.bytes.lastIndexOf('\n');
    const quint64 end = std::max(start, lastNewline < 0 ? 0 : quint64(lastNewline + 1));

    NamesAdded added;
    for (const auto& pair :
         records(QByteArrayView(index.bytes).sliced(qsizetype(start), qsizetype(end - start))))
        added.threads.insert(pair.first);
    IngestCursor cursor;
    cursor.inode = index.metadata.inode;
    cursor.size = count;
    cursor.modifiedAt = index.metadata.modifiedAt;
    cursor.byteOffset = end;
    added.cursor = cursor;
    return added;
}

// ---- Headers

std::optional<CodexSessionMeta> CodexProvider::readSessionMeta(const QString& rollout) const {
    QByteArray line;
    for (qint64 wanted = firstHeaderRead;; wanted *= 2) {
        if (wanted > headerCeiling) return std::nullopt;
        const QByteArray bytes = m_context.fileSystem->read(rollout, 0, wanted);
        if (const std::optional<qsizetype> newline = JSONLines::firstNewline(bytes, 0)) {
            line = bytes.left(*newline);
            break;
        }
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

DiscoveredSession CodexProvider::sessionOf(const CodexSessionMeta& header, const ProviderSessionID& id,
                                           const RolloutFile& rollout, const QHash<QString, QString>& names,
                                           Date lastActivity) const {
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
        .createdAt = header.payload && header.payload->timestamp ? dateOf(header.payload->timestamp)
                                                                 : dateOf(header.timestamp),
        .lastActivityAt = lastActivity,
        .origin = sessionOrigin(header.payload ? header.payload->source : std::nullopt),
        .availability = SessionAvailability::ok,
        .conversationID = std::nullopt,
    };
}

std::optional<DiscoveredSession> CodexProvider::readHeader(const RolloutFile& rollout,
                                                           const QHash<QString, QString>& names) const {
    const std::optional<CodexSessionMeta> header = readSessionMeta(rollout);
    if (!header || header->isSubagentThread()) return std::nullopt;
    std::optional<ProviderSessionID> id = header->payload && header->payload->id
                                              ? std::optional(ProviderSessionID(*header->payload->id))
                                              : rollout.idFromFileName();
    if (!id) return std::nullopt;
    return sessionOf(*header, *id, rollout, names, rollout.modifiedAt);
}

// ---- Reading a rollout's prompts

QuerySource CodexProvider::rolloutSource(const QString& rollout) {
    return QuerySource{rolloutSourcePrefix + lastPathComponent(rollout), ProviderID::codex,
                       QuerySource::Kind::transcript, rollout};
}

std::optional<CodexProvider::RolloutRead>
CodexProvider::readRollout(const RolloutFile& rollout, const QHash<QString, QString>& names,
                           const std::optional<IngestCursor>& after) const {
    const JSONLFile file{rollout.url, m_context.fileSystem, pieceSize};
    std::optional<JSONLFile::Pass> pass = file.read(after);
    if (!pass) return std::nullopt;
    const QuerySource source = rolloutSource(rollout.url);

    // A subagent's thread is never read: its cursor only follows the file's end.
    const auto skipped = [&](QueryChunk::Mode mode) {
        QueryChunk chunk;
        chunk.source = source;
        chunk.mode = mode;
        chunk.cursor.inode = pass->metadata().inode;
        chunk.cursor.size = pass->metadata().size;
        chunk.cursor.modifiedAt = pass->metadata().modifiedAt;
        chunk.cursor.byteOffset = pass->metadata().size;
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
        const std::optional<Date> time = dateOf(record->timestamp);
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
        prompts.append(UserQuery(prompts.size(), *prompt, *prompt, time));
    }

    const Date lastActivity = latest.value_or(rollout.modifiedAt);
    std::optional<DiscoveredSession> session;
    std::optional<ProviderSessionID> headerID = header && header->payload && header->payload->id
                                                    ? std::optional(ProviderSessionID(*header->payload->id))
                                                    : std::nullopt;
    if (header && !headerID) headerID = rollout.idFromFileName();
    if (header && headerID) {
        session = sessionOf(*header, *headerID, rollout, names, lastActivity);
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
    if (fromStart && prompts.isEmpty()) ++health.sessionsWithoutQueries;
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
    if (!prompts.isEmpty()) chunk.queries.insert(session->key, prompts);
    chunk.mode = pass->mode();
    chunk.cursor = pass->cursor();
    chunk.health = health;
    return RolloutRead{std::move(session), std::move(chunk)};
}

QCoro::Task<QueryChunk> CodexProvider::readQueries(QuerySource source,
                                                   std::optional<IngestCursor> after) const {
    const std::optional<FileMetadata> metadata = m_context.fileSystem->metadata(source.url);
    if (!metadata)
        throw CorvaneError::providerDataUnreadable(ProviderID::codex, source.url,
                                                   QStringLiteral("the rollout is not there"));
    const RolloutFile rollout = RolloutFile::at(source.url, metadata->modifiedAt, std::nullopt);
    const QHash<QString, QString> threadNames = names(threadIndex()).value_or(QHash<QString, QString>());
    std::optional<RolloutRead> read = readRollout(rollout, threadNames, after);
    if (!read || !read->session)
        throw CorvaneError::providerDataUnreadable(ProviderID::codex, source.url,
                                                   QStringLiteral("the rollout could not be read"));
    co_return std::move(read->chunk);
}

std::optional<QuerySource> CodexProvider::querySource(const DiscoveredSession& session) const {
    if (!session.transcriptPath) return std::nullopt;
    return rolloutSource(*session.transcriptPath);
}

// ---- Conversation turns

ConversationTurns CodexProvider::turns(const ProviderSessionID&, const QString& transcript,
                                       std::optional<qint64> limit) const {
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
            if (*role == ConversationTurn::Role::user && CodexPreviewRecord::isInjected(*text))
                return std::nullopt;
            return TranscriptTail::DecodedTurn{*role, *text, dateOf(record->timestamp)};
        });
}

} // namespace corvane
