/*
 * Takes sessions out of a window's tabs, hands them over to other windows and brings closed ones
 * back. m_openSessions holds the tabs and knows which window shows which session, while
 * m_openSession is this window's front. Closing first changes the list, then picks a new front
 * where needed, then emits saveAsked so that the saved state reflects both. Ending executions and
 * reading the store run as coroutines, which must expect the runner or this object to be gone when
 * they resume.
 */
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

namespace corvane {

void WindowTabs::closeOpenSession() {
    if (const std::optional<SessionSummary> front = m_openSession.value()) close(*front);
}

// -- closing, handing over and pruning --

void WindowTabs::close(const SessionSummary& summary) {
    const SessionKey& key = summary.key();
    const bool listed = m_openSessions.contains(key);
    // A front session without a tab can still be closed; a session that is neither listed nor in
    // front is ignored.
    if (!listed && !holds(key)) return;
    const SessionKey releasing = executionKey(summary).value_or(key);
    if (listed && !canClose(summary)) {
        // Putting away keeps the process and sees to the front and the save itself.
        putAway(key, releasing);
        return;
    }
    drop(key, releasing);
    if (isHeldElsewhere(key)) Q_EMIT relinquishAskedElsewhere(key);
    if (holds(key)) {
        setOpenSession(mostRecentlyUsed());
        showPreviewForOpenSession();
    }
    Q_EMIT saveAsked();
}

void WindowTabs::pruneIfClosed(const SessionKey& key) {
    const QList<SessionSummary> sessions = m_openSessions.sessions();
    const auto entry = std::find_if(sessions.cbegin(), sessions.cend(),
                                    [&](const SessionSummary& session) { return session.key() == key; });
    if (entry == sessions.cend() || isListable(*entry)) return;
    const SessionRunner* runner = this->runner();
    // During Stop Everything the tabs stay, so that the saved state still lists them.
    if (runner && runner->isStoppingAllToQuit()) return;
    takeOff({key});
    Q_EMIT saveAsked();
}

// -- handing over --

void WindowTabs::follow(const SessionKey& old, const SessionSummary& summary) {
    if (!holds(old)) return;
    QList<SessionKey> order = m_useOrder.value();
    if (order.removeAll(old) > 0) m_useOrder = order;
    // One session shows in one window only.
    if (isHeldElsewhere(summary.key())) {
        // The front has not changed yet, so relinquish's own holds(old) test still passes.
        relinquish(old);
        return;
    }
    setOpenSession(summary);
    // The list selection follows only when it is exactly the old row; a wider one is left alone.
    if (m_listSelection.value() == QSet<SessionKey>{old}) m_listSelection = QSet<SessionKey>{summary.key()};
    Q_EMIT saveAsked();
}

void WindowTabs::relinquish(const SessionKey& key, const QSet<SessionKey>& avoiding) {
    if (!holds(key)) return;
    QList<SessionKey> order = m_useOrder.value();
    if (order.removeAll(key) > 0) m_useOrder = order;
    // Another window goes on showing it: the front change must not release its execution.
    m_handingOver = key;
    setOpenSession(mostRecentlyUsed(avoiding));
    showPreviewForOpenSession();
    Q_EMIT saveAsked();
    // Cleared only after the front change, because followOpenSession compares the old key with it.
    // Left set, it would keep a later departure from this session from releasing an ended
    // execution.
    m_handingOver.reset();
}

// -- moving and closing others --

void WindowTabs::moveTab(const SessionKey& key, const SessionKey& toPositionOf) {
    m_openSessions.move(key, toPositionOf);
    Q_EMIT saveAsked();
}

WindowTabs::TabDrop WindowTabs::dropTab(const QMimeData& data, const SessionSummary& onto) {
    if (!m_openSessions.acceptsDrop(onto)) return TabDrop::refused;
    const std::optional<DraggedTab> dragged = DraggedTab::from(data);
    if (!dragged) return TabDrop::refused;
    const std::optional<SessionKey> key = SessionKey::fromRaw(dragged->key);
    if (!key) return TabDrop::refused;
    // Not even the saved state changes.
    if (*key == onto.key()) return TabDrop::onItself;
    moveTab(*key, onto.key());
    return TabDrop::moved;
}

void WindowTabs::closeOtherSessions(const SessionSummary& keeping) {
    const QHash<SessionKey, WindowID> shownIn = m_openSessions.shownIn();
    QList<SessionSummary> closing;
    for (const SessionSummary& entry : m_openSessions.sessions()) {
        if (entry.key() == keeping.key()) continue;
        // Sessions shown in another window stay open; those shown in this window or in none are
        // candidates.
        if (const auto shown = shownIn.constFind(entry.key());
            shown != shownIn.cend() && *shown != m_windowID)
            continue;
        // Unlike close(), this does not put away what cannot be closed; such tabs simply stay.
        if (canClose(entry)) closing.append(entry);
    }
    if (closing.isEmpty()) return;

    QList<SessionKey> releasing;
    QSet<SessionKey> keys;
    for (const SessionSummary& entry : closing) {
        releasing.append(executionKey(entry).value_or(entry.key()));
        keys.insert(entry.key());
    }
    takeOff(keys);

    const std::optional<SessionSummary> front = m_openSession.value();
    // The kept session becomes the front unless another window shows it. In that case the front
    // changes only if it was among those just closed.
    if (!front || front->key() != keeping.key()) {
        if (isHeldElsewhere(keeping.key())) {
            if (front && keys.contains(front->key())) {
                setOpenSession(mostRecentlyUsed());
                showPreviewForOpenSession();
            }
        } else {
            setOpenSession(keeping);
            showPreviewForOpenSession();
        }
    }
    Q_EMIT saveAsked();
    forgetInTurn(releasing);
}

// The keys are taken by value, as the coroutine can outlast its caller's local list and a
// reference would dangle. Each forget finishes before the next one starts.
QCoro::Task<> WindowTabs::forgetInTurn(QList<SessionKey> keys) {
    // The runner can be destroyed during a wait, so the pointer is tested anew before each key.
    QPointer<SessionRunner> runner(this->runner());
    for (const SessionKey& key : keys) {
        if (!runner) co_return;
        auto forgetting = runner->forget(key);
        co_await std::move(forgetting);
    }
}

void WindowTabs::reopenClosedSession() {
    const QList<SessionSummary> closed = m_openSessions.closed();
    if (closed.isEmpty()) {
        beep::play();
        return;
    }
    reopenClosed(closed.first().key());
}

void WindowTabs::reopenClosed(const SessionKey& key) {
    const QList<SessionSummary> closed = m_openSessions.closed();
    const auto entry = std::find_if(closed.cbegin(), closed.cend(),
                                    [&](const SessionSummary& summary) { return summary.key() == key; });
    if (entry == closed.cend()) {
        beep::play();
        return;
    }
    const SessionSummary remembered = *entry;
    // Out of the list before the read, so that a second reopen meanwhile finds nothing.
    m_openSessions.forgetClosed({key}, {});
    reopenFromStore(remembered);
}

QCoro::Task<> WindowTabs::reopenFromStore(SessionSummary remembered) {
    // This object may be destroyed while the read is pending. After the wait, self is tested
    // before any member is used.
    const QPointer<WindowTabs> self(this);
    std::optional<SessionSummary> found;
    try {
        auto reading = m_store.session(remembered.key());
        found = co_await m_lifetime(std::move(reading));
    } catch (const CancellationError&) {
        // Leaves without a beep and without restoring the entry, and touches no member.
        co_return;
    } catch (const std::exception& error) {
        if (!self) co_return;
        qCCritical(Log::ui(), "reopening a closed session could not read it: %s",
                   qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
        // A failed read says nothing about the session itself, so the entry taken out by
        // reopenClosed goes back and can be tried again.
        self->m_openSessions.remember({remembered});
        self->Q_EMIT saveAsked();
        beep::play();
        co_return;
    }
    if (!self) co_return;
    // Here the read succeeded but the session is gone or archived, so its entry stays out of the
    // closed list.
    if (!found || found->isArchived()) {
        beep::play();
        co_return;
    }
    // open() lists only a session that already has a tab or is listable. One that is neither is
    // added here first, marked as reopened, or it would be shown without a tab.
    if (!self->listedEntry(*found) && !self->isListable(*found)) {
        self->m_openSessions.add(*found);
        self->m_openSessions.markProcessLost(
            {{found->key(),
              {.execution = std::nullopt, .cause = OpenSessions::LostProcess::Cause::reopened}}});
    }
    self->open(*found, true);
}

void WindowTabs::clearRecentlyClosed() {
    if (m_openSessions.closed().isEmpty()) return;
    m_openSessions.setClosed({});
    // The callback may be unset. With nothing to clear, the return above skips it.
    if (m_openSessions.onChange) m_openSessions.onChange();
}

} // namespace corvane
