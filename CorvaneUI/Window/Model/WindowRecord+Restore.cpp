/*
 * Brings a window back to its saved state, once per record. restore() guards against a second run
 * and awaits restoreSteps(), which reads the saved row, merges in that of a window whose place is
 * taken, and then splits: the primary window rebuilds tabs, order, front session and Recently
 * Closed, while another window restores only its own state and front session. The window may go
 * during any wait, so members are touched after one only once a QPointer shows the record is still
 * there. m_rowUnreadable marks a row the store failed to read or whose tabs could not be rebuilt.
 */
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

namespace corvane {

namespace {

QString describe(const std::exception& error) {
    return Log::privateText(QString::fromUtf8(error.what()));
}

// The five fields that stay this window's own when it takes another window's place.
WindowState withListsOf(WindowState state, const WindowState& base) {
    state.recent = base.recent;
    state.terminalFontSize = base.terminalFontSize;
    state.foreignViews = base.foreignViews;
    state.unended = base.unended;
    state.closed = base.closed;
    return state;
}

// The saved order of the open sessions in the keys they are held under now: a session restarted in the last
// run is held under its process's key, which its saved record names.
QList<SessionKey> savedOrder(const WindowState& state, const SessionRunner* runner) {
    // With A and B saved, and A's record naming an execution now live under C, the order is A, C,
    // B. The old key stays beside the new one, so the place is found under either. Text that is no
    // session key is skipped.
    QList<SessionKey> order;
    const QList<WindowState::Unended> unended = state.unended.value_or(QList<WindowState::Unended>());
    const QList<RunningSession> live = runner ? runner->liveSessions() : QList<RunningSession>();
    for (const QString& text : state.recent) {
        const std::optional<SessionKey> key = SessionKey::fromRaw(text);
        if (!key) continue;
        std::optional<SessionKey> held;
        for (const WindowState::Unended& record : unended)
            if (record.tab == text && record.execution)
                for (const RunningSession& entry : live)
                    if (entry.id() == *record.execution && entry.session != *key) held = entry.session;
        order.append(*key);
        if (held) order.append(*held);
    }
    return order;
}

} // namespace

// A missing row and one that will not decode both give none, and the window then starts from
// defaults. A failing store is not caught here: it reaches restoreSteps(), which sets
// m_rowUnreadable instead.
QCoro::Task<std::optional<WindowState>> WindowRecord::savedState(QString key) {
    auto reading = m_services.store.uiState(key);
    const std::optional<QByteArray> data = co_await std::move(reading);
    if (!data) co_return std::nullopt;
    try {
        co_return decodeWindowState(*data);
    } catch (const DecodingError&) {
        qCCritical(Log::ui(), "the saved window state would not decode; restoring from what is running");
        co_return std::nullopt;
    }
}

QCoro::Task<> WindowRecord::restore() {
    if (m_hasRestored || m_isRestoring) co_return;
    // Set before the first wait, so that a second call made while this one is suspended returns at
    // once.
    m_isRestoring = true;
    const QPointer<WindowRecord> self(this);
    auto steps = restoreSteps();
    co_await std::move(steps);
    if (!self) co_return;

    // Marked here as well because restoreSteps() returns before its own call when the row is
    // unreadable.
    m_services.layout.markPlacementKnown();
    m_isRestoring = false;
    m_hasRestored = true;
    if (m_saveHeldOff) {
        m_saveHeldOff = false;
        save();
    }
    // Rows that arrived while restoring were reconciled without the primary window's part.
    if (m_services.windowID.isPrimary() && !m_services.browser.rows().isEmpty())
        m_services.threads.reconcile(m_services.browser.rows());
}

QCoro::Task<> WindowRecord::restoreSteps() {
    const QPointer<WindowRecord> self(this);
    const bool primary = m_services.windowID.isPrimary();
    std::optional<WindowState> state;
    try {
        auto reading = savedState(stateKey(m_services.windowID));
        state = co_await std::move(reading);
        if (!self) co_return;
        if (m_placeTaken) {
            const WindowID taken = *m_placeTaken;
            const QString takenKey = stateKey(taken);
            auto readingTaken = savedState(takenKey);
            const std::optional<WindowState> takenState = co_await std::move(readingTaken);
            if (!self) co_return;
            // The other window's state replaces this one's except for the lists kept from base. If
            // it saved none but was opened for a session, a fresh state with that session and a
            // hidden sidebar stands in; failing both, this window's own state stays.
            const WindowState base = state.value_or(WindowState());
            if (takenState) {
                state = withListsOf(*takenState, base);
            } else if (const std::optional<SessionKey> opening = taken.openingKey()) {
                WindowState fresh;
                fresh.openSession = opening->rawValue();
                fresh.sidebarVisible = false;
                state = withListsOf(fresh, base);
            }
            // Caught on its own: in the outer catch, a failed removal would mark the row
            // unreadable and throw away the state just read.
            try {
                auto removing = m_services.store.setUIState(std::nullopt, takenKey);
                co_await std::move(removing);
            } catch (const std::exception& error) {
                qCCritical(Log::ui(), "a window's state could not be removed: %s",
                           qUtf8Printable(describe(error)));
            }
            if (!self) co_return;
            // The merged state is so far only in memory, so restore() has to save it when it ends.
            m_saveHeldOff = true;
        }
    } catch (const std::exception& error) {
        if (!self) co_return;
        qCCritical(Log::ui(), "the window state could not be restored: %s", qUtf8Printable(describe(error)));
        // The row that could not be read is left for the next start to read again.
        m_rowUnreadable = true;
    }
    // Nothing is applied from here on. A window opened for a session still shows that session, and
    // the primary one is left without restored tabs.
    if (m_rowUnreadable) {
        if (!primary)
            if (const std::optional<SessionKey> opening = m_services.windowID.openingKey())
                m_services.tabs.open(*opening, true);
        co_return;
    }

    if (state) m_services.layout.restoreFrame(state->frame);
    m_services.layout.markPlacementKnown();

    if (!primary) {
        auto own = restoreOwnWindow(state);
        // Nothing of this record is touched after the wait, so restore() makes the check for both.
        co_await std::move(own);
        co_return;
    }

    // Without a saved state the primary window goes through the same steps with defaults, so
    // sessions already running are still listed and ordered.
    const WindowState restored = state.value_or(WindowState());
    apply(restored);
    m_services.edits.applyFontSize(restored);

    QList<SessionSummary> added;
    try {
        auto rebuilding = rebuildTabs(restored);
        added = co_await std::move(rebuilding);
    } catch (const std::exception& error) {
        if (!self) co_return;
        qCCritical(Log::ui(), "the window state could not be restored: %s", qUtf8Printable(describe(error)));
        // Its saved tabs, Recently Closed and foreign views were not all read: a save now would write
        // the few tabs gathered so far over them. The next start reads them again.
        m_rowUnreadable = true;
        co_return;
    }
    if (!self) co_return;

    auto listing = m_services.shells.listShellTabs();
    co_await std::move(listing);
    if (!self) co_return;

    // Sessions taken back from tmux were listed as the server gave them, before the saved tabs were read.
    m_services.openSessions.restoreOrder(savedOrder(restored, runner()));

    // Open sessions missing from the use order go to its end: order A, C with A, B, C open becomes
    // A, C, B.
    QList<SessionKey> order = m_services.tabs.useOrder();
    for (const SessionSummary& entry : m_services.openSessions.sessions())
        if (!order.contains(entry.key())) order.append(entry.key());
    m_services.tabs.setUseOrder(order);

    m_services.threads.applyForeignViews(restored);
    // The rebuilt sessions are passed along so that the front one is looked up in the store only
    // when it is not among them.
    auto front = restoreFront(restored.openSession, added);
    co_await std::move(front);
    if (!self) co_return;
    auto closed = restoreRecentlyClosed(restored.closed.value_or(QStringList()));
    co_await std::move(closed);
    if (!self) co_return;
    qCInfo(Log::ui(), "restored %ld session tabs", static_cast<long>(added.size()));
}

QCoro::Task<> WindowRecord::restoreOwnWindow(std::optional<WindowState> state) {
    if (!state) {
        // Through the window's own look-up first: a session just started is a tab before the index has it.
        if (const std::optional<SessionKey> opening = m_services.windowID.openingKey())
            m_services.tabs.open(*opening, true);
        co_return;
    }
    apply(*state);
    auto front = restoreFront(state->openSession, {});
    co_await std::move(front);
}

QCoro::Task<> WindowRecord::restoreFront(std::optional<QString> saved, QList<SessionSummary> among) {
    const QPointer<WindowRecord> self(this);
    Tabs& tabs = m_services.tabs;
    const std::optional<SessionKey> key = saved ? SessionKey::fromRaw(*saved) : std::nullopt;
    // A session opened before this point wins over the saved one, and one held elsewhere is not
    // taken from there.
    if (!tabs.openSession() && key && !tabs.isHeldElsewhere(*key)) {
        std::optional<SessionSummary> found;
        for (const SessionSummary& summary : among)
            if (summary.key() == *key) {
                found = summary;
                break;
            }
        if (!found) {
            try {
                auto looking = m_services.store.session(*key);
                found = co_await std::move(looking);
            } catch (const std::exception&) {
                found.reset();
            }
            if (!self) co_return;
        }
        // Both conditions are asked again, since a session may have been opened during the store
        // read, and the listed entry's key is the one that must not be held elsewhere.
        if (found && !tabs.openSession()) {
            const SessionSummary entry = tabs.listedEntry(*found).value_or(*found);
            if (!tabs.isHeldElsewhere(entry.key())) {
                // A restored front session without a terminal here shows its conversation, as a selected one
                // does.
                tabs.setOpenSession(entry);
                tabs.showPreviewForOpenSession();
            }
        }
    }
    // Runs for whichever session is in front, restored or already open, so that the list's
    // selection agrees with it.
    if (const std::optional<SessionSummary> front = tabs.openSession())
        tabs.setListSelection(QSet<SessionKey>{front->key()});
}

QCoro::Task<> WindowRecord::restoreRecentlyClosed(QStringList saved) {
    const QPointer<WindowRecord> self(this);
    QList<SessionSummary> found;
    long failures = 0;
    for (const QString& text : saved) {
        const std::optional<SessionKey> key = SessionKey::fromRaw(text);
        if (!key) continue;
        // Each look-up has its own try, so one failure costs only that session and the rest keep
        // their saved order. A session the store no longer has is dropped without counting as a
        // failure.
        try {
            auto looking = m_services.store.session(*key);
            const std::optional<SessionSummary> summary = co_await std::move(looking);
            if (!self) co_return;
            if (summary) found.append(*summary);
        } catch (const std::exception&) {
            if (!self) co_return;
            ++failures;
        }
    }
    if (failures > 0) qCCritical(Log::ui(), "%ld of Recently Closed could not be read", failures);
    m_services.openSessions.restoreClosed(found);
    save();
}

} // namespace corvane
