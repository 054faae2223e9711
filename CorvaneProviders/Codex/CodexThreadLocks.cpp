/*
 * Finds the running Codex threads by matching open files to processes. A survey first checks that
 * the lock folder can be listed, then lists the Codex processes and their descendants and pools
 * the open files under the nearest Codex ancestor. Each UUID-named lock file in the lock folder
 * becomes a record, and a rollout open in the same pool supplies its activity through the shared
 * turn cache. A failed listing ends the survey early, while a single Codex process that cannot be
 * read only lowers the coverage.
 */
#include "CorvaneProviders/Codex/CodexThreadLocks.h"

#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneProviders/Codex/CodexTurnCache.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace corvane {

namespace {

// Bounds the walk up the parents, so it ends even if the reported parents form a loop.
constexpr int ancestorLimit = 64;

// "/a/b.lock" gives "/a"; a file directly under the root, or a name without any slash, gives "/".
QString containingFolder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0) return QStringLiteral("/");
    return path.left(slash);
}

// The length check is needed because QUuid also parses other spellings, such as the one in braces.
// The all-zero UUID is refused too, since it reads as null.
bool isUUIDText(const QString& text) {
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

} // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid;
// the other two reasons work the same way.
const QString& CodexThreadLocks::noRegisterReason() {
    static const QString reason =
        QStringLiteral("Codex keeps no register of which threads are being written");
    return reason;
}

const QString& CodexThreadLocks::processesUnlistedReason() {
    static const QString reason = QStringLiteral("Running Codex processes could not be listed");
    return reason;
}

const QString& CodexThreadLocks::notAnsweringReason() {
    static const QString reason =
        QStringLiteral("The computer has not answered recently, so what runs there is not known");
    return reason;
}

QString CodexThreadLocks::textualPath(const QString& path) {
    return lexicalPath(path);
}

std::optional<QString> CodexThreadLocks::rollout(const ProviderSessionID& thread, const QStringList& among) {
    // The leading "-" makes the id match as a whole piece of the name, not as the tail of a longer
    // one.
    const QString ending = u'-' + thread.rawValue + QStringLiteral(".jsonl");
    for (const QString& file : among) {
        const QString name = lastPathComponent(file);
        if (name.startsWith(u"rollout-") && name.endsWith(ending)) return file;
    }
    return std::nullopt;
}

