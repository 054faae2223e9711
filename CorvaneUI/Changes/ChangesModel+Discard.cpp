/*
 * Decides which unstaged rows may be discarded, asks the user about them, and carries out the
 * confirmed discard. askToDiscard sets protected rows and submodules aside and hands the rest to
 * asking, which looks into untracked folders and publishes either a question or an explanation of
 * why nothing was discarded. The confirmed question comes back to discard, which checks protection
 * again, dims the rows and starts discarding. That coroutine lets git restore tracked rows first
 * and removes untracked ones only afterwards. Since the worktree can change while a coroutine
 * waits, it is compared again before a question is published or git is nudged.
 */
#include "CorvaneUI/Changes/ChangesModel.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneCore/ProjectFiles/StandardOrder.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"

#include <algorithm>

namespace corvane {

namespace {

const QString protectedOne =
    QStringLiteral("it is part of an agent\u2019s own data, which Corvane never changes");
const QString protectedMany =
    QStringLiteral("they are part of an agent\u2019s own data, which Corvane never changes");

// A QSet has no stable iteration order, so the names are sorted to keep the wording the same from
// one question to the next.
QStringList sortedNames(const QSet<QString>& names) {
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end(), StandardOrder::less);
    return sorted;
}

// A folder without a verdict is not plain, so a lookup that has not finished keeps the folder out
// of a discard just as a bad verdict does.
bool isPlain(const ChangesModel::Verdicts& verdicts, const ChangesRow& row) {
    const auto found = verdicts.constFind(row.change.path);
    return found != verdicts.constEnd() && *found == FolderVerdict::plain;
}

// A row missing from the verdicts is listed as unknown instead of being dropped, so each row left
// out gets an entry.
QList<ChangesPresentation::LeftOut> leftOutEntries(const QList<ChangesRow>& rows,
                                                   const ChangesModel::Verdicts& verdicts) {
    QList<ChangesPresentation::LeftOut> entries;
    for (const ChangesRow& row : rows)
        entries.append({FilePathText::trimmed(row.change.path),
                        verdicts.value(row.change.path, FolderVerdict::unknown)});
    return entries;
}

} // namespace

// Tells whether Discard applies to the row at all. canDiscard adds the conditions that can pass,
// such as a write in progress, and abilities reports the two answers separately.
bool ChangesModel::offersDiscard(const Row& row, const Gate& gate) const {
    // Git's discard leaves a submodule's checkout as it is, whatever changed in it.
    if (row.group != Group::unstaged || row.change.isSubmodule) return false;
    // Protection that is not yet known counts as covering the row, so nothing is offered until it
    // has been worked out.
    if (!gate.protection || gate.protection->wholeWorktree || gate.protection->covers(row)) return false;
    return !row.isUntrackedFolder() || isPlain(gate.verdicts, row);
}

bool ChangesModel::canDiscard(const Row& row, const Gate& gate) const {
    return offersDiscard(row, gate) && !gate.actionsOff && row.change.isExactName && !isWriting(row);
}

// Gives the reason why none of the rows can be discarded, or nothing when one can be or no text
// fits. With known protection covering neither of two untracked folders, and a non-plain verdict
// for just the first, the checks fall through to the last text, because the second folder is still
// being looked into.
std::optional<QString> ChangesModel::discardAllOff(const QList<Row>& rows) const {
    if (rows.isEmpty()) return std::nullopt;
    const Gate taken = gate();
    if (std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return canDiscard(row, taken); }))
        return std::nullopt;
    if (taken.actionsOff) return taken.actionsOff;
    const bool anyUncovered = std::any_of(rows.begin(), rows.end(), [&](const Row& row) {
        return taken.protection && !taken.protection->wholeWorktree && !taken.protection->covers(row);
    });
    if (!anyUncovered)
        return QStringLiteral("These are part of an agent\u2019s own data, which Corvane never changes");
    // The two remaining texts speak only of folders, so a list that also holds other rows gets no
    // explanation.
    if (!std::all_of(rows.begin(), rows.end(), [](const Row& row) { return row.isUntrackedFolder(); }))
        return std::nullopt;
    // Only the presence of a verdict counts here, so an unknown one that has been recorded also
    // ends the looking.
    if (std::all_of(rows.begin(), rows.end(),
                    [&](const Row& row) { return taken.verdicts.contains(row.change.path); }))
        return QStringLiteral(
            "Every folder here holds a repository of its own, or could not be made sure of, so "
            "Discard leaves it alone");
    return QStringLiteral("Looking through the folders for repositories of their own");
}

