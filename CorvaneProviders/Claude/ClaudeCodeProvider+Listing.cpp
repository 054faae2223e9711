// The transcripts under "projects", listed once per index pass, and the last turns of one of them.

#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"

#include "CorvaneCore/Concurrency/ForEachInParallel.h"
#include "CorvaneModel/Providers/PromptRules.h"
#include "CorvaneProviders/Claude/ClaudePreviewRecord.h"
#include "CorvaneProviders/Reading/FileLookup.h"
#include "CorvaneProviders/Reading/SessionIDRule.h"
#include "CorvaneProviders/Reading/TranscriptTail.h"

#include <utility>
#include <vector>

namespace corvane {

namespace ClaudeCodePrivate {
namespace {

// Walks the folders under "projects", keeps one transcript per session, and separately decodes the
// last turns of a single transcript. Each folder is examined by a parallel task that fills its own
// slot, and the slots are then joined in listing order, so the result does not depend on which
// task ends first. What could not be determined travels beside the files as unsure paths and
// unlisted folders, apart from what is known to be gone. The overload that takes a pass wraps the
// plain one.
bool isLaterTranscript(const TranscriptFile& a, const TranscriptFile& b) {
    if (a.modifiedAt != b.modifiedAt) return b.modifiedAt < a.modifiedAt;
    // Equal times fall back to the path, so "/p/b/x.jsonl" counts as later than "/p/a/x.jsonl"
    // whichever is met first.
    return b.path < a.path;
}

// What one folder under "projects" holds.
struct ProjectFolderListing {
    QList<TranscriptFile> files;
    // Files whose lookup gave neither metadata nor a clear "gone". The session is kept with the
    // path, so it can be told from a deleted one.
    QList<std::pair<QString, QString>> unsure; // session, path
    std::optional<QString> unlisted;
};

ProjectFolderListing projectFolderListing(const FileSystemReading& fileSystem, const QString& entry) {
    ProjectFolderListing listing;
    const FolderLookup folder = lookupFolder(fileSystem, entry);
    if (folder.kind == FolderLookup::Kind::unknown) {
        // An entry without the trailing slash is not marked as a folder, so failing to list it
        // leaves no gap to report.
        if (entry.endsWith(u'/')) listing.unlisted = entry;
        return listing;
    }
    if (folder.kind == FolderLookup::Kind::gone) return listing;
    listing.files.reserve(folder.entries.size());
    for (const QString& candidate : folder.entries) {
        if (candidate.endsWith(u'/')) continue;
        const QStringView name = QStringView(candidate).sliced(candidate.lastIndexOf(u'/') + 1);
        // "/p/abc.jsonl" gives the name "abc.jsonl", dot 3 and session "abc". ".jsonl" has its dot
        // at 0 and a name without a dot gives -1; both are passed over before anything is sliced.
        const qsizetype dot = name.lastIndexOf(u'.');
        // A path extension needs a non-empty stem and is exactly "jsonl".
        if (dot <= 0 || name.sliced(dot + 1) != u"jsonl") continue;
        const QString sessionID = name.first(dot).toString();
        if (!isAgentSessionID(sessionID)) continue;
        const FileLookup file = lookup(fileSystem, candidate);
        // The file can vanish between the folder listing and this lookup; then it is left out like
        // one that was not listed.
        if (file.kind == FileLookup::Kind::gone) continue;
        if (file.kind == FileLookup::Kind::unknown) {
            listing.unsure.append({sessionID, candidate});
            continue;
        }
        listing.files.append(TranscriptFile{candidate, file.metadata->modifiedAt, file.metadata->size,
                                            candidate, ProviderSessionID(sessionID),
                                            file.metadata->identity()});
    }
    return listing;
}

} // namespace
} // namespace ClaudeCodePrivate

ClaudeCodePrivate::TranscriptListing
ClaudeCodePrivate::transcriptListing(const ClaudeCodeProvider& provider) {
    TranscriptListing listing;
    const FileSystemReading& fileSystem = *provider.context().fileSystem;
    const QString projects = provider.root() + QStringLiteral("/projects");
    const FolderLookup top = lookupFolder(fileSystem, projects);
    // A missing folder means there are no transcripts, so nothing is marked unlisted. Only an
    // undecided lookup is reported as a gap.
    if (top.kind == FolderLookup::Kind::gone) return listing;
    if (top.kind == FolderLookup::Kind::unknown) {
        listing.unlisted.append(projects);
        return listing;
    }
    // Project folders are looked at side by side: a large history holds thousands of transcripts, and
    // every pass looks at each of them. Their findings are joined in the order the folders were listed.
    std::vector<ProjectFolderListing> folders(top.entries.size());
    // The vector has its full size before the tasks start, so each one writes to its own element
    // and nothing is reallocated under them.
    forEachInParallel(top.entries.size(), [&](qsizetype index) {
        folders[index] = projectFolderListing(fileSystem, top.entries[index]);
    });
    qsizetype found = 0;
    for (const ProjectFolderListing& folder : folders)
        found += folder.files.size();
    // An upper bound, since duplicates of a session fall together below.
    listing.files.reserve(found);
    for (ProjectFolderListing& folder : folders) {
        if (folder.unlisted) listing.unlisted.append(*folder.unlisted);
        for (const auto& [sessionID, candidate] : folder.unsure)
            listing.unsure.insert(sessionID, candidate);
        for (TranscriptFile& file : folder.files) {
            // A session listed twice keeps its later transcript. An empty slot is one just made.
            TranscriptFile& slot = listing.files[file.sessionID.rawValue];
            // With a slot from 10:00 and a file from 10:05, the slot is not later and is replaced;
            // the other way round it stays.
            if (slot.url.isEmpty() || !isLaterTranscript(slot, file)) slot = std::move(file);
        }
    }
    return listing;
}

ClaudeCodePrivate::TranscriptListing ClaudeCodePrivate::transcriptListing(const ClaudeCodeProvider& provider,
                                                                          IndexPass& pass) {
    // The lambda picks the overload without a pass, so the folders are walked only when the pass
    // asks for the value.
    return pass.value<TranscriptListing>(QStringLiteral("claude:transcripts"),
                                         [&provider] { return transcriptListing(provider); });
}

// The path alone selects the transcript; the session ID is not used. The lambda answers nothing
// for a line that is no turn, be it undecodable, without role or content, or injected.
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
                // Only user turns are tested for injected text; the same words from the assistant
                // stay a turn.
                if (*role == ConversationTurn::Role::user && ClaudePreviewRecord::isInjected(*text))
                    return std::nullopt;
                return TranscriptTail::DecodedTurn{*role, *text, record.timestamp};
            }
            // Reached only when no usable text was found, so text takes precedence over the image
            // placeholder.
            if (content.isImageOnly())
                return TranscriptTail::DecodedTurn{*role, QStringLiteral("[image]"), record.timestamp};
            return std::nullopt;
        });
}

} // namespace corvane
