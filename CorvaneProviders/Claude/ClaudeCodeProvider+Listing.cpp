#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"

#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Providers/PromptRules.h"
#include "CorvaneProviders/Claude/ClaudePreviewRecord.h"
#include "CorvaneProviders/Reading/FileLookup.h"
#include "CorvaneProviders/Reading/TranscriptTail.h"

namespace corvane {

namespace {

bool isGreater(const ClaudeCodeProvider::TranscriptFile& a, const ClaudeCodeProvider::TranscriptFile& b) {
    if (a.modifiedAt != b.modifiedAt) return b.modifiedAt < a.modifiedAt;
    return b.path < a.path;
}

} // namespace

ClaudeCodeProvider::TranscriptListing ClaudeCodeProvider::transcriptListing() const {
    TranscriptListing listing;
    const FileSystemReading& fileSystem = *m_context.fileSystem;
    const QString projects = root() + QStringLiteral("/projects");
    const FolderLookup top = lookupFolder(fileSystem, projects);
    if (top.kind == FolderLookup::Kind::gone) return listing;
    if (top.kind == FolderLookup::Kind::unknown) {
        listing.unlisted.append(projects);
        return listing;
    }
    for (const QString& entry : top.entries) {
        const FolderLookup folder = lookupFolder(fileSystem, entry);
        if (folder.kind == FolderLookup::Kind::unknown) {
            if (entry.endsWith(u'/')) listing.unlisted.append(entry);
            continue;
        }
        if (folder.kind == FolderLookup::Kind::gone) continue;
        for (const QString& candidate : folder.entries) {
            const QString name = lastPathComponent(candidate);
            const qsizetype dot = name.lastIndexOf(u'.');
            // A path extension needs a non-empty stem and is exactly "jsonl".
            if (candidate.endsWith(u'/') || dot <= 0 || QStringView(name).sliced(dot + 1) != u"jsonl")
                continue;
            const QString sessionID = name.left(dot);
            const FileLookup file = lookup(fileSystem, candidate);
            if (file.kind == FileLookup::Kind::gone) continue;
            if (file.kind == FileLookup::Kind::unknown) {
                listing.unsure.insert(sessionID, candidate);
                continue;
            }
            TranscriptFile found{candidate, file.metadata->modifiedAt, file.metadata->size, candidate,
                                 ProviderSessionID(sessionID)};
            const auto stored = listing.files.constFind(sessionID);
            if (stored == listing.files.cend() || !isGreater(*stored, found))
                listing.files.insert(sessionID, found);
        }
    }
    return listing;
}

ClaudeCodeProvider::TranscriptListing ClaudeCodeProvider::transcriptListing(IndexPass& pass) const {
    return pass.value<TranscriptListing>(QStringLiteral("claude:transcripts"),
                                         [this] { return transcriptListing(); });
}

QList<UserQuery> ClaudeCodeProvider::merging(const QList<AbsorbedPrompt>& absorbed,
                                             const QList<UserQuery>& typed) {
    if (absorbed.isEmpty()) return typed;
    QSet<QString> known;
    for (const UserQuery& query : typed)
        known.insert(query.previewText());
    QList<AbsorbedPrompt> pending;
    for (const AbsorbedPrompt& prompt : absorbed) {
        if (known.contains(prompt.text) || PromptRules::isExcluded(prompt.text)) continue;
        known.insert(prompt.text);
        pending.append(prompt);
    }
    if (pending.isEmpty()) return typed;

    QList<UserQuery> merged;
    qsizetype next = 0;
    const auto add = [&](const QString& preview, const QString& search,
                         const std::optional<Date>& timestamp) {
        merged.append(UserQuery(merged.size(), preview, search, timestamp));
    };
    for (qsizetype h = 0; h < typed.size(); ++h) {
        while (next < pending.size() && pending[next].afterQueries <= h) {
            add(pending[next].text, pending[next].text, pending[next].timestamp);
            ++next;
        }
        add(typed[h].previewText(), typed[h].searchText(), typed[h].timestamp());
    }
    while (next < pending.size() && pending[next].afterQueries <= typed.size()) {
        add(pending[next].text, pending[next].text, pending[next].timestamp);
        ++next;
    }
    return merged;
}

ConversationTurns ClaudeCodeProvider::turns(const ProviderSessionID&, const QString& transcript,
                                            std::optional<qint64> limit) const {
    return TranscriptTail::turns(
        transcript, *m_context.fileSystem, limit,
        [](QByteArrayView line) -> std::optional<TranscriptTail::DecodedTurn> {
            ClaudePreviewRecord record;
            try {
                record = ClaudePreviewRecord::decode(line);
            } catch (const DecodingError&) {
                return std::nullopt;
            }
            const std::optional<ConversationTurn::Role> role = record.role();
            if (!role || !record.message || !record.message->content) return std::nullopt;
            const ClaudeTranscriptRecord::Content& content = *record.message->content;
            const std::optional<QString> typed = content.typedText();
            const std::optional<QString> text = typed ? asTurnText(*typed) : std::nullopt;
            if (text) {
                if (*role == ConversationTurn::Role::user && ClaudePreviewRecord::isInjected(*text))
                    return std::nullopt;
                return TranscriptTail::DecodedTurn{*role, *text, record.timestamp};
            }
            if (content.isImageOnly())
                return TranscriptTail::DecodedTurn{*role, QStringLiteral("[image]"), record.timestamp};
            return std::nullopt;
        });
}

} // namespace corvane
