/*
 * Archives and restores sessions, singly or by project group, and makes each such change undoable.
 * The public methods pick the sessions that qualify and describe the change as a GroupArchive,
 * which apply puts on the undo stack and then writes to the store in a coroutine. When the write
 * and the refresh of the shown rows are done, an archive also clears its sessions from the tabs
 * and the closed list, and the change is announced. Undo and redo come back through the same
 * apply, with a flag that keeps them from pushing again.
 */
#include "CorvaneUI/Window/Model/SessionEdits.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>

namespace corvane {

namespace {

QString countText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 session") : QString::number(count) + QStringLiteral(" sessions");
}

// The change is under way when the command is pushed, so its first redo does nothing; after that undo and
// redo apply the reverse and the change again.
class GroupArchiveCommand final : public QUndoCommand {
public:
    // The base class is built first and reads the action name from change before the next
    // initialiser moves it away.
    GroupArchiveCommand(SessionEdits::GroupArchive change,
                        std::function<void(const SessionEdits::GroupArchive&)> apply)
        : QUndoCommand(change.actionName())
        , m_change(std::move(change))
        , m_apply(std::move(apply)) {}

    void undo() override { m_apply(m_change.reversed()); }
    void redo() override {
        // QUndoStack calls redo as part of push, when apply is already about to write the change;
        // acting here would write it twice.
        if (m_pushed) m_apply(m_change);
        m_pushed = true;
    }

private:
    SessionEdits::GroupArchive m_change;
    std::function<void(const SessionEdits::GroupArchive&)> m_apply;
    bool m_pushed = false;
};

} // namespace

SessionEdits::GroupArchive SessionEdits::GroupArchive::reversed() const {
    // Only the direction flips. The keys and names stay, so the reverse touches the same sessions
    // and its message can still name them.
    GroupArchive reverse = *this;
    reverse.archived = !archived;
    return reverse;
}

// A group name takes precedence, giving "Archived 3 sessions in Tools" or "Restored 3 sessions to
// Tools". A lone session with a known name is quoted, and anything else falls back to the count.
QString SessionEdits::GroupArchive::message() const {
    const QString verb = archived ? QStringLiteral("Archived ") : QStringLiteral("Restored ");
    if (groupName)
        return verb + countText(keys.size()) + (archived ? QStringLiteral(" in ") : QStringLiteral(" to ")) +
               *groupName;
    if (keys.size() == 1 && sessionName) return verb + u'\u201C' + *sessionName + u'\u201D';
    return verb + countText(keys.size());
}

bool SessionEdits::canArchive(const SessionSummary& summary) const {
    if (summary.isArchived()) return false;
    const SessionRunner* runner = this->runner();
    // A session with a live execution here cannot be archived; without a runner, nothing is known
    // to be running.
    return !runner || !runner->runningKey(summary);
}

QList<SessionSummary> SessionEdits::archivableSessions(const ProjectGroup& group) const {
    QList<SessionSummary> archivable;
    for (const SessionSummary& session : group.sessions)
        if (canArchive(session)) archivable.append(session);
    return archivable;
}

QString SessionEdits::groupName(const ProjectGroup& group) {
    return group.displayName();
}

void SessionEdits::archiveGroup(const ProjectGroup& group, QUndoStack* undo) {
    QList<SessionKey> keys;
    for (const SessionSummary& session : archivableSessions(group))
        keys.append(session.key());
    // Leaving here keeps an empty step off the undo stack.
    if (keys.isEmpty()) return;
    apply(GroupArchive{.keys = keys, .archived = true, .groupName = groupName(group)}, undo);
}

void SessionEdits::unarchiveGroup(const ProjectGroup& group, QUndoStack* undo) {
    QList<SessionKey> keys;
    for (const SessionSummary& session : archivedSessions(group))
        keys.append(session.key());
    if (keys.isEmpty()) return;
    apply(GroupArchive{.keys = keys, .archived = false, .groupName = groupName(group)}, undo);
}

