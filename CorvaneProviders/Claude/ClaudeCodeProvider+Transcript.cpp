#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"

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

bool isIgnoredType(const std::optional<QString>& type) {
    return type &&
           (*type == QLatin1StringView("api-request") || *type == QLatin1StringView("api-request-blob") ||
            *type == QLatin1StringView("api-request-shape"));
}

// The times one read saw.
struct Span {
    std::optional<Date> earliest;
    std::optional<Date> latest;
    void widen(const std::optional<Date>& time) {
        if (!time) return;
        earliest = earliest ? std::min(*earliest, *time) : *time;
        latest = latest ? std::max(*latest, *time) : *time;
    }
};

QString folderName(const QString& transcriptPath) {
    const qsizetype slash = transcriptPath.lastIndexOf(u'/');
    const QString folder = slash > 0 ? transcriptPath.left(slash) : QString();
    return folder.mid(folder.lastIndexOf(u'/') + 1);
}

} // namespace

std::optional<ClaudeCodeProvider::TranscriptRead>
ClaudeCodeProvider::readTranscript(const TranscriptFile& file,
                                   const std::optional<IngestCursor>& after) const {
    const std::optional<ClaudeTranscriptState> restored = ClaudeTranscriptState::from(after);
    // Without a usable state the earlier lines' evidence is lost: read the file again from its start.
    const std::optional<IngestCursor> kept = restored ? after : std::nullopt;
    const JSONLFile reader{file.url, m_context.fileSystem, JSONLFile::defaultPieceSize};
    std::optional<JSONLFile::Pass> pass = reader.read(kept);
    if (!pass) return std::nullopt;

    const bool fromStart = pass->mode() == QueryChunk::Mode::replaceAll;
    ClaudeTranscriptState state = (!fromStart && restored) ? *restored : ClaudeTranscriptState::fresh();
    const SessionKey key = SessionKey::session(ProviderID::claudeCode, file.sessionID);

    TolerantDecoder decoder;
    Span span;
    QList<UserQuery> prompts;
    QList<AbsorbedPrompt> absorbed;
    QList<PublishedArtifact> pages;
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
            try {
                kindType = ClaudeRecordKind::decode(*line).type;
            } catch (const DecodingError&) {
            }
        }
        const std::optional<QString>& type = record ? record->type : kindType;
        if (isIgnoredType(type)) continue;
        ClaudeTranscriptTally* tally = state.tally ? &*state.tally : nullptr;
        if (tally) ++tally->lines;

        if (!record) {
            decoder.countFailedLine();
            if (tally && kindType == QLatin1StringView("user")) ++tally->userLinesFailed;
            continue;
        }
        const bool isUser = type == QLatin1StringView("user");
        const bool isSidechain = record->isSidechain.value_or(false);
        if (tally && isUser) {
            ++tally->userRecords;
            if (record->message && record->message->content && record->message->content->hasContent())
                ++tally->userRecordsWithContent;
        }
        if (tally && record->version) tally->version = record->version;

        if (type == QLatin1StringView("assistant") && !isSidechain) {
            if (ClaudeArtifactCalls::mayName(*line)) {
                try {
                    const ClaudeArtifactCalls calls = ClaudeArtifactCalls::decode(*line);
                    if (!calls.publishes.isEmpty() && tally) tally->sawPublishCalls(calls.publishes);
                } catch (const DecodingError&) {
                }
            }
            decoder.skip(type);
        } else if (type == QLatin1StringView("ai-title")) {
            if (record->aiTitle) state.title.generated = record->aiTitle;
        } else if (type == QLatin1StringView("custom-title")) {
            if (record->customTitle) state.title.sawCustomTitle(*record->customTitle);
        } else if (type == QLatin1StringView("bridge-session")) {
            if (record->bridgeSessionId) {
                if (auto normalized = ClaudeBridgeSession::normalize(record->bridgeSessionId))
                    bridge = normalized;
            }
        } else if (type == QLatin1StringView("queue-operation")) {
            if (isSidechain) {
                decoder.skip(QStringLiteral("queue-operation:sidechain"));
            } else if (record->operation == QLatin1StringView("remove") &&
                       record->reason == QLatin1StringView("absorbed_mid_turn") && record->content) {
                absorbed.append({*record->content, record->timestamp, qint64(prompts.size())});
                span.widen(record->timestamp);
            }
        } else if (isUser && isSidechain) {
            decoder.skip(QStringLiteral("user:sidechain"));
        } else if (isUser) {
            const std::optional<ClaudeTranscriptRecord::Content>& content =
                record->message ? record->message->content : std::optional<ClaudeTranscriptRecord::Content>();
            if (tally && tally->artifactCallsWaiting && !tally->artifactCallsWaiting->isEmpty() && content &&
                content->kind == ClaudeTranscriptRecord::Content::Kind::blocks) {
                for (const auto& block : content->blocks) {
                    if (block.type == QLatin1StringView("tool_result") && block.toolUseID)
                        tally->sawResult(*block.toolUseID, block.isError);
                }
            }
            if (record->toolUseResult) {
                if (std::optional<PublishedArtifact> page = record->toolUseResult->page(record->timestamp)) {
                    if (!page->isOpened && tally) tally->artifactPages = tally->artifactPages.value_or(0) + 1;
                    pages.append(std::move(*page));
                }
            }
            if (!record->isMeta.value_or(false)) state.title.sawFirstPrompt(record->isClearCommand());
            span.widen(record->timestamp);
            if (record->cwd && !record->cwd->isEmpty()) workingDirectory = *record->cwd;
            if (record->gitBranch) gitBranch = record->gitBranch;
            if (record->entrypoint) entrypoint = record->entrypoint;

            if (record->isTypedUserRecord() && record->message) {
                const qint64 sequence = prompts.size();
                if (content && content->isImageOnly()) {
                    prompts.append(
                        UserQuery(sequence, QStringLiteral("[image]"), QString(), record->timestamp));
                } else {
                    const std::optional<QString> text = content ? content->typedText() : std::nullopt;
                    if (text && !PromptRules::isExcluded(*text))
                        prompts.append(UserQuery(sequence, *text, *text, record->timestamp));
                    else
                        decoder.skip(QStringLiteral("user:not-a-query"));
                }
            }
        } else {
            if (!isSidechain && tally && tally->userRecords == 0 && record->cwd && !record->cwd->isEmpty())
                workingDirectory = *record->cwd;
            decoder.skip(type);
        }
    }

    prompts = merging(absorbed, prompts);
    ParseHealth health = decoder.health;
    if (prompts.isEmpty() && fromStart) ++health.sessionsWithoutQueries;
    if (state.tally) {
        if (const std::optional<QString> problem = state.tally->problem()) {
            ParseHealth unread;
            unread.notUnderstood.append(
                UnreadTranscript{file.url, file.modifiedAt, state.tally->version, *problem});
            health = health + unread;
        }
    }
    const std::optional<QString> projectDirectory =
        workingDirectory ? ClaudeProjectFolder::home(*workingDirectory, folderName(file.url)) : std::nullopt;
    if (span.latest) state.lastSeen = state.lastSeen ? std::max(*state.lastSeen, *span.latest) : *span.latest;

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
                .origin = isOwnFolder(m_context, projectDirectory)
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
    if (!pages.isEmpty() || fromStart) chunk.artifacts.insert(key, pages);
    chunk.mode = pass->mode();
    IngestCursor cursor = pass->cursor();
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