QString CodexThreadLocks::normalisedFolder(const QString& folder) const {
    if (!resolvesPaths) return textualPath(folder);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The canonical path is empty when the folder does not exist; the cleaned path then stands in,
    // so there is still something to compare.
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

// Starts at the parent, so a process is never its own root. With roots {400}, the chain 500, 400,
// 1 gives 400 for 500; reaching a pid below 2 means no root was found.
std::optional<qint32> CodexThreadLocks::nearestRoot(qint32 pid, const QSet<qint32>& roots) const {
    std::optional<qint32> current = inspector->parent(pid);
    for (int examined = 0; current; ++examined) {
        if (*current < 2 || examined >= ancestorLimit) return std::nullopt;
        if (roots.contains(*current)) return current;
        current = inspector->parent(*current);
    }
    return std::nullopt;
}

std::optional<ReportedActivity> CodexThreadLocks::activity(const QString& rollout,
                                                           std::optional<Date> processStartedAt) const {
    const std::optional<CodexTurnCache::Answer> answer = turns->turn(rollout, *fileSystem);
    if (!answer || !answer->isPrimary) return std::nullopt;
    // With an allowance of 1.0, a process reported at 100.0 is compared as 101.0. If it really
    // started at 100.8, a turn opened at 100.5 then still lies before the start used.
    if (processStartedAt) processStartedAt = processStartedAt->addingSeconds(startMayReadEarlyBy);
    return answer->turn.activity(processStartedAt);
}

LiveSessionSurvey CodexThreadLocks::survey(const QSet<QString>& processesNamed) const {
    constexpr auto counted = LiveSessionSurvey::Coverage::Counted::processes;
    // The listing only proves that this Codex keeps thread locks; its entries are not used.
    try {
        fileSystem->contentsOfDirectory(directory);
    } catch (const std::exception&) {
        return LiveSessionSurvey::unavailable(noRegisterReason());
    }

    QList<RunningProcess> processes;
    try {
        processes = inspector->processes(processesNamed);
    } catch (const std::exception&) {
        return LiveSessionSurvey::unavailable(processesUnlistedReason());
    }
    QSet<qint32> codexPids;
    for (const RunningProcess& process : processes)
        codexPids.insert(process.pid);

    QList<qint32> descendants;
    // Without Codex processes the rest runs on empty lists and ends in an empty survey with
    // complete coverage, provided the inspector is answering.
    if (!codexPids.isEmpty()) {
        try {
            descendants = inspector->descendantsOfAny(codexPids);
        } catch (const std::exception&) {
            // A lock may be held by a child, so without the descendants no process counts as read:
            // all of them are reported as unreadable, and there are no records.
            return {{}, LiveSessionSurvey::Coverage::partial(processes.size(), processes.size(), counted)};
        }
    }

    QHash<qint32, QStringList> openFiles;
    for (qint32 pid : std::as_const(codexPids)) {
        try {
            // A process whose files cannot be read gets no entry at all, and that absence is what
            // later counts it as unreadable.
            openFiles.insert(pid, inspector->openFiles(pid, false));
        } catch (const std::exception&) {
        }
    }
    // A child's files count as its nearest Codex ancestor's; a nested Codex keeps its own.
    for (qint32 descendant : std::as_const(descendants)) {
        if (codexPids.contains(descendant)) continue;
        const std::optional<qint32> root = nearestRoot(descendant, codexPids);
        // The entry must exist already: the [] below would create one, and an unreadable process
        // would then pass as read with only its child's files.
        if (!root || !openFiles.contains(*root)) continue;
        try {
            openFiles[*root].append(inspector->openFiles(descendant, false));
        } catch (const std::exception&) {
        }
    }

    const QString lockFolder = resolvesPaths ? normalisedFolder(directory) : textualPath(directory);
    // Remembers each folder's normalised form for this survey, because resolving links goes to the
    // disk and many open files share a folder.
    QHash<QString, QString> normalised;
    QSet<QString> seenRollouts;
    QList<LiveSessionRecord> records;
    qint64 unreadable = 0;

    for (const RunningProcess& process : std::as_const(processes)) {
        const auto files = openFiles.constFind(process.pid);
        if (files == openFiles.cend()) {
            ++unreadable;
            continue;
        }
        QStringList threads;
        for (const QString& file : *files) {
            const QString name = lastPathComponent(file);
            if (!name.endsWith(QStringLiteral(".lock"))) continue;
            // Five is the length of ".lock".
            const QString thread = name.chopped(5);
            if (!isUUIDText(thread)) continue;
            const QString folder = containingFolder(file);
            auto known = normalised.constFind(folder);
            if (known == normalised.cend()) known = normalised.insert(folder, normalisedFolder(folder));
            // A lock open in both a process and its child appears twice in the pool but gives one
            // record.
            if (*known == lockFolder && !threads.contains(thread)) threads.append(thread);
        }
        for (const QString& thread : std::as_const(threads)) {
            const ProviderSessionID id(thread);
            LiveSessionRecord record;
            record.pid = process.pid;
            record.processStartedAt = process.startedAt;
            record.processStartTicks = inspector->startTicks(process.pid);
            record.sessionID = id;
            record.workingDirectory = process.workingDirectory;
            // A thread without an open rollout is still reported as running, only without
            // activity.
            if (const std::optional<QString> rollout = CodexThreadLocks::rollout(id, *files)) {
                seenRollouts.insert(*rollout);
                record.transcriptActivity = activity(*rollout, process.startedAt);
            }
            records.append(std::move(record));
        }
    }

    // Called once after the loop, when the set holds the rollouts of all processes; inside the
    // loop it would name only some of them.
    turns->retain(seenRollouts);

    // Orders by pid, then by thread id, so the result does not depend on the order in which
    // processes or files were listed.
    std::stable_sort(records.begin(), records.end(),
                     [](const LiveSessionRecord& a, const LiveSessionRecord& b) {
                         if (a.pid != b.pid) return a.pid < b.pid;
                         const QString left = a.sessionID ? a.sessionID->rawValue : QString();
                         const QString right = b.sessionID ? b.sessionID->rawValue : QString();
                         return left < right;
                     });

    // Asked after all the reads, so that a computer that fell silent during them yields no records
    // instead of a seemingly complete survey.
    if (!inspector->isAnswering()) return LiveSessionSurvey::unavailable(notAnsweringReason());
    if (unreadable == 0) return {records, LiveSessionSurvey::Coverage::complete()};
    // With two of five Codex processes unreadable this reports 2 of 5, alongside the records of
    // the other three.
    return {records, LiveSessionSurvey::Coverage::partial(unreadable, processes.size(), counted)};
}

} // namespace corvane
