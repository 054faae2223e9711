// Reading one transcript from its cursor: prompts, queued prompts taken into a turn, pages, title and
// the session, with what the next read needs kept in the cursor.

#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"

#include "CorvaneModel/Providers/PromptRules.h"
#include "CorvaneProviders/Claude/ClaudeArtifactCalls.h"
#include "CorvaneProviders/Claude/ClaudeBridgeSession.h"
#include "CorvaneProviders/Claude/ClaudeProjectFolder.h"
#include "CorvaneProviders/Claude/ClaudeTranscriptRecord.h"
#include "CorvaneProviders/Claude/ClaudeTranscriptState.h"
#include "CorvaneProviders/Reading/JSONLFile.h"
#include "CorvaneProviders/Reading/OwnFolders.h"
#include "CorvaneProviders/Reading/TolerantDecoder.h"

#include <algorithm>

namespace corvane {

namespace {

// Reads a transcript line by line from a cursor and produces the session, a chunk of queries and
// pages, and the cursor for the next read. ClaudeTranscriptState travels inside that cursor with
// the titles, the tally, the last activity and digests of prompts already seen, so that reading in
// pieces agrees with one whole read. The loop collects typed and queued prompts apart; afterwards
// the queued ones are filtered against the old state and woven in, then the state is updated, and
// only then is it written to the cursor.
bool isRequestReplay(const std::optional<QString>& type) {
    return type &&
           (*type == QLatin1StringView("api-request") || *type == QLatin1StringView("api-request-blob") ||
            *type == QLatin1StringView("api-request-shape"));
}

// The times one read saw.
struct TranscriptTimes {
    std::optional<Date> earliest;
    std::optional<Date> latest;
    void widen(const std::optional<Date>& time) {
        if (!time) return;
        // Works for times in any order, so the lines need not be sorted.
        earliest = earliest ? std::min(*earliest, *time) : *time;
        latest = latest ? std::max(*latest, *time) : *time;
    }
};

QString projectFolderName(const QString& transcriptPath) {
    // "/r/projects/-data-app/abc.jsonl" gives "-data-app". A path with no slash, or only a leading
    // one, gives an empty name.
    const qsizetype slash = transcriptPath.lastIndexOf(u'/');
    const QString folder = slash > 0 ? transcriptPath.left(slash) : QString();
    return folder.mid(folder.lastIndexOf(u'/') + 1);
}

} // namespace

// Weaves queued prompts between typed ones by afterQueries, the number of typed prompts read
// before them. With typed A and B and a queued X after 1, the result is A, X, B, numbered 0, 1, 2.
// The queued list must be in ascending afterQueries, because next only moves forward; the reader
// ensures this, as its count never shrinks.
QList<UserQuery> ClaudeCodePrivate::merging(const QList<AbsorbedPrompt>& absorbed,
                                            const QList<UserQuery>& typed) {
    if (absorbed.isEmpty()) return typed;
    QSet<QString> known;
    for (const UserQuery& query : typed)
        known.insert(query.previewText());
    QList<AbsorbedPrompt> pending;
    for (const AbsorbedPrompt& prompt : absorbed) {
        if (known.contains(prompt.text) || PromptRules::isExcluded(prompt.text)) continue;
        // Also stops a second queued prompt with the same text, not only one that matches a typed
        // prompt.
        known.insert(prompt.text);
        pending.append(prompt);
    }
    if (pending.isEmpty()) return typed;

    QList<UserQuery> merged;
    qsizetype next = 0;
    const auto add = [&](const QString& preview, const QString& search,
                         const std::optional<Date>& timestamp) {
        // The number is the current size of the merged list, so typed prompts behind a queued one
        // move up.
        merged.append(UserQuery(merged.size(), preview, search, timestamp));
    };
    for (qsizetype h = 0; h < typed.size(); ++h) {
        while (next < pending.size() && pending[next].afterQueries <= h) {
            add(pending[next].text, pending[next].text, pending[next].timestamp);
            ++next;
        }
        add(typed[h].previewText(), typed[h].searchText(), typed[h].timestamp());
    }
    // A prompt queued after the last typed one carries afterQueries equal to typed.size(), which
    // the loop above does not reach. This also covers a read with no typed prompts at all.
    while (next < pending.size() && pending[next].afterQueries <= typed.size()) {
        add(pending[next].text, pending[next].text, pending[next].timestamp);
        ++next;
    }
    return merged;
}

std::optional<ClaudeCodePrivate::TranscriptRead>
ClaudeCodePrivate::readTranscript(const ClaudeCodeProvider& provider, const TranscriptFile& file,
                                  const std::optional<IngestCursor>& after) {
    const ProviderContext& context = provider.context();
    const std::optional<ClaudeTranscriptState> restored = ClaudeTranscriptState::from(after);
    // Without a usable state the earlier lines' evidence is lost: read the file again from its start.
    const std::optional<IngestCursor> kept = restored ? after : std::nullopt;
    const JSONLFile reader{file.url, context.fileSystem, JSONLFile::defaultPieceSize};
    std::optional<JSONLFile::Pass> pass = reader.read(kept);
    // No pass means no result at all, which differs from a read that found no prompts.
    if (!pass) return std::nullopt;

    const bool fromStart = pass->mode() == QueryChunk::Mode::replaceAll;
    // The reader can start over even when it was given a cursor. The restored state must then be
    // dropped, or its digests would leave out queued prompts that this whole read has to bring in.
    ClaudeTranscriptState state = (!fromStart && restored) ? *restored : ClaudeTranscriptState::fresh();
    const SessionKey key = SessionKey::session(ProviderID::claudeCode, file.sessionID);

    TolerantDecoder decoder;
    TranscriptTimes span;
    QList<UserQuery> prompts;
    QList<AbsorbedPrompt> absorbed;
    QList<PublishedArtifact> pages;
    // These four hold only what the lines of this read said. In a continued read they stay empty
    // when no new line mentions them.
    std::optional<QString> workingDirectory;
    std::optional<QString> gitBranch;
    std::optional<QString> entrypoint;
    std::optional<QString> bridge;

    while (const std::optional<QByteArrayView> line = pass->nextLine()) {
        std::optional<ClaudeTranscriptRecord> record;
        std::optional<QString> kindType;
        try {
            record = ClaudeTranscriptRecord::decode(*line);
        } catch (const DecodingError&) {
            // A line that does not decode in full is tried once more for its type alone, so the
            // failure can still be put down to a user line or to a request replay.
            try {
                kindType = ClaudeRecordKind::decode(*line).type;
            } catch (const DecodingError&) {
            }
        }
        const std::optional<QString>& type = record ? record->type : kindType;
        // Left out before anything is counted, so replays affect neither the tally nor the health
        // figures, even when only their type could be read.
        if (isRequestReplay(type)) continue;
        // The state may have no tally. Counting is then skipped, while prompts, titles and pages
        // are still read.
        ClaudeTranscriptTally* tally = state.tally ? &*state.tally : nullptr;
        if (tally) ++tally->lines;

        if (!record) {
            decoder.countFailedLine();
            if (tally && kindType == QLatin1StringView("user")) ++tally->userLinesFailed;
            continue;
        }
        const bool isUser = type == QLatin1StringView("user");
        const bool isSidechain = record->isSidechain.value_or(false);
        // Sidechain user lines are counted here too, because they are only set aside further down.
        if (tally && isUser) {
            ++tally->userRecords;
            if (record->message && record->message->content && record->message->content->hasContent())
                ++tally->userRecordsWithContent;
        }
        if (tally && record->version) tally->version = record->version;

        if (type == QLatin1StringView("assistant") && !isSidechain) {
            // The line is decoded a second time for its calls, and only if mayName accepts it. A
            // failure there is ignored, since the record itself was already decoded.
            if (ClaudeArtifactCalls::mayName(*line)) {
                try {
                    const ClaudeArtifactCalls calls = ClaudeArtifactCalls::decode(*line);
                    if (!calls.publishes.isEmpty() && tally) tally->sawPublishCalls(calls.publishes);
                } catch (const DecodingError&) {
                }
            }
            // An assistant line is recorded as skipped whether or not it held publish calls, as it
            // yields no query.
            decoder.skip(type);
        } else if (type == QLatin1StringView("ai-title")) {
            if (record->aiTitle) state.title.generated = record->aiTitle;
        } else if (type == QLatin1StringView("custom-title")) {
            if (record->customTitle) state.title.sawCustomTitle(*record->customTitle);
        } else if (type == QLatin1StringView("bridge-session")) {
            if (record->bridgeSessionId) {
                // An identifier that does not normalize leaves the earlier one in place.
                if (auto normalized = ClaudeBridgeSession::normalize(record->bridgeSessionId))
                    bridge = normalized;
            }
        } else if (type == QLatin1StringView("queue-operation")) {
            if (isSidechain) {
                decoder.skip(QStringLiteral("queue-operation:sidechain"));
            } else if (record->operation == QLatin1StringView("remove") &&
                       record->reason == QLatin1StringView("absorbed_mid_turn") && record->content) {
                // The number of typed prompts so far fixes the place of this one; merging relies
                // on it.
                absorbed.append({*record->content, record->timestamp, qint64(prompts.size())});
                span.widen(record->timestamp);
            }
        } else if (isUser && isSidechain) {
            decoder.skip(QStringLiteral("user:sidechain"));
        } else if (isUser) {
            const std::optional<ClaudeTranscriptRecord::Content>& content =
                record->message ? record->message->content : std::optional<ClaudeTranscriptRecord::Content>();
            // Tool results arrive inside user lines, so they are matched to the waiting publish
            // calls before asking whether the line was typed.
            if (tally && tally->artifactCallsWaiting && !tally->artifactCallsWaiting->isEmpty() && content &&
                content->kind == ClaudeTranscriptRecord::Content::Kind::blocks) {
                for (const auto& block : content->blocks) {
                    if (block.type == QLatin1StringView("tool_result") && block.toolUseID)
                        tally->sawResult(*block.toolUseID, block.isError);
                }
            }
            if (record->toolUseResult) {
                if (std::optional<PublishedArtifact> page = record->toolUseResult->page(record->timestamp)) {
                    // An opened page is still listed, but only the others count as published in
                    // the tally.
                    if (!page->isOpened && tally) tally->artifactPages = tally->artifactPages.value_or(0) + 1;
                    pages.append(std::move(*page));
                }
            }
            if (!record->isMeta.value_or(false)) state.title.sawFirstPrompt(record->isClearCommand());
            // Time is taken from every user line outside a sidechain, tool results included, and
            // from absorbed prompts. Assistant lines do not move it.
            span.widen(record->timestamp);
            if (record->cwd && !record->cwd->isEmpty()) workingDirectory = *record->cwd;
            if (record->gitBranch) gitBranch = record->gitBranch;
            if (record->entrypoint) entrypoint = record->entrypoint;

            if (record->isTypedUserRecord() && record->message) {
                // Provisional: merging numbers the list anew when queued prompts are woven in.
                const qint64 sequence = prompts.size();
                std::optional<UserQuery> typed;
                if (content && content->isImageOnly()) {
                    // The placeholder is for display only; the search text stays empty, so
                    // "[image]" is not offered as searchable words.
                    typed = UserQuery(sequence, QStringLiteral("[image]"), QString(), record->timestamp);
                } else {
                    const std::optional<QString> text = content ? content->typedText() : std::nullopt;
                    if (text && !PromptRules::isExcluded(*text))
                        typed = UserQuery(sequence, *text, *text, record->timestamp);
                    else
                        decoder.skip(QStringLiteral("user:not-a-query"));
                }
                // The twin of a queued prompt an earlier read already brought in: one whole read
                // would have kept this one and left the queued one out, so it is not counted twice.
                if (typed && !state.absorbedWithoutTwin.remove(
                                 ClaudeTranscriptState::promptDigest(typed->previewText())))
                    prompts.append(std::move(*typed));
            }
        } else {
            // Other kinds of line supply the working directory only until the first user record
            // has been counted; from then on user lines decide.
            if (!isSidechain && tally && tally->userRecords == 0 && record->cwd && !record->cwd->isEmpty())
                workingDirectory = *record->cwd;
            decoder.skip(type);
        }
    }

    // Queued prompts whose text an earlier read met are left out, as one whole read would.
    absorbed.removeIf([&](const AbsorbedPrompt& prompt) {
        // At this point state.prompts holds digests of earlier reads only. This read's own are
        // inserted below, so the filter has to run first.
        return state.prompts.contains(ClaudeTranscriptState::promptDigest(prompt.text));
    });
    // Collected before merging replaces the list; afterwards queued and typed prompts could no
    // longer be told apart.
    QSet<QString> typedTexts;
    for (const UserQuery& prompt : std::as_const(prompts))
        typedTexts.insert(prompt.previewText());
    prompts = merging(absorbed, prompts);
    for (const UserQuery& prompt : std::as_const(prompts)) {
        const QString digest = ClaudeTranscriptState::promptDigest(prompt.previewText());
        state.prompts.insert(digest);
        // Remembers a queued prompt whose typed twin may come in a later read. If this read brings
        // in a queued "run tests" and the next meets it typed, that line uses up the digest and is
        // dropped; a further typed "run tests" is kept.
        if (!typedTexts.contains(prompt.previewText())) state.absorbedWithoutTwin.insert(digest);
    }
    ParseHealth health = decoder.health;
    // Counted for whole reads only, because a continued read often has no new prompt.
    if (prompts.isEmpty() && fromStart) ++health.sessionsWithoutQueries;
    if (state.tally) {
        // The tally lives in the state, so in a continued read the problem is judged over the
        // earlier lines as well as the new ones.
        if (const std::optional<QString> problem = state.tally->problem()) {
            ParseHealth unread;
            unread.notUnderstood.append(
                UnreadTranscript{file.url, file.modifiedAt, state.tally->version, *problem});
            health = health + unread;
        }
    }
    const std::optional<QString> projectDirectory =
        workingDirectory ? ClaudeProjectFolder::home(*workingDirectory, projectFolderName(file.url))
                         : std::nullopt;
    // Never moves back: with 10:00 stored and 09:50 as the latest time of this read, it stays
    // 10:00. The creation time has no such memory and comes from this read's lines alone.
    if (span.latest) state.lastSeen = state.lastSeen ? std::max(*state.lastSeen, *span.latest) : *span.latest;

    // The last activity falls back to the file's modification time when no read has seen a time. A
    // project directory among the program's own folders makes the session automated, whatever the
    // entrypoint says.
    TranscriptRead read{
        .session =
            DiscoveredSession{
                .key = key,
                .provider = ProviderID::claudeCode,
                .providerSessionID = file.sessionID,
                .workingDirectory = workingDirectory,
                .projectDirectory = projectDirectory,
                .transcriptPath = file.url,
                .providerTitle = state.title.title(),
                .gitBranch = gitBranch,
                .createdAt = span.earliest,
                .lastActivityAt = state.lastSeen.value_or(file.modifiedAt),
                .origin = isOwnFolder(context, projectDirectory)
                              ? SessionOrigin::automated
                              : sessionOriginFromClaudeEntrypoint(entrypoint),
                .availability = SessionAvailability::ok,
                .conversationID = bridge,
            },
        .chunk = QueryChunk{},
    };
    QueryChunk& chunk = read.chunk;
    chunk.source = transcriptSource(file.sessionID, file.url);
    if (!prompts.isEmpty()) chunk.queries.insert(key, prompts);
    // After a whole read the key is present even with an empty list, which tells "no pages" from
    // "nothing new". Queries are entered only when there are some.
    if (!pages.isEmpty() || fromStart) chunk.artifacts.insert(key, pages);
    chunk.mode = pass->mode();
    IngestCursor cursor = pass->cursor();
    // Serialized only now, after all changes to the state. If that fails, the cursor goes out
    // without it, and the next call, finding no usable state, reads the file from its start.
    try {
        cursor.providerState = coding::compact(toJson(state));
    } catch (const std::exception&) {
        cursor.providerState.reset();
    }
    chunk.cursor = std::move(cursor);
    chunk.health = std::move(health);
    return read;
}

} // namespace corvane