// Rows that are not unstaged, lack an exact name or are being written drop out silently, while
// protected rows and submodules are kept by path so that the message can name them. The gate is
// taken once, so all rows are judged against the same state.
void ChangesModel::askToDiscard(const QList<Row>& rows) {
    const Gate taken = gate();
    QList<Row> candidates;
    if (!taken.actionsOff)
        for (const Row& row : rows)
            if (row.group == Group::unstaged && row.change.isExactName && !isWriting(row))
                candidates.append(row);
    QList<Row> unprotected;
    QStringList protectedPaths;
    QStringList submodules;
    for (const Row& row : candidates) {
        // The submodule test comes first, so a submodule in a protected place is reported as a
        // submodule and no row lands in two lists.
        if (row.change.isSubmodule)
            submodules.append(FilePathText::trimmed(row.change.path));
        else if (!taken.protection || taken.protection->wholeWorktree || taken.protection->covers(row))
            protectedPaths.append(FilePathText::trimmed(row.change.path));
        else
            unprotected.append(row);
    }
    const auto worktree = m_worktree.value();
    const auto status = m_status.value();
    // The test is on candidates, not on unprotected: when only protected rows or submodules were
    // chosen, asking still has to run to explain why nothing happens.
    if (candidates.isEmpty() || !worktree || !status) return;
    asking(unprotected, *worktree, protectedPaths, submodules, machineName(*worktree), status->worktreeRoot);
}

// The arguments are taken by value because they must live in the coroutine across its waits, after
// the caller's own lists are gone.
QCoro::Task<> ChangesModel::asking(QList<Row> candidates, FileLocation worktree, QStringList protectedPaths,
                                   QStringList submodules, std::optional<QString> machine, QString root) {
    const auto alive = m_lifetime.watch();
    try {
        QList<Row> folders;
        for (const Row& row : candidates)
            if (row.isUntrackedFolder()) folders.append(row);
        auto looking = lookInto(folders, worktree);
        const Verdicts verdicts = co_await alive(std::move(looking));
        QList<Row> asked;
        QList<Row> leftOut;
        for (const Row& row : candidates) {
            if (!row.isUntrackedFolder() || isPlain(verdicts, row))
                asked.append(row);
            else
                leftOut.append(row);
        }
        auto finding = unsavedFiles(asked, worktree);
        const Unsaved unsaved = co_await alive(std::move(finding));
        // The user may have moved to another worktree during the waits, and a question about the
        // old one must not appear there.
        if (m_worktree.value() != worktree) co_return;
        if (!asked.isEmpty()) {
            const auto words =
                ChangesPresentation::discardQuestion(asked, machine, unsaved.tracked, unsaved.untracked,
                                                     leftOutEntries(leftOut, verdicts), protectedPaths);
            QString message = words.message;
            if (!submodules.isEmpty())
                message += QStringLiteral("\n\n") + ChangesPresentation::submodulesLeftOut(submodules);
            // The question carries its worktree, root and rows, so confirming it acts on what the
            // user was shown and not on whatever is listed by then.
            m_discardQuestion = DiscardQuestion{QUuid::createUuid(), worktree, root,  asked,
                                                words.title,         message,  words.button};
            co_return;
        }
        // Reached only when no row is left to ask about, so what was left out is told as a failure
        // instead of a question.
        QStringList lines = ChangesPresentation::leftOutLines(leftOutEntries(leftOut, verdicts));
        if (!protectedPaths.isEmpty())
            lines.append(ChangesPresentation::line(protectedPaths, protectedOne, protectedMany));
        if (!submodules.isEmpty()) lines.append(ChangesPresentation::submodulesLeftOut(submodules));
        if (lines.isEmpty()) co_return;
        m_failure = Failure{QUuid::createUuid(), QStringLiteral("Nothing was discarded"), QString(),
                            lines.join(QStringLiteral("\n\n"))};
    } catch (const CancellationError&) {
    }
}

// Finds the unsaved editor files that a discard of these rows would touch, split by whether git
// tracks them. It has no catch of its own: a cancellation passes through to asking, which ends
// quietly.
QCoro::Task<ChangesModel::Unsaved> ChangesModel::unsavedFiles(QList<Row> rows, FileLocation worktree) {
    const auto alive = m_lifetime.watch();
    if (!m_window.services) co_return Unsaved{};
    auto finding = fileSystem(worktree.machine);
    // From here on the local hides the member function of the same name, which is why the call
    // stands in an earlier statement.
    const std::shared_ptr<const ProjectFileSystem> fileSystem = co_await alive(std::move(finding));
    if (!fileSystem) co_return Unsaved{};
    QList<std::shared_ptr<EditorBuffer>> dirty;
    for (const auto& buffer : m_window.services->buffers().buffers())
        if (buffer->isDirty() && buffer->id().machine == worktree.machine) dirty.append(buffer);
    if (dirty.isEmpty()) co_return Unsaved{};
    QString root = FilePathText::trimmed(worktree.path);
    // Buffers are compared by their resolved location, so without a machine the root is resolved
    // too. With a machine its trimmed path is used as it is.
    if (!worktree.machine) {
        auto resolving = resolvedPaths().resolving(worktree.path);
        root = co_await alive(std::move(resolving));
    }
    struct Kept {
        QString name;
        QString key;
    };
    QList<Kept> kept;
    // Buffers outside the worktree drop out here. The others are keyed relative to its root, the
    // same form as the paths of the rows.
    for (const auto& buffer : dirty)
        if (const auto inside = FilePathText::relative(buffer->resolvedLocation().path, root))
            kept.append({buffer->url().fileName(), fileSystem->matchKey(*inside)});
    if (kept.isEmpty()) co_return Unsaved{};
    QSet<QString> tracked;
    QSet<QString> untracked;
    for (const Row& row : rows) {
        const QString key = fileSystem->matchKey(row.change.path);
        for (const Kept& buffer : kept) {
            if (row.isUntrackedFolder()) {
                // Both relative keys get a leading slash to be compared as full paths: a buffer
                // "a/b.txt" and a folder "a" become "/a/b.txt" and "/a", so the buffer counts as
                // inside.
                if (fileSystem->isAtOrUnder(u'/' + buffer.key, u'/' + key)) untracked.insert(buffer.name);
            } else if (buffer.key == key) {
                (row.change.isUntracked ? untracked : tracked).insert(buffer.name);
            }
        }
    }
    co_return Unsaved{sortedNames(tracked), sortedNames(untracked)};
}

