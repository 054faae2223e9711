// The shared prompt history "history.jsonl": the sessions it names, their prompts with pasted texts,
// and whether a session's transcript could hide in a folder that would not list.

#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"

#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Providers/PromptRules.h"
#include "CorvaneProviders/Claude/ClaudeHistoryRecord.h"
#include "CorvaneProviders/Claude/ClaudeProjectFolder.h"
#include "CorvaneProviders/Reading/JSONLFile.h"
#include "CorvaneProviders/Reading/QueryRules.h"
#include "CorvaneProviders/Reading/SessionIDRule.h"
#include "CorvaneProviders/Reading/TolerantDecoder.h"

#include <QRegularExpression>

#include <algorithm>

namespace corvane {

namespace {

// Passed to the decoder as the reason for skipping a line whose session id is absent or empty.
const QString& noSessionLabel() {
    static const QString label = QStringLiteral("«no sessionId»");
    return label;
}

// A session id that would read as an option on the command line.
const QString& optionSessionLabel() {
    static const QString label = QStringLiteral("«sessionId like an option»");
    return label;
}

// Removes one trailing slash, so "/a/" and "/a" compare equal, and leaves the root "/" as it is.
QString historyFolderPath(QString path) {
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

// The paste file of a content hash; none for a hash that is not a plain file name.
std::optional<QString> pasteURL(const ClaudeCodeProvider& provider, const QString& contentHash) {
    // The hash comes from the history file: it names a file only when it cannot leave the folder.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!plainName.match(contentHash).hasMatch()) return std::nullopt;
    // The hash "ab12" leads to "paste-cache/ab12.txt" under the root.
    return provider.root() + QStringLiteral("/paste-cache/") + contentHash + QStringLiteral(".txt");
}

} // namespace

// Goes through the lines after the cursor once and gathers sessions and prompts side by side. It
// returns nothing when the file gives no pass; bootstrapBatch then keeps its state, while
// queryChunk throws.
std::optional<ClaudeCodePrivate::HistoryPass>
ClaudeCodePrivate::readHistory(const ClaudeCodeProvider& provider, const std::optional<IngestCursor>& after) {
    const ProviderContext& context = provider.context();
    const JSONLFile file{provider.root() + QStringLiteral("/history.jsonl"), context.fileSystem,
                         JSONLFile::defaultPieceSize};
    std::optional<JSONLFile::Pass> pass = file.read(after);
    if (!pass) return std::nullopt;

    HistoryPass result;
    result.mode = pass->mode();
    TolerantDecoder decoder;
    // Counts within this read only: the numbers start at 0 for each session, even when the read
    // goes on from a cursor.
    QHash<SessionKey, qint64> promptCounts;
    // Remembers failures as well: a paste that is refused or unreadable is stored as empty, so its
    // file is tried once per read however many prompts name it.
    QHash<QString, std::optional<QString>> resolvedPastes;
    const auto resolve = [&](const QString& hash) -> std::optional<QString> {
        const auto known = resolvedPastes.constFind(hash);
        if (known != resolvedPastes.cend()) return *known;
        std::optional<QString> text;
        if (const std::optional<QString> url = pasteURL(provider, hash)) {
            try {
                text = QString::fromUtf8(context.fileSystem->read(*url));
            } catch (const std::exception&) {
                text.reset();
            }
        }
        resolvedPastes.insert(hash, text);
        return text;
    };

    while (const std::optional<QByteArrayView> line = pass->nextLine()) {
        const std::optional<ClaudeHistoryRecord> record =
            decoder.decode(*line, [](QByteArrayView bytes) { return ClaudeHistoryRecord::decode(bytes); });
        if (!record) continue;
        if (!record->sessionId || record->sessionId->isEmpty()) {
            decoder.skip(noSessionLabel());
            continue;
        }
        const QString& sessionId = *record->sessionId;
        // Checked before anything is recorded, so a skipped line leaves neither a session nor a
        // prompt behind.
        if (!isAgentSessionID(sessionId)) {
            decoder.skip(optionSessionLabel());
            continue;
        }
        const SessionKey key = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(sessionId));
        // The timestamp is in milliseconds. Dividing by 1000.0 keeps the fraction: 1500 becomes
        // 1.5 seconds.
        const std::optional<Date> stamped =
            record->timestamp ? std::optional<Date>(Date::fromUnix(*record->timestamp / 1000.0))
                              : std::nullopt;
        // A line without a timestamp borrows the file's modification time for its session's times,
        // but its prompt below keeps the empty value.
        const Date time = stamped.value_or(pass->metadata().modifiedAt);

        auto facts = result.sessions.find(sessionId);
        if (facts == result.sessions.end())
            facts = result.sessions.insert(sessionId, SessionFacts{std::nullopt, time, time, {}});
        // The last folder named becomes the working directory while folders collects them all:
        // "/a" and then "/b" give "/b" and the set of both.
        if (record->project && !record->project->isEmpty()) {
            facts->workingDirectory = *record->project;
            facts->folders.insert(*record->project);
        }
        facts->firstSeen = facts->firstSeen ? std::min(*facts->firstSeen, time) : time;
        facts->lastSeen = std::max(facts->lastSeen, time);

        // An excluded prompt has already counted towards the session's times, but it takes no
        // sequence number: kept, excluded, kept gives 0 and 1.
        if (record->display && !PromptRules::isExcluded(*record->display)) {
            const QHash<qint64, QString> pastes = record->pastes(resolve);
            // A session's first use creates its count as zero.
            qint64& count = promptCounts[key];
            const qint64 sequence = count++;
            result.queries[key].append(UserQuery(
                sequence, *record->display, QueryRules::expandingPastes(*record->display, pastes), stamped));
        }
    }
    // Taken after the loop, so that it covers the lines consumed.
    result.cursor = pass->cursor();
    result.health = decoder.health;
    return result;
}

// Answers true in doubt. A true makes bootstrapBatch hold the session back, while a false lets it
// report the transcript as deleted.
bool ClaudeCodePrivate::couldBeUnlisted(const ClaudeCodeProvider& provider, const SessionFacts& session,
                                        const QStringList& unlistedFolders) {
    if (unlistedFolders.isEmpty()) return false;
    const QString projects = provider.root() + QStringLiteral("/projects");
    for (const QString& folder : unlistedFolders) {
        // When the projects folder itself would not list, the transcript of any session could be
        // in it.
        if (historyFolderPath(folder) == projects) return true;
    }
    QSet<QString> folders = session.folders;
    if (session.workingDirectory) folders.insert(*session.workingDirectory);
    // Without a known folder nothing can be ruled out.
    if (folders.isEmpty()) return true;
    QSet<QString> unlistedNames;
    for (const QString& folder : unlistedFolders)
        unlistedNames.insert(lastPathComponent(folder));
    return std::any_of(folders.cbegin(), folders.cend(), [&](const QString& folder) {
        // The session's folders are turned into project folder names first, since the unlisted
        // ones are known by such names and not by working directory.
        return unlistedNames.contains(ClaudeProjectFolder::name(historyFolderPath(folder)));
    });
}

} // namespace corvane
