/*
 * Rebuilds a window from its saved state when it starts. restore() runs once and leaves the
 * reading to restoreSteps(), which may also take over the state of another window. A primary
 * window then gets its tabs, shells, order of use, front session and recently closed list, in that
 * order; other windows get their settings and front session only. Every wait on the store may
 * outlive the model, so the steps hold a guarded pointer and stop when it is empty. Saves and rows
 * that came too early are dealt with at the end.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"

namespace corvane {

namespace {

QString describe(const std::exception& error) {
    return Log::privateText(QString::fromUtf8(error.what()));
}

// The five fields that stay this window's own when it takes another window's place.
AppModel::WindowState withListsOf(AppModel::WindowState state, const AppModel::WindowState& base) {
    state.recent = base.recent;
    state.terminalFontSize = base.terminalFontSize;
    state.foreignViews = base.foreignViews;
    state.unended = base.unended;
    state.closed = base.closed;
    return state;
}

SessionFilter pinnedFilter() {
    SessionFilter filter;
    filter.includeUnlisted = true;
    filter.pinnedOnly = true;
    // The order shows in the tabs: pinned sessions missing from the saved recent list are added in
    // the order this query returns them.
    filter.sort = SessionFilter::Sort::created;
    filter.pinnedFirst = true;
    return filter;
}

// The same session, or the same conversation on the same computer.
bool samePinned(const SessionSummary& pinned, const SessionSummary& summary) {
    if (pinned.key() == summary.key()) return true;
    return pinned.conversationID() && summary.conversationID() && pinned.activityThread() == summary.activityThread();
}

} // namespace

// State that will not decode counts as no state at all. A failure of the store itself is not
// caught here but passes to restoreSteps(), which treats the row as unreadable.
QCoro::Task<std::optional<AppModel::WindowState>> AppModel::savedState(QString key) {
    auto reading = m_store.uiState(key);
    const std::optional<QByteArray> data = co_await std::move(reading);
    if (!data) co_return std::nullopt;
    try {
        co_return decodeWindowState(*data);
    } catch (const DecodingError&) {
        qCCritical(Log::ui(), "the saved window state would not decode; restoring from what is running");
        co_return std::nullopt;
    }
}

QCoro::Task<> AppModel::restore() {
    // A second call does nothing, whether the first is still waiting or has finished.
    if (m_hasRestored || m_isRestoring) co_return;
    m_isRestoring = true;
    const QPointer<AppModel> self(this);
    auto steps = restoreSteps();
    co_await std::move(steps);
    if (!self) co_return;

    // Set again here because restoreSteps() can end before it reaches its own assignment, for
    // example when the saved row could not be read.
    m_placementKnown = true;
    m_isRestoring = false;
    // Must be set before the reconcile below, which skips the primary window's part until
    // restoring is over.
    m_hasRestored = true;
    if (m_saveHeldOff) {
        m_saveHeldOff = false;
        saveWindowState();
    }
    // Rows that arrived while restoring were reconciled without the primary window's part.
    if (m_windowID.isPrimary() && !m_browser->rows().isEmpty()) reconcile(m_browser->rows());
}

QCoro::Task<> AppModel::restoreSteps() {
    const QPointer<AppModel> self(this);
    const bool primary = m_windowID.isPrimary();
    std::optional<WindowState> state;
    try {
        auto reading = savedState(stateKey(m_windowID));
        state = co_await std::move(reading);
        if (!self) co_return;
        if (m_placeTaken) {
            const WindowID taken = *m_placeTaken;
            const QString takenKey = stateKey(taken);
            auto readingTaken = savedState(takenKey);
            const std::optional<WindowState> takenState = co_await std::move(readingTaken);
            if (!self) co_return;
            // This window's own state, or an empty one, supplies the lists that are kept when the
            // other window's place is taken.
            const WindowState base = state.value_or(WindowState());
            if (takenState) {
                state = withListsOf(*takenState, base);
            } else if (const std::optional<SessionKey> opening = taken.openingKey()) {
                // The other window had no saved state, but its ID names the session it was opened
                // for. That session becomes the front one, with the sidebar hidden as in
                // openOnto(). If the ID names none either, this window's own state stays in use.
                WindowState fresh;
                fresh.openSession = opening->rawValue();
                fresh.sidebarVisible = false;
                state = withListsOf(fresh, base);
            }
            // Caught on its own, so that a failed removal is only logged and the state already
            // read is still restored.
            try {
                auto removing = m_store.setUIState(std::nullopt, takenKey);
                co_await std::move(removing);
            } catch (const std::exception& error) {
                qCCritical(Log::ui(), "a window's state could not be removed: %s", qUtf8Printable(describe(error)));
            }
            if (!self) co_return;
            // Tells restore() to save once the steps are over, so the state taken over is written
            // for this window.
            m_saveHeldOff = true;
        }
    } catch (const std::exception& error) {
        if (!self) co_return;
        qCCritical(Log::ui(), "the window state could not be restored: %s", qUtf8Printable(describe(error)));
        // The row that could not be read is left for the next start to read again.
        m_rowUnreadable = true;
    }
    // With an unreadable row nothing saved is applied. A window opened for one session still shows
    // that session, and the primary window stops here with no tabs rebuilt.
    if (m_rowUnreadable) {
        if (!primary)
            if (const std::optional<SessionKey> opening = m_windowID.openingKey()) {
                auto opened = openOnto(*opening);
                co_await std::move(opened);
            }
        co_return;
    }

    if (state && state->frame) {
        // The frame is stored before the placement is declared known, so whoever waits for that
        // finds the frame already there.
        m_frameToRestore = state->frame;
        m_frame = state->frame;
    }
    m_placementKnown = true;

    if (!primary) {
        auto own = restoreOwnWindow(state);
        co_await std::move(own);
        co_return;
    }

    const WindowState restored = state.value_or(WindowState());
    applyWindowSettings(restored);
    // A font size changed while the state was being read is kept over the saved one.
    if (restored.terminalFontSize && !m_fontSizeTouched) setTerminalFontSize(*restored.terminalFontSize);

    QList<SessionSummary> added;
    try {
        auto rebuilding = rebuildTabs(restored);
        added = co_await std::move(rebuilding);
    } catch (const std::exception& error) {
        if (self)
            qCCritical(Log::ui(), "the window state could not be restored: %s", qUtf8Printable(describe(error)));
        // Leaves out the shells, the front session and the closed list too, but restore() still
        // marks the window as restored.
        co_return;
    }
    if (!self) co_return;

    auto listing = listShellTabs();
    co_await std::move(listing);
    if (!self) co_return;

    // Keys already in the order of use keep their places, and tabs missing from it go to the end.
    // With the order B, A and the tabs A, B, C it becomes B, A, C.
    QList<SessionKey> order = m_useOrder.value();
    for (const SessionSummary& entry : m_openSessions.sessions())
        if (!order.contains(entry.key())) order.append(entry.key());
    m_useOrder = order;

    reattachForeignViews(restored.foreignViews.value_or(QStringList()));
    auto front = restoreFront(restored.openSession, added);
    co_await std::move(front);
    if (!self) co_return;
    auto closed = restoreRecentlyClosed(restored.closed.value_or(QStringList()));
    co_await std::move(closed);
    if (!self) co_return;
    qCInfo(Log::ui(), "restored %ld session tabs", static_cast<long>(added.size()));
}

QCoro::Task<> AppModel::restoreOwnWindow(std::optional<WindowState> state) {
    if (!state) {
        if (const std::optional<SessionKey> opening = m_windowID.openingKey()) {
            auto opened = openOnto(*opening);
            co_await std::move(opened);
        }
        co_return;
    }
    applyWindowSettings(*state);
    // This window rebuilt no tabs, so the list to search is empty and the front session is read
    // from the store.
    auto front = restoreFront(state->openSession, {});
    co_await std::move(front);
}

QCoro::Task<> AppModel::openOnto(SessionKey key) {
    const QPointer<AppModel> self(this);
    std::optional<SessionSummary> summary;
    try {
        auto looking = m_store.session(key);
        summary = co_await std::move(looking);
    } catch (const std::exception&) {
        // A failed read leaves the window as it is. The sidebar is hidden only once the session
        // has been found.
        co_return;
    }
    if (!self || !summary) co_return;
    m_sidebarVisible = false;
    open(*summary, true);
}

// The state is taken by value because the method waits several times, and a reference could
// outlive the caller's copy.
QCoro::Task<QList<SessionSummary>> AppModel::rebuildTabs(WindowState state) {
    const QPointer<AppModel> self(this);
    QList<SessionSummary> pinned;
    try {
        auto querying = m_store.sessions(pinnedFilter());
        pinned = co_await std::move(querying);
    } catch (const std::exception&) {
        // Failing to read the pins counts as having none, so the saved recent sessions are still
        // gone through.
        pinned.clear();
    }
    if (!self) co_return {};

    QSet<QString> unendedTabs;
    for (const WindowState::Unended& unended : state.unended.value_or(QList<WindowState::Unended>()))
        unendedTabs.insert(unended.tab);
    const QStringList foreignViews = state.foreignViews.value_or(QStringList());
    QSet<SessionKey> handled;
    QList<SessionSummary> tabs;
    QList<SessionSummary> toRemember;

    // Without a runner nothing can be judged to run, so only pinned sessions come back as tabs.
    auto placePinned = [&](const SessionSummary& summary, const SessionKey& savedAs) {
        // Both the saved key and the key of the pinned row are marked, since they differ when the
        // pin is another session of the same conversation. If A was saved and the pinned P shares
        // its conversation, P becomes the tab and neither A nor P is placed again.
        handled.insert(savedAs);
        handled.insert(summary.key());
        tabs.append(summary);
    };

    // Walks the saved order so that pinned tabs come back in it. A read that fails here is not
    // caught; it ends the rebuilding and is logged by restoreSteps().
    for (const QString& text : state.recent) {
        const std::optional<SessionKey> saved = SessionKey::fromRaw(text);
        if (!saved || handled.contains(*saved)) continue;
        auto looking = m_store.session(*saved);
        const std::optional<SessionSummary> summary = co_await std::move(looking);
        if (!self) co_return {};
        if (!summary) continue;
        const auto match = std::find_if(pinned.begin(), pinned.end(),
                                        [&](const SessionSummary& row) { return samePinned(row, *summary); });
        if (match != pinned.end()) {
            // Copied out before the erase, which would leave the iterator pointing at nothing
            // valid. Erasing keeps the row from being matched again by a later entry.
            const SessionSummary row = *match;
            pinned.erase(match);
            placePinned(row, *saved);
            continue;
        }
        // Sessions saved as unended or as foreign views are not remembered here. Those lists hold
        // the saved text, so it is the text that is compared and not the key.
        if (handled.contains(summary->key()) || unendedTabs.contains(text) || foreignViews.contains(text)) continue;
        // Without a machines model only sessions that name no machine are remembered; with one,
        // the model decides.
        if (!m_machines ? !summary->machine() : m_machines->shows(summary->machine())) toRemember.append(*summary);
    }
    // Pins that no saved entry matched follow after the ones placed in saved order.
    for (const SessionSummary& row : pinned)
        if (!handled.contains(row.key())) placePinned(row, row.key());

    QList<SessionSummary> added;
    // Worked out before the append below; afterwards every tab would already be in the open list
    // and nothing would count as added.
    for (const SessionSummary& tab : tabs)
        if (!m_openSessions.contains(tab.key())) added.append(tab);
    m_openSessions.append(tabs);
    if (!toRemember.isEmpty()) m_openSessions.remember(toRemember);
    saveWindowState();
    co_return added;
}

QCoro::Task<> AppModel::restoreFront(std::optional<QString> saved, QList<SessionSummary> among) {
    const QPointer<AppModel> self(this);
    const std::optional<SessionKey> key = saved ? SessionKey::fromRaw(*saved) : std::nullopt;
    // Restores a front session only if none has been opened meanwhile, and not one that another
    // window holds.
    if (!m_openSession.value() && key && !isHeldElsewhere(*key)) {
        std::optional<SessionSummary> found;
        for (const SessionSummary& summary : among)
            if (summary.key() == *key) {
                found = summary;
                break;
            }
        if (!found) {
            try {
                auto looking = m_store.session(*key);
                found = co_await std::move(looking);
            } catch (const std::exception&) {
                found.reset();
            }
            if (!self) co_return;
        }
        // Asked again because a session may have been opened during the read above, and that one
        // must stay in front.
        if (found && !m_openSession.value()) {
            const SessionSummary entry = listedEntry(*found).value_or(*found);
            // The list entry may have a different key from the saved one, so it needs its own test
            // for being held by another window.
            if (!isHeldElsewhere(entry.key())) setOpenSession(entry);
        }
    }
    // The list selection follows whatever is in front now, whether it was restored here or opened
    // in the meantime.
    if (m_openSession.value()) m_listSelection = QSet<SessionKey>{m_openSession.value()->key()};
}

QCoro::Task<> AppModel::restoreRecentlyClosed(QStringList saved) {
    const QPointer<AppModel> self(this);
    QList<SessionSummary> found;
    long failures = 0;
    for (const QString& text : saved) {
        const std::optional<SessionKey> key = SessionKey::fromRaw(text);
        if (!key) continue;
        // Each read is caught by itself, so one failure costs one entry and the rest keep their
        // saved order. Text that is no key, and sessions the store no longer has, are passed over
        // without being counted as failures.
        try {
            auto looking = m_store.session(*key);
            const std::optional<SessionSummary> summary = co_await std::move(looking);
            if (!self) co_return;
            if (summary) found.append(*summary);
        } catch (const std::exception&) {
            if (!self) co_return;
            ++failures;
        }
    }
    if (failures > 0) qCCritical(Log::ui(), "%ld of Recently Closed could not be read", failures);
    m_openSessions.restoreClosed(found);
    saveWindowState();
}

} // namespace corvane
