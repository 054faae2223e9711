/*
 * Sends stage and unstage requests to git and keeps the rows concerned dimmed meanwhile. stage and
 * unstage pick the rows the gate lets through, run checks the worktree and writer and dims the
 * rows, and write waits for git. A failure ends the dim at once; a success hands it to settle,
 * which leaves it until a newer list is shown or settleWait is over. Each request has its own
 * entry in m_dims, and m_dimCounts adds them up by row for isWriting. What the person must be told
 * goes into m_failure.
 */
#include "CorvaneUI/Changes/ChangesModel.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"

namespace corvane {

void ChangesModel::stage(const QList<Row>& rows) {
    const Gate taken = gate();
    QList<Row> chosen;
    QStringList inside;
    // Stage All's rows whose names are not UTF-8: git cannot be given them, and the person is told so.
    QStringList unnamed;
    // A row that fits none of the three cases, such as one already being written, is dropped
    // without a message.
    for (const Row& row : rows) {
        if (canStage(row, taken))
            chosen.append(row);
        else if (row.isChangedOnlyInside() && canAct(row, taken))
            inside.append(FilePathText::trimmed(row.change.path));
        else if (row.group != Group::staged && !row.change.isExactName && !taken.actionsOff &&
                 !isWriting(row))
            unnamed.append(FilePathText::trimmed(row.change.path));
    }
    // run returns early on an empty list, so the left-out names have to be reported here. When
    // something was chosen they travel along to write, which reports them after git has answered.
    if (chosen.isEmpty() && (!inside.isEmpty() || !unnamed.isEmpty())) {
        QStringList lines;
        if (!inside.isEmpty()) lines.append(ChangesPresentation::submodulesLeftOut(inside));
        if (!unnamed.isEmpty()) lines.append(ChangesPresentation::unnamedLeftOut(unnamed));
        m_failure = Failure{QUuid::createUuid(), QStringLiteral("Nothing was staged"), QString(),
                            lines.join(QStringLiteral("\n\n"))};
        return;
    }
    run(Verb::stage, chosen, inside, unnamed);
}

void ChangesModel::unstage(const QList<Row>& rows) {
    const Gate taken = gate();
    QList<Row> chosen;
    for (const Row& row : rows)
        if (canUnstage(row, taken)) chosen.append(row);
    run(Verb::unstage, chosen);
}

// Everything that can stop the request is tested before dim, because the dim made here is ended by
// write and would otherwise stay.
void ChangesModel::run(Verb verb, const QList<Row>& rows, const QStringList& submodulesLeftOut,
                       const QStringList& unnamedLeftOut) {
    const auto worktree = m_worktree.value();
    const auto status = m_status.value();
    if (rows.isEmpty() || !worktree || !status) return;
    std::shared_ptr<GitWriting> git = writer();
    if (!git) return;
    dropStagedChangedNote();
    const QUuid id = dim(rows, *worktree);
    write(verb, rows, id, std::move(git), paths(rows), status->worktreeRoot, submodulesLeftOut,
          unnamedLeftOut);
}

QCoro::Task<> ChangesModel::write(Verb verb, QList<Row> rows, QUuid id, std::shared_ptr<GitWriting> writer,
                                  QStringList paths, QString root, QStringList submodulesLeftOut,
                                  QStringList unnamedLeftOut) {
    const auto alive = m_lifetime.watch();
    try {
        auto writing = verb == Verb::unstage ? writer->unstage(paths, root) : writer->stage(paths, root);
        GitWriteOutcome outcome = co_await alive(std::move(writing));
        QStringList leftOut;
        QStringList failedWords;
        QList<Row> folders;
        // A single path is not tried again, as that would repeat the same call. Without untracked
        // folders among the rows the first failure stands too.
        if (verb == Verb::stage && outcome.kind() == GitWriteOutcome::Kind::failed && paths.size() > 1)
            for (const Row& row : rows)
                if (row.isUntrackedFolder()) folders.append(row);
        if (!folders.isEmpty()) {
            // git adds all or nothing, and one untracked folder holding a repository without a commit fails
            // it all: the rest is staged apart from the folders, then each folder alone.
            QStringList rest = paths;
            for (const Row& row : folders)
                rest.removeAll(row.change.path);
            // Stands when `rest` is empty, so that a request made up of folders alone still goes
            // on to try each of them.
            outcome = GitWriteOutcome::done();
            if (!rest.isEmpty()) {
                auto staging = writer->stage(rest, root);
                outcome = co_await alive(std::move(staging));
            }
            // When the rest fails by itself, the folders are not tried and that failure is
            // reported.
            if (outcome.kind() == GitWriteOutcome::Kind::done) {
                for (const Row& folder : folders) {
                    auto alone = writer->stage({folder.change.path}, root);
                    const GitWriteOutcome answered = co_await alive(std::move(alone));
                    if (answered.kind() == GitWriteOutcome::Kind::done) continue;
                    // A failed folder doesn't stop the others. With "a.txt", "x/" and "y/" where
                    // just "x/" fails, the other two are staged, leftOut holds one name and the
                    // outcome stays done, which leads to the partial report below.
                    leftOut.append(FilePathText::trimmed(folder.change.path));
                    failedWords.append(answered.text());
                }
                // Every folder failed as the whole did: nothing of the rest was the cause.
                if (leftOut.size() == folders.size() && rest.isEmpty())
                    outcome = GitWriteOutcome::failed(failedWords.join(u'\n'));
            }
        }
        if (outcome.kind() != GitWriteOutcome::Kind::done) {
            // Nothing was answered with success, so the rows become usable at once instead of
            // waiting for a newer list.
            undim(id);
            m_failure = Failure{QUuid::createUuid(), ChangesPresentation::failureTitle(verb, rows),
                                outcome.text(), std::nullopt};
            co_return;
        }
        settle(id);
        if (leftOut.isEmpty() && submodulesLeftOut.isEmpty() && unnamedLeftOut.isEmpty()) co_return;
        QStringList lines;
        if (!leftOut.isEmpty())
            lines.append(ChangesPresentation::line(leftOut, QStringLiteral("git could not stage it"),
                                                   QStringLiteral("git could not stage them")));
        if (!submodulesLeftOut.isEmpty())
            lines.append(ChangesPresentation::submodulesLeftOut(submodulesLeftOut));
        if (!unnamedLeftOut.isEmpty()) lines.append(ChangesPresentation::unnamedLeftOut(unnamedLeftOut));
        lines.append(QStringLiteral("Everything else was staged."));
        m_failure = Failure{QUuid::createUuid(),
                            ChangesPresentation::notAllStagedTitle(leftOut.size() + submodulesLeftOut.size(),
                                                                   unnamedLeftOut.size()),
                            failedWords.join(u'\n'), lines.join(QStringLiteral("\n\n"))};
    } catch (const CancellationError&) {
    }
}

QUuid ChangesModel::dim(const QList<Row>& rows, const FileLocation& worktree) {
    const QUuid id = QUuid::createUuid();
    // A set, so a row given twice is counted once; undim takes off one for each id in the same
    // set.
    QSet<RowID> ids;
    for (const Row& row : rows)
        ids.insert(row.id());
    QHash<QUuid, Dim> dims = m_dims.value();
    dims.insert(id, Dim{worktree, ids, std::nullopt});
    m_dims = dims;
    QHash<FileLocation, QHash<RowID, int>> counts = m_dimCounts.value();
    QHash<RowID, int>& held = counts[worktree];
    for (const RowID& row : ids)
        held[row] += 1;
    m_dimCounts = counts;
    return id;
}

// An id that is already gone is ignored. That is needed because a newer list and the end of
// settling can both end the same dim, in either order.
void ChangesModel::undim(const QUuid& id) {
    QHash<QUuid, Dim> dims = m_dims.value();
    const auto found = dims.find(id);
    if (found == dims.end()) return;
    const Dim gone = *found;
    dims.erase(found);
    m_dims = dims;
    QHash<FileLocation, QHash<RowID, int>> counts = m_dimCounts.value();
    QHash<RowID, int> held = counts.value(gone.worktree);
    for (const RowID& row : gone.rows) {
        auto count = held.find(row);
        if (count == held.end()) continue;
        // A row held by two requests has the count 2: the first undim leaves 1 and the row stays
        // dimmed, the second removes it.
        if (*count > 1)
            --*count;
        else
            held.erase(count);
    }
    if (held.isEmpty())
        counts.remove(gone.worktree);
    else
        counts.insert(gone.worktree, held);
    m_dimCounts = counts;
}

// Notes which list was current when git answered. With the serial at 7, a list still being grouped
// as 7 doesn't end the dim, but list 8 does.
void ChangesModel::settle(const QUuid& id) {
    QHash<QUuid, Dim> dims = m_dims.value();
    const auto found = dims.find(id);
    if (found == dims.end()) return;
    found->answeredAt = m_groupingSerial;
    m_dims = dims;
    settling(id);
}

// Ends the dim even if no newer list comes. Without a settleWait it ends at once.
QCoro::Task<> ChangesModel::settling(QUuid id) {
    const auto alive = m_lifetime.watch();
    try {
        if (settleWait) {
            auto waiting = settleWait(alive.token());
            co_await alive(std::move(waiting));
        }
        undim(id);
    } catch (const CancellationError&) {
    }
}

void ChangesModel::dropStagedChangedNote() {
    const auto worktree = m_worktree.value();
    if (!worktree) return;
    QHash<FileLocation, NoteState> notes = m_notes.value();
    const auto found = notes.find(*worktree);
    // A note about a commit stays; ageNotes decides when that one goes.
    if (found == notes.end() || found->note.kind == Note::Kind::committed) return;
    notes.erase(found);
    m_notes = notes;
}

bool ChangesModel::isWriting(const Row& row) const {
    const auto worktree = m_worktree.value();
    if (!worktree) return false;
    const auto counts = m_dimCounts.value();
    const auto found = counts.constFind(*worktree);
    return found != counts.constEnd() && found->contains(row.id());
}

// A group without rows has no section, so it falls through to the empty list.
QList<ChangesModel::Row> ChangesModel::rows(Group group) const {
    for (const Section& section : m_sections.value())
        if (section.group == group) return section.rows;
    return {};
}

// Keeps the order of first appearance and gives git each path once, even if rows of two groups
// share it.
QStringList ChangesModel::paths(const QList<Row>& rows) {
    QStringList made;
    QSet<QString> seen;
    for (const Row& row : rows) {
        if (seen.contains(row.change.path)) continue;
        seen.insert(row.change.path);
        made.append(row.change.path);
    }
    return made;
}

} // namespace corvane
