/*
 * Closes tabs, stops the processes behind them, reorders tabs and reopens closed ones. closeOrStop
 * settles the simple cases at once and hands a running session to closeOrStopAfterSurvey, which
 * looks again at what runs before it stops the process or asks. Reopening takes the entry off the
 * closed list, reads the session from the store and puts the entry back if the read fails. The
 * coroutines take their arguments by value and check their QPointers after awaits, since the
 * window or the runner may go while they wait.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

namespace corvane {

void AppModel::closeOpenSession() {
    if (const std::optional<SessionSummary> front = m_openSession.value()) close(*front);
}

void AppModel::closeOrStop(const SessionSummary& summary) {
    SessionRunner* runner = m_runner.data();
    // A pinned tab with nothing running stays where it is, without a beep. This precedes the
    // server check, so it holds for a pinned session still awaiting its server too.
    if (OpenSessions::isPinned(summary) && (!runner || !runner->runningKey(summary))) return;
    if (isAwaitingServer(summary)) {
        beep::play();
        return;
    }
    // There is no process to stop, so the tab and its shells can go without a question.
    if (!runner || !isRunning(summary)) {
        closeWithShells(summary);
        return;
    }
    if (!canStop(summary)) {
        beep::play();
        return;
    }
    closeOrStopAfterSurvey(summary);
}

QCoro::Task<> AppModel::closeOrStopAfterSurvey(SessionSummary summary) {
    const QPointer<AppModel> self(this);
    QPointer<SessionRunner> runner(m_runner.data());
    // The runner is used here before any check: closeOrStop, the caller, has already made sure
    // there is one.
    auto surveying = runner->refreshSurvey();
    co_await std::move(surveying);
    if (!self) co_return;
    // Asked again because the survey may have found the process ended. A pinned tab then stays, as
    // it does in closeOrStop.
    if (!runner || !runner->runningKey(summary)) {
        // It ended meanwhile: nothing is left to stop.
        if (!OpenSessions::isPinned(summary)) self->closeWithShells(summary);
        co_return;
    }
    auto asking = self->busyShellProgramsAsking(summary);
    const QStringList busy = co_await std::move(asking);
    if (!self) co_return;
    // Fetched again, as the window's runner may have changed while the shells were being asked.
    runner = self->m_runner.data();
    const std::optional<ReportedActivity> reported = runner ? runner->activity(summary) : std::nullopt;
    // An agent that is running but wants attention is waiting for the user, so it doesn't count as
    // working.
    const bool working =
        reported && reported->state.kind() == SessionState::Kind::running && !reported->attention;
    // Stops without asking only if the first stop was explained before, the activity is known, the
    // agent isn't working and no shell is busy. Unknown activity leads to the question, as the
    // agent might be in the middle of something.
    if (self->m_firstStop.hasExplained() && runner && reported && !working && busy.isEmpty())
        self->stopProcess(summary);
    else
        self->askToStop(summary, busy);
}

void AppModel::moveTab(const SessionKey& key, const SessionKey& toPositionOf) {
    m_openSessions.move(key, toPositionOf);
    saveWindowState();
}

AppModel::TabDrop AppModel::dropTab(const QMimeData& data, const SessionSummary& onto) {
    if (!m_openSessions.acceptsDrop(onto)) return TabDrop::refused;
    const std::optional<DraggedTab> dragged = DraggedTab::from(data);
    if (!dragged) return TabDrop::refused;
    // The key arrives as raw text in the drag data and may not parse, in which case the drop is
    // refused and the order stays.
    const std::optional<SessionKey> key = SessionKey::fromRaw(dragged->key);
    if (!key) return TabDrop::refused;
    // Not even the saved state changes.
    if (*key == onto.key()) return TabDrop::onItself;
    moveTab(*key, onto.key());
    return TabDrop::moved;
}

void AppModel::closeOtherSessions(const SessionSummary& keeping) {
    const QHash<SessionKey, WindowID> shownIn = m_openSessions.shownIn();
    QList<SessionSummary> closing;
    for (const SessionSummary& entry : m_openSessions.sessions()) {
        if (entry.key() == keeping.key()) continue;
        // A session shown in another window belongs to that window's view and is skipped. One
        // shown in no window can still be closed from here.
        if (const auto shown = shownIn.constFind(entry.key());
            shown != shownIn.cend() && *shown != m_windowID)
            continue;
        if (canClose(entry)) closing.append(entry);
    }
    if (closing.isEmpty()) return;

    // Two sets of keys, because a process may run under another key than its tab: the execution
    // keys are for the runner to forget, the tab keys for the list. Both are gathered before
    // takeOff changes the list.
    QList<SessionKey> releasing;
    QSet<SessionKey> keys;
    for (const SessionSummary& entry : closing) {
        releasing.append(executionKey(entry).value_or(entry.key()));
        keys.insert(entry.key());
    }
    takeOff(keys);

    const std::optional<SessionSummary> front = m_openSession.value();
    if (!front || front->key() != keeping.key()) {
        // A kept session held by another window isn't pulled over here. The front then changes
        // only if it was among those closed, to the one used most recently.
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
    saveWindowState();
    // Last, and not awaited: the tabs are gone and the state is saved before the runner has
    // finished with the processes.
    forgetInTurn(releasing);
}

// Waits for one key to be forgotten before starting the next, and gives up the rest if the runner
// goes away.
QCoro::Task<> AppModel::forgetInTurn(QList<SessionKey> keys) {
    QPointer<SessionRunner> runner(m_runner.data());
    for (const SessionKey& key : keys) {
        if (!runner) co_return;
        auto forgetting = runner->forget(key);
        co_await std::move(forgetting);
    }
}

void AppModel::reopenClosedSession() {
    const QList<SessionSummary> closed = m_openSessions.closed();
    if (closed.isEmpty()) {
        beep::play();
        return;
    }
    reopenClosed(closed.first().key());
}

void AppModel::reopenClosed(const SessionKey& key) {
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

QCoro::Task<> AppModel::reopenFromStore(SessionSummary remembered) {
    const QPointer<AppModel> self(this);
    std::optional<SessionSummary> found;
    try {
        auto reading = m_store.session(remembered.key());
        // The wait can end with a CancellationError, and then nothing more happens: no beep, and
        // the entry isn't put back.
        found = co_await m_lifetime(std::move(reading));
    } catch (const CancellationError&) {
        co_return;
    } catch (const std::exception& error) {
        if (!self) co_return;
        qCCritical(Log::ui(), "reopening a closed session could not read it: %s",
                   qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
        // Taken off the list before the read, the entry goes back so that the user can try again.
        // A session that is missing or archived isn't put back.
        self->m_openSessions.remember({remembered});
        self->saveWindowState();
        beep::play();
        co_return;
    }
    if (!self) co_return;
    if (!found || found->isArchived()) {
        beep::play();
        co_return;
    }
    // A session the list wouldn't show by itself is added by hand and marked as reopened with no
    // process, before open brings it to the front.
    if (!self->listedEntry(*found) && !self->isListable(*found)) {
        self->m_openSessions.add(*found);
        self->m_openSessions.markProcessLost(
            {{found->key(),
              {.execution = std::nullopt, .cause = OpenSessions::LostProcess::Cause::reopened}}});
    }
    self->open(*found, true);
}

void AppModel::clearRecentlyClosed() {
    if (m_openSessions.closed().isEmpty()) return;
    m_openSessions.setClosed({});
    // Called by hand after the list is emptied. The check is needed because calling an empty
    // std::function throws.
    if (m_openSessions.onChange) m_openSessions.onChange();
}

} // namespace corvane
