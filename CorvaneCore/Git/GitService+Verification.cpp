// Whether an interrupted commit was made after all, read from what git says of HEAD.
#include "CorvaneCore/Git/GitService.h"

#include "CorvaneModel/Foundation/PathKey.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr qint64 gitVerifyOutputLimit = 16 * 1024 * 1024;

// Works for object ids of any length, and is true for empty text as well.
bool gitAllZeros(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'0'; });
}

// What git lists for one path in a commit's tree, in the same text form as a staged entry's mode
// and object.
struct GitTreeRecord {
    QString mode;
    QString object;
};

} // namespace

// Weighs the evidence from cheap to costly: has HEAD moved, does it sit on the commit seen before,
// is the message the same, and last, does its tree hold what was staged. `on` is the HEAD seen
// before, empty if there was no commit yet. Whenever git cannot be read the answer is unknown,
// never a guess either way.
QCoro::Task<GitService::Made> GitService::madeAnyway(QString message, std::optional<QString> on,
                                                     QSet<StagedEntry> staged, QString folder) {
    using Kind = Made::Kind;
    if (!m_commands.executable()) co_return Made{Kind::unknown, QStringLiteral("Git was not found.")};
    const auto alive = m_lifetime.watch();
    const auto deadline = m_timing.callDeadline;

    const auto headCommand =
        m_commands.command(GitCommands::headArgumentsForAStop(), folder, deadline, gitVerifyOutputLimit);
    auto headCall = attempt(*headCommand);
    const Attempt headAttempt = co_await alive(std::move(headCall));
    if (headAttempt.error) {
        auto classifying = failure(headAttempt.error, deadline);
        const CallFailure classified = co_await alive(std::move(classifying));
        co_return Made{Kind::unknown, classified.text};
    }
    const CommandResult& head = *headAttempt.result;
    const QString headName = head.outputText().trimmed();
    if (head.exitCode == 0 && !headName.isEmpty()) {
        // HEAD is still where it was, so nothing was committed.
        if (on && *on == headName) co_return Made{Kind::notMade, {}};
    } else if (head.exitCode == 1 && headName.isEmpty() && head.standardError.isEmpty()) {
        // Exit code 1 with nothing on either stream means that HEAD names no commit yet.
        co_return Made{Kind::notMade, {}};
    } else {
        co_return Made{Kind::unknown, GitCommands::words(head)};
    }

    const Made unreadable{Kind::unknown, QStringLiteral("git did not say what HEAD is")};
    const auto objectCommand =
        m_commands.command({QStringLiteral("cat-file"), QStringLiteral("commit"), headName}, folder, deadline,
                           gitVerifyOutputLimit);
    if (!objectCommand) co_return unreadable;
    CommandResult object;
    try {
        auto calling = call(*objectCommand);
        object = co_await alive(std::move(calling));
    } catch (...) {
        // Any failed call ends as unknown; only the end of the service is thrown on.
        if (alive.isGone()) throw;
        co_return unreadable;
    }
    if (object.exitCode != 0) co_return unreadable;

    // A commit object is header lines, an empty line, then the message. Without the empty line all
    // of it is header and the message is empty.
    const qsizetype gap = object.standardOutput.indexOf("\n\n");
    const QByteArray header = gap < 0 ? object.standardOutput : object.standardOutput.left(gap);
    const QString stored = gap < 0 ? QString() : QString::fromUtf8(object.standardOutput.mid(gap + 2));
    QStringList parents;
    for (const QString& line : QString::fromUtf8(header).split(u'\n', Qt::SkipEmptyParts)) {
        // `parent ` is seven characters long, and the rest of the line is the parent's id.
        if (line.startsWith(QLatin1String("parent "))) parents.append(line.mid(7));
    }
    // The first parent is the commit that was built on. If there was no commit before, the new one
    // must have no parent at all.
    const bool onTopOfWhatWasSeen = on ? (!parents.isEmpty() && parents.first() == *on) : parents.isEmpty();
    if (!onTopOfWhatWasSeen) co_return Made{Kind::notMade, {}};

    auto naming = shortName(headName, folder);
    // If git gives no short name, the first seven characters of the id stand in.
    const QString shortHead = (co_await alive(std::move(naming))).value_or(headName.left(7));
    auto checking = isKept(message, stored, folder);
    if (co_await alive(std::move(checking))) co_return Made{Kind::made, shortHead};

    const auto subjectLine = subject(message);
    // The message differs, so its subject must at least occur in the stored text. Containing is
    // enough, which lets through a message that had lines added to it.
    if (!subjectLine || !stored.contains(*subjectLine))
        co_return Made{Kind::unknown,
                       QStringLiteral("HEAD is a commit on the same parent, with another message")};
    auto reading = treeHolds(staged, headName, folder);
    const auto holds = co_await alive(std::move(reading));
    // Empty means that git could not be read, false that the tree differs; the two are worded
    // differently.
    if (!holds) co_return Made{Kind::unknown, QStringLiteral("git did not say what HEAD's commit holds")};
    if (!*holds)
        co_return Made{Kind::unknown,
                       QStringLiteral("HEAD is a commit on the same parent, with other files")};
    co_return Made{Kind::made, shortHead};
}

