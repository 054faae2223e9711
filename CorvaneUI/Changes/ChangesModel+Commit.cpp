/*
 * Takes a commit from the typed message to its outcome. The message and the running flag live in a
 * CommitMessages store keyed by worktree, while notes, failures and the checked list belong to
 * this model. commit() passes the checks of commitBlock(), takes a snapshot of what the user saw,
 * raises the flag and starts committing(), which waits for the writer, settles the store and hands
 * the outcome to committed(). Because the store can outlive the model, it is settled before the
 * model's lifetime is checked.
 */
#include "CorvaneUI/Changes/ChangesModel.h"

#include "CorvaneUI/Changes/CommitMessages.h"

#include <algorithm>

namespace corvane {

QString ChangesModel::message() const {
    (void)m_messagesRevision.value();
    const auto worktree = m_worktree.value();
    return worktree ? m_messages->message(*worktree) : QString();
}

void ChangesModel::setMessage(const QString& text) {
    const auto worktree = m_worktree.value();
    // Text is refused during a commit, so the message stays as it was when the commit began.
    if (!worktree || isCommitting()) return;
    m_messages->set(text, *worktree);
}

ChangesPresentation::Placeholder ChangesModel::placeholder() const {
    std::optional<GitHead> head;
    // The head listed with the grouped changes wins over the status's own, which serves while
    // there is no such list.
    if (const auto listed = m_groupedHead.value())
        head = listed->head;
    else if (const auto status = m_status.value())
        head = status->head;
    if (!head) return {QStringLiteral("Message"), {}, {}};
    switch (head->kind()) {
    case GitHead::Kind::branch:
        return {QStringLiteral("Message (commits to "), head->text(), QStringLiteral(")")};
    case GitHead::Kind::unborn:
        return {QStringLiteral("Message (first commit on "), head->text(), QStringLiteral(")")};
    case GitHead::Kind::detached:
        return {QStringLiteral("Message (detached HEAD)"), {}, {}};
    }
    return {QStringLiteral("Message"), {}, {}};
}

namespace {

// A file with both staged and unstaged parts counts too, since `staged` alone decides once
// conflicts and untracked files are ruled out.
bool isCommitted(const GitChange& change) {
    return change.staged && !change.conflict && !change.isUntracked;
}

} // namespace

QList<GitChange> ChangesModel::stagedChanges() const {
    QList<GitChange> staged;
    if (const auto list = m_groupedList.value())
        for (const GitChange& change : list->changes)
            if (isCommitted(change)) staged.append(change);
    return staged;
}

bool ChangesModel::hasStagedChanges() const {
    const auto list = m_groupedList.value();
    return list && std::any_of(list->changes.cbegin(), list->changes.cend(), isCommitted);
}

// Gives the first reason that applies, or none when a commit may start. The order matters: with a
// commit running and an empty message, the answer is that a commit is running.
std::optional<QString> ChangesModel::commitBlock() const {
    if (!m_worktree.value()) return QStringLiteral("Waiting for git\u2019s list of changes");
    if (isCommitting()) return QStringLiteral("A commit is running");
    if (auto off = actionsOff()) return off;
    if (!hasStagedChanges()) return QStringLiteral("Nothing is staged");
    if (message().trimmed().isEmpty()) return QStringLiteral("Write a commit message first");
    return std::nullopt;
}

bool ChangesModel::canCommitFromKeyboard() const {
    return m_messageHasKeyboard.value() && isShown() && !commitBlock();
}

bool ChangesModel::isCommitting() const {
    (void)m_messagesRevision.value();
    const auto worktree = m_worktree.value();
    return worktree && m_messages->isCommitting(*worktree);
}

void ChangesModel::commit() {
    if (commitBlock()) return;
    const auto worktree = m_worktree.value();
    const auto status = m_status.value();
    std::shared_ptr<GitWriting> git = writer();
    // commitBlock() doesn't ask for a status or a writer, so both are checked here, before any
    // state changes.
    if (!worktree || !status || !git) return;
    const QString text = message();
    // The staged changes and the head go to the writer as they stand now, and the outcome can
    // report that either has moved since.
    const QList<GitChange> expecting = stagedChanges();
    const std::optional<GitListedHead> under = m_groupedHead.value();
    QHash<FileLocation, NoteState> notes = m_notes.value();
    if (notes.remove(*worktree)) m_notes = notes;
    // Raised before the coroutine starts, so a second commit() for this worktree stops at
    // commitBlock().
    m_messages->setCommitting(true, *worktree);
    committing(std::move(git), m_messages, text, expecting, under, *worktree, status->worktreeRoot,
               status->generation, status->changeList, machineName(*worktree));
}

// Everything is taken by value because the coroutine outlives the call that started it, and maybe
// the model; the shared pointers keep the writer and the store alive across the wait.
QCoro::Task<> ChangesModel::committing(std::shared_ptr<GitWriting> writer,
                                       std::shared_ptr<CommitMessages> messages, QString text,
                                       QList<GitChange> expecting, std::optional<GitListedHead> under,
                                       FileLocation worktree, QString root, qint64 pressedGeneration,
                                       std::optional<GitChangeList> pressedList,
                                       std::optional<QString> machine) {
    // Must be taken before the wait, while the model surely exists. After the wait no member may
    // be touched until it has been asked.
    const auto alive = m_lifetime.watch();
    auto running = writer->commit(text, std::move(expecting), std::move(under), std::move(root));
    const GitCommitOutcome outcome = co_await std::move(running);
    // The flag and the message belong to every window: they are settled even when this one has gone.
    messages->setCommitting(false, worktree);
    // Cleared after a commit that was made, and then only if the store still holds the committed
    // text; after any other outcome the message stays for another try.
    if (outcome.kind() == GitCommitOutcome::Kind::committed && messages->message(worktree) == text)
        messages->set(QString(), worktree);
    if (alive.isGone()) co_return;
    committed(outcome, worktree, pressedGeneration, pressedList, machine);
}

void ChangesModel::committed(const GitCommitOutcome& outcome, const FileLocation& worktree,
                             qint64 pressedGeneration, const std::optional<GitChangeList>& pressedList,
                             const std::optional<QString>& machine) {
    const auto setNote = [&](Note note) {
        QHash<FileLocation, NoteState> notes = m_notes.value();
        // The note carries the generation from when the commit was started, not the one current
        // when the outcome arrives.
        notes.insert(worktree, NoteState{note, pressedGeneration, std::nullopt});
        m_notes = notes;
    };
    const auto fail = [&](QString title, std::optional<QString> explanation) {
        // A fresh id makes two failures with the same words distinct.
        m_failure = Failure{QUuid::createUuid(), std::move(title), outcome.text(), std::move(explanation)};
    };
    switch (outcome.kind()) {
    case GitCommitOutcome::Kind::committed:
        setNote(Note::committed(outcome.text()));
        ageNotes();
        return;
    case GitCommitOutcome::Kind::stagedChanged:
    case GitCommitOutcome::Kind::headMoved: {
        setNote(outcome.kind() == GitCommitOutcome::Kind::stagedChanged ? Note::stagedChanged()
                                                                        : Note::headMoved());
        const auto status = m_status.value();
        const std::optional<GitChangeList> current = status ? status->changeList : std::nullopt;
        // The writer's newer changes and head are kept only if this worktree is still shown and
        // its list is the one the commit started from; otherwise they could replace a later list.
        if (m_worktree.value() == worktree && current == pressedList && outcome.changes() && outcome.head())
            m_checkedList = CheckedList{worktree, pressedList, *outcome.changes(), *outcome.head()};
        listChanged();
        return;
    }
    case GitCommitOutcome::Kind::failed:
        fail(QStringLiteral("The commit failed"), std::nullopt);
        return;
    case GitCommitOutcome::Kind::notMade:
        fail(QStringLiteral("The commit wasn\u2019t made"), std::nullopt);
        return;
    case GitCommitOutcome::Kind::unavailable:
        fail(QStringLiteral("The commit\u2019s outcome isn\u2019t known"),
             machine ? QStringLiteral("The list will show whether it was made once %1 answers.").arg(*machine)
                     : QStringLiteral("The list will show whether it was made."));
        return;
    // A stopped commit leaves neither a note nor a failure, and its message remains.
    case GitCommitOutcome::Kind::stopped:
        return;
    }
}

void ChangesModel::stopCommit() {
    const auto worktree = m_worktree.value();
    const auto status = m_status.value();
    if (!worktree || !m_messages->isCommitting(*worktree) || !status) return;
    std::shared_ptr<GitWriting> git = writer();
    if (!git) return;
    // The lambda captures nothing: captures would die with the temporary lambda at the first
    // suspension, whereas parameters live in the coroutine's frame. The flag isn't lowered here;
    // committing() does that when its own wait ends.
    [](std::shared_ptr<GitWriting> writer, QString root) -> QCoro::Task<> {
        auto stopping = writer->stopCommit(std::move(root));
        co_await std::move(stopping);
    }(std::move(git), status->worktreeRoot);
}

} // namespace corvane