// The question is cleared before any check, so it closes even when the worktree has changed or
// there is no writer and nothing is discarded.
void ChangesModel::discard(const DiscardQuestion& question) {
    m_discardQuestion = std::nullopt;
    const auto worktree = m_worktree.value();
    if (!worktree || *worktree != question.worktree) return;
    std::shared_ptr<GitWriting> git = writer();
    if (!git) return;
    // The protection may have become known to cover a row since the question was asked.
    QList<Row> rows;
    for (const Row& row : question.rows)
        if (!isProtected(row)) rows.append(row);
    if (rows.isEmpty()) return;
    dropStagedChangedNote();
    QList<Row> trackedRows;
    QList<Row> untracked;
    for (const Row& row : rows)
        (row.change.isUntracked ? untracked : trackedRows).append(row);
    // The id returned by dim must reach discarding, which ends the dimming with undim or settle.
    const QUuid id = dim(rows, *worktree);
    // The copy holds only the rows still allowed, so a failure title speaks of what was really
    // attempted.
    DiscardQuestion running = question;
    running.rows = rows;
    discarding(std::move(git), paths(trackedRows), running, id, untracked, *worktree);
}

QCoro::Task<> ChangesModel::discarding(std::shared_ptr<GitWriting> writer, QStringList tracked,
                                       DiscardQuestion question, QUuid id, QList<Row> untracked,
                                       FileLocation worktree) {
    const auto alive = m_lifetime.watch();
    try {
        // Git goes first because its failure returns from the coroutine, leaving the untracked
        // files untouched, as the failure then says.
        if (!tracked.isEmpty()) {
            auto discarding = writer->discard(tracked, question.root);
            const GitWriteOutcome outcome = co_await alive(std::move(discarding));
            if (outcome.kind() != GitWriteOutcome::Kind::done) {
                undim(id);
                m_failure = Failure{
                    QUuid::createUuid(), ChangesPresentation::failureTitle(Verb::discard, question.rows),
                    outcome.text(),
                    untracked.isEmpty() ? std::nullopt
                                        : std::optional(QStringLiteral("Nothing else was discarded."))};
                co_return;
            }
        }
        if (!untracked.isEmpty()) {
            QList<Row> folders;
            for (const Row& row : untracked)
                if (row.isUntrackedFolder()) folders.append(row);
            // The folders are looked into once more just before removal, since their contents may
            // have changed while the question was open.
            auto looking = lookInto(folders, worktree);
            const Verdicts verdicts = co_await alive(std::move(looking));
            QList<FileLocation> removed;
            QList<Row> leftOut;
            const QString root = FilePathText::trimmed(worktree.path);
            for (const Row& row : untracked) {
                if (row.isUntrackedFolder() && !isPlain(verdicts, row)) {
                    leftOut.append(row);
                    continue;
                }
                const QString relative = FilePathText::trimmed(row.change.path);
                // A root of "/" must not double the slash: "a" becomes "/a" there, and "/w/a"
                // under "/w".
                removed.append({worktree.machine, root == u"/" ? u'/' + relative : root + u'/' + relative});
            }
            if (!removed.isEmpty() && m_window.remove) {
                auto removing = m_window.remove(removed);
                co_await alive(std::move(removing));
            }
            if (m_worktree.value() == worktree && m_window.nudgeGit) m_window.nudgeGit();
            if (!leftOut.isEmpty()) {
                QStringList lines = ChangesPresentation::leftOutLines(leftOutEntries(leftOut, verdicts));
                lines.append(QStringLiteral("Everything else was discarded."));
                m_failure = Failure{QUuid::createUuid(), ChangesPresentation::leftAloneTitle(leftOut.size()),
                                    QString(), lines.join(QStringLiteral("\n\n"))};
            }
        }
        // Settling follows both steps, even when folders were left out. A git failure has already
        // undone the dimming and returned.
        settle(id);
    } catch (const CancellationError&) {
    }
}

} // namespace corvane