void SessionEdits::archiveSessions(const QList<SessionSummary>& sessions, QUndoStack* undo) {
    QList<SessionSummary> chosen;
    for (const SessionSummary& session : sessions)
        if (canArchive(session)) chosen.append(session);
    if (chosen.isEmpty()) return;
    GroupArchive change{.archived = true};
    for (const SessionSummary& session : chosen)
        change.keys.append(session.key());
    // The name is set for a single session only, and it counts those that qualified: choosing
    // three of which two are running still names the third.
    if (chosen.size() == 1) change.sessionName = chosen.first().displayName();
    apply(change, undo);
}

void SessionEdits::unarchiveSessions(const QList<SessionSummary>& sessions, QUndoStack* undo) {
    QList<SessionSummary> chosen;
    // Being archived is the whole condition here; whether the session is running plays no part.
    for (const SessionSummary& session : sessions)
        if (session.isArchived()) chosen.append(session);
    if (chosen.isEmpty()) return;
    GroupArchive change{.archived = false};
    for (const SessionSummary& session : chosen)
        change.keys.append(session.key());
    if (chosen.size() == 1) change.sessionName = chosen.first().displayName();
    apply(change, undo);
}

void SessionEdits::undoGroupArchive(QUndoStack* undo) {
    // The reversal is applied as a fresh change, so with a stack given it becomes an undoable step
    // of its own.
    if (const std::optional<GroupArchive> change = m_reversibleGroupArchive.value())
        apply(change->reversed(), undo);
}

void SessionEdits::apply(const GroupArchive& change, QUndoStack* undo) {
    // Pushed only from a fresh change: the stack's own undo and redo apply without pushing again.
    if (undo && !m_applyingFromStack) {
        // The stack can keep the command after this object is gone, and the command would
        // otherwise hold a dangling pointer to either of them.
        const QPointer<SessionEdits> self(this);
        const QPointer<QUndoStack> stack(undo);
        undo->push(new GroupArchiveCommand(change, [self, stack](const GroupArchive& again) {
            if (!self) return;
            // The flag has to cover just the test at the top of apply. The nested call returns
            // once its write is waiting, so the flag is down again before the write finishes.
            self->m_applyingFromStack = true;
            self->apply(again, stack.data());
            self->m_applyingFromStack = false;
        }));
    }

    // Collected before the write, because the refresh that follows it may drop archived rows from
    // the browser. With no closed sessions there is nothing to forget, and the search is skipped.
    QList<SessionSummary> closedRows;
    if (change.archived && !m_openSessions.closed().isEmpty()) {
        const QSet<SessionKey> keys(change.keys.cbegin(), change.keys.cend());
        for (const SessionSummary& row : m_services.browser.rows())
            if (keys.contains(row.key())) closedRows.append(row);
    }

    // The lambda captures nothing and takes its data as parameters, since these are kept in the
    // coroutine's frame while the lambda object itself is gone after this statement. The store is
    // passed by reference and must outlive the write.
    [](QPointer<SessionEdits> self, SessionStore& store, GroupArchive change,
       QList<SessionSummary> closedRows) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            auto writing = store.setArchived(change.archived, change.keys);
            co_await std::move(writing);
            const QSet<SessionKey> keys(change.keys.cbegin(), change.keys.cend());
            auto refreshing = refreshShown(self, store, keys.values());
            co_await std::move(refreshing);
            // The object may have been destroyed during the waits. The write stands in that case,
            // and just the updates to the window are dropped.
            if (!self) co_return;
            if (change.archived) {
                // These steps follow the write, so a failed archive leaves the tabs and the closed
                // list as they were.
                for (const SessionKey& key : change.keys)
                    self->m_tabs.pruneIfClosed(key);
                self->m_openSessions.forgetClosed(keys, closedRows);
            }
            self->show(change);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure) co_return;
        // The failure is logged even if the object is gone; the signal needs it to be alive.
        qCCritical(Log::ui(), "a group archive failed: %s", qUtf8Printable(Log::privateText(*failure)));
        if (self) Q_EMIT self->failed(CorvaneError::editNotSaved(*failure));
    }(QPointer<SessionEdits>(this), m_store, change, closedRows);
}

} // namespace corvane