// Git may tidy a message before storing it, so the message is compared as written, then as
// stripspace leaves it, with comment lines kept and with them removed.
QCoro::Task<bool> GitService::isKept(QString message, QString stored, QString folder) {
    if (message == stored) co_return true;
    const auto alive = m_lifetime.watch();
    for (const bool strippingComments : {false, true}) {
        const auto command =
            m_commands.stripspaceCommand(message, strippingComments, folder, m_timing.callDeadline);
        if (!command) continue;
        try {
            auto calling = call(*command);
            const CommandResult result = co_await alive(std::move(calling));
            if (result.exitCode == 0 && result.outputText() == stored) co_return true;
        } catch (...) {
            // A failed call only rules out this variant; the loop goes on to the next.
            if (alive.isGone()) throw;
        }
    }
    co_return false;
}

// Compares only the staged paths with the commit's tree; other paths in the commit play no part.
// Empty when a git call fails.
QCoro::Task<std::optional<bool>> GitService::treeHolds(QSet<StagedEntry> entries, QString commit,
                                                       QString folder) {
    // With nothing staged there is nothing to prove the commit by, so madeAnyway() ends at unknown
    // rather than made.
    if (entries.isEmpty()) co_return false;
    QStringList paths;
    for (const StagedEntry& entry : entries)
        paths.append(entry.path);
    // A set has no fixed order; sorting makes the batches the same each time.
    std::sort(paths.begin(), paths.end());
    const QStringList arguments{QStringLiteral("ls-tree"), QStringLiteral("-z"), commit};
    // Only used for dividing the paths into batches; the command that runs is built by
    // pathspecCommand().
    const QStringList prefix =
        QStringList{QStringLiteral("-C"), pathKey(folder)} + arguments + QStringList{"--"};
    const auto alive = m_lifetime.watch();

    // Filled from all batches before anything is compared, so it does not matter which batch a
    // path was in.
    QHash<QString, GitTreeRecord> table;
    for (const QStringList& batch : GitCommands::batches(paths, prefix)) {
        const auto command =
            m_commands.pathspecCommand(arguments, batch, folder, m_timing.callDeadline, gitVerifyOutputLimit);
        if (!command) co_return std::nullopt;
        CommandResult result;
        try {
            auto calling = call(*command);
            result = co_await alive(std::move(calling));
        } catch (...) {
            if (alive.isGone()) throw;
            co_return std::nullopt;
        }
        if (result.exitCode != 0) co_return std::nullopt;
        // With -z each record ends in a NUL and paths are not quoted. The split leaves an empty
        // piece after the last NUL, which is skipped.
        for (const QByteArray& record : result.standardOutput.split('\0')) {
            const qsizetype tab = record.indexOf('\t');
            if (record.isEmpty() || tab < 0) continue;
            // A record such as `100644 blob <id>`, a tab, then `src/a.c` gives the mode as piece 0
            // and the id as piece 2. Cutting at the first tab keeps any tabs in the path itself.
            const QStringList pieces = QString::fromUtf8(record.left(tab)).split(u' ', Qt::SkipEmptyParts);
            if (pieces.size() != 3) continue;
            table.insert(QString::fromUtf8(record.mid(tab + 1)), GitTreeRecord{pieces[0], pieces[2]});
        }
    }
    for (const StagedEntry& entry : entries) {
        // A staged deletion shows as mode 000000 or as an id of zeros only; its path must be
        // missing from the tree.
        const bool removed = entry.indexMode == QLatin1String("000000") ||
                             (entry.indexObject && gitAllZeros(*entry.indexObject));
        const auto found = table.constFind(entry.path);
        if (removed) {
            if (found != table.constEnd()) co_return false;
            continue;
        }
        // An entry without a mode or an object cannot be confirmed, so it counts as a difference.
        if (found == table.constEnd() || !entry.indexMode || !entry.indexObject ||
            *entry.indexMode != found->mode || *entry.indexObject != found->object)
            co_return false;
    }
    co_return true;
}

} // namespace corvane
